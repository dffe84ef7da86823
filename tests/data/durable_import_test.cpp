// An import as one unit across kills: a child process imports and is killed
// at each step the import reports (and again while the next start takes it
// back); after the next start's recovery the data folder is exactly the old
// one or exactly the new one. Also the import's flushes, counted through
// its hooks: the staged files once, as a group, before the first is placed,
// and the data folder after the last.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_archives.h"
#include "data/backup_dives.h"
#include "data/import_kills.h"
#include "data/importjournal.h"
#include "data/leftovers.h"

namespace fs = std::filesystem;
using backuptest::DiveBytes;
using backuptest::MakeArchive;
using backuptest::Named;
using backuptest::TEntries;
using backuptest::Files;
using backuptest::TFolder;
using shelltest::ReadAll;
using shelltest::TempDir;
using shelltest::WriteAll;

namespace {

using importkills::DiveName;
using importkills::RunChild;
using importkills::StepName;
using importkills::TKillingHooks;

// The path an open descriptor names.
std::string PathOf(int fd) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Records every step and flush, in order; a flush can be made to fail.
struct TRecordingHooks : TImportHooks {
  std::vector<std::string> events;
  int failFileSystem = 0, failFile = 0;
  std::string failFileNamed;
  void Step(TImportStep s, const std::string& name) override {
    events.push_back(std::string(StepName(s)) + (name.empty() ? "" : " " + name));
  }
  int SyncFileSystem(int fd) override {
    events.push_back("syncfs " + PathOf(fd));
    return failFileSystem ? failFileSystem : TImportHooks::SyncFileSystem(fd);
  }
  int SyncFile(int fd) override {
    const std::string path = PathOf(fd);
    events.push_back("fsync " + path);
    if (failFile && !failFileNamed.empty() && path.ends_with(failFileNamed)) return failFile;
    return TImportHooks::SyncFile(fd);
  }
};

class DurableImport : public importkills::TImportFixture {
 protected:
  // The steps of an import that is not killed.
  std::vector<std::string> Steps() {
    TRecordingHooks rec;
    SetImportHooks(&rec);
    {
      const auto r = ImportBackupArchive(archive, data);
      EXPECT_TRUE(r.Ok) << r.Error;
    }
    SetImportHooks(nullptr);
    Reset();
    std::vector<std::string> steps;
    for (const auto& e : rec.events)
      if (e.rfind("syncfs", 0) != 0 && e.rfind("fsync", 0) != 0) steps.push_back(e);
    return steps;
  }
};

// ---- The journal --------------------------------------------------------------

TEST(ImportJournal, NamesOfAnyByteComeBackAndCutTextsAreRefused) {
  TImportJournal j{"/home/Jo Smith/.quorvanta/divedata/", "/media/x/%41 backup\n.zip", {}};
  for (const char* name : {"00012345_001_01-Jan-2020.qxdive", "a b%20c.txt", "line\nbreak.txt", "cr\r.calib",
                           "100%.txt", "%", "old new.txt"})
    j.Names.push_back({name, j.Names.size() % 2 == 0});
  const std::string text = ImportJournalText(j);
  TImportJournal back;
  ASSERT_TRUE(ParseImportJournal(text, back));
  EXPECT_EQ(back, j);
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"empty", ""},
      {"cut before its end", text.substr(0, text.size() - 4)},
      {"cut inside a line", text.substr(0, text.size() / 2)},
      {"one name fewer than counted", [&] {
         std::string t = text;
         const auto at = t.find("\nold ");
         return t.erase(at, t.find('\n', at + 1) - at);
       }()},
      {"a bad escape", [&] {
         std::string t = text;
         return t.replace(t.find("%25"), 3, "%zz");
       }()},
      {"a name with a folder", [&] {
         std::string t = text;
         return t.replace(t.find("a b%2520c.txt"), 1, "x/");
       }()},
      {"another header", "qximport journal 3" + text.substr(text.find('\n'))},
      {"a name holding a NUL byte", [&] {
         std::string t = text;
         return t.replace(t.find("a b%2520c.txt"), 1, "%00");
       }()},
      {"a data folder holding a NUL byte", [&] {
         std::string t = text;
         return t.replace(t.find("Jo Smith"), 2, "J%00");
       }()},
      {"a data folder that is not absolute", [&] {
         std::string t = text;
         return t.replace(t.find("data /"), 6, "data ");
       }()},
      {"a name that is \"..\"", [&] {
         std::string t = text;
         return t.replace(t.find("100%25.txt"), 10, "..");
       }()},
  };
  for (const auto& [label, t] : bad) {
    SCOPED_TRACE(label);
    TImportJournal out;
    EXPECT_FALSE(ParseImportJournal(t, out));
  }
  // The earlier form is still read, and written back as it was.
  TImportJournal earlier = j;
  earlier.Form = 1;
  const std::string form1 = ImportJournalText(earlier);
  EXPECT_EQ(form1.substr(0, form1.find('\n')), "qximport journal 1");
  ASSERT_TRUE(ParseImportJournal(form1, back));
  EXPECT_EQ(back, earlier);
}

// ---- Kills tied to the import's progress -----------------------------------------

TEST_F(DurableImport, AKillAtEveryStepLeavesTheOldOrTheNewFolderAfterTheNextStart) {
  const auto steps = Steps();
  // Journaled, 4 replaced names linked and placed, 4 new names placed, all placed.
  ASSERT_EQ(steps.size(), 1u + 4 * 2 + 4 + 1) << ::testing::PrintToString(steps);
  std::size_t lastPlaced = 0;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].rfind("placed ", 0) == 0) lastPlaced = i + 1;
  // One kill at each step, and one after the import returned (before the
  // caller's bookkeeping).
  for (std::size_t kill = 1; kill <= steps.size() + 1; ++kill) {
    SCOPED_TRACE("killed at " + (kill <= steps.size() ? steps[kill - 1] : std::string("the return")));
    Reset();
    ImportKilledAt(static_cast<int>(kill));
    ASSERT_EQ(Stagings().size(), 1u) << "the staging folder waits for the next start";
    RemoveBackupAndImportLeftovers(data, backups);
    ASSERT_EQ(Stagings().size(), 1u) << "the plain removal leaves an import to finish alone";
    {
      const auto cut = RecoverCutImports(data);
      ASSERT_EQ(cut.size(), 1u);
      const auto& c = cut[0];
      EXPECT_EQ(c.Archive, archive);
      EXPECT_EQ(c.Files, 8u);
      EXPECT_TRUE(c.Whole);
      if (kill >= lastPlaced) {
        EXPECT_EQ(c.Outcome, TCutImportOutcome::Placed);
        EXPECT_EQ(Files(data), newFolder);
        EXPECT_EQ(c.DiveFiles, newDives) << "the dives to mark";
        EXPECT_EQ(ReadAll(c.BookmarksFile), std::string(68, 'B'));
        EXPECT_NE(ReadAll(c.SNMapFile).find("Blue Hole"), std::string::npos);
      } else {
        EXPECT_EQ(c.Outcome, TCutImportOutcome::TakenBack);
        ExpectOld();
      }
    }
    EXPECT_TRUE(Stagings().empty()) << "removed once recovered";
  }
}

TEST_F(DurableImport, AKillWhileTheNextStartTakesBackIsTakenBackByTheStartAfter) {
  // Killed when the third name's old file was linked, two names placed;
  // the next start is killed in turn right after its mark, or after giving
  // back each of the two.
  for (int second = 1; second <= 3; ++second) {
    SCOPED_TRACE("the taking back killed at its step " + std::to_string(second));
    Reset();
    ImportKilledAt(6);  // journaled, linked, placed, linked, placed, linked
    ASSERT_TRUE(RunChild([&] {
      TKillingHooks hooks;
      hooks.kill = second;  // taking back, given back ...
      SetImportHooks(&hooks);
      RecoverCutImports(data);
    }));
    ASSERT_EQ(Stagings().size(), 1u);
    {
      const auto cut = RecoverCutImports(data);
      ASSERT_EQ(cut.size(), 1u);
      EXPECT_EQ(cut[0].Outcome, TCutImportOutcome::TakenBack);
      EXPECT_TRUE(cut[0].Whole);
    }
    ExpectOld();
    EXPECT_TRUE(Stagings().empty());
  }
}

TEST_F(DurableImport, StagingFoldersTheRecoveryCannotUseAreKept) {
  // A journal that cannot be read: its "old/" may hold the diver's files.
  const pid_t dead = [] {
    const pid_t c = ::fork();
    if (c == 0) ::_exit(0);
    ::waitpid(c, nullptr, 0);
    return c;
  }();
  const std::string unreadable = dir.path + "/" + ImportStagingPrefix + std::to_string(dead) + ".aaaaaa/";
  fs::create_directories(unreadable + "old");
  WriteAll(unreadable + ImportJournalName, "qximport journal 1\ndata ");
  WriteAll(unreadable + "old/" + DiveName(3), "the diver's old dive");
  // Another data folder's import, beside this one.
  const std::string other = dir.path + "/" + ImportStagingPrefix + std::to_string(dead) + ".bbbbbb/";
  fs::create_directories(dir.path + "/otherdata");
  fs::create_directories(other + "old");
  WriteAll(other + ImportJournalName, ImportJournalText({dir.path + "/otherdata/", archive, {{DiveName(1), true}}}));
  {
    const auto cut = RecoverCutImports(data);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].Outcome, TCutImportOutcome::Unreadable);
    EXPECT_EQ(cut[0].StagingFolder, unreadable);
  }
  RemoveBackupAndImportLeftovers(data, backups);
  EXPECT_EQ(ReadAll(unreadable + "old/" + DiveName(3)), "the diver's old dive");
  EXPECT_TRUE(fs::exists(other + ImportJournalName));
  ExpectOld();
}

// ---- A failure while placing ---------------------------------------------------------

TEST_F(DurableImport, AFileThatComesWhilePlacingIsKeptAndTheImportTakenBack) {
  struct TIntruder : TImportHooks {
    std::string path;
    void Step(TImportStep s, const std::string&) override {
      if (s == TImportStep::Placed && !path.empty()) {
        WriteAll(path, "saved by a download meanwhile");
        path.clear();
      }
    }
  } intruder;
  intruder.path = data + DiveName(9);  // a new name, placed last of the dives
  SetImportHooks(&intruder);
  {
    const auto r = ImportBackupArchive(archive, data);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(DiveName(9)), std::string::npos) << r.Error;
  }
  SetImportHooks(nullptr);
  auto expected = oldFolder;
  expected[DiveName(9)] = "saved by a download meanwhile";
  EXPECT_EQ(Files(data), expected);
  for (const auto& [name, inode] : oldInodes) EXPECT_EQ(shelltest::Inode(data + name), inode) << name;
  EXPECT_TRUE(Stagings().empty());
}

// ---- Flushes ----------------------------------------------------------------------

std::size_t IndexOf(const std::vector<std::string>& events, const std::string& prefix, bool last = false) {
  std::size_t found = events.size();
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].rfind(prefix, 0) == 0) {
      found = i;
      if (!last) break;
    }
  return found;
}

std::size_t CountOf(const std::vector<std::string>& events, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& e : events) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

TEST_F(DurableImport, TheStagedFilesAreFlushedOnceBeforeTheFirstIsPlacedAndTheDataFolderAfter) {
  TRecordingHooks rec;
  SetImportHooks(&rec);
  const auto r = ImportBackupArchive(archive, data);
  ASSERT_TRUE(r.Ok) << r.Error;
  const auto& ev = rec.events;
  SCOPED_TRACE(::testing::PrintToString(ev));
  const std::string dataFolder = fs::canonical(dir.path).string() + "/divedata";
  EXPECT_EQ(CountOf(ev, "syncfs "), 1u) << "one flush for the whole group";
  EXPECT_EQ(IndexOf(ev, "syncfs "), 0u) << "before anything else";
  EXPECT_NE(ev[0].find(ImportStagingPrefix), std::string::npos) << "of the staging folder's file system";
  EXPECT_LT(IndexOf(ev, "syncfs "), IndexOf(ev, "journaled"));
  EXPECT_LT(IndexOf(ev, "journaled"), IndexOf(ev, "placed "));
  const std::size_t folderFlush = IndexOf(ev, "fsync " + dataFolder, true);
  EXPECT_GT(folderFlush, IndexOf(ev, "placed ", true)) << "the data folder after the last name";
  EXPECT_LT(folderFlush, IndexOf(ev, "all placed"));
  EXPECT_EQ(CountOf(ev, "fsync "), 1u) << "no file flushed by itself when the group's flush worked";
  // The staged files were on disk before the first of them was placed: the
  // data folder holds them now.
  EXPECT_EQ(Files(data), newFolder);
}

TEST_F(DurableImport, WhenTheGroupFlushFailsEachFileIsFlushedAndOneThatCannotBeStopsTheImport) {
  {
    TRecordingHooks rec;
    rec.failFileSystem = EIO;
    SetImportHooks(&rec);
    const auto r = ImportBackupArchive(archive, data);
    ASSERT_TRUE(r.Ok) << r.Error;
    const auto& ev = rec.events;
    SCOPED_TRACE(::testing::PrintToString(ev));
    // 8 staged files, the journal, the folder of their links ("new/") and
    // the staging folder, before the first name changes.
    const std::size_t firstPlaced = IndexOf(ev, "linked ");
    std::size_t before = 0;
    for (std::size_t i = 0; i < firstPlaced; ++i) before += ev[i].rfind("fsync ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(before, 8u + 3u);
    EXPECT_EQ(Files(data), newFolder);
  }
  Reset();
  {
    TRecordingHooks rec;
    rec.failFileSystem = EIO;
    rec.failFile = EIO;
    rec.failFileNamed = "/" + DiveName(8);
    SetImportHooks(&rec);
    {
      const auto r = ImportBackupArchive(archive, data);
      EXPECT_FALSE(r.Ok);
      EXPECT_NE(r.Error.find("could not be written to disk"), std::string::npos) << r.Error;
    }
    EXPECT_EQ(IndexOf(rec.events, "placed "), rec.events.size()) << "nothing was placed";
    ExpectOld();
    EXPECT_TRUE(Stagings().empty());
  }
}

}  // namespace
