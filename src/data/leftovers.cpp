#include "data/leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "data/backup.h"
#include "data/importjournal.h"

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
      // An import cut short is RecoverCutImports' to finish or take back.
      struct stat journal {};
      if (::lstat((dir + name + "/" + ImportJournalName).c_str(), &journal) == 0) continue;
      std::error_code ec;
      if (std::filesystem::remove_all(dir + name, ec) > 0 && !ec) ++removed;
    } else if (!Folders && S_ISREG(st.st_mode)) {
      if (::unlink((dir + name).c_str()) == 0) ++removed;
    }
  }
  ::closedir(d);
  return removed;
}

// The staging folders of ended processes in Folder, full paths ending with
// "/", that hold a journal.
void JournaledIn(const std::string& Folder, std::vector<std::string>& Found) {
  DIR* d = ::opendir(Folder.c_str());
  if (!d) return;
  const std::string dir = WithSlash(Folder);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    long pid = 0;
    if (!IsLeftoverName(name, ImportStagingPrefix, &pid) || Running(pid)) continue;
    struct stat st {}, journal {};
    if (::lstat((dir + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        ::lstat((dir + name + "/" + ImportJournalName).c_str(), &journal) == 0)
      Found.push_back(dir + name + "/");
  }
  ::closedir(d);
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The folder that holds Folder's entry (ending with "/"), empty for "/".
std::string ParentOf(const std::string& Folder) {
  const std::string data = WithSlash(Folder);
  if (data.size() <= 1) return {};
  const std::string trimmed = data.substr(0, data.size() - 1);
  const auto slash = trimmed.find_last_of('/');
  return slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
}

}  // namespace

std::vector<TCutImport> RecoverCutImports(const std::string& DataFolder) {
  const std::string data = WithSlash(DataFolder);
  std::vector<std::string> found;
  if (const std::string parent = ParentOf(data); !parent.empty()) JournaledIn(parent, found);
  JournaledIn(data, found);
  std::vector<TCutImport> cut;
  for (const auto& stage : found) {
    TImportJournal journal;
    TCutImport c;
    c.StagingFolder = stage;
    if (!ReadImportJournal(stage, journal)) {
      c.Outcome = TCutImportOutcome::Unreadable;  // its "old/" may hold the diver's files
      cut.push_back(std::move(c));
      continue;
    }
    // A staging folder beside the data folder may be another data folder's.
    if (!SameFolder(journal.DataFolder, data)) continue;
    auto staging = std::make_shared<TImportStaging>(stage);
    c.Archive = journal.Archive;
    c.Files = journal.Names.size();
    if (!ImportTakingBack(stage) && ImportFullyPlaced(stage, journal)) {
      c.Outcome = TCutImportOutcome::Placed;
      FlushImportFolder(journal.DataFolder);  // the process may have ended before its flush
      for (const auto& n : journal.Names)
        if (n.Base.ends_with(".qxdive")) c.DiveFiles.push_back(n.Base);
      struct stat st {};
      if (::lstat((stage + BookmarksFileName).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        c.BookmarksFile = stage + BookmarksFileName;
      if (::lstat((stage + SNMapIniName).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        c.SNMapFile = stage + SNMapIniName;
    } else {
      c.Outcome = TCutImportOutcome::TakenBack;
      c.Whole = TakeBackImport(stage, journal, &c.Restored);
      if (!c.Whole) staging->Keep();
    }
    c.Staging = staging;
    cut.push_back(std::move(c));
  }
  return cut;
}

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
