#include "devices/dr5volume.h"

#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

std::string DR5_VolumeName;
std::string DR5_VolumeParent;
std::string DR5_ColorFile_Path;
std::vector<std::string> DR5VolumeSearchFolders;

namespace {

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Candidate volumes as (parent, "/" + name), in search order.
std::vector<std::pair<std::string, std::string>> CandidateVolumes() {
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&out](const std::string& parent, const std::string& name) {
    if (name.empty() || name == "." || name == "..") return;
    const std::pair<std::string, std::string> v{parent, "/" + name};
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  };
  const bool overridden = !DR5VolumeSearchFolders.empty();
  const std::vector<std::string> parents =
      overridden ? DR5VolumeSearchFolders : DR5DefaultVolumeParents();
  for (const std::string& p : parents) {
    const std::string parent = WithoutTrailingSlash(p);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ec2;
      if (it->is_directory(ec2)) names.push_back(it->path().filename().string());
    }
    // Listing order differs between file systems; name order keeps the
    // choice the same on every run.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) add(parent, n);
  }
  if (!overridden) {
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
      if (!s.isValid() || !s.isReady()) continue;
      const fs::path root(s.rootPath().toStdString());
      const std::string name = root.filename().string();
      if (name.empty()) continue;  // "/" itself is no device volume
      add(WithoutTrailingSlash(root.parent_path().string()), name);
    }
  }
  return out;
}

std::string LogFolder() { return DR5VolumePath() + DR5LogFolder; }

}  // namespace

std::vector<std::string> DR5DefaultVolumeParents() {
  std::vector<std::string> parents{"/Volumes"};
  // A shell that does not set USER (a container, a service) still has a
  // user: take the account's name then.
  const char* user = std::getenv("USER");
  if (!user || !*user) {
    const passwd* pw = ::getpwuid(::geteuid());
    user = pw ? pw->pw_name : nullptr;
  }
  if (user && *user && std::string(user).find('/') == std::string::npos) {
    parents.push_back(std::string("/media/") + user);
    parents.push_back(std::string("/run/media/") + user);
  }
  return parents;
}

void DiscoverDR5InstalledVolume() {
  DR5_VolumeName.clear();
  DR5_VolumeParent.clear();
  for (const auto& [parent, name] : CandidateVolumes()) {
    if (IsFolder(parent + name + DR5LogFolder)) {
      DR5_VolumeParent = parent;
      DR5_VolumeName = name;
      return;
    }
  }
}

std::string DR5VolumePath() {
  if (DR5_VolumeName.empty()) return {};
  return DR5_VolumeParent + DR5_VolumeName;
}

bool TestForDR5USBAttached() {
  return !DR5_VolumeName.empty() && IsFolder(DR5VolumePath() + "/.system/");
}

bool TestForDR5LogFiles() {
  if (DR5_VolumeName.empty()) return false;
  return IsRegularFile(LogFolder() + DR5FlashFileName) && IsRegularFile(LogFolder() + DR5DeviceFileName);
}

bool TestForDR5ColorFiles() {
  DR5_ColorFile_Path = DR5VolumePath() + "/skins/" + "color.data";
  return !DR5_VolumeName.empty() && IsRegularFile(DR5_ColorFile_Path);
}

namespace {

// Opens a file on the volume for reading: the volume folder itself is taken
// as given (a mount point may well be a link), but no folder below it and
// not the file itself is followed when it is a symbolic link, and only a
// regular file is accepted (a device node or a pipe could block the
// transfer or never end). Returns the descriptor, or -1 with a reason.
int OpenVolumeFile(const std::string& volumePath, const std::vector<std::string>& parts,
                   std::string& why) {
  int dir = ::open(volumePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    why = "cannot open " + volumePath + ": " + std::strerror(errno);
    return -1;
  }
  std::string path = volumePath;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    path += "/" + parts[i];
    const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = errno;
    ::close(dir);
    if (next < 0) {
      why = (e == ELOOP || e == ENOTDIR ? "not a folder of the volume: " : "cannot open ") + path +
            (e == ELOOP || e == ENOTDIR ? std::string() : std::string(": ") + std::strerror(e));
      return -1;
    }
    dir = next;
  }
  path += "/" + parts.back();
  const int fd = ::openat(dir, parts.back().c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int e = errno;
  ::close(dir);
  if (fd < 0) {
    why = e == ELOOP ? "not a regular file: " + path : "cannot open " + path + ": " + std::strerror(e);
    return -1;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "not a regular file: " + path;
    return -1;
  }
  return fd;
}

// Copies at most limit bytes from the open regular file fd to target,
// keeping its modification time: written beside the target and renamed into
// place. noSpace tells a full disk apart from other failures. keep (when
// given) receives the bytes copied, so that the copy need not be read back.
bool CopyOpenFile(int fd, const std::string& source, const std::string& target,
                  std::uintmax_t limit, std::string* error, bool* noSpace,
                  std::vector<std::uint8_t>* keep = nullptr) {
  auto fail = [&](const std::string& why, bool full = false) {
    ::close(fd);
    if (error) *error = why;
    if (noSpace) *noSpace = full;
    return false;
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail("cannot read the time of " + source);
  const std::uintmax_t size = std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), limit);
  const fs::path t(target);
  const std::string folder = t.parent_path().string();
  // A full disk is said as such before anything is written.
  struct statvfs vfs{};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &vfs) == 0 &&
      static_cast<std::uintmax_t>(vfs.f_bavail) * vfs.f_frsize < size)
    return fail("no space left on the disk of " + folder + " for " + t.filename().string(), true);

  const std::string temp =
      (t.parent_path() / ("." + t.filename().string() + ".part" + std::to_string(::getpid()))).string();
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) return fail("cannot write " + temp + ": " + std::strerror(errno), errno == ENOSPC);
  auto dropTemp = [&](const std::string& why, bool full) {
    ::close(out);
    ::unlink(temp.c_str());
    return fail(why, full);
  };
  std::vector<char> buf(64 * 1024);
  if (keep) {
    keep->clear();
    keep->reserve(static_cast<std::size_t>(size));
  }
  std::uintmax_t left = limit;
  while (left > 0) {
    const ssize_t got = ::read(fd, buf.data(), static_cast<std::size_t>(std::min<std::uintmax_t>(left, buf.size())));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return dropTemp("cannot read " + source + ": " + std::strerror(errno), false);
    if (got == 0) break;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(got)) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(got) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        const int e = errno;
        return dropTemp((e == ENOSPC || e == EDQUOT ? "no space left: cannot write " : "cannot write ") +
                            temp + ": " + std::strerror(e),
                        e == ENOSPC || e == EDQUOT);
      }
      done += static_cast<std::size_t>(w);
    }
    if (keep) keep->insert(keep->end(), buf.data(), buf.data() + got);
    left -= static_cast<std::uintmax_t>(got);
  }
  if (::fsync(out) != 0 && (errno == ENOSPC || errno == EDQUOT))
    return dropTemp("no space left: cannot write " + temp, true);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out, times) != 0)
    return dropTemp("cannot set the time of " + temp + ": " + std::strerror(errno), false);
  if (::close(out) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return fail("cannot write " + temp + ": " + std::strerror(e), e == ENOSPC || e == EDQUOT);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string why = "cannot save " + target + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return fail(why);
  }
  ::close(fd);
  if (!IsRegularFile(target)) {
    if (error) *error = "no copy at " + target;
    return false;
  }
  return true;
}

}  // namespace

bool CopyDR5File(const std::string& source, const std::string& target, std::uintmax_t limit,
                 std::string* error, bool* noSpace) {
  if (noSpace) *noSpace = false;
  const fs::path s(source);
  std::string why;
  const int fd = OpenVolumeFile(s.parent_path().string(), {s.filename().string()}, why);
  if (fd < 0) {
    if (error) *error = why;
    return false;
  }
  return CopyOpenFile(fd, source, target, limit, error, noSpace);
}

bool CopyDR5LogFiles(const std::string& volumePath, const std::string& dataFolder,
                     std::string* error, bool* noSpace, std::vector<std::uint8_t>* flashBytes) {
  if (noSpace) *noSpace = false;
  if (flashBytes) flashBytes->clear();
  auto copy = [&](const char* name, std::uintmax_t limit, std::vector<std::uint8_t>* keep) {
    std::string why;
    const int fd = OpenVolumeFile(volumePath, {".system", "data", name}, why);
    if (fd < 0) {
      if (error) *error = why;
      return false;
    }
    return CopyOpenFile(fd, volumePath + DR5LogFolder + name, dataFolder + name, limit, error, noSpace, keep);
  };
  if (!copy(DR5DeviceFileName, DR5DeviceCopyLimit, nullptr)) return false;
  // The earlier flash copy stays until a complete new one is renamed over
  // it: a refused or failed copy must not cost the diver the last good one.
  // The transfer reads the pages from flashBytes, never from an old file.
  if (copy(DR5FlashFileName, DR5FlashCopyLimit, flashBytes)) return true;
  if (flashBytes) flashBytes->clear();
  return false;
}
