// The X1/DR5 conversion of the loader, from dives laid out by the fixture
// builder.
#include <gtest/gtest.h>

#include <cmath>

#include "data/devicelayouts.h"
#include "core/folders.h"
#include "data/loader_common.h"

using namespace fixtures;
using namespace loadertest;

namespace {

// An open-circuit dive on air (slot 0) with n samples at 10 m.
X1Dive OCDive(std::size_t n = 3) {
  X1Dive d;
  // Gas(79, 0, 1, 0) is 79 % nitrogen, no helium, class 1, slot 0: air for open circuit.
  d.Gases = {Gas(79, 0, 1, 0)};
  // Each sample is at 1000 cm with a temperature of 200 tenths of a degree.
  for (std::size_t i = 0; i < n; ++i) d.Samples.push_back(Sample(1000, 200));
  return d;
}

// A closed-circuit dive: diluent 21/35 in slot 10, bail-out sets in slots 20
// and 25.
X1Dive CCDive(bool Cells) {
  X1Dive d;
  // Flag value 2 marks closed circuit (the layout cases below use 1 for open circuit and 3 for
  // semi-closed), and LogFlagsCells adds cell readings.
  d.Header.LogFlags = 2 | (Cells ? LogFlagsCells : 0);
  // Class 3 is the diluent and classes 4 and 5 the two bail-out sets; a sample's mix select names
  // the slot number.
  d.Gases = {Gas(44, 35, 3, 10), Gas(79, 0, 4, 20), Gas(50, 0, 5, 25)};
  return d;
}

// Ambient pressure as the loader computes it (single precision).
float Ambient(float Depth, float PerAtm, float Mbar) {
  // The surface term is divided in double and rounded to float before the add, and the depth term
  // stays in float, so expected pressures round the same way.
  const float s = static_cast<float>(Mbar / 1013.25);
  return Depth / PerAtm + s;
}

}  // namespace

// Each of the six flag/version layouts, basic samples included, turns 100 logged samples into 102,
// one marker before and one after. The output is a 385-byte block plus 92 bytes per converted
// sample whatever the input layout. Sample 100 (logged index 99, 9900 cm) is the deepest, at 99 m.
TEST(X1Samples, CountsMarkersAndBlockSizeForEverySampleLayout) {
  struct Case {
    const char* Name;
    std::uint8_t Version, Flags;
  };
  for (const Case& c : {Case{"basic", 2, 0}, Case{"oc v1", 1, 1}, Case{"oc v1 cell bit", 1, 1 | 4},
                        Case{"oc v2", 2, 1}, Case{"cc v2 cells", 2, 2 | 4}, Case{"scr", 2, 3}}) {
    SCOPED_TRACE(c.Name);
    X1Dive d = OCDive(0);
    d.Header.SampleVersion = c.Version;
    d.Header.LogFlags = c.Flags;
    for (int i = 0; i < 100; ++i) {
      d.Samples.push_back(Sample(static_cast<std::uint16_t>(100 * i), 150));
      // Both lists get the same profile, so whichever one a layout reads holds the same depths.
      d.BasicSamples.push_back({static_cast<std::uint16_t>(100 * i), 150, 0});
    }
    const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
    EXPECT_EQ(l.H().SampleCount, 102);
    EXPECT_EQ(l.Stream.size(), 385u + 92u * 102u);
    EXPECT_FLOAT_EQ(l.S(100).Depth, 99.0f);
    EXPECT_FLOAT_EQ(l.H().MaxDepth, 99.0f);
    EXPECT_FALSE(l.IsTDCLog);
  }
}

// With no samples the header count stays 0, yet both markers are still written: two 92-byte blocks
// after the header and two samples in Dive.
TEST(X1Samples, AHeaderWithoutSamplesKeepsCountZeroWithBothMarkers) {
  const Loaded l = LoadConverted(X1LargeForm(OCDive(0)), X1Name);
  EXPECT_EQ(l.H().SampleCount, 0);
  ASSERT_EQ(l.Stream.size(), 385u + 2 * 92u);
  EXPECT_EQ(l.Dive.Samples.size(), 2u);
}

// DiveIndex counts from zero (41 -> dive 42). Surface and dive seconds are truncated to minutes
// (3659 -> 60, 2710 -> 45). The identity splits into serial 30123 and firmware 145 with '-X1'
// appended, and SourceModel is -1 for this source.
TEST(X1Header, FieldsComeFromTheHeaderIdentityAndConfiguration) {
  X1Dive d = OCDive(2);
  d.Description = "Wreck, 32 m";
  d.Header.SampleVersion = 3;
  d.Header.DiveIndex = 41;
  d.Header.SurfacePressure = 987;
  d.Header.StartTime = 86400 * 365 + 3600;
  d.Header.EndTime = 86400 * 365 + 3600 + 2710;
  d.Header.SurfaceSeconds = 3659;
  d.Header.DurationSeconds = 2710;
  d.Config.CNSStart = 7;
  d.Config.CNSEnd = 19;
  d.Identity = "30123-145";
  const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
  const TDiveData& h = l.H();
  EXPECT_EQ(h.DescriptionText(), "Wreck, 32 m");
  EXPECT_EQ(h.LogVersion, 3);
  EXPECT_EQ(h.DiveNumber, 42);
  EXPECT_EQ(h.DepthUnits, 0);
  EXPECT_EQ(h.TempUnits, 0);
  EXPECT_EQ(h.Serial, "30123");
  EXPECT_EQ(Firmware, "145-X1");
  EXPECT_EQ(LoaderFirmware(), "145-X1");
  EXPECT_EQ(h.SourceModel, -1);
  // Start and end are the RTC seconds passed through RTCSecToDateTime with no offset added.
  EXPECT_DOUBLE_EQ(h.StartTime, RTCSecToDateTime(86400 * 365 + 3600));
  EXPECT_DOUBLE_EQ(h.EndTime, RTCSecToDateTime(86400 * 365 + 3600 + 2710));
  EXPECT_EQ(h.SurfaceInterval, 60);
  EXPECT_EQ(h.DiveMinutes, 45);
  EXPECT_EQ(h.CNSStart, 7);
  EXPECT_EQ(h.CNSEnd, 19);
  EXPECT_FLOAT_EQ(h.SurfacePressure, 987.0f);
  EXPECT_EQ(h.DiveFlags, 0u);
  EXPECT_EQ(h.Reserved1, 0u);
  EXPECT_FALSE(h.PO2CellArray);
  EXPECT_FALSE(h.BailSwaps);
}

// Text before the first dash is the serial and the rest is the firmware. '-X1' is appended except
// in the DR5 row, where '2.1-DR5' is kept as it is. With no dash the whole identity is the serial
// and the firmware is just 'X1'; this also holds for an empty or 15-character identity.
TEST(X1Header, SerialAndFirmwareSplitAtTheFirstDash) {
  struct Case {
    std::string Identity, Serial, Firmware;
  };
  for (const Case& c : {Case{"12345-1.23", "12345", "1.23-X1"},
                        Case{"4567-2.1-DR5", "4567", "2.1-DR5"},
                        Case{"99999999", "99999999", "X1"},
                        Case{"", "", "X1"},
                        Case{"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO", "X1"}}) {
    X1Dive d = OCDive(1);
    d.Identity = c.Identity;
    const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
    EXPECT_EQ(l.H().Serial, c.Serial) << c.Identity;
    EXPECT_EQ(Firmware, c.Firmware) << c.Identity;
  }
}

// Flag-1 logs take model settings from the configuration. Per the case comments, model 1 keeps
// only conservatism, model 4 only the two gradient factors, model 5 conservatism plus GF high, and
// model 0 nothing. A basic log (flags 0) reports no model at all.
TEST(X1Header, ModelSettingsByModel) {
  struct Case {
    std::uint8_t Flags, Model, Cons, Low, High;
    std::int32_t Model_, Cons_, GFLow_, GFHigh_;
  };
  for (const Case& c : {Case{1, 1, 2, 30, 85, 1, 2, 0, 0},   // VPM-B: conservatism only
                        Case{1, 4, 3, 30, 85, 4, 0, 30, 85}, // ZHL-GF: both factors
                        Case{1, 5, 2, 30, 90, 5, 2, 0, 90},  // VPM-B + GFS: surfacing factor
                        Case{1, 0, 0, 30, 85, 0, 0, 0, 0},   // gauge
                        Case{0, 4, 3, 30, 85, 0, 0, 0, 0}}) {  // basic log: none
    X1Dive d = OCDive(1);
    d.Header.LogFlags = c.Flags;
    d.BasicSamples = {{500, 100, 0}};
    d.Config.Length = 42;
    d.Config.Model = c.Model;
    d.Config.Conservatism = c.Cons;
    d.Config.GFLow = c.Low;
    d.Config.GFHigh = c.High;
    const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
    SCOPED_TRACE(int(c.Model));
    EXPECT_EQ(l.H().Model, c.Model_);
    EXPECT_EQ(l.H().Conservatism, c.Cons_);
    EXPECT_EQ(l.H().GFLow, c.GFLow_);
    EXPECT_EQ(l.H().GFHigh, c.GFHigh_);
  }
}

// The larger battery reading is the start and the smaller the end, unless the second reading is
// 255; then the first is the start and 255 the end. Equal readings give both. A basic log (flags
// 0) reports no battery and no CNS start.
TEST(X1Header, BatteryTheLargerReadingIsTheStartUnlessTheEndIsMissing) {
  struct Case {
    std::uint8_t Flags, A, B;
    std::int32_t Start, End;
    std::int16_t CNSStart;
  };
  for (const Case& c : {Case{1, 36, 41, 41, 36, 5}, Case{1, 41, 36, 41, 36, 5},
                        Case{1, 36, 255, 36, 255, 5}, Case{1, 40, 40, 40, 40, 5},
                        Case{0, 36, 41, 0, 0, 0}}) {
    X1Dive d = OCDive(1);
    d.Header.LogFlags = c.Flags;
    d.BasicSamples = {{500, 100, 0}};
    d.Config.Battery34 = c.A;
    d.Config.Battery35 = c.B;
    d.Config.CNSStart = 5;
    const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
    EXPECT_EQ(l.H().BatteryStart, c.Start) << int(c.A) << "/" << int(c.B);
    EXPECT_EQ(l.H().BatteryEnd, c.End) << int(c.A) << "/" << int(c.B);
    EXPECT_EQ(l.H().CNSStart, c.CNSStart);
  }
}

// LogInterval indexes a rate table at four per second of interval, so index 5 (10 s) gives 40 and
// index 7 (60 s) gives 240.
TEST(X1Header, SampleRateFromTheIntervalTable) {
  const std::int32_t expected[8] = {1, 2, 4, 8, 20, 40, 120, 240};
  for (std::uint8_t i = 0; i < 8; ++i) {
    X1Dive d = OCDive(1);
    d.Header.LogInterval = i;
    const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
    EXPECT_EQ(l.SampleRate, expected[i]) << int(i);
  }
}

// Metres or feet of water per atmosphere (10.337 or 33.914) are divided by the density for water
// type w; types 0 and 5 both use 1.000.
TEST(X1Header, DepthPerAtmByUnitAndWaterType) {
  const float density[6] = {1.000f, 1.017f, 1.020f, 1.025f, 1.030f, 1.000f};
  for (std::uint8_t w = 0; w < 6; ++w) {
    for (bool feet : {false, true}) {
      X1Dive d = OCDive(1);
      d.Config.WaterType = w;
      if (feet) d.Header.LogFlags |= LogFlagsImperial;
      const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
      const double perAtm = (feet ? 33.914 : 10.337) / density[w];
      EXPECT_NEAR(l.DepthPerAtm, perAtm, 1e-5) << int(w) << " feet " << feet;
    }
  }
}

// Each sample's slot picks its gas, and FO2 is whatever nitrogen and helium leave (45 % + 35 % ->
// 0.20). Open-circuit samples have set-point -1 and breathe the gas as listed, so each partial
// pressure is ambient times its fraction.
TEST(X1Gas, OpenCircuitFractionsAndPressures) {
  X1Dive d = OCDive(0);
  d.Gases = {Gas(79, 0, 1, 0), Gas(45, 35, 1, 3), Gas(68, 0, 1, 7)};
  d.Samples = {Sample(2000, 180, 0), Sample(4000, 170, 3), Sample(2000, 175, 7),
               Sample(600, 190, 5)};  // slot 5 has no entry: pure oxygen
  const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
  struct Expect {
    float FO2, FN2, FHe, Depth, Temp;
  };
  const Expect e[4] = {{0.21f, 0.79f, 0, 20, 180}, {0.20f, 0.45f, 0.35f, 40, 170},
                       {0.32f, 0.68f, 0, 20, 175}, {1.0f, 0, 0, 6, 190}};
  for (int i = 0; i < 4; ++i) {
    const TDiveSeg& s = l.S(i + 1);
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(s.FO2, e[i].FO2);
    EXPECT_FLOAT_EQ(s.FN2, e[i].FN2);
    EXPECT_FLOAT_EQ(s.FHe, e[i].FHe);
    EXPECT_EQ(s.Circuit, ctOpen);
    EXPECT_FLOAT_EQ(s.SetPoint, -1.0f);
    EXPECT_EQ(s.InspFO2, s.FO2);
    EXPECT_EQ(s.InspFN2, s.FN2);
    EXPECT_EQ(s.InspFHe, s.FHe);
    const float a = Ambient(e[i].Depth, 10.337f, 1013);
    EXPECT_NEAR(s.PO2, a * e[i].FO2, 1e-5);
    EXPECT_NEAR(s.PN2, a * e[i].FN2, 1e-5);
    EXPECT_NEAR(s.PHe, a * e[i].FHe, 1e-5);
    EXPECT_FLOAT_EQ(s.Temperature, e[i].Temp);
  }
}

TEST(X1Gas, ClosedCircuitAt30MetresInSaltWater) {
  X1Dive d = CCDive(true);
  d.Config.WaterType = 3;  // 1.025
  // The last argument, 130, is the 1.3 set-point in hundredths; the sample is on slot 10, the
  // diluent.
  auto s = Sample(3000, 150, 10, 0, 0, 130);
  s.Cells = {0x77, {130, 129, 131}};  // cells present and usable
  d.Samples = {s};
  const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
  const TDiveSeg& g = l.S(1);
  // Water type 3 is 1.025, so 30 m is 30 / 10.085 = 2.975 atm, plus 0.9998 from 1013 mbar: about
  // 3.975. A 1.3 set-point then needs an inspired oxygen fraction of 1.3 / 3.975 = 0.327.
  const double a = 30.0 / (10.337 / 1.025) + 1013 / 1013.25;
  const double insp = 1.3 / a;
  EXPECT_EQ(g.Circuit, ctClosed);
  EXPECT_FLOAT_EQ(g.SetPoint, 1.3f);
  EXPECT_FLOAT_EQ(g.FO2, 0.21f);
  EXPECT_NEAR(g.InspFO2, insp, 1e-5);
  // The oxygen added above the diluent's 0.21 (here about 0.117) comes out of nitrogen and helium
  // in their diluent ratio 0.44 : 0.35, so the three fractions still sum to 1.
  EXPECT_NEAR(g.InspFN2, 0.44 - (insp - 0.21) * 0.44 / 0.79, 1e-5);
  EXPECT_NEAR(g.InspFHe, 0.35 - (insp - 0.21) * 0.35 / 0.79, 1e-5);
  EXPECT_NEAR(g.InspFO2 + g.InspFN2 + g.InspFHe, 1.0, 1e-5);
  EXPECT_FLOAT_EQ(g.PO2, 1.3f);
  // Inert partial pressures use the inspired fractions, while PO2 is the set-point itself.
  EXPECT_NEAR(g.PN2, a * g.InspFN2, 1e-5);
  EXPECT_NEAR(g.PHe, a * g.InspFHe, 1e-5);
}

TEST(X1Gas, ClosedCircuitWithAndWithoutUsableCells) {
  // (cells in the log, cell flags, depth cm, diluent) -> InspFO2 and PO2.
  struct Case {
    const char* Name;
    bool Cells;
    std::uint8_t Flags;
    std::uint16_t DepthCm;
    int N2, He;
    bool FullOxygen;     // InspFO2 1.0
    bool PO2IsAmbient;   // else the set-point
  };
  // At 1 m ambient is about 1.097 atm, below the 1.3 set-point, so the inspired gas is capped at
  // pure oxygen. Per these rows, flags 0x70 count as usable and 0x78 and 0x07 do not. Without
  // usable cells, PO2 equals ambient whenever the inspired gas is pure oxygen; with them it is the
  // set-point.
  const Case cases[] = {
      {"1 m, no cells: set-point above ambient", false, 0, 100, 44, 35, true, true},
      {"1 m, usable cells", true, 0x70, 100, 44, 35, true, false},
      {"30 m, oxygen diluent, no cells", false, 0, 3000, 0, 0, true, true},
      {"30 m, oxygen diluent, usable cells", true, 0x70, 3000, 0, 0, false, false},
      {"30 m, oxygen diluent, cells flagged unusable", true, 0x78, 3000, 0, 0, true, true},
      {"30 m, oxygen diluent, no cell present", true, 0x07, 3000, 0, 0, true, true},
      {"30 m, trimix diluent, no cells", false, 0, 3000, 44, 35, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    X1Dive d = CCDive(c.Cells);
    // Only the diluent mix changes per case; slot 10 stays, so the sample's mix select still finds
    // it.
    d.Gases[0] = Gas(c.N2, c.He, 3, 10);
    auto s = Sample(c.DepthCm, 150, 10, 0, 0, 130);
    // Cell readings are all zero, so only the flags byte varies between cases.
    s.Cells = {c.Flags, {0, 0, 0}};
    d.Samples = {s};
    const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
    const TDiveSeg& g = l.S(1);
    const float a = Ambient(c.DepthCm / 100.0f, 10.337f, 1013);
    if (c.FullOxygen) {
      EXPECT_EQ(g.InspFO2, 1.0f);
      EXPECT_EQ(g.InspFN2, 0.0f);
      EXPECT_EQ(g.InspFHe, 0.0f);
      EXPECT_EQ(g.PN2, 0.0f);
    } else {
      EXPECT_NEAR(g.InspFO2, 1.3f / a, 1e-6);
    }
    EXPECT_NEAR(g.PO2, c.PO2IsAmbient ? a : 1.3f, 1e-6);
  }
}

// The imperial flag sets both header units and converts depth to feet (10 m -> 32.809) and the 300
// cm stop to a 10 ft ceiling. Ambient pressure is then computed from feet over 33.914.
TEST(X1Units, ImperialDepthsCeilingsAndTemperatures) {
  X1Dive d = OCDive(0);
  d.Header.LogFlags |= LogFlagsImperial;
  d.Samples = {Sample(1000, 215, 0, 300), Sample(1000, -15, 0, 0)};
  const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
  EXPECT_EQ(l.H().DepthUnits, 1);
  EXPECT_EQ(l.H().TempUnits, 1);
  EXPECT_NEAR(l.S(1).Depth, 32.809f, 1e-4);
  EXPECT_FLOAT_EQ(l.S(1).Ceiling, 10.0f);  // Int(305 x 0.032809)
  EXPECT_FLOAT_EQ(l.S(1).Temperature, 215.0f);  // tenths of a degree Celsius, always
  EXPECT_FLOAT_EQ(l.S(2).Temperature, -15.0f);
  EXPECT_NEAR(l.DepthPerAtm, 33.914f, 1e-4);
  const float a = l.S(1).Depth / l.DepthPerAtm + static_cast<float>(1013 / 1013.25);
  EXPECT_NEAR(l.S(1).PO2, a * 0.21f, 1e-5);
}

// Metric ceilings drop the fraction of a metre (99 cm -> 0, 1099 -> 10). The largest 16-bit stop
// depth, 65535 cm, gives 655 m or 2150 ft.
TEST(X1Units, MetricCeilingsAreWholeMetres) {
  struct Case {
    std::uint16_t Cm;
    float Metres, Feet;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{99, 0, 3}, Case{300, 3, 10}, Case{1099, 10, 36},
                        Case{65535, 655, 2150}}) {
    EXPECT_EQ(LoaderSteps::CeilingFromStopDepth(c.Cm, 0), c.Metres) << c.Cm;
    EXPECT_EQ(LoaderSteps::CeilingFromStopDepth(c.Cm, 1), c.Feet) << c.Cm;
  }
}

// The word is divided by four. With no stop time it is the NDL (40 -> 10, 0xFFFC -> 16383); with
// one it is the TTS (48 -> 12), except that 0xFFFC then gives 0. A word of 3 rounds down to 0. The
// status word reaches RawStatus unchanged.
TEST(X1Samples, StopTimeTTSAndNDL) {
  struct Case {
    std::uint8_t Stop;
    std::uint16_t Word;  // raw word at 10
    std::int32_t TTS, NDL;
  };
  for (const Case& c : {Case{0, 40, 0, 10}, Case{3, 48, 12, 0}, Case{3, 0xFFFC, 0, 0},
                        Case{0, 0xFFFC, 0, 16383}, Case{1, 3, 0, 0}}) {
    X1Dive d = OCDive(0);
    auto s = Sample(1500, 120, 0, c.Stop ? 600 : 0, 0, 0, c.Stop, 0xBEEF);
    s.TTSNDL = c.Word;
    d.Samples = {s};
    const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
    EXPECT_EQ(l.S(1).StopTime, c.Stop);
    EXPECT_EQ(l.S(1).TTS, c.TTS) << c.Word;
    EXPECT_EQ(l.S(1).NDL, c.NDL) << c.Word;
    EXPECT_EQ(l.S(1).RawStatus, 0xBEEFu);
  }
}

// Flags 0 reads the basic layout: only depth and temperature survive, the third field (0xFFFF or
// 7) is dropped, and the circuit is ctNone. Water type 2 still sets the depth scale, and the count
// 4 is the two samples plus the two markers.
TEST(X1Samples, BasicSamplesCarryDepthAndTemperatureOnly) {
  X1Dive d = OCDive(0);
  d.Header.LogFlags = 0;
  d.Config.WaterType = 2;
  d.BasicSamples = {{1200, 181, 0xFFFF}, {2550, 160, 7}};
  const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
  ASSERT_EQ(l.H().SampleCount, 4);
  // Every other field of the converted sample must be zero.
  TDiveSeg want{};
  want.Depth = 25.5f;
  want.Temperature = 160;
  want.Circuit = ctNone;
  EXPECT_EQ(l.S(2), want);
  EXPECT_FLOAT_EQ(l.H().MaxDepth, 25.5f);
  EXPECT_NEAR(l.DepthPerAtm, 10.337 / 1.020, 1e-5);
  EXPECT_FALSE(l.H().BailSwaps);
}

// Each sample's flags and three cell bytes are copied unchanged and in order into the cell array.
// The marker entries at both ends stay empty.
TEST(X1Cells, CellBytesAreCopiedPerSample) {
  X1Dive d = CCDive(true);
  for (int i = 0; i < 3; ++i) {
    auto s = Sample(2000, 150, 10, 0, 0, 120);
    s.Cells = {static_cast<std::uint8_t>(0x17 + i), {100, static_cast<std::uint8_t>(110 + i), 120}};
    d.Samples.push_back(s);
  }
  const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
  ASSERT_TRUE(l.H().PO2CellArray);
  const TPO2Array& a = *l.H().PO2CellArray;
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0], PO2Cells{});
  EXPECT_EQ(a[4], PO2Cells{});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a[i + 1].Flags, 0x17 + i);
    EXPECT_EQ(a[i + 1].Cell[1], 110 + i);
  }
}

// Version 1 has no cells even with bit 4 set. Versions 2 and 7 have them only with bit 4, and the
// circuit bits make no difference (version 7 with open-circuit flags still has cells).
TEST(X1Cells, OnlyVersionTwoLogsWithTheCellFlagHaveCells) {
  struct Case {
    std::uint8_t Version, Flags;
    bool Cells;
  };
  for (const Case& c : {Case{1, 2 | 4, false}, Case{2, 2, false}, Case{2, 2 | 4, true},
                        Case{7, 1 | 4, true}}) {
    X1Dive d = CCDive(false);
    d.Header.SampleVersion = c.Version;
    d.Header.LogFlags = c.Flags;
    d.Samples = {Sample(1000, 100, 10), Sample(1000, 100, 10)};
    const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
    EXPECT_EQ(bool(l.H().PO2CellArray), c.Cells) << int(c.Version) << " " << int(c.Flags);
  }
}

// A change is recorded whenever a sample's gas class differs from the one before. The kind is 1
// for set 1 (slot 20), 2 for set 2 (slot 25) and 0 for back to the diluent, and the position is
// the sample's zero-based index. A dive starting on bail-out gets position 0, and slots without an
// entry, such as 22 or 29, count as the main circuit.
TEST(X1BailOut, CircuitChangesByTheSlotOfTheGasEntry) {
  // Slots per sample and the expected list of (kind, position).
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Slots;
    std::vector<TBailSwapEntry> Changes;
  };
  const Case cases[] = {
      {"diluent only", {10, 10, 10}, {}},
      {"bail-out and back", {10, 10, 20, 20, 25, 10, 10}, {{1, 2}, {2, 4}, {0, 5}}},
      {"starts on bail-out", {20, 10}, {{1, 0}, {0, 1}}},
      {"slot without an entry counts as main circuit", {10, 22, 10}, {}},
      {"bail-out set 2 slot 29", {10, 29}, {}},  // no entry in slot 29
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    X1Dive d = CCDive(false);
    for (auto slot : c.Slots) d.Samples.push_back(Sample(1000, 100, slot, 0, 0, 120));
    const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
    ASSERT_TRUE(l.H().BailSwaps);
    const TBailSwap& b = *l.H().BailSwaps;
    ASSERT_EQ(b.Count(), c.Changes.size());
    for (std::size_t i = 0; i < c.Changes.size(); ++i) EXPECT_EQ(b.Entries[i], c.Changes[i]);
    // The entry after the last change is the end marker, even when there are no changes.
    EXPECT_EQ(b.Entries[c.Changes.size()].Kind, BailSwapEndKind);
  }
}

// 79 alternations are cut to 31 entries, the last being the bail-out at sample 31, which is still
// followed by the end entry. Open-circuit and semi-closed flags (1, 3) produce no list at all.
TEST(X1BailOut, AtMost31ChangesAndOnlyForClosedCircuit) {
  X1Dive d = CCDive(false);
  for (int i = 0; i < 80; ++i)
    d.Samples.push_back(Sample(1000, 100, i % 2 ? 20 : 10, 0, 0, 120));
  Loaded l = LoadConverted(X1LargeForm(d), X1Name);
  ASSERT_TRUE(l.H().BailSwaps);
  EXPECT_EQ(l.H().BailSwaps->Count(), 31u);
  EXPECT_EQ(l.H().BailSwaps->Entries[30], (TBailSwapEntry{1, 31}));
  EXPECT_EQ(l.H().BailSwaps->Entries[31].Kind, BailSwapEndKind);

  for (std::uint8_t f : {1, 3}) {
    d.Header.LogFlags = f;
    l = LoadConverted(X1LargeForm(d), X1Name);
    EXPECT_FALSE(l.H().BailSwaps) << int(f);
  }
}

// Ceiling gap filling: a table of ceiling runs (metres per sample) and the
// ceilings after filling.
TEST(X1Ceiling, GapsOfAtMostTwoMinutesAreFilled) {
  struct Case {
    const char* Name;
    std::uint8_t Interval;  // LogInterval
    std::vector<int> Ceilings;
    std::vector<int> Filled;
  };
  // Builds a ceiling run: the head, then the given number of zeros, then the tail.
  auto run = [](std::vector<int> head, int zeros, std::vector<int> tail) {
    head.insert(head.end(), zeros, 0);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // W is two minutes of samples: 480 over the rate, so 40 (10 s) gives 12, 120 (30 s) gives 4 and
  // 240 (60 s) gives 2. A zero after the first stop takes the next stop's ceiling if that stop is
  // at most W samples ahead and is not the last logged sample.
  const Case cases[] = {
      // 10-second samples: W = 12
      {"12 zeros between stops", 5, run({0, 6}, 12, {3, 3, 0}), run({0, 6}, 12, {3, 3, 0})},
      {"13 zeros between stops", 5, run({0, 6}, 13, {3, 3, 0}), run({0, 6}, 13, {3, 3, 0})},
      {"before the first stop nothing is filled", 5, {0, 0, 3, 0, 3, 0, 0}, {0, 0, 3, 3, 3, 0, 0}},
      {"the last logged sample is not looked at", 5, {3, 0, 0, 3}, {3, 0, 0, 3}},
      {"the sample before the last is", 5, {3, 0, 3, 0}, {3, 3, 3, 0}},
      // 30-second samples: W = 4
      {"30 s: 4 zeros", 6, {6, 0, 0, 0, 0, 3, 0}, {6, 3, 3, 3, 3, 3, 0}},
      {"30 s: 5 zeros", 6, {6, 0, 0, 0, 0, 0, 3, 0}, {6, 0, 3, 3, 3, 3, 3, 0}},
      // 60-second samples: W = 2
      {"60 s: 3 zeros", 7, {6, 0, 0, 0, 3, 0}, {6, 0, 3, 3, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    X1Dive d = OCDive(0);
    d.Header.LogInterval = c.Interval;
    for (std::size_t i = 0; i < c.Ceilings.size(); ++i) {
      const int m = c.Ceilings[i];
      // Stops carry their stop time and TTS so that the fill copies them.
      d.Samples.push_back(Sample(2000, 100, 0, static_cast<std::uint16_t>(m * 100),
                                 static_cast<std::uint16_t>(m ? 20 + m : 9), 0,
                                 static_cast<std::uint8_t>(m ? m / 3 : 0)));
    }
    const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
    std::vector<int> got;
    for (std::size_t i = 0; i < c.Ceilings.size(); ++i) {
      const TDiveSeg& s = l.S(i + 1);
      got.push_back(static_cast<int>(s.Ceiling));
      if (s.Ceiling > 0) {
        EXPECT_EQ(s.StopTime, static_cast<int>(s.Ceiling) / 3) << i;
        EXPECT_EQ(s.TTS, 20 + static_cast<int>(s.Ceiling)) << i;
      }
    }
    // A 13-zero run keeps its first zero only.
    std::vector<int> want = c.Filled;
    // For these two runs the Filled column repeats the input. The lines below fill the zeros
    // within 12 samples of the closing stop: indices 2 to 13 (all twelve) in the first, and 3 to
    // 14 of 2 to 14 in the second.
    if (std::string(c.Name) == "12 zeros between stops")
      std::fill(want.begin() + 2, want.begin() + 14, 3);
    if (std::string(c.Name) == "13 zeros between stops")
      std::fill(want.begin() + 3, want.begin() + 15, 3);
    EXPECT_EQ(got, want);
  }
}

// The zero sample takes ceiling, stop time and TTS from the next stop (3 m, 1, 10) but keeps its
// own NDL of 7.
TEST(X1Ceiling, FilledSamplesKeepTheirNDL) {
  X1Dive d = OCDive(0);
  d.Samples = {Sample(2000, 100, 0, 600, 12, 0, 2), Sample(1800, 100, 0, 0, 7),
               Sample(1700, 100, 0, 300, 10, 0, 1), Sample(500, 100)};
  const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
  EXPECT_EQ(l.S(2).Ceiling, 3);
  EXPECT_EQ(l.S(2).StopTime, 1);
  EXPECT_EQ(l.S(2).TTS, 10);
  EXPECT_EQ(l.S(2).NDL, 7);
}

// The gap filling walks forward once; it must agree with the rule as stated
// (for each zero sample after the first stop, look ahead up to two minutes
// for the next stop) on any pattern of ceilings.
TEST(X1Ceiling, AgreesWithLookingAheadFromEverySample) {
  // Index 0 and the final index are the markers, and last is the second-to-last logged sample.
  // Nothing is filled until a positive ceiling is seen; after that, each zero looks ahead up to w
  // samples but never past last. It copies ceiling, stop time and TTS from the first stop found
  // into every sample from itself up to that stop.
  auto reference = [](std::vector<TDiveSeg>& s, std::int64_t w) {
    const std::int64_t last = static_cast<std::int64_t>(s.size()) - 3;
    bool started = false;
    for (std::int64_t i = 1; i <= last; ++i) {
      if (!started) {
        if (s[i].Ceiling > 0) started = true;
        continue;
      }
      if (s[i].Ceiling != 0) continue;
      for (std::int64_t j = i + 1; j <= std::min(last, i + w); ++j) {
        if (s[j].Ceiling > 0) {
          for (std::int64_t k = i; k < j; ++k) {
            s[k].Ceiling = s[j].Ceiling;
            s[k].StopTime = s[j].StopTime;
            s[k].TTS = s[j].TTS;
          }
          break;
        }
      }
    }
  };
  // A fixed-seed linear congruential generator makes every round repeatable.
  std::uint32_t rnd = 7;
  for (int round = 0; round < 400; ++round) {
    const std::int32_t rates[] = {1, 8, 40, 120, 240};
    const std::int32_t rate = rates[round % 5];
    // Two minutes is 480 rate units, so rates 1, 8, 40, 120 and 240 give windows of 480, 60, 12, 4
    // and 2 samples.
    const std::int64_t w = 480 / rate;
    // Lengths run from 4 to 100, and the first and last entries are left zero as markers.
    std::vector<TDiveSeg> s(4 + round % 97);
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      rnd = rnd * 1103515245u + 12345u;
      // Mostly zeros with stops now and then, so runs of every length occur.
      const bool stop = (rnd >> 16) % 100 < static_cast<unsigned>(3 + round % 40);
      s[i].Ceiling = stop ? static_cast<float>(3 * (1 + (rnd >> 8) % 4)) : 0;
      // Distinct stop times and TTS per index show which stop each filled sample was copied from.
      s[i].StopTime = static_cast<std::int32_t>(i);
      s[i].TTS = static_cast<std::int32_t>(1000 + i);
    }
    TSWDive dive;
    dive.Header.SampleCount = static_cast<std::int32_t>(s.size());
    dive.Samples = s;
    // FillCeilingGaps works directly on the encoded block, so the block is decoded before
    // comparing every field of every sample with the reference.
    std::vector<std::uint8_t> block = dive.Encode();
    LoaderSteps::FillCeilingGaps(block, rate);
    reference(s, w);
    TSWDive got;
    ASSERT_TRUE(TSWDive::Decode(block, got));
    ASSERT_EQ(got.Samples, s) << "round " << round;
  }
}
