#include "devices/dr5pair.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/folders.h"
#include "data/leftovers.h"
#include "devices/dr5volume.h"

// The start finds the staging folders in its one listing of the program's
// own names (ListLeftovers).
static_assert(std::string_view(DR5PairStagingPrefix).starts_with(kOwnTemporaryPrefix));

namespace {

TDR5PairHooks g_plainHooks;
TDR5PairHooks* g_hooks = &g_plainHooks;
std::atomic<unsigned> g_stagingCounter{0};

// The two names of the pair, in the order they are placed.
const char* const PairNames[] = {DR5DeviceFileName, DR5FlashFileName};

// The lock a copy holds on its staging folder from the moment the folder is
// made until it is gone: a start leaves a staging folder alone only while
// its lock is held, whatever process has the id in its name by then (ids
// are handed out again, at once after a reboot).
constexpr const char* LockName = DR5PairLockName;

// The staging folders whose lock this process holds, with the lock.
std::mutex g_lockMutex;
std::map<std::string, int> g_ownLocks;

enum class TLock { Taken, Held, Absent, Failed };

// Takes the lock of Staging without waiting; with Create, its lock file is
// made when missing.
TLock TakeLock(const std::string& Staging, bool Create, int* Fd) {
  *Fd = ::open((Staging + LockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (Create ? O_CREAT : 0), 0600);
  if (*Fd < 0) return errno == ENOENT && !Create ? TLock::Absent : TLock::Failed;
  while (::flock(*Fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool held = errno == EWOULDBLOCK;
    ::close(*Fd);
    *Fd = -1;
    return held ? TLock::Held : TLock::Failed;
  }
  return TLock::Taken;
}

void KeepLock(const std::string& Staging, int Fd) {
  std::lock_guard<std::mutex> g(g_lockMutex);
  g_ownLocks[Staging] = Fd;
}

bool OwnLock(const std::string& Staging) {
  std::lock_guard<std::mutex> g(g_lockMutex);
  return g_ownLocks.count(Staging) > 0;
}

void LetGoOfLock(const std::string& Staging) {
  std::lock_guard<std::mutex> g(g_lockMutex);
  const auto it = g_ownLocks.find(Staging);
  if (it == g_ownLocks.end()) return;
  ::close(it->second);
  g_ownLocks.erase(it);
}

std::string WithSlash(const std::string& Folder) {
  return Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

bool Fail(TDR5PairError* Error, const std::string& Why, int Errno = 0) {
  if (Error) *Error = {Why, Errno};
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

enum class TFinish {
  Done,        // both names hold the pair, on disk; the staging folder is gone
  NotPlaced,   // a rename failed
  NotFlushed,  // both names hold the pair, but the flush of the data folder failed
};

// Places what is left of a journaled pair: each staged file still in
// Staging is renamed over its name in DataFolder; then the data folder is
// flushed and the journal and the staging folder go. A kill anywhere in
// here leaves the journal until both names hold the new pair, so doing it
// again finishes it.
TFinish FinishStaging(const std::string& Staging, const std::string& DataFolder, TDR5PairError* Error) {
  for (const char* name : PairNames) {
    const std::string staged = Staging + name;
    if (!IsRegular(staged)) continue;  // placed before
    if (::rename(staged.c_str(), (DataFolder + name).c_str()) != 0) {
      const int e = errno;
      Fail(Error, "cannot place " + DataFolder + name + ": " + std::strerror(e), e);
      if (Error) Error->Journaled = true;
      return TFinish::NotPlaced;
    }
    g_hooks->Step(name == PairNames[0] ? TDR5PairStep::DevicePlaced : TDR5PairStep::FlashPlaced);
  }
  // Both renames are made durable before the journal that calls for them
  // goes. A failed flush does not undo them, and is not tried again at once
  // (a second flush after a failed one may well succeed with nothing
  // written): the journal stays, and whoever finishes this staging folder
  // next flushes the data folder again.
  if (const int e = SyncFolder(DataFolder); e != 0) {
    Fail(Error, "cannot flush " + DataFolder + ": " + std::strerror(e), e);
    if (Error) Error->Journaled = Error->Placed = true;
    return TFinish::NotFlushed;
  }
  ::unlink((Staging + DR5PairJournalName).c_str());
  DropDR5PairStaging(Staging);
  g_hooks->Step(TDR5PairStep::Done);
  return TFinish::Done;
}

// FinishCutDR5Pairs over the data folder's listing Data, leaving Current
// (a staging folder of this program at work) alone.
TDR5PairRecovery FinishPairs(const TLeftoverFolder& Data, const std::string& Current) {
  TDR5PairRecovery r;
  const std::string& data = Data.Path;
  std::vector<std::string> found;
  for (const std::string& name : Data.Names) {
    long pid = 0;
    if (!IsLeftoverName(name, DR5PairStagingPrefix, &pid)) continue;
    const std::string staging = data + name + "/";
    if (staging == Current) continue;
    struct stat st{};
    if (::lstat((data + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Another account's is never touched, even where this one could (run
    // as root): ForeignDR5PairStagings names it for the diver.
    if (st.st_uid != ::geteuid()) continue;
    // One of this program's own, left by an earlier copy, is finished here;
    // another program's while it holds the lock, is its own.
    if (!OwnLock(staging)) {
      int fd = -1;
      const TLock lock = TakeLock(staging, false, &fd);
      if (lock == TLock::Held || lock == TLock::Failed) continue;
      // No lock file yet: made this very moment, or cut before its lock
      // was made (then it holds no journal): its process must have ended.
      if (lock == TLock::Absent && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
      if (fd >= 0) KeepLock(staging, fd);
    }
    found.push_back(staging);
  }
  for (const std::string& staging : found) {
    struct stat journal{};
    if (::lstat((staging + DR5PairJournalName).c_str(), &journal) == 0) {
      TDR5PairError error;
      if (FinishStaging(staging, data, &error) == TFinish::Done) {
        ++r.Finished;
      } else {
        ++r.Kept;
        r.Errno = error.Errno;
      }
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

std::string MakeDR5PairStaging(const std::string& DataFolder, TDR5PairError* Error) {
  const std::string data = WithSlash(DataFolder);
  const std::string base = data + DR5PairStagingPrefix + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string staging = base + std::to_string(g_stagingCounter.fetch_add(1));
    if (::mkdir(staging.c_str(), 0700) == 0) {
      int fd = -1;
      if (TakeLock(staging + "/", true, &fd) != TLock::Taken) {
        const int e = errno;
        ::rmdir(staging.c_str());
        Fail(Error, "cannot write " + staging + "/" + LockName + ": " + std::strerror(e), e);
        return {};
      }
      KeepLock(staging + "/", fd);
      return staging + "/";
    }
    if (const int e = errno; e != EEXIST) {
      Fail(Error, "cannot write " + staging + ": " + std::strerror(e), e);
      return {};
    }
  }
  Fail(Error, "cannot write a staging folder in " + data);
  return {};
}

bool PlaceDR5Pair(const std::string& Staging, const std::string& DataFolder, TDR5PairError* Error) {
  const std::string data = WithSlash(DataFolder);
  auto drop = [&](const std::string& why, int e) {
    DropDR5PairStaging(Staging);
    return Fail(Error, why, e);
  };
  // The staged files were flushed as they were written; their names reach
  // the disk with the journal's, by the one flush of the staging folder
  // below (before it, a cut copy has no journal and is dropped).
  g_hooks->Step(TDR5PairStep::Staged);

  // A pair an earlier copy left to be finished goes in first, so that it
  // never lands over this one later.
  if (const TDR5PairRecovery earlier = FinishPairs(ListLeftovers(data), Staging); earlier.Kept > 0)
    return drop("an earlier copy of the DR5 files in " + data + " cannot be finished" +
                    (earlier.Errno != 0 ? std::string(": ") + std::strerror(earlier.Errno) : std::string()),
                earlier.Errno);

  // The journal says all it says by being there: an empty file, whose name
  // and the staged files' names reach the disk with one flush of the
  // staging folder.
  const std::string journal = Staging + DR5PairJournalName;
  const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int e = errno;
    return drop("cannot write " + journal + ": " + std::strerror(e), e);
  }
  int e = ::close(fd) != 0 ? errno : 0;
  if (e == 0) e = SyncFolder(Staging);
  if (e != 0) {
    ::unlink(journal.c_str());
    return drop("cannot write " + journal + ": " + std::strerror(e), e);
  }
  g_hooks->Step(TDR5PairStep::Journaled);

  TFinish done = FinishStaging(Staging, data, Error);
  // A rename that failed once may not fail twice; else the next start
  // finishes the pair from its journal. A failed flush is said as it is.
  if (done == TFinish::NotPlaced) done = FinishStaging(Staging, data, Error);
  return done == TFinish::Done;
}

void DropDR5PairStaging(const std::string& Staging) {
  // Without the trailing "/", so that a link of that name would be removed
  // itself, never followed.
  std::string path = Staging;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  // The lock goes last: until the folder is gone, no start takes it for a
  // cut copy.
  LetGoOfLock(WithSlash(path));
}

TDR5PairRecovery FinishCutDR5Pairs(const std::string& DataFolder) {
  return FinishPairs(ListLeftovers(DataFolder), {});
}

TDR5PairRecovery FinishCutDR5Pairs(const TLeftoverScan& Scan) { return FinishPairs(Scan.Data, {}); }

std::vector<TForeignStaging> ForeignDR5PairStagings(const TLeftoverScan& Scan) {
  return ForeignStagingFolders(Scan.Data, DR5PairStagingPrefix, DR5PairLockName);
}
