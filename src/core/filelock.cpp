#include "core/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <algorithm>

#include "core/folders.h"

namespace {

// The locks this process holds, by path. flock() locks belong to an open
// file description, so a second open of the same lock file in this process
// would wait for the first one: nested takes by the holding thread are
// counted here instead, and other threads wait here before they open.
struct Held {
  std::thread::id owner;
  int depth = 0;
  int fd = -1;
};

std::mutex g_heldLock;
std::condition_variable g_heldFree;
std::map<std::string, Held> g_held;

// Milliseconds since an arbitrary start, for the waits below.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes the lock on Fd, trying again until DeadlineMs: 0 when taken, else
// the errno of the last try (EWOULDBLOCK: another holder kept it).
int LockBefore(int Fd, long long DeadlineMs) {
  for (;;) {
    if (::flock(Fd, LOCK_EX | LOCK_NB) == 0) return 0;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK || NowMs() >= DeadlineMs) return e;
    ::usleep(10000);
  }
}

std::string FolderOf(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
}

// Who may open a lock file besides this account: none when it grants
// nobody else anything and belongs to this account or to the owner of its
// folder (whose processes share the lock with this one; the system's
// administrator may open anything anyway).
bool OpenToOthers(const struct stat& File, const std::string& Path) {
  if ((File.st_mode & 077) != 0) return true;
  if (File.st_uid == ::geteuid()) return false;
  struct stat folder {};
  return ::stat(FolderOf(Path).c_str(), &folder) != 0 || folder.st_uid != File.st_uid;
}

}  // namespace

std::string FileLockName(const std::string& Path) { return Path + ".lock"; }

int LockNow(int Fd) { return LockBefore(Fd, 0); }

bool StillNamedAt(int Dir, const std::string& Name, int Fd) {
  struct stat open {}, named {};
  return ::fstat(Fd, &open) == 0 && ::fstatat(Dir, Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

int PutNewLockFileAt(int Dir, const std::string& Name) {
  const std::string tmp = OwnTemporaryPath(Name);
  const int fd = ::openat(Dir, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Made by the system's administrator in another account's folder: that
  // account's, as the file it replaces was.
  struct stat folder {};
  if (::geteuid() == 0 &&
      (Dir == AT_FDCWD ? ::stat(FolderOf(Name).c_str(), &folder) : ::fstat(Dir, &folder)) == 0 && folder.st_uid != 0)
    [[maybe_unused]] const int rc = ::fchown(fd, folder.st_uid, folder.st_gid);
  // Locked before it has the name, so that no other take gets it first.
  if (LockNow(fd) != 0 || ::renameat(Dir, tmp.c_str(), Dir, Name.c_str()) != 0) {
    const int e = errno;
    ::unlinkat(Dir, tmp.c_str(), 0);
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int TakeLockFile(const std::string& Path, int WaitMs, std::string* Error, bool* HeldElsewhere) {
  if (HeldElsewhere) *HeldElsewhere = false;
  auto fail = [&](const std::string& why) {
    if (Error) *Error = why;
    return -1;
  };
  const long long deadline = NowMs() + std::max(0, WaitMs);
  // A few rounds: each time the file was replaced under a take, the new one
  // is taken.
  for (int round = 0; round < 8; ++round) {
    int fd;
    do {
      fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int e = errno;
      // A lock file this account may not open (left by a start under
      // another account): a new one of this account's takes its place.
      struct stat st {};
      if (e == EACCES && ::lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != ::geteuid())
        if (const int made = PutNewLockFileAt(AT_FDCWD, Path); made >= 0) return made;
      return fail("cannot open " + Path + ": " + std::strerror(e));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return fail(Path + " is not a plain file");
    }
    if (OpenToOthers(st, Path)) {
      // Another account may have it open from the time it was open to them,
      // and could hold its lock whenever it liked: no new open of theirs
      // from now on, and a new file takes its place. Replaced while this
      // take holds the old one when it can be had soon, so that a writer of
      // this account that holds or waits for it finds it replaced.
      if (st.st_uid == ::geteuid() || ::geteuid() == 0) ::fchmod(fd, 0600);
      LockBefore(fd, std::min(deadline, NowMs() + 1000));
      const bool named = StillNamedAt(AT_FDCWD, Path, fd);
      const int made = named ? PutNewLockFileAt(AT_FDCWD, Path) : -1;
      const int e = errno;
      ::close(fd);
      if (made >= 0) return made;
      if (named) return fail("cannot replace " + Path + ", which another account could open: " + std::strerror(e));
      continue;  // replaced meanwhile: the new one
    }
    const int e = LockBefore(fd, deadline);
    if (e != 0) {
      ::close(fd);
      if (HeldElsewhere) *HeldElsewhere = e == EWOULDBLOCK;
      return fail(e == EWOULDBLOCK ? Path + " is held by another process"
                                   : "cannot lock " + Path + ": " + std::strerror(e));
    }
    // Taken; but it counts only while it still has the name (a take that
    // waited on a file replaced meanwhile takes the new one).
    if (StillNamedAt(AT_FDCWD, Path, fd)) return fd;
    ::close(fd);
  }
  return fail(Path + " keeps being replaced");
}

TFileLock::TFileLock(const std::string& Path) : key_(Path) {
  const auto me = std::this_thread::get_id();
  {
    std::unique_lock<std::mutex> lock(g_heldLock);
    for (;;) {
      auto it = g_held.find(key_);
      if (it == g_held.end()) break;
      if (it->second.owner == me) {
        ++it->second.depth;
        locked_ = it->second.fd >= 0;
        return;
      }
      g_heldFree.wait(lock);
    }
    g_held[key_] = Held{me, 1, -1};
  }
  // Only this thread gets here for this path until the destructor runs.
  const int fd = TakeLockFile(FileLockName(key_), FileLockWaitMs);
  std::lock_guard<std::mutex> lock(g_heldLock);
  g_held[key_].fd = fd;
  locked_ = fd >= 0;
}

TFileLock::~TFileLock() {
  std::lock_guard<std::mutex> lock(g_heldLock);
  auto it = g_held.find(key_);
  if (it == g_held.end() || --it->second.depth > 0) return;
  if (it->second.fd >= 0) {
    ::flock(it->second.fd, LOCK_UN);
    ::close(it->second.fd);
  }
  g_held.erase(it);
  g_heldFree.notify_all();
}

TInstanceLock::~TInstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

bool TInstanceLock::TryAcquire(const std::string& Path) {
  if (fd_ >= 0) return true;
  const int fd = TakeLockFile(Path, 0, &error_, &heldElsewhere_);
  if (fd < 0) return false;
  error_.clear();
  fd_ = fd;
  return true;
}

bool TInstanceLock::TryAcquireFolder(const std::string& Path) {
  if (fd_ >= 0) return true;
  heldElsewhere_ = false;
  int fd;
  do {
    fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_ = "cannot open " + Path + ": " + std::strerror(errno);
    return false;
  }
  return TryAcquireOpen(fd, Path);
}

bool TInstanceLock::TryAcquireOpen(int Fd, const std::string& Name) {
  if (fd_ >= 0) {
    if (Fd != fd_) ::close(Fd);
    return true;
  }
  heldElsewhere_ = false;
  int rc;
  do {
    rc = ::flock(Fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    heldElsewhere_ = errno == EWOULDBLOCK;
    error_ = heldElsewhere_ ? Name + " is held by another process" : "cannot lock " + Name + ": " + std::strerror(errno);
    ::close(Fd);
    return false;
  }
  error_.clear();
  fd_ = Fd;
  return true;
}
