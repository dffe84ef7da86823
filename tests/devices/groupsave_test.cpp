// The dives of a download are written to temporary files and renamed into
// place in groups (a second of transfer, and at the end). A crash in the
// middle of a transfer must leave only whole dives under their real names and
// lose no more than the dives since the last group, which a second download
// then takes from the device again; a stop in the middle keeps every dive
// saved so far and leaves no temporary file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "core/folders.h"
#include "devices/downloadengine.h"
#include "devices/dr5transfer.h"
#include "devices/x1transfer.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_testdirs.h"
#include "peers/dr5vol_transfer.h"
#include "peers/x1sim.h"

namespace fs = std::filesystem;

namespace {

constexpr int Dives = 8;

// Calls OnReading(n) when the transfer starts reading dive number n, and
// OnSaved(name) when it has saved a dive as name.
class WatchingReporter : public dr5vol::SilentReporter {
 public:
  std::function<void(int)> OnReading;
  std::function<void(const std::string&)> OnSaved;
  void StatusMsg(const std::string& text) override {
    int n = 0;
    if (OnReading && std::sscanf(text.c_str(), "Reading data for dive number %d", &n) == 1) OnReading(n);
    char name[200];
    if (OnSaved && std::sscanf(text.c_str(), "Saving data for dive number %d as %199s", &n, name) == 2)
      OnSaved(name);
  }
};

// File name -> bytes of the dive files of a folder (the transfer also keeps
// its copy of the device's files there).
std::map<std::string, std::string> DiveFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() != ".qxdive") continue;
    std::string bytes;
    ReadFileBytes(e.path().string(), bytes);
    files[e.path().filename().string()] = bytes;
  }
  return files;
}

int Temporaries(const std::string& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += IsOwnTemporaryName(e.path().filename().string());
  return n;
}

class GroupSave : public ::testing::Test {
 protected:
  void SetUp() override {
    dr5vol::DR5Image img;
    for (int i = 0; i < Dives; ++i) img.AddDive(x1sim::MakeDive(600000000 + 86400u * i, 3, i));
    img.SetSettings();
    img.WriteVolume(dirs.volumes(), "DR5");
    // What an undisturbed download saves, as the reference.
    fs::create_directories(dirs.root + "/reference");
    Download(dirs.root + "/reference/", {}, {});
    reference = DiveFiles(dirs.root + "/reference/");
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(Dives));
  }

  TTransferResult Download(const std::string& folder, const std::function<void(int)>& onReading,
                           const std::function<bool()>& terminated) {
    WatchingReporter rep;
    rep.OnReading = onReading;
    return dr5vol::TransferFromTestVolume(dirs.volumes() + "/DR5", folder, rep, terminated);
  }

  std::map<std::string, std::string> SavedDives() const { return DiveFiles(dirs.data()); }

  std::map<std::string, std::string> FirstReferenceDives(int n) const {
    std::map<std::string, std::string> first;
    for (const auto& [name, bytes] : reference)
      if (static_cast<int>(first.size()) < n) first[name] = bytes;  // names sort by dive number
    return first;
  }

  dr5vol::TestDirs dirs;
  std::map<std::string, std::string> reference;
};

TEST_F(GroupSave, ACrashLosesOnlyTheDivesSinceTheLastGroup) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A second passes while dive 4 is read, so dives 1-4 form a group; the
    // process dies while reading dive 7, with dives 5 and 6 staged.
    Download(dirs.data(),
             [](int n) {
               if (n == 4) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
               if (n == 7) ::_exit(0);
             },
             {});
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the transfer did not stop at dive 7";

  // Whole dives, byte for byte the undisturbed ones, dive 1 on without a
  // gap: at least the group of dives 1-4, and dives 5 and 6 too only when a
  // stalled machine let another second pass (then they formed a group).
  // Whatever was staged after the last group lies only in temporary files.
  const int kept = static_cast<int>(SavedDives().size());
  EXPECT_GE(kept, 4);
  EXPECT_LE(kept, 6);
  EXPECT_EQ(SavedDives(), FirstReferenceDives(kept));
  EXPECT_EQ(Temporaries(dirs.data()), 6 - kept);

  // The next start clears the leftovers; the next download takes the lost
  // dives from the device again.
  EXPECT_EQ(RemoveStaleTemporaries(dirs.data(), std::time(nullptr) + 2), 6 - kept);
  const TTransferResult again = Download(dirs.data(), {}, {});
  EXPECT_EQ(again.NewDives.size(), static_cast<std::size_t>(Dives - kept));
  EXPECT_EQ(SavedDives(), reference);
  EXPECT_EQ(Temporaries(dirs.data()), 0);
}

struct StopCase {
  const char* name;
  int stopAt;  // the transfer is told to stop when it starts reading this dive
  int kept;    // whole dives under their names afterwards
};

class GroupSaveStop : public GroupSave, public ::testing::WithParamInterface<StopCase> {};

TEST_P(GroupSaveStop, KeepsEveryDiveSavedSoFarAndNoTemporary) {
  bool stop = false;
  const TTransferResult r =
      Download(dirs.data(), [&](int n) { stop = stop || n == GetParam().stopAt; }, [&] { return stop; });
  EXPECT_EQ(r.NewDives.size(), static_cast<std::size_t>(GetParam().kept));
  // Every dive in the list is on disk, whole, and nothing else is there.
  EXPECT_EQ(SavedDives(), FirstReferenceDives(GetParam().kept));
  EXPECT_EQ(Temporaries(dirs.data()), 0);
  for (const auto& d : r.NewDives) EXPECT_TRUE(fs::exists(dirs.data() + d.FileName + ".qxdive")) << d.FileName;
}

INSTANTIATE_TEST_SUITE_P(Transfer, GroupSaveStop,
                         ::testing::Values(StopCase{"AtTheFirstDive", 1, 0}, StopCase{"InTheMiddle", 5, 4},
                                           StopCase{"AtTheLastDive", Dives, Dives - 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// An X1's flash served in-process. Before each page read it checks that
// every dive saved before the previous page read is under its real name: the
// flush of a group may run beside the next page read, but no longer.
class CheckingSource : public TPageSource {
 public:
  CheckingSource(const x1sim::X1SimFlash& flash, std::string folder) : flash_(flash), folder_(std::move(folder)) {}
  void Saved(const std::string& name) { justSaved_.push_back(name); }
  bool PageGetRead(int page, std::uint8_t* buffer) override {
    for (const std::string& n : savedBefore_)
      EXPECT_TRUE(fs::exists(folder_ + n)) << n << " is not in place at the second page read after it";
    savedBefore_.insert(savedBefore_.end(), justSaved_.begin(), justSaved_.end());
    justSaved_.clear();
    const x1sim::Page p = flash_.GetPage(page);
    std::memcpy(buffer, p.data(), p.size());
    return true;
  }
  bool PageSetWrite(int, const std::uint8_t*) override { return false; }
  void Pause(int) override {}
  bool Terminated() override { return stopAfterWalk && walked; }
  bool stopAfterWalk = false, walked = false;

 private:
  const x1sim::X1SimFlash& flash_;
  std::string folder_;
  std::vector<std::string> justSaved_, savedBefore_;
};

struct AfterWalkCase {
  const char* name;
  bool stopAfterWalk;  // no page is read after the walk
};

class GroupFlush : public ::testing::TestWithParam<AfterWalkCase> {};

TEST_P(GroupFlush, EachGroupIsInPlaceOneReadLaterAndTheLastWhenTheWalkIsDone) {
  dr5vol::TestDirs dirs;
  x1sim::X1SimFlash flash;
  for (int i = 0; i < 4; ++i) flash.AddDive(x1sim::MakeDive(600000000 + 86400u * i, 3, i));
  CheckingSource source(flash, dirs.data());
  source.stopAfterWalk = GetParam().stopAfterWalk;
  WatchingReporter rep;
  rep.OnSaved = [&](const std::string& name) { source.Saved(name); };
  TTransferResult result;
  result.SerialText = "12345";
  result.FirmwareText = "4.20";
  const TDownloadProfile profile = X1DownloadProfile();
  {
    TDiveDownloader walk(source, profile, FlashRowsForChip(1), rep, result, dirs.data());
    walk.CommitEvery = std::chrono::steady_clock::duration::zero();  // a group per dive
    ASSERT_EQ(walk.DownloadDives(flash.DiveCount()), TWalkOutcome::Done);
    source.walked = true;
    EXPECT_EQ(walk.ReadPagesAfterWalk(TWalkOutcome::Done), !GetParam().stopAfterWalk);
  }
  // Every dive whole under its name, and no temporary left behind.
  ASSERT_EQ(result.NewDives.size(), 4u);
  for (const auto& d : result.NewDives) EXPECT_TRUE(fs::exists(dirs.data() + d.FileName + ".qxdive")) << d.FileName;
  EXPECT_EQ(DiveFiles(dirs.data()).size(), 4u);
  EXPECT_EQ(Temporaries(dirs.data()), 0);
}

INSTANTIATE_TEST_SUITE_P(Walk, GroupFlush,
                         ::testing::Values(AfterWalkCase{"PagesReadAfterIt", false},
                                           AfterWalkCase{"StoppedRightAfterIt", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
