#pragma once
// Locks between processes (and between the threads of one process) for the
// files that several writers read, merge and rewrite: the settings file, the
// INI stores, the bookmark store, the summary index.
//
// TFileLock takes an exclusive lock on "<Path>.lock", a small file beside
// the guarded one that is never removed (removing it would let two writers
// lock two different files). Hold it only around one read-merge-write: take
// the lock, read the file as it is now, apply the own changes, write it
// through WriteFileAtomic, let the lock go. Readers need no lock, since a
// rewrite replaces the file whole.
//
// Within one process the same thread may take the lock of a path again
// while it holds it (a store that locks around a TIniFile write, which locks
// too); other threads wait. When the lock file cannot be created (a folder
// that cannot be written) the lock still keeps the process's own threads
// apart, Locked() is false, and the write that follows fails on its own.
//
// No other account can hold the lock: the lock file is this account's alone
// (mode 0600). A lock file another account could open (left wider by an
// earlier version, or not this account's) is made private and replaced by
// a new one, since whoever opened it while it was open to them could hold
// its lock at any time; a writer waiting on the old one finds it replaced
// and takes the new one. A take waits for another process at most
// FileLockWaitMs: a holder that never lets go (a hung process) keeps no
// writer of this program waiting without end; the take then goes on
// without the lock between processes (Locked() false).
#include <string>
#include <utility>

class TFileLock {
 public:
  // Blocks until the lock on Path is held.
  explicit TFileLock(const std::string& Path);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // True when the lock between processes is held (not only the one between
  // this process's threads).
  bool Locked() const { return locked_; }

 private:
  std::string key_;
  bool locked_ = false;
};

// The lock file that guards Path.
std::string FileLockName(const std::string& Path);

// How long a take waits for another process to let go of a lock.
inline constexpr int FileLockWaitMs = 5000;

// Opens the lock file Path (made 0600 when missing) and takes its lock,
// waiting at most WaitMs for another holder: the open descriptor holding
// the lock, or -1 (*Error says why; *HeldElsewhere whether another holder
// kept it). Only a plain file of this account's is used; one that another
// account could open is replaced first (see above). What is locked is the
// file that has the name when the take returns.
int TakeLockFile(const std::string& Path, int WaitMs, std::string* Error = nullptr, bool* HeldElsewhere = nullptr);

// The pieces of a take, for locks that live beside a folder opened by the
// caller: the lock on an open file taken without waiting (0, or the errno:
// EWOULDBLOCK when another holder has it); whether Name in the folder Dir
// (AT_FDCWD: Name is a path) now holds the file open as Fd; and a new,
// empty lock file of this account's alone (0600), locked, put in Name's
// place (over a file, link or FIFO there): its descriptor, or -1.
int LockNow(int Fd);
bool StillNamedAt(int Dir, const std::string& Name, int Fd);
int PutNewLockFileAt(int Dir, const std::string& Name);

// Runs Fn while holding the lock on Path and returns what it returns.
template <typename Fn>
decltype(auto) WithFileLock(const std::string& Path, Fn&& F) {
  TFileLock lock(Path);
  return std::forward<Fn>(F)();
}

// A lock held for as long as the object lives, taken without waiting: the
// first process to take it owns it until it ends (the system lets it go
// when the process dies, so a crash leaves nothing stale behind).
class TInstanceLock {
 public:
  TInstanceLock() = default;
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // True when this object now holds the lock on the file Path (created when
  // missing, a file of this account's alone, as TakeLockFile); false when
  // another holder has it or the file cannot be used (Error() says which).
  bool TryAcquire(const std::string& Path);
  // The same on a folder, opened (following a link) for reading: a lock on
  // the folder itself, which no file or link put inside it can take away.
  bool TryAcquireFolder(const std::string& Path);
  // The same on an open descriptor, which this object then owns (closed
  // when the lock is not taken); Name is what Error() calls it.
  bool TryAcquireOpen(int Fd, const std::string& Name);
  // Whether the last TryAcquire* failed because another holder has it.
  bool HeldElsewhere() const { return heldElsewhere_; }
  bool Held() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;
  std::string error_;
};
