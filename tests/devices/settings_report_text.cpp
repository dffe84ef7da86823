// The settings report text, byte for byte, and the decisions around it.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <locale>
#include <string>

#include "devices/settings_report_fixture.h"
#include "devices/settingsreport.h"

namespace {

// Readable failure output: carriage returns shown as line breaks.
std::string Show(std::string s) {
  std::string out;
  // Each carriage return becomes a visible marker plus a newline. A failing comparison then prints
  // the report one line per line, and a missing or extra '\r' shows up as a marker instead of an
  // invisible byte. Every other character passes through unchanged.
  for (char c : s) out += c == '\r' ? std::string("<CR>\n") : std::string(1, c);
  return out;
}

// Both sides go through Show before EXPECT_EQ. The check still covers every character, while
// gtest's failure diff works on readable lines.
#define EXPECT_REPORT(actual, expected) EXPECT_EQ(Show(actual), Show(expected))

// Ten (or five) gas lines of which the listed ones are filled in.
std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> v;
  // Builds the blank prefix of each gas entry: two spaces, the 1-based index, a period and two
  // spaces, so i = 3 gives "  3.  ". Callers append gas text only to the entries their fixture
  // fills. The rest stay as bare prefixes, which is how the report prints unused slots.
  for (int i = 1; i <= count; ++i) v.push_back("  " + std::to_string(i) + ".  ");
  return v;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  // Every line ends in '\r', including the last one. A Join result can therefore be concatenated
  // directly between ReportLines sections. An empty vector gives an empty string.
  for (const auto& l : lines) s += l + "\r";
  return s;
}

// --- fixtures ----------------------------------------------------------------

// X1 layout 1, open circuit, metric, the single model block.
SettingsFixture X1Layout1OpenCircuitMetric() {
  // Starts from the family's base image with the layout identifier set. The writes below cover
  // only the fields these goldens read.
  SettingsFixture f = SettingsFixture::X1(UserSettings_ID_1);
  f.Block(12, {0, 0, 3, 2, 0, 5, 10, 6, 1, 2, 1, 5});  // units .. log period
  // The alarm words scale by 100 in metric: 3000 reports 30m. Exact halves land on the even whole
  // number, so 4050 gives 40m and 1850 gives 18mps.
  f.Word(28, 3000).Word(30, 4050).Word(32, 1000).Word(34, 1850);
  // Runtime minutes and seconds; 60 and 0 report "Runtime = 60m 0s".
  f.Word(36, 60).Word(38, 0);
  f.Block(42, {2, 1, 0, 1});  // alarms On, open circuit, top up, big
  // Offset 49 is the starting setpoint, the byte the StartingSetpoint test moves. The block at 52
  // starts with the standby time (2 reports 15 mins). Its fourth byte, offset 55, is the magnetic
  // variation; 0 here reports "none".
  f.U8(49, 130).Block(52, {2, 4, 3, 0, 0, 0, 2});
  // In each Gas call, the numbers after the block offset and entry index come out as the setpoint,
  // a share that together with helium leaves the oxygen, the helium and a depth code. For example,
  // 0, 40, 35, -1 reports O2=25% He=35% MOD=BTM, since 100 - 40 - 35 = 25.
  f.Gas(64, 0, 0, 79, 0, 0).Gas(64, 1, 0, 0, 0, 2).Gas(64, 2, 0, 40, 35, -1);
  // The golden has only three filled mix lines, so this entry must stay out of the open-circuit
  // list.
  f.Gas(144, 0, 130, 79, 0, 0);  // a diluent: not listed on open circuit
  f.Block(384, {1, 2, 3, 0, 1});
  return f;
}

// X1 layout 2, closed circuit, imperial, plain model block.
SettingsFixture X1Layout2ClosedCircuitImperial() {
  // Layout 2 keeps its gas blocks 20 bytes further on than layouts 1 and 3: open circuit at 84
  // instead of 64, diluents at 164 instead of 144.
  SettingsFixture f = SettingsFixture::X1(UserSettings_ID_2);
  f.Block(12, {1, 1, 0, 3, 1, 4, 15, 10, 2, 3, 2, 0});
  // The same scaled words in imperial come out as whole feet: 3048 gives 100ft, 4572 gives 150ft,
  // 914 gives 30fpm and 1000 gives 33fpm.
  f.Word(28, 3048).Word(30, 4572).Word(32, 914).Word(34, 1000);
  f.Word(36, 90).Word(38, 30);
  f.Block(42, {1, 2, 1, 0});
  // Offset 55 holds -3 here, which the golden shows as "3W". Positive values read East; 12 gives
  // "12E" in layout 3.
  f.U8(49, 70).Block(52, {8, 5, 0, -3, 0x21, 5, 1});
  f.Block(60, {0, 10});
  // Setpoint 105 reports "SP=1.05". Depth code 10 gives MOD=100ft, because feet codes step by ten
  // while metre codes step by three (code 2 is 6m or 20ft).
  f.Gas(164, 0, 130, 79, 0, -1).Gas(164, 1, 0, 45, 35, 0).Gas(164, 2, 105, 29, 50, 10);
  f.Gas(244, 0, 0, 0, 0, 2);
  // Entry index 4 lands on the fifth line of bailout 2, b2[4] in the golden.
  f.Gas(284, 4, 0, 68, 0, 0);
  f.Gas(84, 0, 0, 79, 0, 0);  // an open-circuit gas: not listed on closed circuit
  // The plain model block starts at 404. Setting its first byte to 200 makes the deco model line
  // read "200", so the deco model is that byte.
  f.Block(404, {2, 1, 4, 3, 0, 1, 0, 1, 0});
  return f;
}

// X1 layout 3, closed circuit, metric, packed model block.
SettingsFixture X1Layout3ClosedCircuitPacked() {
  SettingsFixture f = SettingsFixture::X1(UserSettings_ID_3);
  f.Block(12, {0, 0, 5, 1, 3, 3, 20, 8, 5, 2, 0, 7});
  // Exact halves again go to the even metre: 1050 reports 10m, but 2550 reports 26m.
  f.Word(28, 1050).Word(30, 2550).Word(32, 900).Word(34, 2000);
  f.Word(36, 45).Word(38, 15);
  f.Block(42, {0, 2, 0, 1});
  // Magnetic variation 12 reports "12E". Offset 56 carries the setpoint-exceed depth check, which
  // an out-of-range case raises to get the number 15.
  f.U8(49, 100).Block(52, {1, 0, 5, 12, 0x10, 5, 3});
  f.Block(60, {3, 0});
  f.Gas(144, 0, 130, 79, 0, -1);
  f.Gas(224, 1, 0, 0, 0, 2);
  f.Gas(264, 0, 0, 50, 0, 7);
  // Packed models: the byte at 384 drives the deco model and 385 drives bail 1, as the
  // out-of-range case shows. Together the block yields ZHL-GF 30/85, VPM-B + GFS 2 / 70 and VPM-B
  // 3.
  f.Block(384, {0x34, 0x05, 0x01, 0x88, 0x72, 0x03, 1, 2, 1});
  return f;
}

// X1 layout 3, bottom timer.
SettingsFixture X1Layout3BottomTimer() {
  SettingsFixture f = SettingsFixture::X1(UserSettings_ID_3);
  // Dive type 0 at offset 43 is the bottom timer; 1 is open circuit and 2 is closed circuit in the
  // other fixtures. Standby 2 reports 15 mins, and variation -45 reports 45W.
  f.U8(43, 0).U8(52, 2).U8(55, -45);
  // The golden for this fixture has no mix section at all, so a filled gas entry must not bring
  // one back.
  f.Gas(64, 0, 0, 79, 0, 0);  // gases are not listed for a bottom timer
  return f;
}

// DR5, open circuit, imperial.
SettingsFixture DR5OpenCircuitImperial() {
  // The DR5 image has its own offsets. Long(376, 3725) is the runtime in seconds, reported as 62m
  // 5s because 3725 = 62 × 60 + 5.
  SettingsFixture f = SettingsFixture::DR5();
  f.Block(366, {0x0F, 0xA0}).Word(368, 914).Word(370, 1829).Long(376, 3725);
  // Byte 391 is the underwater menus time (12 secs), 393 the dive type and 397 the starting
  // setpoint.
  f.Block(383, {1, 1, 2, 0, 0, 1, 3}).U8(391, 12).U8(393, 1).U8(397, 120);
  // Word 404 is surface menus and word 406 is surface display, giving 2 and 300 mins.
  f.Word(404, 2).Word(406, 300);
  // Entry index 9 fills the tenth mix line. Depth code 7 in feet gives 70ft.
  f.Gas(12, 0, 0, 79, 0, 0).Gas(12, 1, 0, 50, 0, 7).Gas(12, 9, 0, 0, 0, 2);
  f.Block(332, {5, 0, 0, 0x83, 0, 0, 3, 2});
  return f;
}

// DR5, closed circuit, metric, with bailouts.
SettingsFixture DR5ClosedCircuitMetric() {
  SettingsFixture f = SettingsFixture::DR5();
  // The descent word 2250 reports 22mpm, the even neighbour of 22.5.
  f.Word(366, 3000).Word(368, 1000).Word(370, 2250).Long(376, 0);
  f.Block(383, {0, 0, 1, 0, 3, 0, 4}).U8(391, 0).U8(393, 2).U8(397, 5);
  f.Block(399, {0x21, 4, 2, 4});
  f.Word(404, 1).Word(406, 1);
  // Setpoint 120 with no inert share reports SP=1.20, O2=100% and MOD=pp for depth code 0.
  f.Gas(92, 0, 120, 0, 0, 0);
  // Depth code 11 in metres gives 33m, on the fifth bailout 1 line.
  f.Gas(172, 4, 0, 79, 0, 11);
  // O2 = 100 - 15 - 55 = 30, with MOD=BTM for code -1.
  f.Gas(212, 0, 0, 15, 55, -1);
  f.Gas(12, 0, 0, 79, 0, 0);  // open-circuit gas: not listed
  f.Block(332, {0x24, 0x01, 0x00, 0x90, 0x02, 0x00, 0, 0});
  return f;
}

// --- golden reports --------------------------------------------------------------

TEST(SettingsReportGolden, X1Layout1OpenCircuitMetric) {
  // Only three entries are set; the other seven print as bare numbered prefixes.
  std::vector<std::string> mixes = NumberedLines(10);
  mixes[0] += "O2=21%  He=0%  MOD=pp";
  mixes[1] += "O2=100%  He=0%  MOD=6m";
  mixes[2] += "O2=25%  He=35%  MOD=BTM";
  // The expected text is built from the same pieces as the report: ReportLines for fixed sections
  // and Join for gas lists. One missing '\r' or space anywhere fails the comparison.
  const std::string expected =
      ReportLines({"X1 Settings:",
                   "  Depth = Meters,  Temp = Celsius,  Speed = mps",
                   "  Salinity = Med salt,  Menu taps = 2,  Tap strength = Med",
                   "  UW display = Big,  Brightness = Med,  Flip screen = Top up",
                   "  Log period = 10,  Dive type = OpenCircuit,  Alarms = On",
                   "  Extra info = CNS ppO2,  Buzzer = 3",
                   "  Stopwatch = On,  Bookmarks = Off",
                   "",
                   "Dive config:",
                   "  Deco model = VPM-B,  Conservatism = 2",
                   "  Last stop = 3m,  Ceilings = Direct",
                   "  Extended stops = On",
                   "",
                   "Mix settings:"}) +
      Join(mixes) +
      ReportLines({"",
                   "Display Times:",
                   "  Surface display = 10 mins,  Surface menus = 5 mins",
                   "  Standby time = 15 mins,  Underwater menus = 6 secs",
                   "  Compass display = 1 mins",
                   "",
                   "Alarm settings:",
                   "  Depth 1 = 30m,  Depth 2 = 40m,  Runtime = 60m 0s",
                   "  Ascent speed = 10mps,  Decent speed = 18mps",
                   "",
                   "Compass settings:",
                   "  Magnetic variation = none"});
  // DiveConfigReport takes the device family and the raw image. The identifier inside the image
  // picks layout 1.
  EXPECT_REPORT(DiveConfigReport(cdkX1, X1Layout1OpenCircuitMetric().Span()), expected);
}

TEST(SettingsReportGolden, X1Layout2ClosedCircuitImperialPlainModels) {
  // Closed circuit lists ten diluents and two bailout groups of five, and drops the open-circuit
  // mix section.
  std::vector<std::string> dil = NumberedLines(10), b1 = NumberedLines(5), b2 = NumberedLines(5);
  dil[0] += "O2=21%  He=0%  SP=1.30  MOD=BTM";
  dil[1] += "O2=20%  He=35%  SP=OC  MOD=pp";
  dil[2] += "O2=21%  He=50%  SP=1.05  MOD=100ft";
  b1[0] += "O2=100%  He=0%  SP=OC  MOD=20ft";
  b2[4] += "O2=32%  He=0%  SP=OC  MOD=pp";
  const std::string expected =
      ReportLines({"X1 Settings:",
                   "  Depth = Feet,  Temp = Fahranheit,  Speed = fpm",
                   "  Salinity = Fresh,  Menu taps = 3,  Tap strength = Hard",
                   "  UW display = Small,  Brightness = High,  Flip screen = Btm up",
                   "  Log period = 0.25,  Dive type = ClosedCircuit,  Alarms = Silent",
                   "  Extra info = All,  Buzzer = 0",
                   "  Stopwatch = Off,  Bookmarks = On",
                   "",
                   "Dive config:",
                   "  Deco model = VPM-B/E,  Conservatism = 3",
                   "  Bail 1 model = VPM-B,  Conservatism = 0",
                   "  Bail 2 model = ZHL-GF,  Conservatism = 1",
                   "  Bail 1 alarm = OFF,  Bail 2 alarm = 50",
                   "  Last stop = 15ft,  Ceilings = Stops",
                   "  Extended stops = Off",
                   "  Starting SP = 0.70  Auto SP swap = 50ft",
                   "",
                   "Diluent settings:"}) +
      Join(dil) + ReportLines({"", "Bailout 1 settings:"}) + Join(b1) +
      ReportLines({"", "Bailout 2 settings:"}) + Join(b2) +
      ReportLines({"",
                   "Display Times:",
                   "  Surface display = 15 mins,  Surface menus = 4 mins",
                   "  Standby time = Always,  Underwater menus = 10 secs",
                   "  Compass display = 2 mins",
                   "",
                   "Alarm settings:",
                   "  Depth 1 = 100ft,  Depth 2 = 150ft,  Runtime = 90m 30s",
                   "  Ascent speed = 30fpm,  Decent speed = 33fpm",
                   "  CCR SP exceed depth check = On",
                   "",
                   "Compass settings:",
                   "  Magnetic variation = 3W"});
  EXPECT_REPORT(DiveConfigReport(cdkX1, X1Layout2ClosedCircuitImperial().Span()), expected);
}

// Packed models add gradient-factor forms to the conservatism text. ZHL-GF joins two numbers with
// "/", and VPM-B + GFS uses " / ".
TEST(SettingsReportGolden, X1Layout3ClosedCircuitPackedModels) {
  std::vector<std::string> dil = NumberedLines(10), b1 = NumberedLines(5), b2 = NumberedLines(5);
  dil[0] += "O2=21%  He=0%  SP=1.30  MOD=BTM";
  b1[1] += "O2=100%  He=0%  SP=OC  MOD=6m";
  b2[0] += "O2=50%  He=0%  SP=OC  MOD=21m";
  const std::string expected =
      ReportLines({"X1 Settings:",
                   "  Depth = Meters,  Temp = Celsius,  Speed = mpm",
                   "  Salinity = EN13319,  Menu taps = 2,  Tap strength = Soft",
                   "  UW display = Big,  Brightness = Low,  Flip screen = Top up",
                   "  Log period = 60,  Dive type = ClosedCircuit,  Alarms = Off",
                   "  Extra info = Temp,  Buzzer = 5",
                   "  Stopwatch = On,  Bookmarks = On",
                   "",
                   "Dive config:",
                   "  Deco model = ZHL-GF,  Conservatism = 30/85",
                   "  Bail 1 model = VPM-B + GFS,  Conservatism = 2 / 70",
                   "  Bail 2 model = VPM-B,  Conservatism = 3",
                   "  Bail 1 alarm = 15,  Bail 2 alarm = OFF",
                   "  Last stop = 6m,  Ceilings = Stops",
                   "  Extended stops = On",
                   "  Starting SP = 1.00  Auto SP swap = 5 mins",
                   "",
                   "Diluent settings:"}) +
      Join(dil) + ReportLines({"", "Bailout 1 settings:"}) + Join(b1) +
      ReportLines({"", "Bailout 2 settings:"}) + Join(b2) +
      ReportLines({"",
                   "Display Times:",
                   "  Surface display = 20 mins,  Surface menus = 3 mins",
                   "  Standby time = None,  Underwater menus = 8 secs",
                   "  Compass display = 5 mins",
                   "",
                   "Alarm settings:",
                   "  Depth 1 = 10m,  Depth 2 = 26m,  Runtime = 45m 15s",
                   "  Ascent speed = 9mpm,  Decent speed = 20mpm",
                   "  CCR SP exceed depth check = Off",
                   "",
                   "Compass settings:",
                   "  Magnetic variation = 12E"});
  EXPECT_REPORT(DiveConfigReport(cdkX1, X1Layout3ClosedCircuitPacked().Span()), expected);
}

// A bottom timer reduces Dive config to one deco model line. It prints no gas sections and no
// setpoint-exceed line.
TEST(SettingsReportGolden, X1BottomTimerHasNoModelDetailsAndNoGases) {
  const std::string expected = ReportLines({
      "X1 Settings:",
      "  Depth = Meters,  Temp = Celsius,  Speed = mps",
      "  Salinity = Fresh,  Menu taps = 0,  Tap strength = Soft",
      "  UW display = Small,  Brightness = Off,  Flip screen = Top up",
      "  Log period = 0.25,  Dive type = BottomTimer,  Alarms = Off",
      "  Extra info = Temp,  Buzzer = 0",
      "  Stopwatch = Off,  Bookmarks = Off",
      "",
      "Dive config:",
      "  Deco model = Guage mode",
      "",
      "Display Times:",
      "  Surface display = 0 mins,  Surface menus = 0 mins",
      "  Standby time = 15 mins,  Underwater menus = 0 secs",
      "  Compass display = 0 mins",
      "",
      "Alarm settings:",
      "  Depth 1 = 0m,  Depth 2 = 0m,  Runtime = 0m 0s",
      "  Ascent speed = 0mps,  Decent speed = 0mps",
      "",
      "Compass settings:",
      "  Magnetic variation = 45W",
  });
  EXPECT_REPORT(DiveConfigReport(cdkX1, X1Layout3BottomTimer().Span()), expected);
}

// The DR5 report leaves out the X1-only fields, standby time and the compass section. The lines
// that lose a third field keep their trailing comma, and the goldens pin those commas and the
// empty lines.
TEST(SettingsReportGolden, DR5OpenCircuitImperial) {
  std::vector<std::string> mixes = NumberedLines(10);
  mixes[0] += "O2=21%  He=0%  MOD=pp";
  mixes[1] += "O2=50%  He=0%  MOD=70ft";
  mixes[9] += "O2=100%  He=0%  MOD=20ft";
  const std::string expected =
      ReportLines({"DR5 Settings:",
                   "  Depth = Feet,  Temp = Fahranheit,",
                   "  Salinity = Low salt,",
                   "  Brightness = Auto,  Flip screen = Btm up",
                   "  Log period = 2,  Dive type = OpenCircuit,",
                   "  Stopwatch = Off,  Bookmarks = Off",
                   "",
                   "Dive config:",
                   "  Deco model = VPM-B + GFS,  Conservatism = 3 / 80",
                   "  Last stop = 20ft,  Ceilings = Direct",
                   "",
                   "Mix settings:"}) +
      Join(mixes) +
      ReportLines({"",
                   "Display Times:",
                   "  Surface display = 300 mins,  Surface menus = 2 mins",
                   "  Underwater menus = 12 secs",
                   "",
                   "",
                   "Alarm settings:",
                   "  Depth = 131ft,  Runtime = 62m 5s",
                   "  Ascent speed = 30fpm,  Decent speed = 60fpm",
                   ""});
  EXPECT_REPORT(DiveConfigReport(cdkDR5, DR5OpenCircuitImperial().Span()), expected);
}

// The DR5 has no Extended stops line even in closed circuit, while the bail model and alarm lines
// match the X1 form.
TEST(SettingsReportGolden, DR5ClosedCircuitMetricWithBailouts) {
  std::vector<std::string> dil = NumberedLines(10), b1 = NumberedLines(5), b2 = NumberedLines(5);
  dil[0] += "O2=100%  He=0%  SP=1.20  MOD=pp";
  b1[4] += "O2=21%  He=0%  SP=OC  MOD=33m";
  b2[0] += "O2=30%  He=55%  SP=OC  MOD=BTM";
  const std::string expected =
      ReportLines({"DR5 Settings:",
                   "  Depth = Meters,  Temp = Celsius,",
                   "  Salinity = Mixed,",
                   "  Brightness = High,  Flip screen = Top up",
                   "  Log period = 5,  Dive type = ClosedCircuit,",
                   "  Stopwatch = Off,  Bookmarks = Off",
                   "",
                   "Dive config:",
                   "  Deco model = ZHL-GF,  Conservatism = 20/90",
                   "  Bail 1 model = VPM-B,  Conservatism = 2",
                   "  Bail 2 model = Gauge mode,  Conservatism = 0",
                   "  Bail 1 alarm = 10,  Bail 2 alarm = 20",
                   "  Last stop = 3m,  Ceilings = Stops",
                   "  Starting SP = 0.05  Auto SP swap = 12m",
                   "",
                   "Diluent settings:"}) +
      Join(dil) + ReportLines({"", "Bailout 1 settings:"}) + Join(b1) +
      ReportLines({"", "Bailout 2 settings:"}) + Join(b2) +
      ReportLines({"",
                   "Display Times:",
                   "  Surface display = 1 mins,  Surface menus = 1 mins",
                   "  Underwater menus = 0 secs",
                   "",
                   "",
                   "Alarm settings:",
                   "  Depth = 30m,  Runtime = 0m 0s",
                   "  Ascent speed = 10mpm,  Decent speed = 22mpm",
                   "  CCR SP exceed depth check = On",
                   ""});
  EXPECT_REPORT(DiveConfigReport(cdkDR5, DR5ClosedCircuitMetric().Span()), expected);
}

// Numbers keep their "." whatever the process locale says: a global C++
// locale with a decimal comma and digit grouping, and, where one is
// installed, a C locale with a decimal comma.
class CommaDecimal : public std::numpunct<char> {
 protected:
  // A decimal comma, a dot as grouping separator and groups of three digits. Any stream that takes
  // the global locale would print 2150 as "2.150" and 1.30 as "1,30".
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(SettingsReportGolden, ReportIsTheSameUnderADecimalCommaLocale) {
  const std::string before = DiveConfigReport(cdkX1, X1Layout2ClosedCircuitImperial().Span());
  // std::locale::global returns the previous global locale for later restoring, and the locale
  // takes ownership of the new facet. This locale has no name, so the C library locale is left
  // alone; that is why setlocale is changed separately.
  const std::locale oldGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The name is copied because later setlocale calls may overwrite the returned buffer. A null
  // result falls back to "C".
  const std::string saved = old ? old : "C";
  // Either locale may be missing on the host. cLocale records whether one took effect, and the
  // comparison still runs with only the C++ side changed.
  const bool cLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");
  const std::string after = DiveConfigReport(cdkX1, X1Layout2ClosedCircuitImperial().Span());
  // Both locales are restored before any expectation runs, so a failure cannot leave them changed
  // for later tests.
  std::setlocale(LC_ALL, saved.c_str());
  std::locale::global(oldGlobal);
  EXPECT_EQ(Show(after), Show(before)) << (cLocale ? "with" : "without") << " a decimal-comma C locale";
  // A second, absolute check in case both reports were built the same wrong way.
  EXPECT_NE(after.find("SP=1.30"), std::string::npos);
}

// --- the helpers of the report ---------------------------------------------------------

TEST(SettingsReportHelpers, ModelKindAndParams) {
  struct Case {
    std::vector<std::uint8_t> block;
    int k;
    int kind, p0, p1, p2;
    std::string text;
  };
  // Each case names a six-byte model block and a model index k; index 0 is the deco model and 1
  // and 2 are the bailouts.
  const Case cases[] = {
      // ZHL-GF: 0 and 1 give GF low, 2 GF high.
      {{0x34, 0, 0, 0x88, 0, 0}, 0, 4, 30, 30, 85, "30/85"},
      // VPM-B + GFS: 0 and 1 give the level, 2 the surfacing GF.
      {{0, 0x05, 0, 0, 0x72, 0}, 1, 5, 2, 2, 70, "2 / 70"},
      // VPM-B: every parameter is the level.
      {{0, 0, 0x09, 0, 0, 0x1B}, 2, 1, 3, 3, 3, "3"},
      // Gauge mode with high bits set: still only the level bits.
      {{0xF8, 0, 0, 0xFA, 0, 0}, 0, 0, 2, 2, 2, "2"},
      // Model numbers 6 and 7 (no table entry) behave like the VPM models.
      {{0x0F, 0, 0, 0x0D, 0, 0}, 0, 7, 5, 5, 5, "5"},
      // Largest codes: 31 x 5.
      {{0xFC, 0, 0, 0xF8, 0, 0}, 0, 4, 155, 155, 155, "155/155"},
  };
  // Kind, the three parameters and the text are checked on the same bytes, so decoding and
  // formatting must agree. SCOPED_TRACE labels any failure with the expected text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ConfigModelKind(c.k, c.block), c.kind);
    EXPECT_EQ(ConfigModelParam(0, c.k, c.block), c.p0);
    EXPECT_EQ(ConfigModelParam(1, c.k, c.block), c.p1);
    EXPECT_EQ(ConfigModelParam(2, c.k, c.block), c.p2);
    EXPECT_EQ(ConfigConservatismText(c.k, c.block), c.text);
  }
}

TEST(SettingsReportHelpers, DepthAndSetpointTexts) {
  struct DepthCase {
    int code, units;
    const char* text;
  };
  // Code 0 reads "pp" and -1 reads "BTM" in either unit. Other codes step by 3m or 10ft, negative
  // ones included (-2 gives -6m). Any unit byte other than 0 reads as feet, so code 3 with unit 7
  // gives 30ft, and 127, the largest code, gives 381m.
  const DepthCase depths[] = {{-1, 0, "BTM"}, {-1, 1, "BTM"}, {0, 0, "pp"},    {0, 1, "pp"},
                              {2, 0, "6m"},   {2, 1, "20ft"}, {127, 0, "381m"}, {-2, 0, "-6m"},
                              {3, 7, "30ft"}};
  for (const auto& d : depths)
    EXPECT_EQ(ConfigDepthText(static_cast<std::int8_t>(d.code), static_cast<std::uint8_t>(d.units)), d.text)
        << d.code << "/" << d.units;
  struct SPCase {
    int sp;
    const char* text;
  };
  // The setpoint is in hundredths, so 255 gives 2.55. Only 0 reads "OC".
  const SPCase sps[] = {{0, "OC"}, {5, "0.05"}, {70, "0.70"}, {100, "1.00"}, {130, "1.30"}, {255, "2.55"}};
  for (const auto& s : sps) EXPECT_EQ(ConfigSetpointText(static_cast<std::uint8_t>(s.sp)), s.text);
}

// The starting setpoint is a plain number; only a gas entry's setpoint 0 reads "OC".
TEST(SettingsReportHelpers, StartingSetpointIsAlwaysANumber) {
  struct Case {
    int sp;
    const char* line;
  };
  // Each expected line is matched whole, up to its trailing '\r'. The layout 3 fixture keeps the
  // auto swap at 5 mins while offset 49 changes.
  const Case cases[] = {{0, "  Starting SP = 0.00  Auto SP swap = 5 mins\r"},
                        {5, "  Starting SP = 0.05  Auto SP swap = 5 mins\r"},
                        {255, "  Starting SP = 2.55  Auto SP swap = 5 mins\r"}};
  for (const auto& c : cases) {
    const std::string text = DiveConfigReport(cdkX1, X1Layout3ClosedCircuitPacked().U8(49, c.sp).Span());
    EXPECT_NE(text.find(c.line), std::string::npos) << c.sp << "\n" << Show(text);
  }
  // Byte 397 is the DR5 starting setpoint; at 0 it must still print 0.00.
  const std::string dr5 = DiveConfigReport(cdkDR5, DR5ClosedCircuitMetric().U8(397, 0).Span());
  EXPECT_NE(dr5.find("  Starting SP = 0.00  Auto SP swap = 12m\r"), std::string::npos) << Show(dr5);
}

TEST(SettingsReportHelpers, FirmwareCheck) {
  struct Case {
    const char* firmware;
    bool tooOld;
  };
  const Case cases[] = {
      {"", false},        // no firmware text: no check
      {"4.10", true},     // 4.10 < 4.109
      {"4.11", false},
      {"4,11", false},    // second character becomes the decimal point
      {"4.108", true},
      {"4.109", false},
      {"3.99", true},
      {"5.00", false},
      {"4", true},        // a single digit reads as 4
      {" 4.11 ", false},  // blanks around the text are ignored
      {"V4.1", false},    // not a number: no check
      {"4.1x", false},
      {"abcd", false},
  };
  // The firmware text is printed in quotes so leading and trailing blanks are visible in a
  // failure.
  for (const auto& c : cases) EXPECT_EQ(ConfigFirmwareTooOld(c.firmware), c.tooOld) << '"' << c.firmware << '"';
}

// --- the handler's decision: which image, firmware, report ---------------------------

TEST(SettingsReportOutcome, TheImageReportedIsTheOneOfTheFamilyNamed) {
  const SettingsFixture x1 = X1Layout1OpenCircuitMetric();
  const SettingsFixture dr5 = DR5OpenCircuitImperial();
  // Images of 0xFF at each family's size carry no valid identifier and stand for a blank image.
  const std::vector<std::uint8_t> blankX1(X1UserSettingsSize, 0xFF), blankDR5(DR5UserSettingsSize, 0xFF);

  auto a = BuildDiveConfig(cdkX1, x1.Span(), dr5.Span(), "");
  EXPECT_EQ(a.What, TDiveConfigOutcome::Report);
  // rfind(prefix, 0) == 0 tests that the text starts with the prefix.
  EXPECT_EQ(a.Text.rfind("X1 Settings:\r", 0), 0u);

  auto b = BuildDiveConfig(cdkDR5, x1.Span(), dr5.Span(), "");
  EXPECT_EQ(b.What, TDiveConfigOutcome::Report);
  EXPECT_EQ(b.Text.rfind("DR5 Settings:\r", 0), 0u);

  // A valid image of the other family is never reported under this one's name.
  EXPECT_EQ(BuildDiveConfig(cdkDR5, x1.Span(), blankDR5, "").What, TDiveConfigOutcome::NoReport);
  EXPECT_EQ(BuildDiveConfig(cdkX1, blankX1, dr5.Span(), "").What, TDiveConfigOutcome::NoReport);
  // Device kinds other than cdkX1 and cdkDR5 give NoReport, whatever images are passed.
  EXPECT_EQ(BuildDiveConfig(2, x1.Span(), dr5.Span(), "").What, TDiveConfigOutcome::NoReport);
  EXPECT_EQ(BuildDiveConfig(-1, x1.Span(), dr5.Span(), "").What, TDiveConfigOutcome::NoReport);

  // ConfigLayout reads only the image of the family named: slX1Layout1 from the X1 image, slDR5
  // from the DR5 one.
  EXPECT_EQ(ConfigLayout(cdkX1, x1.Span(), dr5.Span()), slX1Layout1);
  EXPECT_EQ(ConfigLayout(cdkDR5, x1.Span(), dr5.Span()), slDR5);
  // An image of the wrong family gives an empty report instead of a misread one.
  EXPECT_EQ(DiveConfigReport(cdkDR5, x1.Span()), "");
  EXPECT_EQ(DiveConfigReport(cdkX1, dr5.Span()), "");
}

TEST(SettingsReportOutcome, OldX1FirmwareBlocksOnlyAValidX1Report) {
  const SettingsFixture x1 = X1Layout3ClosedCircuitPacked();
  const SettingsFixture dr5 = DR5ClosedCircuitMetric();
  const std::vector<std::uint8_t> blankX1(X1UserSettingsSize, 0xFF);

  auto old = BuildDiveConfig(cdkX1, x1.Span(), dr5.Span(), "4.10");
  // An old X1 firmware gives FirmwareOld with no report text at all.
  EXPECT_EQ(old.What, TDiveConfigOutcome::FirmwareOld);
  EXPECT_TRUE(old.Text.empty());
  EXPECT_EQ(BuildDiveConfig(cdkX1, x1.Span(), dr5.Span(), "4.11").What, TDiveConfigOutcome::Report);
  // A firmware string that is not a number skips the check, so the report goes ahead.
  EXPECT_EQ(BuildDiveConfig(cdkX1, x1.Span(), dr5.Span(), "x.yz").What, TDiveConfigOutcome::Report);
  // No valid image: nothing at all, not even the firmware message.
  EXPECT_EQ(BuildDiveConfig(cdkX1, blankX1, dr5.Span(), "4.10").What, TDiveConfigOutcome::NoReport);
  // The X1's firmware says nothing about a DR5.
  EXPECT_EQ(BuildDiveConfig(cdkDR5, x1.Span(), dr5.Span(), "4.10").What, TDiveConfigOutcome::Report);
}

// --- values outside the tables -------------------------------------------------------

struct OddCase {
  const char* name;
  // A factory, so each case builds a fresh fixture inside the loop. The fixtures' chained setters
  // are called on that new copy.
  std::function<SettingsFixture()> make;
  int kind;
  // Substrings that must appear in the report, and in lacks the ones that must not.
  std::vector<std::string> contains;
  std::vector<std::string> lacks;
};

TEST(SettingsReportOutOfRange, ValuesOutsideTheTablesShowTheirNumber) {
  const OddCase cases[] = {
      {"model number 7 and 6", [] { return X1Layout3ClosedCircuitPacked().U8(384, 0x07).U8(385, 0x06); },
       cdkX1, {"  Deco model = 7,", "  Bail 1 model = 6,"}, {}},
      {"plain model 200", [] { return X1Layout2ClosedCircuitImperial().U8(404, 200); }, cdkX1,
       {"  Deco model = 200,  Conservatism = 3\r"}, {}},
      {"last stop 3 in metres", [] { return X1Layout3ClosedCircuitPacked().U8(391, 3); }, cdkX1,
       {"  Last stop = 3,"}, {}},
      {"standby time 0", [] { return X1Layout1OpenCircuitMetric().U8(52, 0); }, cdkX1,
       {"  Standby time = 0,"}, {}},
      {"standby time 9", [] { return X1Layout1OpenCircuitMetric().U8(52, 9); }, cdkX1,
       {"  Standby time = 9,"}, {}},
      {"setpoint-exceed check 15", [] { return X1Layout3ClosedCircuitPacked().U8(56, 0x1F); }, cdkX1,
       {"  CCR SP exceed depth check = 15\r", "Auto SP swap = 5 mins"}, {}},
      {"dive type 7 lists open-circuit mixes",
       [] { return X1Layout1OpenCircuitMetric().U8(43, 7); }, cdkX1,
       {"  Dive type = 7,", "Mix settings:\r"}, {"Diluent settings:", "CCR SP exceed"}},
      {"every X1 table index 255",
       [] {
         // Sets every X1 field that picks a table entry to 255. Each one must print its number,
         // and the speed alarm, with no unit, must print "9?".
         return X1Layout3ClosedCircuitPacked().Block(13, {255, 255, 255, 255}).U8(22, 255).U8(23, 255)
             .U8(42, 255).Block(44, {255, 255}).U8(53, 255).U8(390, 255).U8(392, 255);
       },
       cdkX1,
       {"  Temp = 255,", "  Speed = 255\r", "  Salinity = 255,", "  Tap strength = 255\r",
        "  UW display = 255,", "  Brightness = 255,", "  Flip screen = 255\r", "  Log period = 255,",
        "  Alarms = 255\r", "  Extra info = 255,", "  Ceilings = 255\r", "  Extended stops = 255\r",
        "  Ascent speed = 9?,"},
       {}},
      {"unknown depth unit leaves out depth and speed alarms",
       [] { return X1Layout1OpenCircuitMetric().U8(12, 2); }, cdkX1,
       {"  Depth = 2,", "Alarm settings:\r  Runtime = 60m 0s\r\rCompass settings:", "MOD=20ft"},
       {"Depth 1 =", "Ascent speed"}},
      {"DR5 brightness and dive type out of range",
       [] { return DR5OpenCircuitImperial().U8(387, 9).U8(393, 4).U8(389, 8); }, cdkDR5,
       {"  Brightness = 9,", "  Dive type = 4,", "  Log period = 8,", "Mix settings:"}, {}},
      {"DR5 unknown depth unit", [] { return DR5ClosedCircuitMetric().U8(384, 9); }, cdkDR5,
       {"  Depth = 9,", "Alarm settings:\r  Runtime = 0m 0s\r  CCR SP exceed depth check = On\r\r"},
       {"  Depth = 30m", "Ascent speed"}},
      {"largest alarms", [] { return X1Layout2ClosedCircuitImperial().Word(28, 0xFFFF).Word(36, 0xFFFF); },
       cdkX1, {"  Depth 1 = 2150ft,", "  Runtime = 65535m 30s\r"}, {}},
      {"magnetic variation -128", [] { return X1Layout1OpenCircuitMetric().U8(55, -128); }, cdkX1,
       {"  Magnetic variation = 128W\r"}, {}},
  };
  // Each case builds its image, reports it under its own family, and checks the substring lists.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsFixture f = c.make();
    const std::string text = DiveConfigReport(c.kind, f.Span());
    // An empty report ends the test here, since every substring check below would also fail.
    ASSERT_FALSE(text.empty());
    // Every report ends with '\r', including those with out-of-range fields.
    EXPECT_EQ(text.back(), '\r');
    for (const auto& s : c.contains) EXPECT_NE(text.find(s), std::string::npos) << Show(s) << "\n" << Show(text);
    for (const auto& s : c.lacks) EXPECT_EQ(text.find(s), std::string::npos) << Show(s);
  }
}

// A body of 0xFF behind a valid identifier: every field is out of range.
TEST(SettingsReportOutOfRange, AllFFBodiesOfEveryLayoutReportWithoutReadingPastATable) {
  for (std::uint32_t id : {UserSettings_ID_1, UserSettings_ID_2, UserSettings_ID_3}) {
    std::vector<std::uint8_t> image(X1UserSettingsSize, 0xFF);
    // The identifier is stored low byte first at SettingsIdOffset; the rest of the body stays
    // 0xFF.
    for (int i = 0; i < 4; ++i) image[SettingsIdOffset + i] = static_cast<std::uint8_t>(id >> (8 * i));
    const std::string text = DiveConfigReport(cdkX1, image);
    ASSERT_FALSE(text.empty()) << std::hex << id;
    EXPECT_NE(text.find("  Dive type = 255,"), std::string::npos);
    // 0xFF as a signed byte is -1, hence "1W".
    EXPECT_NE(text.find("  Magnetic variation = 1W\r"), std::string::npos);
  }
  std::vector<std::uint8_t> dr5(DR5UserSettingsSize, 0xFF);
  for (int i = 0; i < 4; ++i) dr5[SettingsIdOffset + i] = static_cast<std::uint8_t>(DR5Settings_ID >> (8 * i));
  const std::string text = DiveConfigReport(cdkDR5, dr5);
  ASSERT_FALSE(text.empty());
  // A runtime of 0xFFFFFFFF seconds is 4294967295 = 71582788 × 60 + 15. A surface display word of
  // 0xFFFF gives 65535 mins.
  EXPECT_NE(text.find("  Runtime = 71582788m 15s\r"), std::string::npos);
  EXPECT_NE(text.find("  Surface display = 65535 mins,"), std::string::npos);
}

}  // namespace
