// Nothing lost between processes and after failures: the settings file and
// INI files written by two processes at once, the lock between them, the
// set-aside copies of unreadable settings files, the notice about a settings
// file that cannot be read or written, and the temporary files of saves cut
// short.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <ctime>
#include <thread>

#include "core/filelock.h"
#include "core/folders.h"
#include "core/inifile.h"
#include "core/reliability_procs.h"
#include "core/settingsstore.h"
#include "core/shell_testdir.h"

using namespace shelltest;

namespace {

constexpr int ValuesPerProcess = 400;

class Reliability : public ::testing::Test {
 protected:
  TempDir dir;
  std::string savedPath = RegistryXMLPath, savedName = RegistryXMLFileName;
  std::string folder = dir / "settings/";
  std::string file = folder + "quorvanta_rodiriv.conf";

  void SetUp() override {
    RegistryXMLPath = folder;
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
    ForceDirectories(folder);
    SettingsFileWasReset();
  }
  void TearDown() override {
    RegistryXMLPath = savedPath;
    RegistryXMLFileName = savedName;
    ::chmod(dir.path.c_str(), 0700);
  }
};

// ---- Two processes writing at once -------------------------------------------

// One store kind written by two processes, 400 distinct values each, every
// value through its own read-merge-write: all 800 must be there at the end.
struct ConcurrentCase {
  const char* name;
  std::function<bool(const std::string& file, int proc, int i)> write;
  std::function<bool(const std::string& file, int proc, int i)> present;
};

void PrintTo(const ConcurrentCase& c, std::ostream* os) { *os << c.name; }

std::string ValueName(int proc, int i) {
  return "P" + std::to_string(proc) + "_" + std::to_string(i);
}

const ConcurrentCase kConcurrent[] = {
    {"settings store",
     [](const std::string&, int p, int i) {
       TRegistry reg;
       return reg.OpenKey(QVRegistryKey, true) && reg.WriteInteger(ValueName(p, i), i) &&
              reg.CloseKey();
     },
     [](const std::string&, int p, int i) {
       TRegistry reg;
       return reg.OpenKeyReadOnly(QVRegistryKey) && reg.ValueExists(ValueName(p, i)) &&
              reg.ReadInteger(ValueName(p, i)) == i;
     }},
    {"INI file",
     [](const std::string& f, int p, int i) {
       TIniFile ini(f);
       return ini.WriteInteger("S" + std::to_string(i % 3), ValueName(p, i), i);
     },
     [](const std::string& f, int p, int i) {
       return TIniFile(f).ReadInteger("S" + std::to_string(i % 3), ValueName(p, i), -1) == i;
     }},
};

class TwoProcesses : public Reliability, public ::testing::WithParamInterface<ConcurrentCase> {};

TEST_P(TwoProcesses, KeepEveryValue) {
  const ConcurrentCase& c = GetParam();
  const std::string target = dir / "store.ini";
  const auto codes = reliability::RunInChildren(2, [&](int p) {
    for (int i = 0; i < ValuesPerProcess; ++i)
      if (!c.write(target, p, i)) return false;
    return true;
  });
  ASSERT_EQ(codes, (std::vector<int>{0, 0}));
  int kept = 0;
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < ValuesPerProcess; ++i) kept += c.present(target, p, i) ? 1 : 0;
  EXPECT_EQ(kept, 2 * ValuesPerProcess) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Stores, TwoProcesses, ::testing::ValuesIn(kConcurrent),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

TEST_F(Reliability, IniObjectsOpenedBeforeEachOtherKeepBothChanges) {
  // Two objects read the same file, then each writes a key of its own: the
  // second write is made on the file as the first left it.
  const std::string f = dir / "two.ini";
  WriteAll(f, "[A]\nold=1\n");
  TIniFile first(f), second(f);
  ASSERT_TRUE(first.WriteString("A", "one", "1"));
  ASSERT_TRUE(second.WriteString("B", "two", "2"));
  ASSERT_TRUE(second.DeleteKey("A", "old"));
  EXPECT_EQ(ReadAll(f), "[A]\none=1\n\n[B]\ntwo=2\n");
}

TEST_F(Reliability, TheLockKeepsThreadsApartAndMayBeTakenAgainByItsHolder) {
  const std::string guarded = dir / "counter";
  WriteAll(guarded, "0");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        WithFileLock(guarded, [&] {
          TFileLock nested(guarded);  // the holder takes it again without waiting
          const int n = std::stoi(ReadAll(guarded));
          std::this_thread::yield();
          WriteFileAtomic(guarded, std::to_string(n + 1));
        });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ReadAll(guarded), "200");
  EXPECT_TRUE(Exists(FileLockName(guarded)));
}

TEST_F(Reliability, TheLockWaitsForAnotherProcess) {
  // A child holds the lock for a while and writes "child" under it; the
  // parent's take returns only after the child let go.
  const std::string guarded = dir / "shared";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    TFileLock lock(guarded);
    const char c = 1;
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    ::usleep(300 * 1000);
    WriteAll(guarded, "child");
    ::_exit(lock.Locked() ? 0 : 1);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  {
    TFileLock lock(guarded);
    EXPECT_TRUE(lock.Locked());
    EXPECT_EQ(ReadAll(guarded), "child");
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(Reliability, AnInstanceLockHasOneHolder) {
  const std::string path = dir / "instance.lock";
  TInstanceLock first, second;
  EXPECT_TRUE(first.TryAcquire(path));
  EXPECT_FALSE(second.TryAcquire(path));
  EXPECT_NE(second.Error().find("held by another"), std::string::npos) << second.Error();
  {
    TInstanceLock gone;
    ASSERT_TRUE(gone.TryAcquire(dir / "other.lock"));
  }
  TInstanceLock again;
  EXPECT_TRUE(again.TryAcquire(dir / "other.lock")) << "a holder that ended let it go";
}

// ---- Unreadable settings files set aside, each copy kept ---------------------

TEST_F(Reliability, EverySetAsideCopyIsKept) {
  const std::vector<std::string> garbage = {"not xml 1", "<XMLReg><broken", "\x01\x02 third"};
  const std::vector<std::string> names = {file + ".bad", file + ".bad2", file + ".bad3"};
  for (std::size_t k = 0; k < garbage.size(); ++k) {
    WriteAll(file, garbage[k]);
    TRegistry reg;
    EXPECT_TRUE(SettingsFileWasReset()) << k;
    EXPECT_EQ(SettingsBadFileName(), names[k]);
    EXPECT_FALSE(Exists(file));
  }
  for (std::size_t k = 0; k < garbage.size(); ++k) EXPECT_EQ(ReadAll(names[k]), garbage[k]) << k;
}

TEST_F(Reliability, AValueOutsideEveryKeySurvivesARewrite) {
  // Found by fuzzing: such a value was read but not written back, so a
  // rewrite dropped it.
  WriteAll(file,
           "<?xml version=\"1.0\" encoding=\"ISO8859-1\"?>\n<XMLReg>\n"
           "  <Value Name=\"Loose\" Type=\"2\">kept</Value>\n</XMLReg>\n");
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    reg.WriteInteger("DiveCompSelect", 1);
  }
  const std::string text = ReadAll(file);
  EXPECT_NE(text.find("<Value Name=\"Loose\" Type=\"2\">kept</Value>"), std::string::npos) << text;
  std::string again;
  ASSERT_TRUE(ParseSettingsText(text, &again));
  EXPECT_EQ(again, text);
}

// ---- A settings file that cannot be read or written -------------------------

struct AccessCase {
  const char* name;
  std::function<void(const std::string& folder, const std::string& file)> arrange;
  const char* what;  // "read" or "written"
  const char* reason;
};

const AccessCase kAccess[] = {
    {"folder_in_its_place",
     [](const std::string&, const std::string& f) { ForceDirectories(f); }, "read",
     "Is a directory"},
    {"mode_000",
     [](const std::string&, const std::string& f) {
       WriteAll(f, "<?xml version=\"1.0\" encoding=\"ISO8859-1\"?>\n<XMLReg/>\n");
       ::chmod(f.c_str(), 0);
     },
     "read", "Permission denied"},
    {"read_only_folder",
     [](const std::string& d, const std::string& f) {
       WriteAll(f, "<?xml version=\"1.0\" encoding=\"ISO8859-1\"?>\n<XMLReg/>\n");
       ::chmod(f.c_str(), 0644);
       ::chmod(d.c_str(), 0555);
     },
     "written", "Permission denied"},
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class SettingsAccess : public Reliability, public ::testing::WithParamInterface<AccessCase> {};

// Collects what the store tells its listener.
struct Told : TSettingsProblemListener {
  std::vector<std::string> texts;
  void SettingsWriteFailed(const std::string& t) override { texts.push_back(t); }
};

TEST_P(SettingsAccess, IsSaidOnceAtStartAndOnceAtTheFirstFailedWrite) {
  const AccessCase& c = GetParam();
  ::chmod(dir.path.c_str(), 0755);
  ::chmod(folder.c_str(), 0755);
  c.arrange(folder, file);
  struct stat before{};
  ::stat(file.c_str(), &before);
  // Run as an ordinary user: root reads and writes through permissions.
  const std::string out = reliability::RunAsOrdinaryUser([&] {
    Told told;
    SetSettingsProblemListener(&told);
    std::string result = SettingsAccessProblem() + "\n";
    for (int k = 0; k < 2; ++k) {
      TRegistry reg;
      if (reg.OpenKey(QVRegistryKey, true)) {
        reg.WriteInteger("DiveCompSelect", k);
        result += reg.CloseKey() ? "saved\n" : "not saved\n";
      }
    }
    for (const auto& t : told.texts) result += "told: " + t + "\n";
    SetSettingsProblemListener(nullptr);
    return result;
  });
  ::chmod(folder.c_str(), 0755);
  const std::string start = "settings cannot be " + std::string(c.what) + " at " + file + ": " +
                            c.reason + "; changes will not be kept\n";
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), start) << out;
  EXPECT_NE(out.find("not saved\nnot saved\n"), std::string::npos) << out;
  // The first failed write is told, the second is not.
  const std::string told = "told: settings cannot be written at " + file + ": ";
  EXPECT_NE(out.find(told), std::string::npos) << out;
  EXPECT_EQ(out.find(told), out.rfind(told)) << out;
  // What was there is neither replaced nor removed.
  struct stat after{};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_FALSE(Exists(file + ".bad"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsAccess, ::testing::ValuesIn(kAccess),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reliability, UsableSettingsAreNotReported) {
  EXPECT_EQ(SettingsAccessProblem(), "");  // no file yet: it is made at the first write
  Told told;
  SetSettingsProblemListener(&told);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    reg.WriteInteger("DiveCompSelect", 1);
  }
  SetSettingsProblemListener(nullptr);
  EXPECT_EQ(SettingsAccessProblem(), "");
  EXPECT_TRUE(told.texts.empty());
  EXPECT_EQ(CountEntries(folder), 1) << "the settings file (and its lock file), no probe left";
}

// ---- Temporary files of saves cut short ---------------------------------------

void SetTime(const std::string& path, std::time_t when) {
  const struct timeval tv[2] = {{when, 0}, {when, 0}};
  ::lutimes(path.c_str(), tv);
}

TEST_F(Reliability, OnlyOwnTemporariesOlderThanTheStartAreRemoved) {
  const std::time_t start = std::time(nullptr);
  struct Entry {
    std::string name;
    bool old;
    bool removed;
  };
  // Writers that have ended: a process started and reaped.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string ended = std::to_string(child);
  const Entry entries[] = {
      {".qx.Bookmarks.dat.tmp" + ended + "_0", true, true},
      {".qx.quorvanta_rodiriv.conf.tmp" + ended + "_12", true, true},
      {".qx.flash.data.tmp" + ended + "_2", true, true},
      {".qx.Bookmarks.dat.tmp" + ended + "_1", false, false},  // a save of this start
      {"Bookmarks.dat", true, false},
      {"00012345_001_01-Jan-2020.qxdive", true, false},
      {"Bookmarks.dat.tmp4242_0", true, false},  // the names saves had before
      {".flash.data.part991", true, false},
      {"notes.tmp1_2.txt", true, false},
      {"x.tmp12", true, false},
      {"x.tmp_12", true, false},
      {".tmp1_2", true, false},
      {"flash.data.part3", true, false},
      {".flash.data.partial", true, false},
  };
  for (const Entry& e : entries) {
    WriteAll(dir / e.name, "x");
    SetTime(dir / e.name, e.old ? start - 3600 : start + 1);
  }
  // Neither a link nor a folder of such a name is touched.
  const std::string link = ".qx.link.tmp" + ended + "_1", folder = ".qx.folder.tmp" + ended + "_1";
  ::symlink((dir / "Bookmarks.dat").c_str(), (dir / link).c_str());
  ForceDirectories(dir / folder);
  SetTime(dir / folder, start - 3600);

  EXPECT_EQ(RemoveStaleTemporaries(dir.path, start), 3);
  for (const Entry& e : entries) EXPECT_EQ(Exists(dir / e.name), !e.removed) << e.name;
  struct stat st{};
  EXPECT_EQ(::lstat((dir / link).c_str(), &st), 0);
  EXPECT_TRUE(IsDir(dir / folder));
}

TEST_F(Reliability, ATemporaryLeftByAKilledSaveIsCleanedAtTheNextStart) {
  // Saves killed part way, as a crash would: the store is whole or absent,
  // and a temporary file stays behind.
  const std::string target = dir / "Bookmarks.dat";
  const std::string content(1 << 20, 'b');
  auto temporaries = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      n += IsOwnTemporaryName(e.path().filename().string()) ? 1 : 0;
    return n;
  };
  for (int attempt = 0; attempt < 100 && temporaries() == 0; ++attempt) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (;;) WriteFileAtomic(target, content);
    }
    ::usleep(2000 + 500 * attempt);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (Exists(target)) {
      ASSERT_EQ(ReadAll(target), content) << "never a half-written store";
    }
  }
  const int left = temporaries();
  ASSERT_GE(left, 1) << "no kill landed inside a save";
  ::sleep(1);  // the next start comes after the killed saves
  EXPECT_EQ(RemoveStaleTemporaries(dir.path, std::time(nullptr)), left);
  EXPECT_EQ(temporaries(), 0);
}

}  // namespace
