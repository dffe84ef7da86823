// The clean-up at each start removes the temporary files of saves cut short
// and nothing else: a file a diver named like a temporary stays, however
// old, and so does a temporary of a program still running.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "core/folders.h"
#include "core/shell_testdir.h"

using namespace shelltest;

namespace {

void SetTime(const std::string& path, std::time_t when) {
  const struct timeval tv[2] = {{when, 0}, {when, 0}};
  ::lutimes(path.c_str(), tv);
}

// The id of a process that has ended (and been reaped).
std::string EndedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return std::to_string(child);
}

TEST(OwnTemporaries, OnlyTheProgramsOwnOfEndedWritersAreRemoved) {
  TempDir dir;
  const std::time_t start = std::time(nullptr);
  const std::string ended = EndedPid();
  const std::string live = std::to_string(::getppid());  // the test runner
  struct Entry {
    std::string name;
    bool removed;
  };
  const Entry entries[] = {
      // Names a diver may give files of their own.
      {"budget.tmp2024_1", false},
      {"notes.txt.tmp1_2", false},
      {".holiday.part3", false},
      {"site.tmp5_5", false},
      {"Bookmarks.dat.tmp" + ended + "_0", false},
      {"quorvanta_rodiriv.conf.tmp" + ended + "_12", false},
      {".flash.data.part" + ended, false},
      {"flash.data.part3", false},
      {"notes.tmp1_2.txt", false},
      {"x.tmp12", false},
      {".tmp1_2", false},
      {".qx", false},
      {".qx.tmp" + ended + "_1", false},
      {".qxdive", false},
      {"trip.qxdive", false},
      {".qx.notes.tmp" + ended, false},
      {".qx.notes.tmp_" + ended, false},
      {".qx.notes.tmp" + ended + "_", false},
      {".qx.notes.tmp" + ended + "_1.txt", false},
      {".qx.notes.tmp" + ended + "a_1", false},
      {"a.qx.notes.tmp" + ended + "_1", false},
      {".QX.notes.tmp" + ended + "_1", false},
      // The program's own, of a writer that has ended.
      {".qx.Bookmarks.dat.tmp" + ended + "_0", true},
      {".qx.quorvanta_rodiriv.conf.tmp" + ended + "_12", true},
      {".qx.flash.data.tmp" + ended + "_3", true},
      {".qxexport.tmp" + ended + "_4", true},
      {".qx.00012345_001_01-Jan-2020.qxdive.tmp" + ended + "_5", true},
      // ... and of a program still running.
      {".qx.Bookmarks.dat.tmp" + live + "_0", false},
      {".qxexport.tmp" + live + "_4", false},
  };
  for (const Entry& e : entries) {
    WriteAll(dir / e.name, "x");
    SetTime(dir / e.name, start - 2 * 3600);
  }
  int expected = 0;
  for (const Entry& e : entries) expected += e.removed ? 1 : 0;
  EXPECT_EQ(RemoveStaleTemporaries(dir.path, start), expected);
  for (const Entry& e : entries) EXPECT_EQ(Exists(dir / e.name), !e.removed) << e.name;
}

TEST(OwnTemporaries, TheWritersNameTheirTemporariesAsTheirOwn) {
  // WriteFileAtomic and the group commit (through WriteTempBeside), the
  // copies of a DR5's files (OwnTemporaryPath) and an export's temporaries
  // (a base of the program's own): each name is hidden, recognised, and
  // carries this process's id.
  TempDir dir;
  const std::string self = std::to_string(::getpid());
  for (const std::string base : {"Bookmarks.dat", "budget", ".holiday", ".qxexport"}) {
    SCOPED_TRACE(base);
    std::string tmp;
    ASSERT_TRUE(WriteTempBeside(dir / base, "x", -1, false, tmp));
    ASSERT_EQ(tmp.compare(0, dir.path.size() + 1, dir.path + "/"), 0) << tmp;
    const std::string name = tmp.substr(dir.path.size() + 1);
    long pid = 0;
    EXPECT_TRUE(IsOwnTemporaryName(name, &pid)) << name;
    EXPECT_EQ(std::to_string(pid), self);
    EXPECT_EQ(name.compare(0, 3, ".qx"), 0) << name;
    EXPECT_NE(OwnTemporaryPath(dir / base), OwnTemporaryPath(dir / base));
  }
  EXPECT_EQ(OwnTemporaryPath(dir / ".qxexport").rfind(dir / ".qxexport.tmp" + self + "_", 0), 0u);
  EXPECT_EQ(OwnTemporaryPath(dir / "a.txt").rfind(dir / ".qx.a.txt.tmp" + self + "_", 0), 0u);
}

TEST(OwnTemporaries, OwnTemporaryOfThisStartOrNewerStays) {
  // A file of this process older than the start was an earlier process's
  // with the same id; one changed since the start belongs to a save now
  // under way.
  TempDir dir;
  const std::time_t start = std::time(nullptr);
  const std::string self = std::to_string(::getpid());
  const std::string earlier = ".qx.Bookmarks.dat.tmp" + self + "_0";
  const std::string now = ".qx.Bookmarks.dat.tmp" + self + "_1";
  const std::string endedNew = ".qx.Bookmarks.dat.tmp" + EndedPid() + "_2";
  WriteAll(dir / earlier, "x");
  SetTime(dir / earlier, start - 60);
  for (const std::string& n : {now, endedNew}) {
    WriteAll(dir / n, "x");
    SetTime(dir / n, start + 1);
  }
  EXPECT_EQ(RemoveStaleTemporaries(dir.path, start), 1);
  EXPECT_FALSE(Exists(dir / earlier));
  EXPECT_TRUE(Exists(dir / now));
  EXPECT_TRUE(Exists(dir / endedNew));
}

}  // namespace
