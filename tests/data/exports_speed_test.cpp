// The text and CSV export written for speed: the table written straight
// into one text gives the bytes of the line-by-line table, and an export of
// many dives killed at any point leaves every file it writes as it was or
// whole (a real child process killed at random moments), and files already
// there keep their mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "data/export/diveexport.h"
#include "data/export/exporttemp.h"
#include "data/export/textexport.h"
#include "data/exports_dives.h"

using namespace exporttest;
namespace fs = std::filesystem;

namespace {

// A long closed-circuit dive with cells in feet and Fahrenheit or an
// open-circuit one in metres: depths wander by the centimetre, so that
// many of them fall on ties of the one-decimal text.
fixtures::X1Dive LongDive(int Index, int Samples, bool Imperial) {
  fixtures::X1Dive d = Imperial ? ImperialCellDive() : MetricDive();
  d.Header.DiveIndex = static_cast<std::uint16_t>(Index);
  d.Header.LogInterval = 3;  // 2 s
  d.Header.DurationSeconds = static_cast<std::uint32_t>(2 * Samples);
  d.Description = "dive " + std::to_string(Index);
  d.Samples.clear();
  std::uint32_t rnd = 777u + static_cast<std::uint32_t>(Index);
  for (int i = 0; i < Samples; ++i) {
    rnd = rnd * 1103515245u + 12345u;
    const int wobble = static_cast<int>((rnd >> 16) % 11) - 5;
    const int cm = std::max(0, (i < Samples / 2 ? i * 7 : (Samples - i) * 7) + wobble);
    auto s = fixtures::Sample(static_cast<std::uint16_t>(cm), static_cast<std::int16_t>(150 + i % 40),
                              Imperial ? 10 : (i % 300 < 150 ? 0 : 1), i % 200 < 50 ? 300 : 0,
                              static_cast<std::uint16_t>(i % 90), Imperial ? 130 : 0,
                              static_cast<std::uint8_t>(i % 7));
    if (Imperial) s.Cells = PO2Cells{0x07, {static_cast<std::uint8_t>(120 + i % 15), 131, 127}};
    d.Samples.push_back(s);
  }
  return d;
}

}  // namespace

TEST(TextExportSpeed, TheWholeTableEqualsItsLines) {
  TempDir dir;
  struct Case {
    const char* Name;
    TLoadedDive Dive;
  };
  std::vector<Case> cases;
  for (const bool imperial : {false, true}) {
    TLoadedDive d;
    const std::string path = WriteDive(dir.Path(), imperial ? "00000001_001_01-Jan-2020" : "00000001_002_01-Jan-2020",
                                       LongDive(1, 1800, imperial));
    ASSERT_TRUE(LoadDiveForExport(path, d));
    cases.push_back({imperial ? "imperial cells" : "metric", d});
  }
  // Values the fast number text leaves to the full formatter (ties in
  // their decimal digits, huge values, not-a-number), negative clocks and
  // an interval that does not divide a minute.
  TLoadedDive odd = MakeDive({Seg(12.25f, 0.21f, 0, 215), Seg(1e20f, 0.5f, 0, -205, 3, -61),
                              Seg(std::nanf(""), 0.5f, 0, 205, 3, 1), Seg(0.05f, 1.0f, 0, 5e15f)});
  odd.Dive.Samples[2].TTS = -5;
  odd.Dive.Header.TempUnits = 1;
  cases.push_back({"odd values", odd});
  TLoadedDive seven = odd;
  seven.SampleRate = 28;
  cases.push_back({"7-second samples", seven});

  for (const Case& c : cases) {
    for (const bool csv : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (csv ? " csv" : " tabs"));
      TTextLines table, summary;
      MakeDiveText(c.Dive, "/d/00000001_001_01-Jan-2020.qxdive", csv, table, summary);
      std::string whole = "kept:";
      AppendDiveTable(whole, c.Dive, csv);
      EXPECT_EQ(whole, "kept:" + JoinLines(table));
    }
  }
}

// An export of many long dives into a folder holding an earlier export of
// the same names, killed at random moments: each file is the earlier one
// or the new one, whole; nothing else appears but export temporaries, and
// the next export removes those and writes every file.
TEST(TextExportSpeed, AKillLeavesEveryFileAsItWasOrWhole) {
  constexpr int Dives = 24;
  TempDir oldDives, newDives, reference, out;
  std::vector<std::string> oldFiles, newFiles;
  for (int i = 0; i < Dives; ++i) {
    const std::string name = "00000001_" + std::to_string(100 + i) + "_01-Jan-2020";
    oldFiles.push_back(WriteDive(oldDives.Path(), name, LongDive(i, 300, i % 2 == 1)));
    newFiles.push_back(WriteDive(newDives.Path(), name, LongDive(i + 50, 1800, i % 2 == 0)));
  }
  auto request = [&](const std::vector<std::string>& files, const std::string& folder) {
    TExportRequest r;
    r.Files = files;
    r.ChosenFileName = folder + "trip";
    r.Now = kNow;
    return r;
  };
  auto contents = [](const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
      files[e.path().filename().string()] = ReadText(e.path().string());
    return files;
  };
  // The earlier export, and what the new one writes when nothing stops it
  // (and how long it takes).
  ASSERT_TRUE(ExportDives(request(oldFiles, reference.Path())).Failures.empty());
  const auto before = contents(reference.Path());
  fs::remove_all(reference.Path());
  fs::create_directory(reference.Path());
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(ExportDives(request(newFiles, reference.Path())).Failures.empty());
  const auto took = std::chrono::steady_clock::now() - t0;
  const auto after = contents(reference.Path());
  ASSERT_EQ(after.size(), 2u * Dives + 1);
  ASSERT_EQ(before.size(), after.size());  // the same names

  std::mt19937 gen(20261213u);
  // The measured run may have been slower than the ones after it (a cold
  // cache, a loaded machine): every round the export finished before its
  // kill halves the range for the next.
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(took * 1.3).count() + 1;
  int cut = 0;  // rounds in which the export was stopped part-way
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(out.Path());
    fs::create_directory(out.Path());
    for (const auto& [name, bytes] : before) std::ofstream(out.Path() + name, std::ios::binary) << bytes;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const TExportOutcome o = ExportDives(request(newFiles, out.Path()));
      ::_exit(o.Failures.empty() ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long long>(0, span)(gen)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      span = span / 2 + 1;
    } else {
      ++cut;
    }

    int changed = 0;
    for (const auto& [name, bytes] : contents(out.Path())) {
      if (IsExportTemporaryName(name)) {
        EXPECT_FALSE(WIFEXITED(status)) << "a finished export left " << name;
        continue;
      }
      ASSERT_TRUE(after.count(name)) << "unexpected file " << name;
      const bool old = bytes == before.at(name), whole = bytes == after.at(name);
      EXPECT_TRUE(old || whole) << name << " is neither the earlier file nor the new one (" << bytes.size()
                                << " bytes)";
      changed += whole;
    }
    for (const auto& [name, bytes] : before) EXPECT_TRUE(fs::exists(out.Path() + name)) << name << " went missing";
    if (WIFEXITED(status)) {
      EXPECT_EQ(changed, static_cast<int>(after.size()));
    }
  }
  EXPECT_GT(cut, 0) << "no kill came before the export ended";

  // The next export into the folder clears what the last kill left.
  ASSERT_TRUE(ExportDives(request(newFiles, out.Path())).Failures.empty());
  EXPECT_EQ(contents(out.Path()), after);
}

TEST(TextExportSpeed, FilesThereKeepTheirModeNewOnesTakeTheUmask) {
  // One listing of the export folder says which files are there already;
  // only those are asked for their mode.
  TempDir data, out;
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    fixtures::X1Dive d = MetricDive();
    d.Header.DiveIndex = static_cast<std::uint16_t>(42 + i);
    files.push_back(WriteDive(data.Path(), "00732215_04" + std::to_string(2 + i) + "_04-Mar-2021", d));
  }
  struct Kept {
    std::string Name;
    unsigned Mode;
  };
  const std::vector<Kept> there = {{"042_04-Mar-2021.csv", 0600}, {"043_04-Mar-2021.txt", 0640}};
  for (const Kept& k : there) {
    fixtures::WriteFile(out.Path() + k.Name, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod((out.Path() + k.Name).c_str(), k.Mode), 0);
  }
  const mode_t umaskWas = ::umask(027);
  TExportRequest r;
  r.Files = files;
  r.ChosenFileName = out.Path() + "whatever";
  r.GeneratorName = "Quorvanta Rodiriv manager";
  r.Version = "3.13.0";
  r.Now = kNow;
  const TExportOutcome o = ExportDives(r);
  ::umask(umaskWas);
  EXPECT_TRUE(o.Failures.empty());
  ASSERT_EQ(o.Written.size(), 7u);
  for (const std::string& p : o.Written) {
    SCOPED_TRACE(p);
    unsigned want = 0640;  // 0666 less the umask
    for (const Kept& k : there)
      if (p == out.Path() + k.Name) want = k.Mode;
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, want);
    EXPECT_NE(ReadText(p), "old");
  }
}
