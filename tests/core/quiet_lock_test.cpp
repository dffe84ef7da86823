// Locks between processes that no other process can turn into a wait
// without end: the lock file is this account's alone; one left open to
// others (by an earlier version) is replaced by a new one, which a holder
// of the old one does not keep from being taken; a holder that never lets
// go keeps a take waiting a bounded time, after which it goes on without.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/filelock.h"

namespace fs = std::filesystem;

namespace {

class QuietLock : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-quiet-lock.XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    ASSERT_NE(::mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    guarded = (dir / "store.ini").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A child process that opens Lock and holds its lock until the test ends
  // (it is killed then); returns its id once it holds it.
  pid_t HoldElsewhere(const std::string& Lock) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(Lock.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      const char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    char c = 0;
    const bool held = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    if (!held) {
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    children.push_back(pid);
    return pid;
  }
  ~QuietLock() override {
    for (const pid_t p : children) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }

  static mode_t ModeOf(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  static ino_t InodeOf(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  static double Seconds(std::chrono::steady_clock::time_point Since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
  }

  fs::path dir;
  std::string guarded;
  std::vector<pid_t> children;
};

TEST_F(QuietLock, ANewLockFileIsTheAccountsAlone) {
  const mode_t mask = ::umask(0);  // even with nothing masked
  {
    TFileLock lock(guarded);
    EXPECT_TRUE(lock.Locked());
  }
  ::umask(mask);
  EXPECT_EQ(ModeOf(FileLockName(guarded)), 0600u);
}

// A lock file another account could open, whether another process holds
// it (one that opened it while it was open to others) or not: it is made
// private and replaced, and the take gets the new one.
TEST_F(QuietLock, ALockFileOpenToOthersIsReplaced) {
  for (const bool heldElsewhere : {false, true}) {
    SCOPED_TRACE(heldElsewhere ? "held elsewhere" : "not held");
    const std::string lockFile = FileLockName(guarded);
    fs::remove(lockFile);
    { std::ofstream(lockFile).put('\n'); }
    ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
    const ino_t old = InodeOf(lockFile);
    if (heldElsewhere) {
      ASSERT_GT(HoldElsewhere(lockFile), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    TFileLock lock(guarded);
    EXPECT_TRUE(lock.Locked());
    EXPECT_LT(Seconds(start), FileLockWaitMs / 1000.0) << "the take waited as for a holder of this account";
    EXPECT_EQ(ModeOf(lockFile), 0600u);
    EXPECT_NE(InodeOf(lockFile), old);
  }
}

// A writer of this account that waits on a lock file while it is replaced
// takes the new one, and the two never hold it at once.
TEST_F(QuietLock, AWriterWaitingOnTheOldFileTakesTheNewOne) {
  const std::string lockFile = FileLockName(guarded);
  { std::ofstream(lockFile).put('\n'); }
  ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Holds the lock, then (still holding it) leaves the file open to
    // others, as an earlier version made it, and lets go after a while.
    TFileLock lock(guarded);
    ::chmod(lockFile.c_str(), 0644);
    const char c = 1;
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    ::usleep(300 * 1000);
    std::ofstream(guarded) << "child";
    ::_exit(lock.Locked() ? 0 : 1);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  {
    TFileLock lock(guarded);  // replaces the file once the child lets go
    EXPECT_TRUE(lock.Locked());
    std::ifstream in(guarded);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "child") << "the take did not wait for the holder of this account";
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(ModeOf(lockFile), 0600u);
  ::close(ready[0]);
  ::close(ready[1]);
}

// A lock file left by a start under another account (root's, under sudo)
// that this account may not open: a new one of this account's takes its
// place, and the lock is had.
TEST_F(QuietLock, ALockFileThisAccountMayNotOpenIsReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "another account's lock file and an account of no privilege need root";
  constexpr uid_t Diver = 65533;
  ASSERT_EQ(::chown(dir.c_str(), Diver, Diver), 0);
  const std::string lockFile = FileLockName(guarded);
  { std::ofstream(lockFile).put('\n'); }
  ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);  // root's alone
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(Diver) != 0 || ::setuid(Diver) != 0) ::_exit(2);
    TFileLock lock(guarded);
    struct stat st {};
    ::_exit(lock.Locked() && ::lstat(lockFile.c_str(), &st) == 0 && st.st_uid == Diver ? 0 : 1);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the diver's take did not get a lock file of its own";
}

// A holder that never lets go keeps a take waiting FileLockWaitMs, no
// longer; the take then goes on without the lock between processes.
TEST_F(QuietLock, AHolderThatNeverLetsGoIsWaitedForABoundedTime) {
  const std::string lockFile = FileLockName(guarded);
  { TFileLock make(guarded); }
  ASSERT_GT(HoldElsewhere(lockFile), 0);
  const auto start = std::chrono::steady_clock::now();
  TFileLock lock(guarded);
  const double waited = Seconds(start);
  EXPECT_FALSE(lock.Locked());
  EXPECT_GE(waited, FileLockWaitMs / 1000.0 * 0.9);
  EXPECT_LT(waited, FileLockWaitMs / 1000.0 * 6) << "the take waited far beyond its bound";
}

}  // namespace
