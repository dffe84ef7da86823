// What a start makes of an import cut short, whoever holds its process id
// by then: an import is at work only while it holds its staging folder's
// lock, so a start settles (finishes or takes back) every other one, also
// under an id that another process has now, and one of the earlier form.
// Taking back leaves a name that was saved again since with the diver's
// file, and stays inside a staging folder as the import made it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_archives.h"
#include "data/import_kills.h"
#include "data/importjournal.h"
#include "data/leftovers.h"

namespace fs = std::filesystem;
using backuptest::Files;
using backuptest::TFolder;
using importkills::DiveName;
using shelltest::ReadAll;
using shelltest::WriteAll;

namespace {

// Step 7 of the import: dives 2, 4 and 6 (each replacing a file) placed.
constexpr int kThreeReplaced = 7;

// A child that imports and stops: at its Stop-th step (or, with Stop 0,
// while it unpacks) it says so and waits until it is killed.
class TStoppedImport {
 public:
  TStoppedImport(const std::string& Archive, const std::string& Data, int Stop) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const auto stop = [fd = ready[1]] {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
        for (;;) ::pause();
      };
      struct THooks : TImportHooks {
        int stopAt = 0, seen = 0;
        std::function<void()> stop;
        void Step(TImportStep, const std::string&) override {
          if (++seen == stopAt) stop();
        }
      } hooks;
      hooks.stopAt = Stop;
      hooks.stop = stop;
      SetImportHooks(&hooks);
      ImportBackupArchive(Archive, Data, {}, [&](std::size_t, std::size_t) {
        if (Stop == 0) stop();
      });
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    stopped_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~TStoppedImport() { Kill(); }
  bool Stopped() const { return stopped_; }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
};

// A process of this account that lives as long as the object.
class TOtherProcess {
 public:
  TOtherProcess() {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (;;) ::pause();
    }
  }
  ~TOtherProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class SettledImport : public importkills::TImportFixture {
 protected:
  // The staging folder renamed to carry Pid, as if that process made it.
  std::string RenamedFor(const std::string& Stage, long Pid) {
    const fs::path p = fs::path(Stage).parent_path();
    const std::string name = p.filename().string();
    const std::string rest = name.substr(name.find('.', std::string(ImportStagingPrefix).size()));
    const fs::path renamed = p.parent_path() / (ImportStagingPrefix + std::to_string(Pid) + rest);
    fs::rename(p, renamed);
    return renamed.string() + "/";
  }
  // The staging folder as the earlier version left it: a journal of form
  // 1, no lock file, no links in "new/".
  void MakeEarlierForm(const std::string& Stage) {
    TImportJournal j;
    ASSERT_TRUE(ReadImportJournal(Stage, j));
    j.Form = 1;
    WriteAll(Stage + ImportJournalName, ImportJournalText(j));
    fs::remove(Stage + ImportLockName);
    fs::remove_all(Stage + ImportNewFolder);
  }
  std::map<std::string, ino_t> Inodes() {
    std::map<std::string, ino_t> m;
    for (const auto& e : fs::directory_iterator(data)) m[e.path().filename().string()] = shelltest::Inode(e.path());
    return m;
  }
  void RemoveStagings() {
    for (const auto& n : Stagings()) {
      fs::remove_all(dir.path + "/" + n);
      fs::remove_all(data + n);
    }
  }
};

// ---- Who holds the import ---------------------------------------------------------

enum class THolder { AtWork, Ended, IdOfThisAccount, IdOfAnotherAccount, EarlierForm };

struct TLivenessCase {
  const char* Label;
  THolder Holder;
};

TEST_F(SettledImport, OnlyAnImportThatHoldsItsLockIsLeftAloneWhateverItsProcessId) {
  const std::vector<TLivenessCase> cases = {
      {"the importer at work, holding its lock", THolder::AtWork},
      {"the importer ended", THolder::Ended},
      {"ended, its id now held by another process of this account", THolder::IdOfThisAccount},
      {"ended, its id now held by a process of another account", THolder::IdOfAnotherAccount},
      {"left by the earlier version (no lock), under a running id", THolder::EarlierForm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Reset();
    TOtherProcess other;
    std::optional<TStoppedImport> atWork;
    if (c.Holder == THolder::AtWork) {
      atWork.emplace(archive, data, kThreeReplaced);
      ASSERT_TRUE(atWork->Stopped());
    } else {
      ImportKilledAt(kThreeReplaced);
    }
    std::string stage = Staging();
    ASSERT_FALSE(stage.empty());
    if (c.Holder == THolder::IdOfThisAccount) stage = RenamedFor(stage, other.Pid());
    if (c.Holder == THolder::IdOfAnotherAccount) stage = RenamedFor(stage, 1);
    if (c.Holder == THolder::EarlierForm) {
      MakeEarlierForm(stage);
      stage = RenamedFor(stage, ::getpid());
    }
    const TFolder halfway = Files(data);
    ASSERT_NE(halfway, oldFolder);
    ASSERT_NE(halfway, newFolder);

    if (c.Holder == THolder::AtWork) {
      EXPECT_TRUE(RecoverCutImports(data).empty());
      RemoveBackupAndImportLeftovers(data, backups);
      EXPECT_EQ(Files(data), halfway) << "an import at work is not touched";
      EXPECT_TRUE(fs::exists(stage + ImportJournalName));
      atWork->Kill();  // now it is cut short, and the next start settles it
    }
    {
      const auto cut = RecoverCutImports(data);
      ASSERT_EQ(cut.size(), 1u);
      EXPECT_EQ(cut[0].Outcome, TCutImportOutcome::TakenBack);
      EXPECT_TRUE(cut[0].Whole);
      EXPECT_TRUE(cut[0].Kept.empty());
    }
    ExpectOld();
    EXPECT_TRUE(Stagings().empty());
  }
}

TEST_F(SettledImport, AStagingFolderStillUnpackingIsRemovedByItsLockNotItsId) {
  struct TCase {
    const char* Label;
    bool AtWork;
    long Pid;  // the id its name carries: 0 for its own
    bool Removed;
  };
  TOtherProcess other;
  const std::vector<TCase> cases = {
      {"at work, under its own id", true, 0, false},
      {"at work, under the id of an ended process", true, -1, false},
      {"ended, its id now held by another process of this account", false, other.Pid(), true},
      {"ended, its id now held by a process of another account", false, 1, true},
  };
  const pid_t ended = [] {
    const pid_t c = ::fork();
    if (c == 0) ::_exit(0);
    ::waitpid(c, nullptr, 0);
    return c;
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    RemoveStagings();
    Reset();
    TStoppedImport importer(archive, data, 0);
    ASSERT_TRUE(importer.Stopped());
    std::string stage = Staging();
    ASSERT_FALSE(stage.empty());
    ASSERT_FALSE(fs::exists(stage + ImportJournalName));
    if (!c.AtWork) importer.Kill();
    if (c.Pid != 0) stage = RenamedFor(stage, c.Pid < 0 ? ended : c.Pid);
    RemoveBackupAndImportLeftovers(data, backups);
    EXPECT_EQ(fs::exists(stage), !c.Removed);
    ExpectOld();
  }
}

// ---- Names saved again before the taking back ----------------------------------------

TEST_F(SettledImport, ANameSavedAgainOrRemovedAfterTheImportKeepsWhatTheDiverLeft) {
  // Dives 2, 4, 6 (replacing) and 7, 8 (new) placed; then the diver saves 4
  // and 7 again (as the program saves: a new file renamed over the name),
  // removes 6 and 8, and only then does a start take the import back.
  ImportKilledAt(9);
  ASSERT_TRUE(WriteFileAtomic(data + DiveName(4), "the diver's save of dive 4"));
  ASSERT_TRUE(WriteFileAtomic(data + DiveName(7), "the diver's save of dive 7"));
  fs::remove(data + DiveName(6));
  fs::remove(data + DiveName(8));
  {
    const auto cut = RecoverCutImports(data);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].Outcome, TCutImportOutcome::TakenBack);
    EXPECT_TRUE(cut[0].Whole);
    EXPECT_EQ(std::set<std::string>(cut[0].Kept.begin(), cut[0].Kept.end()),
              (std::set<std::string>{DiveName(4), DiveName(6), DiveName(7)}));
  }
  TFolder expected = oldFolder;
  expected[DiveName(4)] = "the diver's save of dive 4";
  expected[DiveName(7)] = "the diver's save of dive 7";
  expected.erase(DiveName(6));
  EXPECT_EQ(Files(data), expected);
  for (int n : {1, 2, 3, 5}) EXPECT_EQ(shelltest::Inode(data + DiveName(n)), oldInodes[DiveName(n)]) << n;
  EXPECT_TRUE(Stagings().empty());
}

// ---- Staging folders not as the import made them ------------------------------------

enum class TAlteration { OldIsALink, NewIsALink, OldIsAFile, StagingIsALink };

TEST_F(SettledImport, TakingBackNeverLeavesAStagingFolderAsTheImportMadeIt) {
  struct TCase {
    const char* Label;
    TAlteration Change;
    const char* Named;  // what the problem names; nullptr: the folder is not taken for an import
  };
  const std::vector<TCase> cases = {
      {"its \"old\" is a link to another folder", TAlteration::OldIsALink, "\"old\""},
      {"its \"new\" is a link to another folder", TAlteration::NewIsALink, "\"new\""},
      {"its \"old\" is a file", TAlteration::OldIsAFile, "\"old\""},
      {"the staging folder is a link to another folder", TAlteration::StagingIsALink, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Reset();
    const std::string elsewhere = dir.path + "/elsewhere";
    fs::remove_all(elsewhere);
    ImportKilledAt(kThreeReplaced);
    const std::string stage = Staging();
    ASSERT_FALSE(stage.empty());
    const std::string trimmed = stage.substr(0, stage.size() - 1);
    switch (c.Change) {
      case TAlteration::OldIsALink:
      case TAlteration::NewIsALink: {
        // The folder's files move elsewhere, and a link stands in its place:
        // files of the same names as the diver's, which nothing may move.
        const std::string sub = c.Change == TAlteration::OldIsALink ? "old" : "new";
        fs::rename(stage + sub, elsewhere);
        fs::create_directory_symlink(elsewhere, stage + sub);
        break;
      }
      case TAlteration::OldIsAFile:
        fs::rename(stage + "old", elsewhere);
        WriteAll(stage + "old", "a file");
        break;
      case TAlteration::StagingIsALink:
        fs::rename(trimmed, elsewhere);
        fs::create_directory_symlink(elsewhere, trimmed);
        break;
    }
    const TFolder halfway = Files(data);
    const auto inodes = Inodes();
    const TFolder there = Files(elsewhere);
    for (int start = 0; start < 2; ++start) {
      const auto cut = RecoverCutImports(data);
      if (c.Named) {
        ASSERT_EQ(cut.size(), 1u);
        EXPECT_EQ(cut[0].Outcome, TCutImportOutcome::Altered);
        EXPECT_NE(cut[0].Problem.find(c.Named), std::string::npos) << cut[0].Problem;
      } else {
        EXPECT_TRUE(cut.empty());
      }
      RemoveBackupAndImportLeftovers(data, backups);
      EXPECT_EQ(Files(data), halfway);
      EXPECT_EQ(Inodes(), inodes);
      EXPECT_EQ(Files(elsewhere), there) << "nothing outside the staging folder moved";
      EXPECT_TRUE(fs::exists(fs::symlink_status(trimmed))) << "kept for the diver";
    }
    fs::remove_all(trimmed);
  }
}

}  // namespace
