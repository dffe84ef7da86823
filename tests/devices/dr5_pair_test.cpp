// The DR5's two copies in the data folder as one pair across kills: a child
// process copies a second DR5's files over the copies of a first and is
// killed at each step of the placing; the next start (the clean-up of
// leftovers, then FinishCutDR5Pairs, as the program starts) leaves both
// copies from one download, byte for byte, and nothing else. The volumes
// come from the DR5 volume peer. No windows and no Qt application here: the
// children are forked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "core/folders.h"
#include "data/leftovers.h"
#include "devices/dr5pair.h"
#include "devices/dr5volume.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_images.h"
#include "peers/dr5vol_testdirs.h"
#include "peers/x1sim.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* StepName(TDR5PairStep s) {
  switch (s) {
    case TDR5PairStep::Staged: return "staged";
    case TDR5PairStep::Journaled: return "journaled";
    case TDR5PairStep::DevicePlaced: return "device placed";
    case TDR5PairStep::FlashPlaced: return "flash placed";
    case TDR5PairStep::Done: return "done";
  }
  return "?";
}

// Kills its own process at Kill (when set).
struct TKillingHooks : TDR5PairHooks {
  std::optional<TDR5PairStep> kill;
  void Step(TDR5PairStep s) override {
    if (kill && s == *kill) ::kill(::getpid(), SIGKILL);
  }
};

// Runs Work in a child process with its steps killed at Kill; true when the
// child was killed.
bool RunChild(std::optional<TDR5PairStep> kill, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    TKillingHooks hooks;
    hooks.kill = kill;
    SetDR5PairHooks(&hooks);
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Two downloads' pairs: the earlier one copied into the data folder, the
// volume then holding another DR5's files.
class DR5Pair : public ::testing::Test {
 protected:
  struct TPair {
    std::string device, flash;
    bool operator==(const TPair&) const = default;
  };

  void SetUp() override {
    dr5vol::DeviceImage(2, 1234567).WriteVolume(dirs.volumes(), "DR5");
    ASSERT_TRUE(CopyDR5LogFiles(Volume(), dirs.data()));
    earlier = InData();
    dr5vol::DeviceImage(3, 7654321).WriteVolume(dirs.volumes(), "DR5");
    later = OnVolume();
    ASSERT_NE(earlier.device, later.device);
    ASSERT_NE(earlier.flash, later.flash);
  }
  void TearDown() override { SetDR5PairHooks(nullptr); }

  std::string Volume() const { return dirs.volumes() + "/DR5"; }
  TPair InData() const {
    return {ReadAll(dirs.data() + DR5DeviceFileName), ReadAll(dirs.data() + DR5FlashFileName)};
  }
  TPair OnVolume() const {
    const std::string v = Volume() + DR5LogFolder;
    return {ReadAll(v + DR5DeviceFileName), ReadAll(v + DR5FlashFileName)};
  }
  std::set<std::string> DataNames() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dirs.data())) names.insert(e.path().filename().string());
    return names;
  }
  // What the program does at start: the leftovers of saves are removed,
  // then a cut pair is finished.
  TDR5PairRecovery NextStart() {
    RemoveStaleTemporaries(dirs.data(), std::time(nullptr) + 1);
    RemoveBackupAndImportLeftovers(dirs.data(), dirs.root + "/backups/");
    return FinishCutDR5Pairs(dirs.data());
  }
  void CopyInChild(std::optional<TDR5PairStep> kill) {
    const std::string volume = Volume(), data = dirs.data();
    EXPECT_EQ(RunChild(kill, [&] { CopyDR5LogFiles(volume, data); }), kill.has_value());
  }

  dr5vol::TestDirs dirs;
  TPair earlier, later;
};

const std::set<std::string> JustThePair = {DR5DeviceFileName, DR5FlashFileName};

// ---- One kill at each step, and a second one while the next start finishes ----

struct KillCase {
  const char* name;
  TDR5PairStep copyKilled;
  std::optional<TDR5PairStep> finishKilled;  // the next start's finishing killed in turn
  bool mixedBeforeStart;                     // the cut left one new copy beside an earlier one
  bool laterPair;                            // the data folder ends with the later pair (else the earlier)
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class DR5PairKilled : public DR5Pair, public ::testing::WithParamInterface<KillCase> {};

TEST_P(DR5PairKilled, TheNextStartLeavesOnePair) {
  const KillCase& c = GetParam();
  SCOPED_TRACE(std::string("copy killed at ") + StepName(c.copyKilled));
  CopyInChild(c.copyKilled);
  const TPair cut = InData();
  if (c.mixedBeforeStart) {
    EXPECT_EQ(cut.device, later.device) << "the cut this finishing repairs";
    EXPECT_EQ(cut.flash, earlier.flash) << "the cut this finishing repairs";
  }
  if (c.finishKilled) {
    SCOPED_TRACE(std::string("finishing killed at ") + StepName(*c.finishKilled));
    RemoveStaleTemporaries(dirs.data(), std::time(nullptr) + 1);
    EXPECT_TRUE(RunChild(c.finishKilled, [&] { FinishCutDR5Pairs(dirs.data()); }));
  }

  const TDR5PairRecovery r = NextStart();
  EXPECT_EQ(r.Kept, 0);
  const TPair now = InData();
  const TPair& want = c.laterPair ? later : earlier;
  EXPECT_TRUE(now.device == want.device) << "the device copy of the " << (c.laterPair ? "later" : "earlier") << " pair";
  EXPECT_TRUE(now.flash == want.flash) << "the flash copy of the " << (c.laterPair ? "later" : "earlier") << " pair";
  EXPECT_EQ(DataNames(), JustThePair) << "no staging folder, journal or temporary file left";

  // Nothing is left for a later start.
  const TDR5PairRecovery again = FinishCutDR5Pairs(dirs.data());
  EXPECT_EQ(again.Finished + again.Removed + again.Kept, 0);
  EXPECT_TRUE(InData() == want);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DR5PairKilled,
    ::testing::Values(
        KillCase{"both_staged_no_journal", TDR5PairStep::Staged, std::nullopt, false, false},
        KillCase{"journaled_nothing_placed", TDR5PairStep::Journaled, std::nullopt, false, true},
        KillCase{"between_the_two_renames", TDR5PairStep::DevicePlaced, std::nullopt, true, true},
        KillCase{"both_placed_journal_left", TDR5PairStep::FlashPlaced, std::nullopt, false, true},
        KillCase{"after_the_journal_went", TDR5PairStep::Done, std::nullopt, false, true},
        KillCase{"between_the_renames_then_finishing_killed_after_its_rename", TDR5PairStep::DevicePlaced,
                 TDR5PairStep::FlashPlaced, true, true},
        KillCase{"journaled_then_finishing_killed_between_the_renames", TDR5PairStep::Journaled,
                 TDR5PairStep::DevicePlaced, false, true},
        KillCase{"between_the_renames_then_finishing_killed_at_its_end", TDR5PairStep::DevicePlaced,
                 TDR5PairStep::Done, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A kill between the renames counts as such only when the journal is what
// the next start goes by: the clean-up of leftovers, which runs first, takes
// nothing the finishing needs.
TEST_F(DR5Pair, TheCleanUpOfLeftoversLeavesTheCutPairAlone) {
  CopyInChild(TDR5PairStep::DevicePlaced);
  std::string staging;
  for (const auto& name : DataNames())
    if (name.rfind(DR5PairStagingPrefix, 0) == 0) staging = dirs.data() + name + "/";
  ASSERT_FALSE(staging.empty());
  const std::string staged = staging + DR5FlashFileName;
  ASSERT_TRUE(fs::is_regular_file(staged));
  ASSERT_TRUE(fs::is_regular_file(staging + DR5PairJournalName));

  EXPECT_EQ(RemoveStaleTemporaries(dirs.data(), std::time(nullptr) + 1), 0);
  EXPECT_EQ(RemoveBackupAndImportLeftovers(dirs.data(), dirs.root + "/backups/"), 0);
  EXPECT_EQ(ReadAll(staged), later.flash) << "the staged flash copy waits for the finishing";

  const TDR5PairRecovery r = FinishCutDR5Pairs(dirs.data());
  EXPECT_EQ(r.Finished, 1);
  EXPECT_TRUE(InData() == later);
}

// A pair cut between its renames and not yet finished goes in before a
// later download's pair, never over it.
TEST_F(DR5Pair, ALaterCopyFinishesACutPairFirst) {
  CopyInChild(TDR5PairStep::DevicePlaced);
  dr5vol::DeviceImage(4, 2222222).WriteVolume(dirs.volumes(), "DR5");
  const TPair latest = OnVolume();
  ASSERT_TRUE(CopyDR5LogFiles(Volume(), dirs.data()));
  EXPECT_TRUE(InData() == latest);
  EXPECT_EQ(DataNames(), JustThePair);
  const TDR5PairRecovery r = NextStart();
  EXPECT_EQ(r.Finished + r.Removed + r.Kept, 0);
  EXPECT_TRUE(InData() == latest) << "the cut pair does not come back over the latest";
}

// The staging folder of a program still at work is its own.
// A staging folder journaled with the later pair, named with the id of a
// running process (this test's parent): whether it is finished depends on
// its lock alone.
TEST_F(DR5Pair, AStagingFolderIsLeftAloneOnlyWhileItsCopyHoldsItsLock) {
  struct TCase {
    const char* Label;
    bool LockHeld;
  };
  const std::vector<TCase> cases = {
      {"a program at work, holding the lock", true},
      {"its copy ended, its id now held by another process", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string staging = dirs.data() + DR5PairStagingPrefix + std::to_string(::getppid()) + ".0/";
    fs::remove_all(dirs.data());
    fs::create_directories(staging);
    { std::ofstream(dirs.data() + DR5DeviceFileName, std::ios::binary) << earlier.device; }
    { std::ofstream(dirs.data() + DR5FlashFileName, std::ios::binary) << earlier.flash; }
    { std::ofstream(staging + DR5DeviceFileName, std::ios::binary) << later.device; }
    { std::ofstream(staging + DR5FlashFileName, std::ios::binary) << later.flash; }
    { std::ofstream(staging + DR5PairJournalName) << "journal"; }
    { std::ofstream(staging + "copying.lock"); }
    // The lock held by another process, as a program at work holds it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = c.LockHeld ? ::fork() : -1;
    if (holder == 0) {
      const int fd = ::open((staging + "copying.lock").c_str(), O_RDWR);
      if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = ::write(ready[1], &b, 1);
      }
      for (;;) ::pause();
    }
    if (holder > 0) {
      char b = 0;
      ASSERT_EQ(::read(ready[0], &b, 1), 1);
    }
    ::close(ready[0]);
    ::close(ready[1]);
    const TDR5PairRecovery r = NextStart();
    if (holder > 0) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
    if (c.LockHeld) {
      EXPECT_EQ(r.Finished + r.Removed + r.Kept, 0);
      EXPECT_TRUE(fs::is_regular_file(staging + DR5FlashFileName));
      EXPECT_TRUE(InData() == earlier);
    } else {
      EXPECT_EQ(r.Finished, 1);
      EXPECT_FALSE(fs::exists(staging));
      EXPECT_TRUE(InData() == later);
    }
  }
}

}  // namespace
