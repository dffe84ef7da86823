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

#include "core/folders.h"
#include "data/devicelayouts.h"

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

// Copies at most limit bytes from the open regular file fd (closed on
// return) to a new temporary file beside target, keeping its modification
// time; the caller renames it into place (PlaceCopy). noSpace tells a full
// disk apart from other failures; a source with fewer than minimum bytes is
// refused before anything is written (and again when fewer arrive), with
// *incomplete set. keep (when given) receives the bytes copied, so that the
// copy need not be read back.
bool CopyOpenFileToTemp(int fd, const std::string& source, const std::string& target, std::uintmax_t limit,
                        std::uintmax_t minimum, std::string& temp, std::string* error, bool* noSpace,
                        bool* incomplete, std::vector<std::uint8_t>* keep = nullptr) {
  auto fail = [&](const std::string& why, bool full = false) {
    ::close(fd);
    if (error) *error = why;
    if (noSpace) *noSpace = full;
    return false;
  };
  auto short_ = [&](std::uintmax_t got) {
    if (incomplete) *incomplete = true;
    return fail(source + " is incomplete: " + std::to_string(got) + " bytes of at least " +
                std::to_string(minimum));
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail("cannot read the time of " + source);
  const std::uintmax_t size = std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), limit);
  if (size < minimum) return short_(size);
  const fs::path t(target);
  const std::string folder = t.parent_path().string();
  // A full disk is said as such before anything is written.
  struct statvfs vfs{};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &vfs) == 0 &&
      static_cast<std::uintmax_t>(vfs.f_bavail) * vfs.f_frsize < size)
    return fail("no space left on the disk of " + folder + " for " + t.filename().string(), true);

  // A name of the program's own, so that a copy cut short is cleaned away
  // at the next start and nothing of the diver's ever is.
  temp = OwnTemporaryPath(target);
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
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
  if (limit - left < minimum) {
    // The file shrank while it was read.
    ::close(out);
    ::unlink(temp.c_str());
    return short_(limit - left);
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
  ::close(fd);
  return true;
}

// Renames a finished copy over target; the temporary is removed on failure.
bool PlaceCopy(const std::string& temp, const std::string& target, std::string* error) {
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    if (error) *error = "cannot save " + target + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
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
  std::string temp;
  return CopyOpenFileToTemp(fd, source, target, limit, 0, temp, error, noSpace, nullptr) &&
         PlaceCopy(temp, target, error);
}

std::uintmax_t DR5FlashSize() {
  // Every page the DR5's layout names lies in the file: the index and log
  // rings, the bookmark, calibration and settings pages, and the pages kept
  // after them.
  std::uintmax_t last = 0;
  for (std::size_t row = 0; row + 1 < FlashPageRows; ++row)  // the last row is the page size
    last = std::max<std::uintmax_t>(last, Flash_Page_ConstantFor(3, static_cast<std::uint16_t>(row)));
  return (last + 1) * 512u;
}

bool CopyDR5LogFiles(const std::string& volumePath, const std::string& dataFolder,
                     std::string* error, bool* noSpace, std::vector<std::uint8_t>* flashBytes,
                     bool* incomplete) {
  if (noSpace) *noSpace = false;
  if (incomplete) *incomplete = false;
  if (flashBytes) flashBytes->clear();
  // Both files are opened and checked, and both copied, before either copy
  // in the data folder is replaced: a refused or failed source must not
  // leave the two copies from different downloads, and the earlier copies
  // stay until complete new ones are renamed over them. The transfer reads
  // the pages from flashBytes, never from an old file.
  std::string why;
  const int device = OpenVolumeFile(volumePath, {".system", "data", DR5DeviceFileName}, why);
  if (device < 0) {
    if (error) *error = why;
    return false;
  }
  const int flash = OpenVolumeFile(volumePath, {".system", "data", DR5FlashFileName}, why);
  if (flash < 0) {
    ::close(device);
    if (error) *error = why;
    return false;
  }
  const std::string deviceTarget = dataFolder + DR5DeviceFileName, flashTarget = dataFolder + DR5FlashFileName;
  std::string deviceTemp, flashTemp;
  // A flash file shorter than the device's flash is refused before anything
  // is written.
  const std::uintmax_t flashSize = DR5FlashSize();
  struct stat st{};
  if (::fstat(flash, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) < flashSize) {
    ::close(device);
    ::close(flash);
    if (incomplete) *incomplete = true;
    if (error)
      *error = volumePath + DR5LogFolder + DR5FlashFileName + " is incomplete: " + std::to_string(st.st_size) +
               " bytes of at least " + std::to_string(flashSize);
    return false;
  }
  if (!CopyOpenFileToTemp(device, volumePath + DR5LogFolder + DR5DeviceFileName, deviceTarget, DR5DeviceCopyLimit,
                          0, deviceTemp, error, noSpace, nullptr)) {
    ::close(flash);
    return false;
  }
  if (!CopyOpenFileToTemp(flash, volumePath + DR5LogFolder + DR5FlashFileName, flashTarget, DR5FlashCopyLimit,
                          flashSize, flashTemp, error, noSpace, incomplete, flashBytes)) {
    ::unlink(deviceTemp.c_str());
    if (flashBytes) flashBytes->clear();
    return false;
  }
  if (!PlaceCopy(deviceTemp, deviceTarget, error)) {
    ::unlink(flashTemp.c_str());
    if (flashBytes) flashBytes->clear();
    return false;
  }
  if (!PlaceCopy(flashTemp, flashTarget, error)) {
    if (flashBytes) flashBytes->clear();
    return false;
  }
  return true;
}
