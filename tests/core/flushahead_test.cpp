// Flushing ahead while many files or a large file are written: a flush runs
// in the background once enough is written, the first failed flush is kept,
// writers on many threads are counted together; a group committed after
// flushing ahead puts every file in place; one listing of a folder names
// the files with a suffix; a temporary file for a path known to be new
// takes a new file's mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "core/folders.h"
#include "core/shell_testdir.h"

using shelltest::ReadAll;
using shelltest::WriteAll;

namespace {

// Waits up to a few seconds for Pred (the flush thread runs on its own).
template <class P>
bool Eventually(P Pred) {
  for (int i = 0; i < 500 && !Pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Pred();
}

}  // namespace

TEST(BackgroundFlush, FlushesOnceEnoughIsWritten) {
  struct Case {
    const char* Name;
    std::size_t Every;
    std::vector<std::size_t> Writes;
    bool Flushes;
  };
  const std::vector<Case> cases = {
      {"nothing written", 100, {}, false},
      {"less than the step", 100, {40, 59}, false},
      {"exactly the step", 100, {60, 40}, true},
      {"one large write", 100, {1000}, true},
      {"a step of 0 counts as 1", 0, {1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::atomic<int> flushes{0};
    TBackgroundFlush f([&] { return ++flushes, 0; }, c.Every);
    for (const std::size_t w : c.Writes) f.Wrote(w);
    if (c.Flushes) {
      EXPECT_TRUE(Eventually([&] { return flushes.load() >= 1; }));
    }
    EXPECT_EQ(f.Stop(), 0);
    const int after = flushes.load();
    if (!c.Flushes) {
      EXPECT_EQ(after, 0);
    }
    // Stopped: no more flushes, whatever is written.
    f.Wrote(100000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(flushes.load(), after);
  }
}

TEST(BackgroundFlush, KeepsTheFirstFailedFlush) {
  // The kernel reports a write-back error to one flush only: a later flush
  // that succeeds must not hide it.
  std::vector<int> results = {0, EIO, ENOSPC, 0};
  std::atomic<std::size_t> calls{0};
  TBackgroundFlush f(
      [&] {
        const std::size_t i = calls.load();
        calls.store(i + 1);
        return i < results.size() ? results[i] : 0;
      },
      10);
  for (std::size_t k = 1; k <= results.size(); ++k) {
    f.Wrote(10);
    ASSERT_TRUE(Eventually([&] { return calls.load() >= k; })) << "flush " << k;
  }
  EXPECT_EQ(f.Stop(), EIO);
  EXPECT_EQ(f.Stop(), EIO);  // stopping again says the same
}

TEST(BackgroundFlush, WritersOnManyThreadsAreCountedTogether) {
  std::atomic<int> flushes{0};
  TBackgroundFlush f([&] { return ++flushes, 0; }, 1000);
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) f.Wrote(1);  // 4,000 bytes in all
    });
  for (auto& w : writers) w.join();
  EXPECT_TRUE(Eventually([&] { return flushes.load() >= 1; }));
  EXPECT_EQ(f.Stop(), 0);
  EXPECT_LE(flushes.load(), 4);
}

TEST(GroupCommit, FlushingAheadPutsEveryFileInPlace) {
  struct Case {
    const char* Name;
    bool FolderThere;  // the folder flushed ahead can be opened
    std::size_t Every;
  };
  const std::vector<Case> cases = {
      {"a flush for every file", true, 1},
      {"a flush now and then", true, 3 * 4096},
      {"the folder to flush cannot be opened", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    shelltest::TempDir dir;
    WriteAll(dir / "f0", "old");
    TGroupCommit g;
    g.FlushAhead(c.FolderThere ? dir.path : dir / "missing", c.Every);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(g.Stage(dir / ("f" + std::to_string(i)), "new " + std::to_string(i)));
    // Staged files written by the caller are counted too.
    std::string tmp;
    ASSERT_TRUE(WriteTempBeside(dir / "adopted", "adopted", -1, false, tmp));
    g.Wrote(7);
    g.Adopt(dir / "adopted", tmp);
    EXPECT_EQ(ReadAll(dir / "f0"), "old");  // nothing under its name before the commit
    EXPECT_EQ(g.Commit(), 21u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ReadAll(dir / ("f" + std::to_string(i))), "new " + std::to_string(i));
    EXPECT_EQ(ReadAll(dir / "adopted"), "adopted");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 21);  // no temporary left
    // The group goes on without flushing ahead.
    ASSERT_TRUE(g.Stage(dir / "later", "later"));
    EXPECT_EQ(g.Commit(), 1u);
    EXPECT_EQ(ReadAll(dir / "later"), "later");
  }
}

TEST(FolderListing, NamesTheFilesWithTheSuffix) {
  shelltest::TempDir dir;
  for (const char* name : {"a.txt", "b.txt", ".txt", "c.txt.bak", "d.TXT", "e.qxdive"}) WriteAll(dir / name, "x");
  std::filesystem::create_directory(dir / "f.txt");
  struct Case {
    const char* Suffix;
    std::set<std::string> Names;
  };
  const std::vector<Case> cases = {
      // A name no longer than the suffix is not one; folders are left out;
      // the case counts.
      {".txt", {"a.txt", "b.txt"}},
      {".qxdive", {"e.qxdive"}},
      {"", {"a.txt", "b.txt", ".txt", "c.txt.bak", "d.TXT", "e.qxdive", ".", ".."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Suffix);
    std::unordered_set<std::string> names;
    ASSERT_TRUE(ListFileNames(dir.path, c.Suffix, names));
    std::set<std::string> got(names.begin(), names.end());
    // "." and ".." are listed as folders by some file systems and not by
    // others: only the names asked for matter.
    std::set<std::string> want = c.Names;
    got.erase(".");
    got.erase("..");
    want.erase(".");
    want.erase("..");
    EXPECT_EQ(got, want);
  }
  std::unordered_set<std::string> none;
  EXPECT_FALSE(ListFileNames(dir / "missing", ".txt", none));
  EXPECT_TRUE(none.empty());
}

TEST(FolderListing, ATemporaryForANewPathTakesANewFilesMode) {
  shelltest::TempDir dir;
  WriteAll(dir / "kept", "old");
  ASSERT_EQ(::chmod((dir / "kept").c_str(), 0600), 0);
  const mode_t old = ::umask(022);
  struct Case {
    const char* Name;
    int Mode;
    unsigned Expected;
  };
  const std::vector<Case> cases = {
      {"an existing path's mode is kept", -1, 0600},
      {"known to be new: the umask's mode, the path not asked", NewFileMode, 0644},
      {"a mode given", 0640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string tmp;
    ASSERT_TRUE(WriteTempBeside(dir / "kept", "new", c.Mode, false, tmp));
    struct stat st{};
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.Expected);
    EXPECT_EQ(ReadAll(tmp), "new");
    ::unlink(tmp.c_str());
  }
  ::umask(old);
}
