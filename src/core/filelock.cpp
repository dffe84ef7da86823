#include "core/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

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

int OpenLockFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string FileLockName(const std::string& Path) { return Path + ".lock"; }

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
  int fd = OpenLockFile(FileLockName(key_));
  if (fd >= 0) {
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(fd);
      fd = -1;
    }
  }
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
  heldElsewhere_ = false;
  const int fd = OpenLockFile(Path);
  if (fd < 0) {
    error_ = "cannot open " + Path + ": " + std::strerror(errno);
    return false;
  }
  return TryAcquireOpen(fd, Path);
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
