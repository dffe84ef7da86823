// Text and CSV export: golden files of dives read by the loader, the run
// time, surface interval, name and summary rules as tables, and whole
// exports into a temporary folder (naming, failed loads, failed writes).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/folders.h"
#include "data/devicelayouts.h"
#include "data/export/diveexport.h"
#include "data/export/textexport.h"
#include "data/exports_dives.h"
#include "data/fixture_builder.h"

using namespace exporttest;
namespace fs = std::filesystem;

// Each case writes a dive under a device_number_date name into a temporary folder and exports it
// with the ".CSV" extension. The joined table and summary lines are then compared with the golden
// .csv and .txt files of the same stem.
TEST(TextExport, GoldenTablesAndSummaries) {
  TempDir dir;
  struct Case {
    const char* Name;
    fixtures::X1Dive Dive;
    std::string Golden;
  };
  fixtures::X1Dive gauge = MetricDive();
  // The gauge case is the metric dive with only its configured model set to 0, so any difference
  // from the metric golden files comes from that model alone.
  gauge.Config.Model = 0;
  const Case cases[] = {
      {"00732215_042_04-Mar-2021", MetricDive(), "metric_oc"},
      {"00732215_043_04-Mar-2021", ImperialCellDive(), "imperial_cc_cells"},
      {"00732215_044_04-Mar-2021", gauge, "gauge"},
  };
  // The golden stem goes into the trace, so a failing comparison names its case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Golden);
    const std::string path = WriteDive(dir.Path(), c.Name, c.Dive);
    TTextLines table, summary;
    // ASSERT_TRUE returns from the whole test, so a file that cannot be made into text stops the
    // remaining cases instead of comparing empty line lists.
    ASSERT_TRUE(MakeTextFile(path, ".CSV", table, summary));
    EXPECT_EQ(JoinLines(table), ReadText(QV_EXPORT_FIXTURES "/" + c.Golden + ".csv"));
    EXPECT_EQ(JoinLines(summary), ReadText(QV_EXPORT_FIXTURES "/" + c.Golden + ".txt"));
  }
}

// Passing false instead of the CSV flag must give tab-separated text. The header line starts with
// "Depth" and "RunTime" split by tabs, and the first data row holds no comma at all.
TEST(TextExport, TabsUnlessCsv) {
  TTextLines table, summary;
  MakeDiveText(MakeDive({Seg(5, 0.21f, 0, 200)}), "/d/x.qxdive", false, table, summary);
  EXPECT_EQ(table[0].substr(0, 14), "Depth\tRunTime\t");
  EXPECT_EQ(table[1].find(','), std::string::npos);
}

// Index times rate over four gives the seconds wherever the expected text is in whole minutes. For
// example 6 × 40 / 4 = 60 s is 0:01:00, 360 × 40 / 4 = 3600 s is 1:00:00, and 2 × 480 / 4 = 240 s
// is 0:04:00.
TEST(TextExport, RunTimes) {
  struct Case {
    std::int64_t Index;
    std::int32_t Rate;
    const char* Text;
  };
  const Case cases[] = {
      {6, 40, "0:01:00"},   {7, 40, "0:01:10"},  {0, 40, "0:00:00"},  {360, 40, "1:00:00"},
      {31, 8, "0:01:2"},    {30, 8, "0:01:00"},  {5, 2, "0:00:2"},    {241, 1, "0:01:0"},
      {9, 28, "0:01:3"},    {1, 0, "0:00:2"},   {2, 480, "0:04:00"},
  };
  // Index and rate are streamed into the failure message, because several cases share the same
  // expected text.
  for (const Case& c : cases) EXPECT_EQ(SampleRunTime(c.Index, c.Rate), c.Text) << c.Index << " @ " << c.Rate;
}

// Up to 120 minutes stay in minutes. From 121 the text is hours and minutes (121 is 2h 1m), and
// from 4320 (72 hours) it is days and hours. So 5000 minutes, which is 4320 plus 680 (11 h 20 m),
// is written 3d 11h with the minutes dropped.
TEST(TextExport, SurfaceIntervals) {
  const std::pair<int, const char*> cases[] = {{0, "0 min"},      {45, "45 min"},     {120, "120 min"},
                                               {121, "2h 1m"},    {130, "2h 10m"},    {4319, "71h 59m"},
                                               {4320, "3d 0h"},   {5000, "3d 11h"},   {-61, "0d -1h"}};
  for (const auto& [minutes, text] : cases) EXPECT_EQ(SurfaceIntervalSpan(minutes), text) << minutes;
}

// The cases pin these rules. An eight-digit first part is dropped from the short name, but a
// six-digit one is kept. The dot in "a.b" is a folder name, not an extension. A name without
// underscores serves as both short name and number.
TEST(TextExport, ShortNamesAndDiveNumbers) {
  struct Case {
    const char* File;
    const char* Short;
    const char* Number;
  };
  const Case cases[] = {
      {"/a/00732215_042_04-Mar-2021.qxdive", "042_04-Mar-2021", "042"},
      {"00732215_042_04-Mar-2021.qxdive", "042_04-Mar-2021", "042"},
      {"/a/345678_004_05-May-2019.qxdive", "345678_004_05-May-2019", "345678"},
      {"/a/1 007_x.qxdive", "1 007_x", "007"},
      {"/a.b/plain", "plain", "plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortDiveName(c.File), c.Short) << c.File;
    EXPECT_EQ(SummaryDiveNumberText(c.File), c.Number) << c.File;
  }
}

TEST(TextExport, ModelLines) {
  struct Case {
    std::int32_t Model;
    const char* Line;
    bool Extra;  // CNS and battery lines follow
  };
  const Case cases[] = {{0, "Model: Gauge mode", false},         {1, "Model: VPM-B +2", true},
                        {3, "Model: VPM-B/FBO +2", true},        {4, "Model: ZHL-GF 30/70", true},
                        {5, "Model: VPM-B + GFS 2 / 70", true},  {9, "Model: 9", true}};
  for (const Case& c : cases) {
    // A fresh dive per case, because the header is changed before each export.
    TLoadedDive d = MakeDive({Seg(5, 0.21f, 0, 200)});
    d.Dive.Header.Model = c.Model;
    d.Dive.Header.Conservatism = 2;
    TTextLines table, summary;
    // The file name passed here supplies the dive number printed in the summary; the loaded dive
    // is built without one.
    MakeDiveText(d, "/d/00732215_042_04-Mar-2021.qxdive", true, table, summary);
    ASSERT_GE(summary.size(), 10u);
    EXPECT_EQ(summary[8], c.Line);
    if (c.Extra) {
      EXPECT_EQ(summary[9], "CNS: 3 to 12 %");
      EXPECT_EQ(summary.back(), "Battery: 41 to 36%");
    } else {
      EXPECT_EQ(summary.size(), 10u);
      EXPECT_EQ(summary.back(), "Max: 5.0 m");
    }
  }
}

// With one dive, ".uddf" is added unless the chosen name already holds it, and the UDDF name is
// cut at its first ".uddf". An alias renames only the text files: its slashes become underscores
// so it stays in the folder, and an alias of dots only falls back to the chosen name. With several
// dives, the UDDF name joins the first and last short names, while the chosen name and the alias
// are ignored.
TEST(ExportNames, OneOrSeveralDives) {
  struct Case {
    const char* Name;
    std::vector<std::string> Files;
    std::string Chosen, Alias, Uddf;
    std::vector<std::string> Bases;
  };
  const std::string f1 = "/data/00732215_042_04-Mar-2021.qxdive";
  const std::string f2 = "/data/00732215_043_05-Mar-2021.qxdive";
  // f3 shares number and date with f1 but not the device prefix. Their short names collide, so
  // both text bases keep the full names, while the UDDF name still uses short names.
  const std::string f3 = "/data/00998877_042_04-Mar-2021.qxdive";
  const Case cases[] = {
      {"default name accepted", {f1}, "/out/042_04-Mar-2021", "", "/out/042_04-Mar-2021.uddf", {"/out/042_04-Mar-2021"}},
      {"typed with .uddf", {f1}, "/out/trip.uddf", "", "/out/trip.uddf", {"/out/trip.uddf"}},
      {"cut at the first .uddf", {f1}, "/out/a.uddf.x.uddf", "", "/out/a.uddf", {"/out/a.uddf.x.uddf"}},
      {"alias names the text files only", {f1}, "/out/typed", "Blue hole", "/out/typed.uddf", {"/out/Blue hole"}},
      {"alias kept in the folder", {f1}, "/out/typed", "../../etc/x", "/out/typed.uddf", {"/out/.._.._etc_x"}},
      {"alias of dots only", {f1}, "/out/typed", "..", "/out/typed.uddf", {"/out/typed"}},
      {"several dives", {f1, f2}, "/out/ignored", "Blue hole", "/out/042_04-Mar-2021_to_043_05-Mar-2021.uddf",
       {"/out/042_04-Mar-2021", "/out/043_05-Mar-2021"}},
      {"same number and date on two devices", {f1, f2, f3}, "/out/x", "",
       "/out/042_04-Mar-2021_to_042_04-Mar-2021.uddf",
       {"/out/00732215_042_04-Mar-2021", "/out/043_05-Mar-2021", "/out/00998877_042_04-Mar-2021"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // TextBases carry no extension; the export adds ".csv" and ".txt" to each, as the next test
    // shows.
    const TExportNames n = ExportFileNames(c.Files, c.Chosen, c.Alias);
    EXPECT_EQ(n.UDDF, c.Uddf);
    EXPECT_EQ(n.TextBases, c.Bases);
  }
}

// The middle file holds three bytes that do not load. It must be listed as unloadable, not as a
// write failure. The UDDF name then runs from the first to the last loaded dive (042 to 044),
// skipping the 043 of the bad file.
TEST(ExportDives, ThreeChosenOneUnloadable) {
  TempDir data, out;
  const std::string a = WriteDive(data.Path(), "00732215_042_04-Mar-2021", MetricDive());
  const std::string b = data.Path() + "00732215_043_04-Mar-2021.qxdive";
  fixtures::WriteFile(b, {1, 2, 3});  // not a dive
  fixtures::X1Dive second = MetricDive();
  // The header index is set to 43 while the file name says 044. The summary below must read "Dive:
  // 044", so the number follows the file name.
  second.Header.DiveIndex = 43;
  const std::string c = WriteDive(data.Path(), "00732215_044_05-Mar-2021", second);

  TExportRequest r;
  r.Files = {a, b, c};
  r.ChosenFileName = out.Path() + "whatever";
  r.GeneratorName = "Quorvanta Rodiriv manager";
  r.Version = "3.13.0";
  // kNow fixes the export time so the written documents do not depend on the clock.
  r.Now = kNow;
  const TExportOutcome o = ExportDives(r);
  EXPECT_EQ(o.Unloadable, std::vector<std::string>{b});
  EXPECT_TRUE(o.Failures.empty());
  const std::string uddf = out.Path() + "042_04-Mar-2021_to_044_05-Mar-2021.uddf";
  EXPECT_EQ(o.UDDFFile, uddf);
  // The UDDF file comes first, then a .csv and .txt pair per loaded dive, in the order the dives
  // were given.
  EXPECT_EQ(o.Written, (std::vector<std::string>{uddf, out.Path() + "042_04-Mar-2021.csv",
                                                 out.Path() + "042_04-Mar-2021.txt",
                                                 out.Path() + "044_05-Mar-2021.csv",
                                                 out.Path() + "044_05-Mar-2021.txt"}));
  // Each summary holds its own dive only.
  EXPECT_EQ(ReadText(out.Path() + "042_04-Mar-2021.txt").find("Dive: 042\n"), 12u);
  const std::string second_txt = ReadText(out.Path() + "044_05-Mar-2021.txt");
  EXPECT_NE(second_txt.find("Dive: 044\n"), std::string::npos);
  EXPECT_EQ(second_txt.find("Dive: 042"), std::string::npos);
  // Exactly five entries, so the export leaves no extra or temporary files in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.Path()), fs::directory_iterator()), 5);
}

// When no dive loads, the missing file is reported as unloadable and the folder stays empty; no
// UDDF file with zero dives is written.
TEST(ExportDives, NothingLoadsNothingWritten) {
  TempDir out;
  TExportRequest r;
  r.Files = {out.Path() + "missing.qxdive"};
  r.ChosenFileName = out.Path() + "x";
  const TExportOutcome o = ExportDives(r);
  EXPECT_EQ(o.Unloadable.size(), 1u);
  EXPECT_TRUE(o.Written.empty());
  EXPECT_TRUE(fs::is_empty(out.Path()));
}

// The dive loads but its folder does not exist. Each of the three outputs (UDDF, csv, txt) is
// reported as a failure, nothing is listed as written, and UDDFFile stays empty.
TEST(ExportDives, AWriteFailureIsReportedNotHidden) {
  TempDir data;
  const std::string a = WriteDive(data.Path(), "00732215_042_04-Mar-2021", MetricDive());
  TExportRequest r;
  r.Files = {a};
  r.ChosenFileName = data.Path() + "no/such/folder/trip";
  const TExportOutcome o = ExportDives(r);
  EXPECT_TRUE(o.Written.empty());
  EXPECT_EQ(o.Failures.size(), 3u);
  EXPECT_EQ(o.UDDFFile, "");
}
