// The summary of an export is made from the dive's header alone (the loader
// skips converting the samples); it must give the same lines, and refuse the
// same files, as the summary made from the dive loaded in full.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "data/divefile.h"
#include "data/export/loadeddive.h"
#include "data/export/textexport.h"
#include "data/exports_dives.h"
#include "data/fixture_builder.h"
#include "data/loader.h"

using namespace exporttest;

namespace {

struct TBothLoads {
  bool FullOk = false, HeaderOk = false;
  TLoadedDive Full, Header;
};

TBothLoads LoadBoth(const std::string& Path) {
  TBothLoads b;
  b.FullOk = LoadDiveForExport(Path, b.Full);
  b.HeaderOk = LoadDiveHeaderForExport(Path, b.Header);
  return b;
}

// Every header field the byte block carries, the load's figures, the
// summary lines and the text file the export writes.
// Returns whether the dive loaded.
bool ExpectSameSummary(const std::string& Path, const std::string& What) {
  SCOPED_TRACE(What + ": " + Path);
  const TBothLoads b = LoadBoth(Path);
  EXPECT_EQ(b.HeaderOk, b.FullOk);
  if (!b.FullOk || !b.HeaderOk) return false;
  EXPECT_TRUE(b.Header.Dive.Samples.empty());
  EXPECT_EQ(EncodeDiveData(b.Header.Dive.Header), EncodeDiveData(b.Full.Dive.Header));
  EXPECT_EQ(b.Header.Dive.Header.Serial, b.Full.Dive.Header.Serial);
  EXPECT_EQ(b.Header.SampleRate, b.Full.SampleRate);
  EXPECT_EQ(b.Header.DepthPerAtm, b.Full.DepthPerAtm);
  EXPECT_EQ(b.Header.IsDeviceLog, b.Full.IsDeviceLog);
  EXPECT_EQ(b.Header.IsTDCLog, b.Full.IsTDCLog);
  TTextLines fromHeader, fromFull;
  MakeDiveSummary(b.Header, Path, fromHeader);
  MakeDiveSummary(b.Full, Path, fromFull);
  EXPECT_EQ(fromHeader, fromFull);
  // The export's own path (header only for a summary alone).
  std::string txt, csv, txtWithCsv;
  EXPECT_TRUE(MakeTextFileContents(Path, nullptr, &txt));
  EXPECT_TRUE(MakeTextFileContents(Path, &csv, &txtWithCsv));
  EXPECT_EQ(txt, txtWithCsv);
  EXPECT_EQ(txt, JoinLines(fromFull));
  return true;
}

fixtures::X1Dive BasicDive() {
  fixtures::X1Dive d = MetricDive();
  d.Header.LogFlags = 0;
  d.Samples.clear();
  for (const std::uint16_t cm : {300, 1850, 1849, 0}) d.BasicSamples.push_back({cm, 190, 0});
  d.Header.SampleVersion = 1;
  return d;
}

fixtures::X1Dive Dr5Dive() {
  fixtures::X1Dive d = ImperialCellDive();
  d.Identity = "F00D12-4.5-DR5";
  d.Header.LogFlags = 2 | LogFlagsCells;  // metric, with cells
  return d;
}

// The deepest word of all, on an imperial dive, as the last sample.
fixtures::X1Dive DeepestLastDive() {
  fixtures::X1Dive d = MetricDive();
  d.Header.LogFlags |= LogFlagsImperial;
  d.Samples.push_back(fixtures::Sample(65535, 100));
  return d;
}

fixtures::X1Dive NoSamplesDive() {
  fixtures::X1Dive d = MetricDive();
  d.Samples.clear();
  return d;
}

// The header counts more samples than the log holds: a log cut short.
fixtures::X1Dive CutShortDive() {
  fixtures::X1Dive d = MetricDive();
  d.KeepSampleCount = true;
  d.Header.SampleCount = 100000;
  return d;
}

// More samples counted than the 18-byte length test refuses, yet fewer
// than the counted ones stored: the dive ends where the log does.
fixtures::X1Dive FewerStoredDive() {
  fixtures::X1Dive d = MetricDive();
  d.KeepSampleCount = true;
  d.Header.SampleCount = 8;
  return d;
}

}  // namespace

TEST(ExportSummaryHeader, StoredFixturesOfEveryKindGiveTheFullLoadsSummary) {
  int loaded = 0;
  for (const auto& e : std::filesystem::directory_iterator(QV_LOADER_FIXTURES)) {
    if (e.path().extension() != ".qxdive") continue;
    if (ExpectSameSummary(e.path().string(), "stored fixture")) ++loaded;
  }
  EXPECT_GE(loaded, 2);  // X1 logs and the VAZ-3 log at least
}

TEST(ExportSummaryHeader, BuiltDivesGiveTheFullLoadsSummary) {
  TempDir dir;
  const struct {
    const char* Name;
    fixtures::X1Dive Dive;
    bool Loads;
  } cases[] = {
      {"00732215_042_04-Mar-2021", MetricDive(), true},
      {"00732215_043_04-Mar-2021", ImperialCellDive(), true},
      {"00732215_044_04-Mar-2021", BasicDive(), true},
      {"00F00D12_045_04-Mar-2021", Dr5Dive(), true},
      {"00732215_046_04-Mar-2021", DeepestLastDive(), true},
      {"00732215_047_04-Mar-2021", NoSamplesDive(), true},
      {"00732215_048_04-Mar-2021", CutShortDive(), false},
      {"00732215_049_04-Mar-2021", FewerStoredDive(), true},
      // An X1 log under a name a VAZ-3 log would have.
      {"18000001_050_04-Mar-2021", MetricDive(), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpectSameSummary(WriteDive(dir.Path(), c.Name, c.Dive), c.Name), c.Loads) << c.Name;

  // The hand-written raw logs, packed as the program stores them.
  for (const auto& [hex, name] : {std::pair{"vaz3_v1_cc.hex", "18052345_009_13-Sep-2020"},
                                  std::pair{"x1_cc_cells.hex", "00012345_010_01-Jan-2000"}}) {
    const std::string path = dir.Path() + name + ".qxdive";
    const fixtures::Bytes text = fixtures::ReadFile(std::string(QV_LOADER_FIXTURES) + "/" + hex);
    const fixtures::Bytes large = fixtures::FromHex(std::string(text.begin(), text.end()));
    fixtures::WriteFile(path, fixtures::PackSmall(large));
    EXPECT_TRUE(ExpectSameSummary(path, hex)) << hex;
  }
}

TEST(ExportSummaryHeader, FilesTheFullLoadRefusesAreRefused) {
  TempDir dir;
  const fixtures::Bytes large = fixtures::X1LargeForm(MetricDive());
  fixtures::Bytes import = large;
  import.resize(import.size() + 4);
  PutLE32(import.data() + large.size(), ImportFormTag);
  fixtures::Bytes corrupt = fixtures::PackSmall(large);
  for (std::size_t i = 20; i + 4 < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
  fixtures::Bytes internal(400, 0);  // LongInt at 256 is 0: a converted block
  const struct {
    const char* Name;
    fixtures::Bytes Content;
  } cases[] = {
      {"import form", import},
      {"corrupt small form", corrupt},
      {"internal form", fixtures::PackSmall(internal)},
      {"too short", fixtures::PackSmall(fixtures::Bytes(100, 7))},
      {"empty", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir.Path() + "0000000" + std::to_string(++n) + "_001_01-Jan-2021.qxdive";
    fixtures::WriteFile(path, c.Content);
    SCOPED_TRACE(c.Name);
    const TBothLoads b = LoadBoth(path);
    EXPECT_FALSE(b.FullOk);
    EXPECT_FALSE(b.HeaderOk);
    std::string txt = "kept";
    EXPECT_FALSE(MakeTextFileContents(path, nullptr, &txt));
    EXPECT_EQ(txt, "kept");
  }
  // Missing files and folders are refused, not thrown.
  for (const std::string& path : {dir.Path() + "missing.qxdive", dir.Path()}) {
    TLoadedDive d;
    EXPECT_FALSE(LoadDiveHeaderForExport(path, d)) << path;
    EXPECT_FALSE(LoadDiveForExport(path, d)) << path;
  }
}

// A load after a refused one, and one after a VAZ-3 log, start afresh: the
// buffers the thread keeps carry nothing over.
TEST(ExportSummaryHeader, LoadsInTurnDoNotLeakIntoEachOther) {
  TempDir dir;
  const std::string x1 = WriteDive(dir.Path(), "00732215_042_04-Mar-2021", MetricDive());
  const std::string cut = WriteDive(dir.Path(), "00732215_043_04-Mar-2021", CutShortDive());
  const std::string vaz3 = std::string(QV_LOADER_FIXTURES) + "/18052345_007_13-Sep-2020.qxdive";
  TTextLines first;
  TLoadedDive d;
  ASSERT_TRUE(LoadDiveHeaderForExport(x1, d));
  MakeDiveSummary(d, x1, first);
  for (const std::string& other : {vaz3, cut, dir.Path() + "missing.qxdive"}) {
    TLoadedDive o;
    LoadDiveHeaderForExport(other, o);
    TLoadedDive again;
    ASSERT_TRUE(LoadDiveHeaderForExport(x1, again)) << other;
    TTextLines lines;
    MakeDiveSummary(again, x1, lines);
    EXPECT_EQ(lines, first) << other;
  }
}
