#include "devices/dr5volume.h"

#include <pwd.h>
#include <unistd.h>

#include <QStorageInfo>
#include <algorithm>
#include <cstdlib>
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

bool CopyDR5File(const std::string& source, const std::string& target, std::uintmax_t limit,
                 std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Only a regular file: a device node or a pipe on the volume could block
  // the transfer or never end.
  if (!IsRegularFile(source)) return fail("not a regular file: " + source);
  std::error_code ec;
  const fs::file_time_type mtime = fs::last_write_time(source, ec);
  if (ec) return fail("cannot read the time of " + source + ": " + ec.message());
  std::ifstream in(source, std::ios::binary);
  if (!in) return fail("cannot open " + source);

  const fs::path t(target);
  const std::string temp =
      (t.parent_path() / ("." + t.filename().string() + ".part" + std::to_string(::getpid()))).string();
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + temp);
    std::vector<char> buf(64 * 1024);
    std::uintmax_t left = limit;
    while (left > 0 && in) {
      const std::streamsize want =
          static_cast<std::streamsize>(std::min<std::uintmax_t>(left, buf.size()));
      in.read(buf.data(), want);
      const std::streamsize got = in.gcount();
      if (got <= 0) break;
      out.write(buf.data(), got);
      left -= static_cast<std::uintmax_t>(got);
    }
    const bool readFailed = in.bad();
    out.flush();
    if (!out || readFailed) {
      out.close();
      fs::remove(temp, ec);
      return fail(readFailed ? "cannot read " + source : "cannot write " + temp);
    }
  }
  fs::last_write_time(temp, mtime, ec);
  if (ec) {
    const std::string why = "cannot set the time of " + temp + ": " + ec.message();
    fs::remove(temp, ec);
    return fail(why);
  }
  fs::rename(temp, target, ec);
  if (ec) {
    const std::string why = "cannot save " + target + ": " + ec.message();
    fs::remove(temp, ec);
    return fail(why);
  }
  if (!IsRegularFile(target)) return fail("no copy at " + target);
  return true;
}

bool CopyDR5LogFiles(const std::string& volumePath, const std::string& dataFolder,
                     std::string* error) {
  const std::string from = volumePath + DR5LogFolder;
  if (!CopyDR5File(from + DR5DeviceFileName, dataFolder + DR5DeviceFileName, DR5DeviceCopyLimit, error))
    return false;
  // An old flash copy must not be read should this copy fail.
  std::error_code ec;
  fs::remove(dataFolder + DR5FlashFileName, ec);
  if (ec) {
    if (error) *error = "cannot delete the old " + dataFolder + DR5FlashFileName;
    return false;
  }
  return CopyDR5File(from + DR5FlashFileName, dataFolder + DR5FlashFileName, DR5FlashCopyLimit, error);
}
