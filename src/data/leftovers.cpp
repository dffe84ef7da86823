#include "data/leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "data/backup.h"

namespace {

bool Running(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// Removes from Folder the entries named Prefix + "<pid>." of ended
// processes: files (Folders false) or folders with their content.
int RemoveIn(const std::string& Folder, const char* Prefix, bool Folders) {
  if (Folder.empty()) return 0;
  DIR* d = ::opendir(Folder.c_str());
  if (!d) return 0;
  const std::string dir = WithSlash(Folder);
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    long pid = 0;
    if (!IsLeftoverName(name, Prefix, &pid) || Running(pid)) continue;
    struct stat st {};
    if (::lstat((dir + name).c_str(), &st) != 0) continue;
    if (Folders && S_ISDIR(st.st_mode)) {
      std::error_code ec;
      if (std::filesystem::remove_all(dir + name, ec) > 0 && !ec) ++removed;
    } else if (!Folders && S_ISREG(st.st_mode)) {
      if (::unlink((dir + name).c_str()) == 0) ++removed;
    }
  }
  ::closedir(d);
  return removed;
}

}  // namespace

bool IsLeftoverName(const std::string& Name, const std::string& Prefix, long* Pid) {
  if (Name.size() <= Prefix.size() || Name.compare(0, Prefix.size(), Prefix) != 0) return false;
  std::size_t i = Prefix.size();
  long pid = 0;
  const std::size_t first = i;
  while (i < Name.size() && Name[i] >= '0' && Name[i] <= '9' && i - first < 10) pid = pid * 10 + (Name[i++] - '0');
  if (i == first || i >= Name.size() || Name[i] != '.') return false;
  if (Pid) *Pid = pid;
  return true;
}

int RemoveBackupAndImportLeftovers(const std::string& DataFolder, const std::string& BackupFolder) {
  int removed = RemoveIn(BackupFolder, BackupTempPrefix, false);
  const std::string data = WithSlash(DataFolder);
  if (data.size() > 1) {
    const std::string trimmed = data.substr(0, data.size() - 1);
    const auto slash = trimmed.find_last_of('/');
    if (slash != std::string::npos) removed += RemoveIn(trimmed.substr(0, slash + 1), ImportStagingPrefix, true);
  }
  removed += RemoveIn(data, ImportStagingPrefix, true);
  return removed;
}
