// Group commit: many files replaced with one flush, each only when it is
// still wanted, and nothing under a real name before the commit.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/folders.h"
#include "core/shell_testdir.h"

using shelltest::ReadAll;
using shelltest::WriteAll;

namespace {
std::size_t Entries(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}
}  // namespace

TEST(GroupCommit, ReplacesOnlyAtCommitAndOnlyWhatIsStillWanted) {
  shelltest::TempDir dir;
  WriteAll(dir / "a", "old a");
  WriteAll(dir / "b", "old b");
  TGroupCommit g;
  ASSERT_TRUE(g.Stage(dir / "a", "new a"));
  ASSERT_TRUE(g.Stage(dir / "b", "new b"));
  ASSERT_TRUE(g.Stage(dir / "c", "new c"));
  EXPECT_EQ(g.Size(), 3u);
  // Before the commit every real name holds its old content.
  EXPECT_EQ(ReadAll(dir / "a"), "old a");
  EXPECT_FALSE(std::filesystem::exists(dir / "c"));
  std::vector<std::string> replaced;
  EXPECT_EQ(g.Commit([&](const std::string& p) { return p != dir / "b"; }, &replaced), 2u);
  EXPECT_EQ(replaced, (std::vector<std::string>{dir / "a", dir / "c"}));
  EXPECT_EQ(ReadAll(dir / "a"), "new a");
  EXPECT_EQ(ReadAll(dir / "b"), "old b");
  EXPECT_EQ(ReadAll(dir / "c"), "new c");
  EXPECT_EQ(Entries(dir.path), 3u);  // no temporary file left
}

TEST(GroupCommit, AGroupNeverCommittedLeavesEveryFileAsItWas) {
  shelltest::TempDir dir;
  WriteAll(dir / "a", "old a");
  {
    TGroupCommit g;
    ASSERT_TRUE(g.Stage(dir / "a", "new a"));
    ASSERT_TRUE(g.Stage(dir / "b", "new b"));
  }
  EXPECT_EQ(ReadAll(dir / "a"), "old a");
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  EXPECT_EQ(Entries(dir.path), 1u);
  TGroupCommit g;
  std::string err;
  EXPECT_FALSE(g.Stage(dir / "missing/x", "data", -1, &err));
  EXPECT_NE(err.find("cannot create"), std::string::npos);
  EXPECT_EQ(g.Commit(), 0u);
}
