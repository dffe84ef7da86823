// The DL7 dive text: golden texts worked out by hand for an open-circuit, a
// closed-circuit and an imperial dive, the gas codes, the gas summary and
// the stop flag, and the whole road from a dive file.
#include <gtest/gtest.h>

#include "core/shell_testdir.h"
#include "data/fixture_builder.h"
#include "online/dan/dl7.h"
#include "online/dan/pdedata.h"

namespace {

// Opening and closing sample of every built dive: air fractions and no depth. Gas codes compare a
// logged sample with the one before it, so air at the start shows no change while any other gas
// does.
TDiveSeg Marker() {
  TDiveSeg m;
  m.FO2 = m.InspFO2 = m.PO2 = 0.209f;
  m.FN2 = m.InspFN2 = m.PN2 = 0.791f;
  return m;
}

// One logged sample. The defaults give no ceiling, open circuit and a set point of -1. Temperature
// is in tenths of a degree Celsius: 215 prints as 21.5 and, in imperial output, 200 prints as
// 68.0.
TDiveSeg Seg(float depth, float fo2, float fn2, float fhe, float po2, float temp, float ceiling = 0,
             TCircuit circuit = ctOpen, float sp = -1) {
  TDiveSeg s;
  s.Depth = depth;
  s.FO2 = fo2;
  s.FN2 = fn2;
  s.FHe = fhe;
  s.PO2 = po2;
  s.Temperature = temp;
  s.Ceiling = ceiling;
  s.Circuit = circuit;
  s.SetPoint = sp;
  return s;
}

// Wraps the logged samples between two markers and counts all of them in SampleCount, so three
// logged samples give 5 and an empty list gives 2.
TSWDive Dive(std::vector<TDiveSeg> logged) {
  TSWDive d;
  d.Samples.push_back(Marker());
  for (auto& s : logged) d.Samples.push_back(s);
  d.Samples.push_back(Marker());
  d.Header.SampleCount = static_cast<std::int32_t>(d.Samples.size());
  return d;
}

// 12 March 2020 at a time of day in hours.
TDateTime At(double hours) { return 43902.0 + hours / 24.0; }

}  // namespace

// The second argument of BuildDL7Text fits samples per minute. With 6, the logged samples fall 10
// seconds apart and show 10/60 = 0.17, 0.33 and 0.50 minutes. ZDH and ZDT start with Submits + 1 =
// 3 and then the dive number. Depths drop trailing zeros (4.0 prints as 4) and PO2 keeps two
// decimals (0.432 prints as 0.43). A gas code appears only where the gas changes: 2.32 on the
// first sample, empty while the gas stays, and 2.50 at 50%.
TEST(DanDL7, OpenCircuitMetricDive) {
  TSWDive d = Dive({Seg(3.5f, 0.32f, 0.68f, 0, 0.432f, 215), Seg(12.34f, 0.32f, 0.68f, 0, 1.22f, 200),
                    Seg(4.0f, 0.5f, 0.5f, 0, 0.7f, 205)});
  d.Header.Serial = "12345678";
  d.Header.DiveNumber = 5;
  d.Header.GFHigh = 85;
  d.Header.Model = 4;
  d.Header.MaxDepth = 12.34f;
  d.Header.StartTime = At(14.5);
  d.Header.EndTime = At(15);
  TDL7Details det;
  det.Submits = 2;
  det.PDENumber = "P1";
  det.DANNumber = "D1";
  det.Name = "Smith^Ann^^^Dr^";
  det.Dob = "19700105";
  det.Morf = "1";
  det.Phone = "44^20^7946000^^";
  det.Email = "a@b.c";
  // With ElevationFeet false, ZRH shows ThM and ZDH shows the elevation 1500 as 1.5. The other
  // dives leave it at its default and show ThFt and 0.
  det.Elevation = 1500;
  det.ElevationFeet = false;
  // F07, F08, F12 and F13 are filled in, and the other fields pass through as given. F12 becomes
  // the gas summary (2, nitrox only) and F13 the stop flag (5, no stop), as the GasSummary and
  // StopFlag tests check.
  det.ZDD = "1|1|1|1|F07|F08|1|1|1|F12|F13|";
  det.ZSR = "1||1|a^b|12||1|1|1|1|2|6||||||2|||";
  const std::string expected =
      "FSH|^~<>{}|QVTqx2|ZXL|20200312120000+0100|\r"
      "ZRH|^~<>{}|LVX101|12345678|MSWG|ThM|C|\r"
      "ZPD|P1|12345678||D1|Smith^Ann^^^Dr^|||19700105||1|\r"
      "ZPA||44^20^7946000^^||a@b.c|\r"
      "ZAR{}\r"
      "ZDH|3|5|I|Q10S|20200312143000+0100|||FO2|2.32|1.5|\r"
      "ZDP{\r"
      "|0.17|3.5|2.32|0.43|F|F||21.5|\r"
      "|0.33|12.34||1.22|F|F||20.0|\r"
      "|0.50|4|2.50|0.70|F|F||20.5|\r"
      "ZDP}\r"
      "ZDT|3|5|12.34|20200312150000+0100|\r"
      "ZDD|3|5|1|1|1|1|3|11|1|1|1|2|5|\r"
      "ZSR|3|5|1||1|a^b|12||1|1|1|1|2|6||||||2|||\r";
  // At(12) prints in FSH as 120000, followed by the suffix exactly as it is handed in; the start
  // and end times print the same way.
  EXPECT_EQ(BuildDL7Text(d, 6, true, det, At(12), "+0100"), expected);
}

// With 30 samples per minute, the two samples fall at 2/60 = 0.03 and 4/60 = 0.07 minutes. On
// closed circuit the ZDH gas field reads PO2 instead of FO2. The first sample carries a kind 8
// code whose digits begin with the set point 1.3 as 13. F12 turns empty, and the ceiling of 3
// makes F13 become 2.
TEST(DanDL7, ClosedCircuitDive) {
  const float fo2 = 0.21f, fhe = 0.35f, fn2 = 0.44f;
  TSWDive d = Dive({Seg(2.5f, fo2, fn2, fhe, 1.3f, 180, 3, ctClosed, 1.3f),
                    Seg(6.0f, fo2, fn2, fhe, 1.3f, 175, 3, ctClosed, 1.3f)});
  d.Header.Serial = "00054321";
  d.Header.DiveNumber = 12;
  d.Header.Model = 1;
  d.Header.MaxDepth = 6.0f;
  d.Header.StartTime = At(9.0);
  d.Header.EndTime = At(9.0 + 59.0 / 3600.0 + 0.9999 / 3600.0);  // rounds up to 09:01:00
  TDL7Details det;
  det.ZDD = "2|2|2|2|F07|F08|2|2|2|F12|F13|";
  det.ZSR = "x|";
  const std::string expected =
      "FSH|^~<>{}|QVTqx2|ZXL|20200312235959-0000|\r"
      "ZRH|^~<>{}|LVX101|00054321|MSWG|ThFt|C|\r"
      "ZPD||00054321|||||||||\r"
      "ZPA|||||\r"
      "ZAR{}\r"
      "ZDH|1|12|I|Q2S|20200312090000-0000|||PO2|6.210557|0|\r"
      "ZDP{\r"
      "|0.03|2.5|8.130557|1.30|F|T|3|18.0|\r"
      "|0.07|6||1.30|F|F|3|17.5|\r"
      "ZDP}\r"
      "ZDT|1|12|6|20200312090100-0000|\r"
      "ZDD|1|12|2|2|2|2|3|12|2|2|2||2|\r"
      "ZSR|1|12|x|\r";
  // 23:59:59 exactly prints unchanged. With Submits at its default, ZDH starts with 1.
  EXPECT_EQ(BuildDL7Text(d, 30, true, det, At(23) + 59.0 / 1440 + 59.0 / 86400, "-0000"), expected);
}

// DepthUnits 1 and TempUnits 1 switch ZRH to FSWG and F. The temperatures 20.0 and 19.0 print as
// 68.0 and 66.2. A depth of 0 prints empty, PO2 0.209 rounds to 0.21, and F08 passes through
// untouched.
TEST(DanDL7, ImperialAirDiveFromADeviceLog) {
  TSWDive d = Dive({Seg(33.3f, 0.21f, 0.79f, 0, 0.42f, 200), Seg(15.0f, 0.21f, 0.79f, 0, 0.3f, 190),
                    Seg(0.0f, 0.21f, 0.79f, 0, 0.209f, 190)});
  d.Header.Serial = "ABCDEF01";
  d.Header.DiveNumber = 1000;
  d.Header.DepthUnits = 1;
  d.Header.TempUnits = 1;
  d.Header.MaxDepth = 33.3f;
  d.Header.StartTime = At(8);
  d.Header.EndTime = At(8.5);
  TDL7Details det;
  det.Submits = 9;
  det.Name = "A|B\r";  // a bar or line break would add fields
  det.ZDD = "1|2|3|4|F07|F08|5|1|1|F12|F13|";
  det.ZSR = "z|";
  // Air at the start is no change from the opening marker: no first gas
  // code and no gas kind (summary "6").
  const std::string expected =
      "FSH|^~<>{}|QVTqx2|ZXL|20200312000000+0530|\r"
      "ZRH|^~<>{}|LVX101|ABCDEF01|FSWG|ThFt|F|\r"
      "ZPD||ABCDEF01|||AB||||||\r"
      "ZPA|||||\r"
      "ZAR{}\r"
      "ZDH|10|1000|I|Q10S|20200312080000+0530|||FO2||0|\r"
      "ZDP{\r"
      "|0.17|33.3||0.42|F|F||68.0|\r"
      "|0.33|15||0.30|F|F||66.2|\r"
      "|0.50|||0.21|F|F||66.2|\r"
      "ZDP}\r"
      "ZDT|10|1000|33.3|20200312083000+0530|\r"
      "ZDD|10|1000|1|2|3|4|3|F08|5|1|1|6|5|\r"
      "ZSR|10|1000|z|\r";
  // Bars and carriage returns are dropped from the name, which leaves AB, and Submits 9 prints as
  // 10.
  EXPECT_EQ(BuildDL7Text(d, 6, true, det, At(0), "+0530"), expected);
  // The same dive kept in the internal form shows its temperatures as stored.
  EXPECT_NE(BuildDL7Text(d, 6, false, det, At(0), "+0530").find("|0.17|33.3||0.42|F|F||20.0|\r"), std::string::npos);
}

TEST(DanDL7, MarkersOnly) {
  TSWDive d = Dive({});
  TDL7Details det;
  det.ZDD = "F12|F13|";
  det.ZSR = "s|";
  const std::string t = BuildDL7Text(d, 6, false, det, At(0), "-0000");
  EXPECT_NE(t.find("ZDP{\rZDP}\r"), std::string::npos);
  // With no logged samples ZDP is empty. The gas summary is 6 and the stop flag is 5, while
  // Submits at its default and dive number 0 print as 1 and 0.
  EXPECT_NE(t.find("ZDD|1|0|6|5|\r"), std::string::npos);
  EXPECT_NE(t.find("|||FO2||0|\r"), std::string::npos);
  // With 0 samples per minute the whole text is empty.
  EXPECT_EQ(BuildDL7Text(d, 0, true, det, At(0), "-0000"), "");
}

TEST(DanDL7, GasCodes) {
  struct Case {
    TDiveSeg prev, cur;
    bool forced;
    const char* code;
  } cases[] = {
      {Marker(), Seg(1, 0.21f, 0.79f, 0, 0, 0), true, "1.21"},                     // air
      {Marker(), Seg(1, 0.995f, 0.005f, 0, 0, 0), false, "2.99"},                   // oxygen
      {Marker(), Seg(1, 0.32f, 0.68f, 0, 0, 0), false, "2.32"},                     // nitrox
      {Marker(), Seg(1, 0.21f, 0.0f, 0.79f, 0, 0), false, "4.21"},                  // heliox
      // The air test comes first, also for an air diluent on closed circuit.
      {Marker(), Seg(1, 0.21f, 0.79f, 0, 0, 0, 0, ctClosed, 1.3f), false, "1.21"},
      {Marker(), Seg(1, 0.21f, 0.44f, 0.35f, 0, 0, 0, ctClosed, 1.3f), false, "8.130557"},
      {Marker(), Seg(1, 0.10f, 0.20f, 0.70f, 0, 0, 0, ctClosed, 1.0f), false, "8.100222"},
      {Marker(), Seg(1, 0.21f, 0.44f, 0.35f, 0, 0), false, "6.210557"},             // trimix 21/35
      {Marker(), Seg(1, 0.21f, 0.44f, 0.35f, 0, 0, 0, ctClosed, 1.3f), true, "6.210557"},
      {Seg(1, 0.32f, 0.68f, 0, 0, 0), Seg(1, 0.325f, 0.675f, 0, 0, 0), false, ""},  // within 0.01
      // 0.325 as a single is 0.32499998...
      {Seg(1, 0.32f, 0.68f, 0, 0, 0), Seg(1, 0.325f, 0.675f, 0, 0, 0), true, "2.32"},
      // Closed circuit: a set-point change alone is a change.
      {Seg(1, 0.21f, 0.79f, 0, 0, 0, 0, ctClosed, 0.7f), Seg(1, 0.21f, 0.79f, 0, 0, 0, 0, ctClosed, 1.3f), false,
       "1.21"},
      {Seg(1, 0.21f, 0.79f, 0, 0, 0, 0, ctClosed, 1.3f), Seg(1, 0.21f, 0.79f, 0, 0, 0, 0, ctClosed, 1.305f), false,
       ""},
  };
  for (const auto& c : cases) {
    TSWDive d = Dive({c.prev, c.cur});
    d.Samples.erase(d.Samples.begin());  // prev becomes sample 0, cur sample 1
    // The expected code goes into the failure message to tell the cases apart.
    EXPECT_EQ(DL7GasCode(d, 1, c.forced), c.code) << c.code;
  }
}

// Each dive gets its markers through Dive. Air alone, and a switch to air and back, both give 6.
// One open-circuit kind gives its digit, and closed circuit gives an empty summary.
TEST(DanDL7, GasSummary) {
  auto S = [](float fo2, float fn2, float fhe, TCircuit c = ctOpen, float sp = -1) {
    return Seg(10, fo2, fn2, fhe, 1, 200, 0, c, sp);
  };
  struct Case {
    std::vector<TDiveSeg> samples;
    const char* summary;
  } cases[] = {
      {{S(0.21f, 0.79f, 0)}, "6"},                                   // air: no change, no kind
      {{S(0.32f, 0.68f, 0), S(0.32f, 0.68f, 0)}, "2"},               // nitrox only
      {{S(0.21f, 0.0f, 0.79f)}, "3"},                                // heliox
      {{S(0.18f, 0.37f, 0.45f)}, "4"},                               // trimix
      {{S(0.99f, 0.01f, 0)}, "2"},                                   // oxygen: "2.99" is kind 2
      {{S(0.21f, 0.44f, 0.35f, ctClosed, 1.3f)}, ""},                // closed circuit
      {{S(0.32f, 0.68f, 0), S(0.21f, 0.79f, 0), S(0.32f, 0.68f, 0)}, "6"},  // nitrox, air, nitrox
      {{}, "6"},
  };
  for (const auto& c : cases) EXPECT_EQ(DiveGasSummary(Dive(c.samples)), c.summary) << c.samples.size();
}

// Each depth becomes one logged sample with the given ceiling. 19 samples at 4.5 m flag a stop
// (1), while 18 do not (5). With DepthUnits 1 the depths read as feet, so 15 ft counts, while 15 m
// and 5.9 m lie outside the stop depths. A ceiling above zero gives 2.
TEST(DanDL7, StopFlag) {
  auto D = [](int units, std::vector<float> depths, float ceiling = 0) {
    std::vector<TDiveSeg> s;
    for (float d : depths) s.push_back(Seg(d, 0.21f, 0.79f, 0, 1, 200, ceiling));
    TSWDive dv = Dive(s);
    dv.Header.DepthUnits = units;
    return dv;
  };
  std::vector<float> m19(19, 4.5f), m18(18, 4.5f), f19(19, 15.0f);
  std::vector<float> edge(19, 5.9f), early(19, 4.5f);
  early.insert(early.end(), 37, 20.0f);  // the stop lies before the window of the last 37 samples
  struct Case {
    TSWDive dive;
    const char* flag;
  } cases[] = {
      {D(0, m19), "1"}, {D(0, m18), "5"}, {D(1, f19), "1"},      {D(0, f19), "5"},
      {D(0, edge), "5"}, {D(0, early), "5"}, {D(0, {30, 10}, 3), "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecoStopFlag(c.dive), c.flag) << c.dive.Samples.size();
}

// The argument is minutes west of UTC, so its sign flips: -60 prints +0100 and 210 prints -0330.
// Zero prints -0000.
TEST(DanDL7, UtcSuffix) {
  struct Case {
    int west;
    const char* suffix;
  } cases[] = {{0, "-0000"}, {-60, "+0100"}, {-330, "+0530"}, {210, "-0330"}, {300, "-0500"}};
  for (const auto& c : cases) EXPECT_EQ(DL7UTCSuffix(c.west), c.suffix);
  tzset();
  // tzset fills the POSIX timezone global with seconds west of UTC. Dividing by 60 gives the
  // minutes that DL7UTCSuffix takes, and the result must match the local suffix.
  EXPECT_EQ(UTCOffsetSuffix(), DL7UTCSuffix(static_cast<int>(timezone / 60)));
  // A time one ten-millionth of a second short of 14:30 still prints 143000, so times round to the
  // nearest second.
  EXPECT_EQ(DL7TimeStamp(At(14.5) - 0.0000001 / 86400, "+0100"), "20200312143000+0100");
}

// Builds a small X1 dive file through the fixtures, with samples at 300, 900 and 300 cm, so the
// first sample prints at 3 m. It then runs PDEProcDive against a participation file in the same
// folder.
TEST(DanDL7, FromADiveFile) {
  shelltest::TempDir dir;
  const std::string folder = dir.path + "/";
  fixtures::X1Dive x;
  x.Identity = "00054321-4.20";
  x.Gases = {fixtures::Gas(68, 0, 0, 0)};
  for (std::uint16_t cm : {300, 900, 300}) x.Samples.push_back(fixtures::Sample(cm, 200));
  const std::string name = "00054321_007_12-Mar-2020.qxdive";
  fixtures::WriteFile(folder + name, fixtures::PackSmall(fixtures::X1LargeForm(x)));
  std::string text = "stale";
  // Without a section for the dive the call returns false and clears the text it was handed.
  EXPECT_FALSE(PDEProcDive(text, folder, name, folder));  // no answers yet
  EXPECT_EQ(text, "");
  // The section key 00054321_007 is the file name's key. submits=4 prints as 5, and the ZDD and
  // ZSR answers are expanded after the number fields.
  shelltest::WriteAll(folder + "PDE_data.ini",
                      "[Details]\nsubmits=4\n[00054321_007]\nstate=2\ndate=1\nZDD=1|F12|\nZSR=9|\n");
  ASSERT_TRUE(PDEProcDive(text, folder, name, folder));
  EXPECT_EQ(text.rfind("FSH|^~<>{}|QVTqx2|ZXL|", 0), 0u);
  EXPECT_NE(text.find("ZRH|^~<>{}|LVX101|00054321|MSWG|ThFt|C|\r"), std::string::npos);
  EXPECT_NE(text.find("|0.17|3|2.32|0.41|F|F||20.0|\r"), std::string::npos);  // 10-second samples, nitrox 32
  EXPECT_NE(text.find("ZDD|5|1|1|2|\r"), std::string::npos);  // F12: nitrox only
  EXPECT_EQ(text.substr(text.size() - 4), "|9|\r");
  EXPECT_NE(text.find("\rZSR|5|"), std::string::npos);
  EXPECT_EQ(text.back(), '\r');
  // A file that does not load, and one that is not there.
  shelltest::WriteAll(folder + "00054321_008_12-Mar-2020.qxdive", "short");
  // The added section gives dive 008 its answers, so the false results that follow come from the
  // dive files themselves.
  shelltest::WriteAll(folder + "PDE_data.ini", shelltest::ReadAll(folder + "PDE_data.ini") +
                                                   "[00054321_008]\nstate=2\ndate=1\nZDD=1|\nZSR=9|\n");
  EXPECT_FALSE(PDEProcDive(text, folder, "00054321_008_12-Mar-2020.qxdive", folder));
  EXPECT_FALSE(PDEProcDive(text, folder, "00054321_009_12-Mar-2020.qxdive", folder));
  // A log shorter than its header says loads as True with nothing in it.
  x.KeepSampleCount = true;
  x.Header.SampleCount = 500;
  fixtures::WriteFile(folder + "00054321_008_12-Mar-2020.qxdive", fixtures::PackSmall(fixtures::X1LargeForm(x)));
  // An empty load also returns false and leaves the text empty.
  EXPECT_FALSE(PDEProcDive(text, folder, "00054321_008_12-Mar-2020.qxdive", folder));
  EXPECT_EQ(text, "");
}
