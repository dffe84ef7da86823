// How often the built program lists the data folder while it starts on a
// data folder with dives and a leftover of every kind a crash or a kill
// leaves behind: an import cut while it placed its files (its staging
// folder beside the data folder), staging folders of imports and of DR5
// copies whose processes ended, a DR5 copy cut between its renames, and
// temporaries of cut saves. The settling of all of them lists the data
// folder once, and the packing pass lists it before and after its work.
//
// The folder's own inotify events tell: an open (IN_OPEN), a read of its
// entries (IN_ACCESS, which a listing's getdents raises and a flush's open
// does not) and a close. A stretch in which the folder was open and read is
// one listing (overlapping opens count as one stretch, so a flush inside a
// listing is not taken for a second one). They are counted from before the
// program starts until its start's work is done: its leftovers settled and
// its packing pass's fingerprint stored, the pass's last step. Nothing is
// timed.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/folders.h"
#include "core/settingsstore.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_dives.h"
#include "data/import_child.h"
#include "data/packing.h"
#include "devices/dr5pair.h"
#include "devices/dr5volume.h"

namespace {

namespace fs = std::filesystem;

// The listings of the data folder a start may make: one for every kind of
// leftover, two of the packing pass.
constexpr int kMostListings = 3;

bool Exists(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0;
}

// The id of a process that has ended.
pid_t EndedPid() {
  const pid_t c = ::fork();
  if (c == 0) ::_exit(0);
  ::waitpid(c, nullptr, 0);
  return c;
}

// A file last changed an hour ago.
void WriteOld(const std::string& Path, const std::string& Bytes) {
  shelltest::WriteAll(Path, Bytes);
  const struct timespec past[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ::utimensat(AT_FDCWD, Path.c_str(), past, AT_SYMLINK_NOFOLLOW);
}

// The listings of one folder (not of the entries in it), and its opens, as
// inotify reports them.
class TListingCounter {
 public:
  explicit TListingCounter(const std::string& Folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, Folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE | IN_ONLYDIR);
  }
  ~TListingCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  TListingCounter(const TListingCounter&) = delete;
  TListingCounter& operator=(const TListingCounter&) = delete;
  bool Ok() const { return fd_ >= 0 && watch_ >= 0; }
  bool Overflowed() const { return overflowed_; }
  int Opens() const { return opens_; }
  // Takes the events that came in; the listings so far.
  int Listings() {
    alignas(struct inotify_event) char buf[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) overflowed_ = true;
        // The folder's own events carry no name; its entries' carry theirs.
        if (e->wd != watch_ || e->len != 0) continue;
        if (e->mask & IN_OPEN) {
          ++opens_;
          ++open_;
        }
        if (e->mask & IN_ACCESS) read_ = true;
        // Two opens at once may come as one event (inotify joins equal
        // events in a row): the count never goes below none.
        if ((e->mask & IN_CLOSE) && (open_ = std::max(0, open_ - 1)) == 0 && read_) {
          ++listings_;
          read_ = false;
        }
      }
    }
    return listings_;
  }

 private:
  int fd_ = -1, watch_ = -1, opens_ = 0, open_ = 0, listings_ = 0;
  bool read_ = false, overflowed_ = false;
};

// The built program started in the test's home with the offscreen platform.
pid_t StartProgram(const std::string& Home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
  env.push_back("HOME=" + Home);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char program[] = QV_PROGRAM;
  char* argv[] = {program, nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(Home.c_str()) != 0) ::_exit(127);
    ::execve(program, argv, envp.data());
    ::_exit(127);
  }
  return child;
}

class StartListingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string home = (fs::temp_directory_path() / "qv_start_listings_XXXXXX").string();
    ASSERT_NE(::mkdtemp(home.data()), nullptr);
    home_ = home;
    ::setenv("HOME", home.c_str(), 1);
    FoldersInit();
    ASSERT_TRUE(ForceDirectories(DiveData));
    ASSERT_TRUE(ForceDirectories(FPAD));
    // Manual database uploads: nothing is sent anywhere at start, and no
    // upload looks at the dives.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    reg.WriteInteger("WDBOnlineSubmit", 1);
    ASSERT_TRUE(reg.CloseKey());
  }
  void TearDown() override {
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }
  std::string home_;
};

TEST_F(StartListingsTest, oneListingOfTheDataFolderFindsEveryKindOfLeftover) {
  for (int i = 1; i <= 20; ++i) shelltest::WriteAll(DiveData + importkills::DiveName(i), backuptest::DiveBytes(i));
  const std::string kept = importkills::DiveName(1), added = importkills::DiveName(21);

  // An import cut while it placed its files: the first placed, the second
  // not; its staging folder beside the data folder.
  const std::string archive = home_ + "/in.zip";
  ASSERT_TRUE(importkills::ZipEntries(archive, {{kept, backuptest::DiveBytes(101)}, {added, backuptest::DiveBytes(21)}}));
  ASSERT_TRUE(importkills::RunChild([archive] {
    importkills::TKillingHooks hooks;
    hooks.kill = 3;  // journaled, the old file linked, the first file placed
    SetImportHooks(&hooks);
    ImportBackupArchive(archive, DiveData);
  }));
  std::vector<std::string> cutImport;
  for (const auto& e : fs::directory_iterator(FPMD))
    if (e.path().filename().string().starts_with(ImportStagingPrefix)) cutImport.push_back(e.path().string());
  ASSERT_EQ(cutImport.size(), 1u);
  ASSERT_EQ(shelltest::ReadAll(DiveData + kept), backuptest::DiveBytes(101));

  const std::string ended = std::to_string(EndedPid());
  // Staging folders of imports that ended before they placed anything,
  // beside and inside the data folder.
  const std::vector<std::string> staleImports = {FPMD + ImportStagingPrefix + ended + ".beside",
                                                 DiveData + ImportStagingPrefix + ended + ".inside"};
  for (const auto& s : staleImports) {
    ASSERT_TRUE(fs::create_directory(s));
    shelltest::WriteAll(s + "/" + kept, "staged");
  }
  // A DR5 copy cut between its renames (the new device.data placed, the
  // new flash.data still staged), and one cut before its journal.
  const std::string cutPair = DiveData + DR5PairStagingPrefix + ended + ".0/";
  const std::string unjournaledPair = DiveData + DR5PairStagingPrefix + ended + ".1/";
  ASSERT_TRUE(fs::create_directory(cutPair));
  ASSERT_TRUE(fs::create_directory(unjournaledPair));
  shelltest::WriteAll(DiveData + DR5DeviceFileName, "the later device record");
  shelltest::WriteAll(DiveData + DR5FlashFileName, "the earlier flash");
  shelltest::WriteAll(cutPair + DR5FlashFileName, "the later flash");
  shelltest::WriteAll(cutPair + DR5PairJournalName, "");
  shelltest::WriteAll(cutPair + DR5PairLockName, "");
  shelltest::WriteAll(unjournaledPair + DR5DeviceFileName, "a copy never placed");
  // Temporaries of saves cut short, in the data folder and the data root.
  const std::vector<std::string> temporaries = {DiveData + ".qx.sn_map.ini.tmp" + ended + "_0",
                                                FPMD + ".qx.settings.tmp" + ended + "_3"};
  for (const auto& t : temporaries) WriteOld(t, "cut");
  ASSERT_EQ(ReadStoredFingerprint(), 0);

  TListingCounter counter(DiveData);
  ASSERT_TRUE(counter.Ok()) << std::strerror(errno);
  const pid_t program = StartProgram(home_);
  ASSERT_GT(program, 0);

  // Until the start's work is done (or the program ends, or two minutes have
  // gone by: then the test fails). Only names are looked at here, so the
  // test itself opens nothing of the data folder.
  auto settled = [&] {
    for (const auto& p : cutImport) if (Exists(p)) return false;
    for (const auto& p : staleImports) if (Exists(p)) return false;
    for (const auto& p : temporaries) if (Exists(p)) return false;
    return !Exists(cutPair) && !Exists(unjournaledPair) && ReadStoredFingerprint() != 0;
  };
  int status = 0;
  bool endedEarly = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!settled() && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(program, &status, WNOHANG) == program) {
      endedEarly = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool done = settled();
  if (!endedEarly) {
    ::kill(program, SIGKILL);
    ::waitpid(program, &status, 0);
  }
  const int listings = counter.Listings();
  ASSERT_FALSE(endedEarly) << "the program ended during its start, status " << status;
  ASSERT_TRUE(done) << "the start did not settle its leftovers and end its packing pass within two minutes";
  ASSERT_FALSE(counter.Overflowed());

  // What the start made of its leftovers, as before.
  EXPECT_EQ(shelltest::ReadAll(DiveData + kept), backuptest::DiveBytes(1));  // the import taken back
  EXPECT_FALSE(Exists(DiveData + added));
  EXPECT_EQ(shelltest::ReadAll(DiveData + DR5FlashFileName), "the later flash");  // the DR5 copy finished
  EXPECT_EQ(shelltest::ReadAll(DiveData + DR5DeviceFileName), "the later device record");

  EXPECT_GE(listings, 1) << "no listing of the data folder was seen";
  EXPECT_LE(listings, kMostListings) << "the start listed the data folder " << listings << " times (opened it "
                                     << counter.Opens() << " times)";
}

}  // namespace
