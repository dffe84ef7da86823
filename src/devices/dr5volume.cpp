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
#include <climits>
#include <tuple>
#include <system_error>

#include "core/folders.h"
#include "data/devicelayouts.h"
#include "devices/dr5pair.h"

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

using enum TDR5CopyProblem;

// True when the symbolic link name in the volume's folder (open as dir)
// leads out of the volume. Where it leads is worked out from paths alone;
// nothing is opened through the link. A link that cannot be read is not
// said to lead out.
bool LinkLeadsOut(int dir, const std::string& folder, const std::string& name, const std::string& volumePath) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlinkat(dir, name.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buf) return false;
  const fs::path target(std::string(buf, static_cast<std::size_t>(n)));
  auto resolved = [](const fs::path& p) {
    std::error_code ec;
    const fs::path r = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
  };
  const fs::path volume = resolved(WithoutTrailingSlash(volumePath));
  const fs::path at = resolved(target.is_absolute() ? target : fs::path(folder) / target);
  auto a = at.begin();
  for (auto v = volume.begin(); v != volume.end(); ++v, ++a)
    if (a == at.end() || *a != *v) return true;
  return false;
}

// Opens a file on the volume for reading: the volume folder itself is taken
// as given (a mount point may well be a link), but no folder below it and
// not the file itself is followed when it is a symbolic link, and only a
// regular file is accepted (a device node or a pipe could block the
// transfer or never end). Returns the descriptor, or -1 with the failure
// (LinkOut for a link that leads out of the volume).
int OpenVolumeFile(const std::string& volumePath, const std::vector<std::string>& parts, TDR5CopyFailure& f) {
  auto failed = [&f](const std::string& why) {
    f.Problem = Failed;
    f.Why = why;
    return -1;
  };
  int dir = ::open(volumePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failed("cannot open " + volumePath + ": " + std::strerror(errno));
  std::string path = volumePath, inside;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool file = i + 1 == parts.size();
    const std::string folder = path;
    path += "/" + parts[i];
    inside += (inside.empty() ? "" : "/") + parts[i];
    const int next = ::openat(dir, parts[i].c_str(),
                              file ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                                   : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = errno;
    if (next < 0) {
      struct stat st{};
      const bool link = ::fstatat(dir, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      const bool out = link && LinkLeadsOut(dir, folder, parts[i], volumePath);
      ::close(dir);
      if (out) {
        f.Problem = LinkOut;
        f.Part = file ? parts[i] : inside;
        f.Folder = !file;
        f.Why = path + " is a link leading out of the volume";
        return -1;
      }
      if (link || e == ELOOP || (!file && e == ENOTDIR))
        return failed((file ? "not a regular file: " : "not a folder of the volume: ") + path);
      return failed("cannot open " + path + ": " + std::strerror(e));
    }
    ::close(dir);
    dir = next;
  }
  struct stat st{};
  if (::fstat(dir, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(dir);
    return failed("not a regular file: " + path);
  }
  return dir;
}

// Copies at most limit bytes from the open regular file fd (closed on
// return) to the new file temp, keeping the source's modification time,
// and flushes it; the caller renames it into place. A source with fewer
// than minimum bytes is refused before anything is written (and again
// when fewer arrive) with the problem tooShort. keep (when given) receives
// the bytes copied, so that the copy need not be read back. On failure
// temp is removed.
bool CopyOpenFile(int fd, const std::string& source, const std::string& temp, std::uintmax_t limit,
                  std::uintmax_t minimum, TDR5CopyProblem tooShort, TDR5CopyFailure& f,
                  std::vector<std::uint8_t>* keep = nullptr) {
  auto fail = [&](const std::string& why, TDR5CopyProblem problem = Failed, int e = 0) {
    ::close(fd);
    f.Problem = problem;
    f.Why = why;
    f.Errno = e;
    return false;
  };
  auto short_ = [&](std::uintmax_t got) {
    return fail(source + " is incomplete: " + std::to_string(got) + " bytes of at least " + std::to_string(minimum),
                tooShort);
  };
  // Whatever goes wrong with the copy's own file is the computer's disk
  // refusing it, never the device.
  auto full = [](int e) { return e == ENOSPC || e == EDQUOT ? NoSpace : DiskWrite; };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail("cannot read the time of " + source);
  const std::uintmax_t size = std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), limit);
  if (size < minimum) return short_(size);
  const fs::path t(temp);
  const std::string folder = t.parent_path().string();
  // A full disk is said as such before anything is written.
  struct statvfs vfs{};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &vfs) == 0 &&
      static_cast<std::uintmax_t>(vfs.f_bavail) * vfs.f_frsize < size)
    return fail("no space left on the disk of " + folder + " for " + t.filename().string(), NoSpace);

  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) {
    const int e = errno;
    return fail("cannot write " + temp + ": " + std::strerror(e), full(e), e);
  }
  auto dropTemp = [&](const std::string& why, TDR5CopyProblem problem, int e = 0) {
    ::close(out);
    ::unlink(temp.c_str());
    return fail(why, problem, e);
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
    if (got < 0) return dropTemp("cannot read " + source + ": " + std::strerror(errno), Failed);
    if (got == 0) break;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(got)) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(got) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        const int e = errno;
        return dropTemp((full(e) == NoSpace ? "no space left: cannot write " : "cannot write ") + temp + ": " +
                            std::strerror(e),
                        full(e), e);
      }
      done += static_cast<std::size_t>(w);
    }
    if (keep) keep->insert(keep->end(), buf.data(), buf.data() + got);
    left -= static_cast<std::uintmax_t>(got);
  }
  // The file shrank while it was read.
  if (limit - left < minimum) {
    ::close(out);
    ::unlink(temp.c_str());
    return short_(limit - left);
  }
  // The time first, so that the flush takes it to the disk with the bytes.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out, times) != 0) {
    const int e = errno;
    return dropTemp("cannot set the time of " + temp + ": " + std::strerror(e), full(e), e);
  }
  // Any failed flush fails the copy: the bytes may not be on the disk, and
  // an earlier copy is worth more than one that may not be there.
  if (const int e = SyncDR5PairFile(out, temp); e != 0)
    return dropTemp((full(e) == NoSpace ? "no space left: cannot write " : "cannot write ") + temp + ": " +
                        std::strerror(e),
                    full(e), e);
  if (::close(out) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return fail("cannot write " + temp + ": " + std::strerror(e), full(e), e);
  }
  ::close(fd);
  return true;
}

}  // namespace

bool CopyDR5File(const std::string& source, const std::string& target, std::uintmax_t limit,
                 std::string* error, bool* noSpace) {
  if (noSpace) *noSpace = false;
  const fs::path s(source);
  TDR5CopyFailure f;
  auto failed = [&] {
    if (error) *error = f.Why;
    if (noSpace) *noSpace = f.Problem == NoSpace;
    return false;
  };
  const int fd = OpenVolumeFile(s.parent_path().string(), {s.filename().string()}, f);
  if (fd < 0) return failed();
  // A name of the program's own, so that a copy cut short is cleaned away
  // at the next start and nothing of the diver's ever is.
  const std::string temp = OwnTemporaryPath(target);
  if (!CopyOpenFile(fd, source, temp, limit, 0, Failed, f)) return failed();
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    f.Why = "cannot save " + target + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return failed();
  }
  if (const int e = FlushFolderOf(target); e != 0) {
    f.Why = target + " " + NotDurableWords(e);
    if (noSpace) *noSpace = e == ENOSPC;
    if (error) *error = f.Why;
    return false;
  }
  return true;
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

bool CopyDR5LogFiles(const std::string& volumePath, const std::string& dataFolder, TDR5CopyFailure* failure,
                     std::vector<std::uint8_t>* flashBytes) {
  TDR5CopyFailure local;
  TDR5CopyFailure& f = failure ? *failure : local;
  f = {};
  if (flashBytes) flashBytes->clear();
  auto failed = [&] {
    if (flashBytes) flashBytes->clear();
    f.DataFolder = dataFolder;
    return false;
  };
  // A staging folder that could not be made, or a pair that could not be
  // placed: the disk's refusal, unless the pair is in place already (then
  // only its flush failed) or a rename left it for the next start.
  auto pairFailed = [&](const TDR5PairError& e) {
    f.Why = e.Why;
    f.Errno = e.Errno;
    if (e.Placed) f.Problem = NotDurable;
    else if (e.Journaled || e.Errno == 0) f.Problem = Failed;
    else f.Problem = e.Errno == ENOSPC || e.Errno == EDQUOT ? NoSpace : DiskWrite;
    return failed();
  };
  // Both files are opened and checked before anything is written, and both
  // copied into a staging folder before either copy in the data folder is
  // replaced: a refused or failed source leaves the earlier pair as it was,
  // and the pair is placed as one (dr5pair.h). The transfer reads the pages
  // from flashBytes, never from an old file.
  const int device = OpenVolumeFile(volumePath, {".system", "data", DR5DeviceFileName}, f);
  if (device < 0) return failed();
  const int flash = OpenVolumeFile(volumePath, {".system", "data", DR5FlashFileName}, f);
  if (flash < 0) {
    ::close(device);
    return failed();
  }
  // A file shorter than what the transfer reads from it was not written
  // whole; it is refused before anything is written.
  const std::string source = volumePath + DR5LogFolder;
  const std::uintmax_t flashSize = DR5FlashSize();
  for (const auto& [fd, name, minimum, problem] :
       {std::tuple{device, DR5DeviceFileName, DR5DeviceCopyLimit, IncompleteDevice},
        std::tuple{flash, DR5FlashFileName, flashSize, IncompleteFlash}}) {
    struct stat st{};
    if (::fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) < minimum) {
      ::close(device);
      ::close(flash);
      f.Problem = problem;
      f.Why = source + name + " is incomplete: " + std::to_string(st.st_size) + " bytes of at least " +
              std::to_string(minimum);
      return failed();
    }
  }
  TDR5PairError pairError;
  const std::string staging = MakeDR5PairStaging(dataFolder, &pairError);
  if (staging.empty()) {
    ::close(device);
    ::close(flash);
    return pairFailed(pairError);
  }
  if (!CopyOpenFile(device, source + DR5DeviceFileName, staging + DR5DeviceFileName, DR5DeviceCopyLimit,
                    DR5DeviceCopyLimit, IncompleteDevice, f)) {
    ::close(flash);
    DropDR5PairStaging(staging);
    return failed();
  }
  if (!CopyOpenFile(flash, source + DR5FlashFileName, staging + DR5FlashFileName, DR5FlashCopyLimit, flashSize,
                    IncompleteFlash, f, flashBytes)) {
    DropDR5PairStaging(staging);
    return failed();
  }
  if (!PlaceDR5Pair(staging, dataFolder, &pairError)) return pairFailed(pairError);
  return true;
}
