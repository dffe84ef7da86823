#include "data/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "core/folders.h"
#include "data/backup.h"
#include "data/importjournal.h"

// The one listing keeps the names that begin with the program's own
// prefix; every kind of leftover must carry it.
static_assert(std::string_view(ImportStagingPrefix).starts_with(kOwnTemporaryPrefix));
static_assert(std::string_view(BackupTempPrefix).starts_with(kOwnTemporaryPrefix));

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
int RemoveIn(const TLeftoverFolder& Folder, const char* Prefix, bool Folders) {
  const std::string& dir = Folder.Path;
  int removed = 0;
  for (const std::string& name : Folder.Names) {
    long pid = 0;
    if (!IsLeftoverName(name, Prefix, &pid)) continue;
    struct stat st {};
    if (::lstat((dir + name).c_str(), &st) != 0) continue;
    if (Folders && S_ISDIR(st.st_mode)) {
      // An import cut short is RecoverCutImports' to finish or take back.
      struct stat journal {};
      if (::lstat((dir + name + "/" + ImportJournalName).c_str(), &journal) == 0) continue;
      // The importer's lock says whether it is at work; only a folder
      // without one (made by an earlier version, or this very moment) goes
      // by its process id.
      int lock = -1;
      const TStagingLock held = TryLockImportStaging(dir + name + "/", &lock, false);
      if (held == TStagingLock::Held || held == TStagingLock::Failed) continue;
      if (held == TStagingLock::Absent && Running(pid)) continue;
      std::error_code ec;
      if (std::filesystem::remove_all(dir + name, ec) > 0 && !ec) ++removed;
      if (lock >= 0) ::close(lock);
    } else if (!Folders && S_ISREG(st.st_mode) && !Running(pid)) {
      if (::unlink((dir + name).c_str()) == 0) ++removed;
    }
  }
  return removed;
}

// The staging folders of Folder, full paths ending with "/", that hold a
// journal (whether their import is at work is for their lock to say).
void JournaledIn(const TLeftoverFolder& Folder, std::vector<std::string>& Found) {
  const std::string& dir = Folder.Path;
  for (const std::string& name : Folder.Names) {
    if (!IsLeftoverName(name, ImportStagingPrefix)) continue;
    struct stat st {}, journal {};
    if (::lstat((dir + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        ::lstat((dir + name + "/" + ImportJournalName).c_str(), &journal) == 0)
      Found.push_back(dir + name + "/");
  }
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

// Whether the staging folder of another account whose lock is Lock, named
// for process Pid, is at work. The lock is only looked at: opened for
// reading, and a shared lock taken for a moment tells whether its holder
// has it.
bool ForeignAtWork(const std::string& Lock, long Pid) {
  const int fd = ::open(Lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Running(Pid);
  bool held = false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      held = errno == EWOULDBLOCK;
      break;
    }
  }
  ::close(fd);  // lets go of the shared lock at once
  return held;
}

}  // namespace

TLeftoverFolder ListLeftovers(const std::string& Folder) {
  TLeftoverFolder listed;
  if (Folder.empty()) return listed;
  DIR* d = ::opendir(Folder.c_str());
  if (!d) return listed;
  listed.Path = WithSlash(Folder);
  const std::string_view prefix = kOwnTemporaryPrefix;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() > prefix.size() && name.starts_with(prefix)) listed.Names.emplace_back(name);
  }
  ::closedir(d);
  return listed;
}

const TLeftoverFolder* TLeftoverScan::Listed(const std::string& Folder) const {
  const std::string folder = WithSlash(Folder);
  for (const TLeftoverFolder* f : {&Beside, &Data})
    if (!f->Path.empty() && f->Path == folder) return f;
  return nullptr;
}

TLeftoverScan ScanLeftovers(const std::string& DataFolder) {
  TLeftoverScan scan;
  const std::string data = WithSlash(DataFolder);
  scan.Beside = ListLeftovers(ParentOf(data));
  scan.Data = ListLeftovers(data);
  return scan;
}

std::vector<TForeignStaging> ForeignStagingFolders(const TLeftoverFolder& Folder, const std::string& Prefix,
                                                   const std::string& LockName) {
  std::vector<TForeignStaging> found;
  const std::string& dir = Folder.Path;
  for (const std::string& name : Folder.Names) {
    long pid = 0;
    if (!IsLeftoverName(name, Prefix, &pid)) continue;
    struct stat st {};
    if (::lstat((dir + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid == ::geteuid()) continue;
    if (ForeignAtWork(dir + name + "/" + LockName, pid)) continue;
    found.push_back({dir + name + "/", static_cast<unsigned long>(st.st_uid)});
  }
  std::sort(found.begin(), found.end(),
            [](const TForeignStaging& a, const TForeignStaging& b) { return a.Folder < b.Folder; });
  return found;
}

std::vector<TForeignStaging> ForeignImportStagings(const TLeftoverScan& Scan) {
  std::vector<TForeignStaging> found = ForeignStagingFolders(Scan.Beside, ImportStagingPrefix, ImportLockName);
  for (auto& f : ForeignStagingFolders(Scan.Data, ImportStagingPrefix, ImportLockName)) found.push_back(std::move(f));
  return found;
}

std::vector<TCutImport> RecoverCutImports(const std::string& DataFolder) {
  return RecoverCutImports(ScanLeftovers(DataFolder));
}

std::vector<TCutImport> RecoverCutImports(const TLeftoverScan& Scan) {
  const std::string& data = Scan.Data.Path;
  std::vector<std::string> found;
  JournaledIn(Scan.Beside, found);
  JournaledIn(Scan.Data, found);
  std::vector<TCutImport> cut;
  for (const auto& stage : found) {
    TImportJournal journal;
    TCutImport c;
    c.StagingFolder = stage;
    // Nothing inside a staging folder that is not as the import made it is
    // followed or moved: it stays for the diver to look at.
    bool foreign = false;
    if (std::string problem = StagingFolderProblem(stage, &foreign); !problem.empty()) {
      if (foreign) continue;  // another account's: not ours to settle (ForeignImportStagings names it)
      c.Outcome = TCutImportOutcome::Altered;
      c.Problem = std::move(problem);
      cut.push_back(std::move(c));
      continue;
    }
    // An import still at work holds its lock; a free lock is one whose
    // process ended, whichever process has its id now. The lock is held
    // from here until the folder is gone.
    int lock = -1;
    const TStagingLock held = TryLockImportStaging(stage, &lock, true);
    if (held == TStagingLock::Held) continue;
    auto staging = std::make_shared<TImportStaging>(stage, lock);
    if (held != TStagingLock::Taken) staging->Keep();
    if (!ReadImportJournal(stage, journal)) {
      staging->Keep();
      c.Staging = staging;
      c.Outcome = TCutImportOutcome::Unreadable;  // its "old/" may hold the diver's files
      cut.push_back(std::move(c));
      continue;
    }
    // A staging folder beside the data folder may be another data folder's.
    if (!SameFolder(journal.DataFolder, data)) {
      staging->Keep();
      continue;
    }
    if (held != TStagingLock::Taken) continue;  // its lock cannot be had: left for a later start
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
      TTakeBack back;
      c.Whole = TakeBackImport(stage, journal, &back);
      c.Restored = back.Restored;
      c.Kept = std::move(back.Kept);
      if (!back.Problem.empty()) {
        c.Outcome = TCutImportOutcome::Altered;
        c.Problem = std::move(back.Problem);
      } else {
        c.Outcome = TCutImportOutcome::TakenBack;
      }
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
  return RemoveBackupAndImportLeftovers(ScanLeftovers(DataFolder), BackupFolder);
}

int RemoveBackupAndImportLeftovers(const TLeftoverScan& Scan, const std::string& BackupFolder) {
  int removed = RemoveIn(ListLeftovers(BackupFolder), BackupTempPrefix, false);
  removed += RemoveIn(Scan.Beside, ImportStagingPrefix, true);
  removed += RemoveIn(Scan.Data, ImportStagingPrefix, true);
  return removed;
}
