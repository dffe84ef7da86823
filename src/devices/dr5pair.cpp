#include "devices/dr5pair.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "data/leftovers.h"
#include "devices/dr5volume.h"

namespace {

TDR5PairHooks g_plainHooks;
TDR5PairHooks* g_hooks = &g_plainHooks;
std::atomic<unsigned> g_stagingCounter{0};

// The two names of the pair, in the order they are placed.
const char* const PairNames[] = {DR5DeviceFileName, DR5FlashFileName};

std::string WithSlash(const std::string& Folder) {
  return Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

bool Fail(std::string* Error, const std::string& Why) {
  if (Error) *Error = Why;
  return false;
}

bool IsRegular(const std::string& Path) {
  struct stat st{};
  return ::lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Flushes the folder Path (its entries), through the hooks: 0 or an errno.
int SyncFolder(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int e = SyncDR5PairFile(fd, Path);
  ::close(fd);
  return e;
}

// Places what is left of a journaled pair: each staged file still in
// Staging is renamed over its name in DataFolder; then the data folder is
// flushed and the journal and the staging folder go. A kill anywhere in
// here leaves the journal until both names hold the new pair, so doing it
// again finishes it.
bool FinishStaging(const std::string& Staging, const std::string& DataFolder, std::string* Error) {
  for (const char* name : PairNames) {
    const std::string staged = Staging + name;
    if (!IsRegular(staged)) continue;  // placed before
    if (::rename(staged.c_str(), (DataFolder + name).c_str()) != 0)
      return Fail(Error, "cannot place " + DataFolder + name + ": " + std::strerror(errno));
    g_hooks->Step(name == PairNames[0] ? TDR5PairStep::DevicePlaced : TDR5PairStep::FlashPlaced);
  }
  // Both renames are made durable before the journal that calls for them
  // goes; a failed flush here does not undo them.
  SyncFolder(DataFolder);
  ::unlink((Staging + DR5PairJournalName).c_str());
  DropDR5PairStaging(Staging);
  g_hooks->Step(TDR5PairStep::Done);
  return true;
}

// FinishCutDR5Pairs, leaving Current (a staging folder of this program at
// work) alone.
TDR5PairRecovery FinishPairs(const std::string& DataFolder, const std::string& Current) {
  TDR5PairRecovery r;
  const std::string data = WithSlash(DataFolder);
  DIR* d = ::opendir(data.c_str());
  if (!d) return r;
  std::vector<std::string> found;
  const long self = static_cast<long>(::getpid());
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    long pid = 0;
    if (!IsLeftoverName(name, DR5PairStagingPrefix, &pid)) continue;
    const std::string staging = data + name + "/";
    if (staging == Current) continue;
    // Another program at work keeps its own.
    if (pid != self && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
    struct stat st{};
    if (::lstat((data + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    found.push_back(staging);
  }
  ::closedir(d);
  for (const std::string& staging : found) {
    struct stat journal{};
    if (::lstat((staging + DR5PairJournalName).c_str(), &journal) == 0) {
      if (FinishStaging(staging, data, nullptr)) ++r.Finished;
      else ++r.Kept;
    } else {
      DropDR5PairStaging(staging);
      if (::access(staging.c_str(), F_OK) == 0) ++r.Kept;
      else ++r.Removed;
    }
  }
  return r;
}

}  // namespace

int TDR5PairHooks::SyncFile(int Fd, const std::string&) { return ::fsync(Fd) == 0 ? 0 : errno; }

void SetDR5PairHooks(TDR5PairHooks* Hooks) { g_hooks = Hooks ? Hooks : &g_plainHooks; }

int SyncDR5PairFile(int Fd, const std::string& Path) { return g_hooks->SyncFile(Fd, Path); }

std::string MakeDR5PairStaging(const std::string& DataFolder, std::string* Error) {
  const std::string data = WithSlash(DataFolder);
  const std::string base = data + DR5PairStagingPrefix + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string staging = base + std::to_string(g_stagingCounter.fetch_add(1));
    if (::mkdir(staging.c_str(), 0700) == 0) return staging + "/";
    if (errno != EEXIST) {
      Fail(Error, "cannot write " + staging + ": " + std::strerror(errno));
      return {};
    }
  }
  Fail(Error, "cannot write a staging folder in " + data);
  return {};
}

bool PlaceDR5Pair(const std::string& Staging, const std::string& DataFolder, std::string* Error) {
  const std::string data = WithSlash(DataFolder);
  auto drop = [&](const std::string& why) {
    DropDR5PairStaging(Staging);
    return Fail(Error, why);
  };
  // The staged files were flushed as they were written; now their names.
  if (const int e = SyncFolder(Staging); e != 0) return drop("cannot write " + Staging + ": " + std::strerror(e));
  g_hooks->Step(TDR5PairStep::Staged);

  // A pair an earlier copy left to be finished goes in first, so that it
  // never lands over this one later.
  if (FinishPairs(data, Staging).Kept > 0)
    return drop("an earlier copy of the DR5 files in " + data + " cannot be finished");

  const std::string journal = Staging + DR5PairJournalName;
  const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return drop("cannot write " + journal + ": " + std::strerror(errno));
  const std::string text = std::string("place ") + DR5DeviceFileName + ", then " + DR5FlashFileName + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int e = written ? SyncDR5PairFile(fd, journal) : (errno ? errno : EIO);
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0) e = SyncFolder(Staging);
  if (e != 0) {
    ::unlink(journal.c_str());
    return drop("cannot write " + journal + ": " + std::strerror(e));
  }
  g_hooks->Step(TDR5PairStep::Journaled);

  if (FinishStaging(Staging, data, Error)) return true;
  // A rename that failed once may not fail twice; else the next start
  // finishes the pair from its journal.
  return FinishStaging(Staging, data, Error);
}

void DropDR5PairStaging(const std::string& Staging) {
  // Without the trailing "/", so that a link of that name would be removed
  // itself, never followed.
  std::string path = Staging;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

TDR5PairRecovery FinishCutDR5Pairs(const std::string& DataFolder) { return FinishPairs(DataFolder, {}); }
