// Printed dive logs: the page positions at several resolutions, the labels
// of the pictogram, where the ruled lines start, and whole print runs into
// PDF files read back with poppler's pdftotext and pdfinfo.
#include <QGuiApplication>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>

#include "data/exports_dives.h"
#include "views/print/divelogprint.h"
#include "support/testapp.h"

using namespace exporttest;

namespace {

// Every test that lays out text or paints calls this first, because Qt fonts and painters need a
// QGuiApplication to exist.
QGuiApplication& App() { return TestApp<QGuiApplication>("exports_print_test"); }

// Output of a poppler tool (no shell involved).
std::string Run(const QString& program, const QStringList& args) {
  QProcess p;
  // The program and its arguments go straight to QProcess, so file names with spaces need no
  // quoting.
  p.start(program, args);
  // A tool that runs past 60 seconds or exits non-zero gives a marker string instead of its
  // output. The `find()` checks then fail and print that marker, rather than the test crashing.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return "<" + program.toStdString() + " failed>";
  return p.readAllStandardOutput().toStdString();
}

std::string PdfText(const std::string& file) {
  // `-layout` keeps words in their page order. `-` sends the text to standard output, where `Run`
  // reads it.
  return Run("pdftotext", {"-layout", QString::fromStdString(file), "-"});
}
std::string PdfPages(const std::string& file) {
  const std::string info = Run("pdfinfo", {QString::fromStdString(file)});
  // If the `pdfinfo` output has no "Pages:" line, including when the tool failed, the result is
  // "?", so the check against "1" fails.
  const auto p = info.find("Pages:");
  if (p == std::string::npos) return "?";
  // This skips the padding after the six-character label. For example, "Pages:          1\n"
  // yields "1".
  const auto b = info.find_first_not_of(' ', p + 6);
  return info.substr(b, info.find('\n', b) - b);
}

}  // namespace

TEST(DiveLogPage, LayoutFromTextHeightAndResolution) {
  struct Case {
    int H, Dpi, Width, Height;
    TDiveLogLayout Want;
  };
  // Across all five rows the expected values follow the same pattern. TopMargin is 4H, Y0 is 6H,
  // and Bottom is Height minus 8H. Left is Dpi x 5/6 and Right is Width minus Left. The value h is
  // 1.5H and g is H/2, with halves rounded to even. For example, H 101 gives h 151.5 to 152 and g
  // 50.5 to 50, and Dpi 100 gives Left 83.
  const Case cases[] = {
      // H  Left TopM Right Bottom Y0  W    L    T     B     h    g
      {50, 300, 2480, 3508, {50, 250, 200, 2230, 3108, 300, 495, 497, 800, 1295, 75, 25}},
      {101, 600, 4960, 7016, {101, 500, 404, 4460, 6208, 606, 990, 995, 1616, 2606, 152, 50}},
      {17, 100, 827, 1169, {17, 83, 68, 744, 1033, 102, 165, 165, 272, 437, 26, 8}},
      {5, 9, 100, 200, {5, 8, 20, 92, 160, 30, 21, 18, 80, 101, 8, 2}},  // 7.5 to the even 8
      {5, 3, 100, 200, {5, 2, 20, 98, 160, 30, 24, 14, 80, 104, 8, 2}},  // 2.5 to the even 2
  };
  for (const Case& c : cases) {
    const TDiveLogLayout l = DiveLogLayout(c.H, c.Dpi, c.Width, c.Height);
    const TDiveLogLayout& w = c.Want;
    // Each row has a distinct resolution, so the trace names the failing row.
    SCOPED_TRACE(c.Dpi);
    EXPECT_EQ(l.Left, w.Left);
    EXPECT_EQ(l.TopMargin, w.TopMargin);
    EXPECT_EQ(l.Right, w.Right);
    EXPECT_EQ(l.Bottom, w.Bottom);
    EXPECT_EQ(l.Y0, w.Y0);
    EXPECT_EQ(l.W, w.W);
    EXPECT_EQ(l.L, w.L);
    EXPECT_EQ(l.T, w.T);
    EXPECT_EQ(l.B, w.B);
    EXPECT_EQ(l.h, w.h);
    EXPECT_EQ(l.g, w.g);
  }
}

TEST(DiveLogPage, Labels) {
  // There are four segments but only three gas labels. The last two air segments, one after the
  // other, give a single "Air".
  TLoadedDive mixes = MakeDive({Seg(5, 0.21f, 0, 150), Seg(20, 0.5f, 0, 180), Seg(10, 0.21f, 0, 190),
                                Seg(3, 0.21f, 0, 210)});
  mixes.Dive.Samples[2].TTS = 7;
  mixes.Dive.Samples[3].TTS = 4;
  mixes.Dive.Header.SurfaceInterval = 45;
  mixes.Dive.Header.DiveMinutes = 47;
  mixes.Dive.Header.MaxDepth = 20;
  const TDiveLogLabels a = DiveLogLabels(mixes.Dive);
  EXPECT_EQ(a.SurfInt, "Surf int: 45 min");
  EXPECT_EQ(a.Runtime, "Runtime: 47 mins.");
  EXPECT_EQ(a.Depth, "Depth: 20.0 m.");
  EXPECT_EQ(a.Gases, (std::vector<QString>{"Air", "50 Nitrox", "Air"}));
  // The label takes the largest time to surface among the samples, 7 here.
  EXPECT_EQ(a.MaxDeco, "Max deco: 7 mins.");
  EXPECT_EQ(a.CNS, "CNS: 3 to 12 %");
  // From sample 2 on: sample 1's 15.0 is left out.
  EXPECT_EQ(a.Temperature, QString("18.0 to 21.0 C") + QChar(0xB0));

  TLoadedDive few = MakeDive({Seg(5, 0.32f, 0, 200)});
  few.Dive.Samples[1].TTS = 9;
  const TDiveLogLabels b = DiveLogLabels(few.Dive);
  EXPECT_EQ(b.Gases, std::vector<QString>{"32 Nitrox"});
  // The only sample's TTS of 9 is not counted, just as sample 1 is left out of the temperatures.
  EXPECT_EQ(b.MaxDeco, "Max deco: 0 mins.");
  // With no sample after the first, both ends of the range show -20.0.
  EXPECT_EQ(b.Temperature, QString("-20.0 to -20.0 C") + QChar(0xB0));
  few.Dive.Header.TempUnits = 1;
  few.Dive.Header.DepthUnits = 1;
  // -4.0 F is the same -20.0 converted (-20 x 9/5 + 32).
  EXPECT_EQ(DiveLogLabels(few.Dive).Temperature, QString("-4.0 to -4.0 F") + QChar(0xB0));
  // Depth units of 1 change only the unit word; the 5.0 stays as it is.
  EXPECT_EQ(DiveLogLabels(few.Dive).Depth, "Depth: 5.0 ft.");
}

TEST(DiveLogPage, RuledLinesStartBelowTheNotes) {
  App();
  QImage page(827, 1169, QImage::Format_RGB32);
  page.setDotsPerMeterX(3937);  // 100 dpi
  page.setDotsPerMeterY(3937);
  const TLoadedDive d = MakeDive({Seg(5, 0.21f, 0, 200)});
  struct Case {
    const char* Name;
    QString Notes;
    bool Wraps;
  };
  const Case cases[] = {{"no notes", "", false},
                        {"one short line", "Calm sea", false},
                        {"two lines", "Calm sea\nGood vis", true},
                        {"wider than the page", QString("Long drift along the reef wall ").repeated(12), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    page.fill(Qt::white);
    QPainter painter(&page);
    int from = 0;
    // PaintDiveLog writes into `from` the row where the notes end. The ruled lines are placed
    // relative to that row.
    const TDiveLogLayout l = PaintDiveLog(painter, d.Dive, c.Notes, &from);
    painter.end();
    // The notes start 3H below the pictogram's bottom.
    const int notesTop = l.B + 3 * l.H;
    // Wrapped notes take the height the page font lays them out in: the
    // first line's height and one line spacing for every further line,
    // whatever face the font resolves to.
    const QFontMetrics fm(DiveLogFont(), &page);
    const QRect box(l.Left, notesTop, l.Right - l.Left, page.height() - notesTop);
    const QRect wrapped = fm.boundingRect(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, c.Notes);
    // The notes take no height when empty, 2H for a single unwrapped line, and otherwise the
    // height the page font wraps them to.
    if (c.Notes.isEmpty())
      EXPECT_EQ(from, notesTop);
    else if (!c.Wraps)
      EXPECT_EQ(from, notesTop + 2 * l.H);
    else {
      EXPECT_EQ(from, notesTop + wrapped.height());
      // Both wrapping cases must reach at least a second line.
      EXPECT_GE(wrapped.height(), fm.height() + fm.lineSpacing());
    }
    // The first ruled line lies 2H below that, across the page.
    EXPECT_EQ(page.pixelColor(l.Left + 5, from + 2 * l.H), QColor(Qt::black));
    EXPECT_EQ(page.pixelColor(l.Right - 5, from + 2 * l.H), QColor(Qt::black));
    // The descent of the pictogram is drawn with a thick pen.
    EXPECT_EQ(page.pixelColor(l.L + l.W, (l.T + l.B) / 2), QColor(Qt::black));
  }
}

TEST(DiveLogPrint, PdfDocumentsHoldTheFiguresOnePageEach) {
  App();
  TempDir data, out;
  const std::string a = WriteDive(data.Path(), "00732215_042_04-Mar-2021", MetricDive());
  // A text file with the dive's own base name supplies the notes expected as "Shore entry" on the
  // first page.
  fixtures::WriteFile(data.Path() + "00732215_042_04-Mar-2021.txt",
                      {'S', 'h', 'o', 'r', 'e', ' ', 'e', 'n', 't', 'r', 'y', '\n'});
  fixtures::X1Dive second = ImperialCellDive();
  // The second dive has no text file, so its description is expected on its page instead.
  second.Description = "Night dive with turtles";
  const std::string b = WriteDive(data.Path(), "00732215_043_05-Mar-2021", second);

  TPdfPrintTarget target(out.Path() + "logs.pdf", 2);
  const TPrintOutcome o = PrintDiveLogs({a, b}, target);
  EXPECT_EQ(o.Printed, 2);
  EXPECT_EQ(o.FailedDive, "");
  // Each output name puts the dive number and date from the dive's file name after the target's
  // stem. The leading serial number is dropped.
  ASSERT_EQ(target.Files(), (std::vector<std::string>{out.Path() + "logs_042_04-Mar-2021.pdf",
                                                      out.Path() + "logs_043_05-Mar-2021.pdf"}));
  const std::string first = PdfText(target.Files()[0]);
  for (const char* want : {"Dive #", "04 March 2021 10:15:00", "Surf int: 2h 10m", "Runtime: 47 mins.", "Depth: 12.3 m.", "Air",
                           "50 Nitrox", "Max deco: 4 mins.", "CNS: 3 to 12 %", "20.5 to 21.0 C", "Shore entry"})
    EXPECT_NE(first.find(want), std::string::npos) << want << "\n" << first;
  const std::string secondText = PdfText(target.Files()[1]);
  for (const char* want : {"Depth: 98.4 ft.", "21/35 Triox diluent", "64.4 to 64.4 F", "Night dive with turtles"})
    EXPECT_NE(secondText.find(want), std::string::npos) << want << "\n" << secondText;
  // Each figure fits on exactly one page.
  for (const std::string& f : target.Files()) EXPECT_EQ(PdfPages(f), "1") << f;
}

TEST(DiveLogPrint, AnUnloadableDiveStopsTheRun) {
  App();
  TempDir data, out;
  const std::string a = WriteDive(data.Path(), "00732215_042_04-Mar-2021", MetricDive());
  const std::string bad = data.Path() + "00732215_043_04-Mar-2021.qxdive";
  // Three bytes that cannot load as a dive.
  fixtures::WriteFile(bad, {0, 1, 2});
  const std::string c = WriteDive(data.Path(), "00732215_044_05-Mar-2021", MetricDive());
  TPdfPrintTarget target(out.Path() + "run.pdf", 3);
  // The run stops at the bad file. The valid dive after it is never printed, and the outcome names
  // the failing path.
  const TPrintOutcome o = PrintDiveLogs({a, bad, c}, target);
  EXPECT_EQ(o.Printed, 1);
  EXPECT_EQ(o.FailedDive, bad);
  EXPECT_EQ(target.Files().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(out.Path() + "run_042_04-Mar-2021.pdf"));
  EXPECT_FALSE(std::filesystem::exists(out.Path() + "run_044_05-Mar-2021.pdf"));
}
