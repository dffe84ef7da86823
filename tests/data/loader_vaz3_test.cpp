// The VAZ-3 conversion of the loader: header, record loop, gases, cells,
// stops and circuit changes, from logs laid out by the fixture builder.
#include <gtest/gtest.h>

#include <cmath>

#include "core/folders.h"
#include "data/loader_common.h"

using namespace fixtures;
using namespace loadertest;

// Checks the loader's VAZ-3 conversion end to end. Each test builds a Vaz3Dive of gases, header
// fields and records, lays it out with Vaz3LargeForm, and loads it with LoadConverted, or with
// LoadBytes where the conversion may be refused. It then inspects the header, the samples, the
// cell array and the bail-out list. With KeepSampleCount the header's own SampleCount is used, and
// these tests show the loader reading that count minus one records, with converted depths starting
// and ending at 0. HandCheckedVaz3Dive supplies the log that the header test checks field by
// field.
Vaz3Dive HandCheckedVaz3Dive();  // loader_builder_test.cpp

namespace {

using F = std::vector<std::pair<int, std::uint32_t>>;

// Records hold depth in centimetres, so Depth(1000) becomes 10 m in the converted samples; no
// other field is set.
Vaz3Record Depth(std::uint32_t Cm) { return Vaz3Data({{tdc_data_depth, Cm}}); }

// An open-circuit log on air (slot 0) with the given records after a
// version-2 marker.
Vaz3Dive OCLog(std::vector<Vaz3Record> Records) {
  Vaz3Dive d;
  d.Gases = {Gas(79, 0, 1, 0)};
  d.Records = {Vaz3VersionMarker(2)};
  // The caller's records go between the version marker and the end record, so every log built here
  // has both.
  d.Records.insert(d.Records.end(), Records.begin(), Records.end());
  d.Records.push_back(Vaz3End());
  return d;
}

// Collects the depth of every converted sample, the zero-depth first and last included, so a whole
// profile can be compared at once.
std::vector<float> Depths(const Loaded& l) {
  std::vector<float> v;
  for (const auto& s : l.Dive.Samples) v.push_back(s.Depth);
  return v;
}

}  // namespace

// Header count 5 covers the marker, three records and the end, so 1000, 2000 and 1500 cm read as
// 10, 20 and 15 m between the zero-depth first and last samples. Rate 40 is the value the
// NotConverted table gives for a 10-second interval.
TEST(Vaz3Loop, VersionMarkerThreeRecordsAndEndGiveFiveSamples) {
  Vaz3Dive d = OCLog({Depth(1000), Depth(2000), Depth(1500)});
  d.KeepSampleCount = true;
  d.Header.Close.SampleCount = 5;
  // The second argument is the file name, from which the serial is taken (see
  // SerialFromTheFileName).
  const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  EXPECT_TRUE(l.IsTDCLog);
  EXPECT_EQ(l.H().SampleCount, 5);
  EXPECT_EQ(Depths(l), (std::vector<float>{0, 10, 20, 15, 0}));
  EXPECT_EQ(l.SampleRate, 40);
}

// With no marker, the first record is still consumed in the marker's place, so Depth(500) never
// becomes a sample; count 4 gives the zero first sample, 10 m, 20 m and the closing zero.
TEST(Vaz3Loop, ALogWithoutVersionMarkerLosesItsFirstRecord) {
  Vaz3Dive d;
  d.Gases = {Gas(79, 0, 1, 0)};
  d.Records = {Depth(500), Depth(1000), Depth(2000), Vaz3End()};
  d.KeepSampleCount = true;
  d.Header.Close.SampleCount = 4;
  const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  // The lost record's fields still count: later records only carry changes.
  EXPECT_EQ(Depths(l), (std::vector<float>{0, 10, 20, 0}));
}

// Neither form of empty record (0x0000 or 0xFFFF) changes a field, so samples 2 and 3 equal sample
// 1. The temperature word 0xFF9C is read as signed 16-bit, which is -100.
TEST(Vaz3Loop, EmptyRecordsRepeatThePreviousSample) {
  Vaz3Dive d = OCLog({Vaz3Data({{tdc_data_depth, 1234}, {tdc_data_temp, 0xFF9C}}),
                      Vaz3Empty(0x0000), Vaz3Empty(0xFFFF)});
  const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  ASSERT_EQ(l.H().SampleCount, 5);
  EXPECT_EQ(l.S(2), l.S(1));
  EXPECT_EQ(l.S(3), l.S(1));
  EXPECT_FLOAT_EQ(l.S(3).Temperature, -100.0f);
}

// Count 4 stops the loop after three records, so Depth(300) and Depth(400) are never read. 100 and
// 200 cm become 1 and 2 m, and the last sample is still 0 although no end marker was logged.
TEST(Vaz3Loop, TheCountEndsTheLoopWithoutAnEndMarker) {
  Vaz3Dive d = OCLog({Depth(100), Depth(200), Depth(300), Depth(400)});
  d.Records.pop_back();  // no end marker
  d.KeepSampleCount = true;
  d.Header.Close.SampleCount = 4;  // VM + two samples
  const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  EXPECT_EQ(Depths(l), (std::vector<float>{0, 1, 2, 0}));
}

// Each data record is read with the field map set by the marker before it. Count 5 is spent on
// marker, record, marker, record, so the end record is never reached, and the header count is
// rewritten to the 4 samples actually written.
TEST(Vaz3Loop, VersionMarkersMidLogSwitchTheFieldMapAndCountAsRecords) {
  Vaz3Dive d;
  d.Gases = {Gas(79, 0, 1, 0)};
  d.Records = {Vaz3VersionMarker(2), Vaz3Data({{tdc_data_depth, 1000}, {tdc_data_sensors, 7}}),
               Vaz3VersionMarker(1), Vaz3Data({{tdc_data_depth, 2000}, {tdc_data_po2data, 9}}),
               Vaz3End()};
  d.KeepSampleCount = true;
  d.Header.Close.SampleCount = 5;
  const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  // The marker took record number 3, so 2 samples were written, not 3.
  EXPECT_EQ(Depths(l), (std::vector<float>{0, 10, 20, 0}));
  EXPECT_EQ(l.H().SampleCount, 4);
}

TEST(Vaz3Header, FieldsOfTheHandCheckedLog) {
  const Loaded l = LoadConverted(Vaz3LargeForm(HandCheckedVaz3Dive()), Vaz3Name);
  const TDiveData& h = l.H();
  EXPECT_EQ(h.LogVersion, 4);
  EXPECT_EQ(h.DiveNumber, 7);
  EXPECT_EQ(h.SampleCount, 4);
  EXPECT_EQ(h.DepthUnits, 0);
  EXPECT_EQ(h.TempUnits, 0);
  EXPECT_EQ(h.Model, 4);
  EXPECT_EQ(h.Conservatism, 0);
  EXPECT_EQ(h.GFLow, 30);
  EXPECT_EQ(h.GFHigh, 85);
  EXPECT_EQ(h.Serial, "1805-2345: VAZ-3");
  EXPECT_EQ(h.SourceModel, 4);
  EXPECT_EQ(Firmware, "3.05");
  EXPECT_EQ(LoaderFirmware(), "3.05");
  // UTC offset -20 quarter hours: five hours back.
  EXPECT_NEAR(h.StartTime, 25569.0 + 1600000000 / 86400.0 - 5.0 / 24, 1e-9);
  EXPECT_NEAR(h.EndTime, 25569.0 + 1600000600 / 86400.0 - 5.0 / 24, 1e-9);
  EXPECT_EQ(h.SurfaceInterval, 120);
  EXPECT_EQ(h.DiveMinutes, 10);
  EXPECT_EQ(h.BatteryStart, 3);
  EXPECT_EQ(h.BatteryEnd, 2);
  EXPECT_EQ(h.CNSStart, 12);
  EXPECT_EQ(h.CNSEnd, 255);  // end below start
  EXPECT_FLOAT_EQ(h.SurfacePressure, 1001.0f);
  EXPECT_EQ(h.DiveFlags, DiveFlagNoEndRecord);
  EXPECT_EQ(l.SampleRate, 40);
  EXPECT_NEAR(l.DepthPerAtm, 10.337 / 1.025, 1e-5);
  ASSERT_TRUE(h.BailSwaps);
  EXPECT_EQ(h.BailSwaps->Count(), 0u);

  // Sample 1: error flags and cells only (depth still 0); sample 2: the
  // closed-circuit sample at 30 m on the 21/35 diluent.
  EXPECT_EQ(l.S(1).RawStatus, 0x10u);
  const TDiveSeg& s = l.S(2);
  EXPECT_FLOAT_EQ(s.Depth, 30.0f);
  EXPECT_FLOAT_EQ(s.Temperature, 215.0f);
  EXPECT_EQ(s.Circuit, ctClosed);
  EXPECT_FLOAT_EQ(s.SetPoint, 1.3f);
  EXPECT_FLOAT_EQ(s.FHe, 0.35f);
  // 30 m over 10.085 m per atmosphere is 2.975, plus 1001 / 1013.25 = 0.988 from the surface,
  // about 3.963 atm; the 1.3 set-point over that gives an inspired oxygen fraction near 0.328.
  const double a = 30.0 / (10.337 / 1.025) + 1001 / 1013.25;
  EXPECT_NEAR(s.InspFO2, 1.3 / a, 1e-5);
  EXPECT_FLOAT_EQ(s.PO2, 1.3f);
  EXPECT_EQ(s.RawStatus, 0x10u);
}

// The firmware word is read as hundredths, always shown with two decimals: 5 -> 0.05, 100 -> 1.00,
// 65535 -> 655.35. Firmware is read after each load, so each load overwrites it.
TEST(Vaz3Header, FirmwareTexts) {
  for (auto [word, text] : std::vector<std::pair<std::uint16_t, std::string>>{
           {305, "3.05"}, {1234, "12.34"}, {5, "0.05"}, {100, "1.00"}, {65535, "655.35"}}) {
    // A one-record log is enough, since only the firmware word changes between rounds.
    Vaz3Dive d = OCLog({Depth(100)});
    d.Header.Open.FirmwareVersion = word;
    LoadConverted(Vaz3LargeForm(d), Vaz3Name);
    EXPECT_EQ(Firmware, text) << word;
  }
}

// The directory is dropped and the leading characters are split after the fourth with a dash:
// 18052345 -> 1805-2345. Four or fewer get no dash (18, 1812), a fifth starts the second group
// (18123 -> 1812-3), and every result ends in ': VAZ-3'.
TEST(Vaz3Header, SerialFromTheFileName) {
  for (auto [name, serial] : std::vector<std::pair<std::string, std::string>>{
           {"/a/b/18052345_007_13-Sep-2020.qxdive", "1805-2345: VAZ-3"},
           {"34999999_001_x.qxdive", "3499-9999: VAZ-3"},
           {"1805234", "1805-234: VAZ-3"},
           {"18", "18: VAZ-3"},
           {"/x/1812", "1812: VAZ-3"},
           {"/x/18123", "1812-3: VAZ-3"}}) {
    const Loaded l = LoadConverted(Vaz3LargeForm(OCLog({Depth(100)})), name);
    EXPECT_TRUE(l.IsTDCLog) << name;
    EXPECT_EQ(l.H().Serial, serial) << name;
  }
}

// Dive mode 0 clears the model fields, while SourceModel still reports the configured byte.
// Otherwise group 0 gives the model, and which of groups 1 to 4 apply depends on it. The high
// nibble of Units sets DepthUnits and the low nibble TempUnits, and a CNS end below the start
// becomes 255.
TEST(Vaz3Header, ModelSettingsUnitsAndCNS) {
  struct Case {
    std::uint8_t Mode, Model, Units, CNSStart, CNSEnd;
    std::int32_t Model_, Cons_, Low_, High_, DepthUnits, TempUnits;
    std::int16_t CNSEnd_;
  };
  const Case cases[] = {
      {1, 1, 0x00, 5, 12, 1, 2, 0, 0, 0, 0, 12},       // VPM-B: conservatism
      {1, 4, 0x10, 12, 12, 4, 0, 30, 85, 1, 0, 12},    // ZHL-GF; feet, Celsius
      {1, 5, 0x11, 12, 5, 5, 2, 0, 90, 1, 1, 255},     // surfacing factor; end below start
      {0, 4, 0x01, 0, 0, 0, 0, 0, 0, 0, 1, 0},         // bottom timer: no model
  };
  for (const Case& c : cases) {
    Vaz3Dive d = OCLog({Depth(100)});
    d.Header.Open.DiveMode = c.Mode;
    d.Header.Open.Units = c.Units;
    d.Header.Open.CNSStart = c.CNSStart;
    d.Header.Close.CNSEnd = c.CNSEnd;
    auto& g = d.Config.ModelSettings.Groups;
    g[0][0] = c.Model;
    // Groups 1 to 4 hold conservatism 2, GF low 30, GF high 85 and 90. The model-5 row shows that
    // value 90 reaching GFHigh, while GFLow stays 0.
    g[1][0] = 2;
    g[2][0] = 30;
    g[3][0] = 85;
    g[4][0] = 90;
    const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
    SCOPED_TRACE(int(c.Model));
    EXPECT_EQ(l.H().Model, c.Model_);
    EXPECT_EQ(l.H().Conservatism, c.Cons_);
    EXPECT_EQ(l.H().GFLow, c.Low_);
    EXPECT_EQ(l.H().GFHigh, c.High_);
    EXPECT_EQ(l.H().SourceModel, c.Model);
    EXPECT_EQ(l.H().DepthUnits, c.DepthUnits);
    EXPECT_EQ(l.H().TempUnits, c.TempUnits);
    EXPECT_EQ(l.H().CNSEnd, c.CNSEnd_);
  }
}

// Dive mode 0 stores no gas entries, and the zero between the two 3 m stops stays zero. Dive mode
// 1 on the same records reads air from slot 0 and fills that gap with the following stop's 3 m
// ceiling.
TEST(Vaz3Gas, BottomTimerLogsStoreNoGasesAndFillNoGaps) {
  Vaz3Dive d = OCLog({Vaz3Data({{tdc_data_depth, 1000}, {tdc_data_stopdepth, 300}}),
                      Vaz3Data({{tdc_data_stopdepth, 0}}),
                      Vaz3Data({{tdc_data_stopdepth, 300}}), Depth(500)});
  d.Header.Open.DiveMode = 0;
  const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  EXPECT_FLOAT_EQ(l.S(1).FO2, 1.0f);  // the empty slot 0
  EXPECT_EQ(l.S(1).Circuit, ctOpen);
  EXPECT_EQ(l.S(2).Ceiling, 0.0f);  // no gap filling
  d.Header.Open.DiveMode = 1;
  const Loaded oc = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  EXPECT_FLOAT_EQ(oc.S(1).FO2, 0.21f);
  EXPECT_EQ(oc.S(2).Ceiling, 3.0f);  // filled
  // Open-circuit logs get no bail-out list at all.
  EXPECT_FALSE(oc.H().BailSwaps);
}

// Dive mode 3 gives a closed-circuit log. Mix selects pick diluent slots; in bail_stops, bit 7
// chooses bail-out set 1 and bit 6 set 2, and a cleared byte returns to the diluent.
TEST(Vaz3Gas, GasClassesAndCircuitChanges) {
  Vaz3Dive d;
  d.Header.Open.DiveMode = 3;
  d.Gases = {Gas(79, 0, 1, 2),    // OC slot 2: not for a CC log
             Gas(44, 35, 3, 2),   // diluent 21/35
             Gas(50, 0, 4, 2),    // bail-out set 1: 50 %
             Gas(20, 0, 5, 2),    // bail-out set 2: 80 %
             Gas(0, 0, 3, 11)};   // diluent oxygen in slot 11
  d.Records = {Vaz3VersionMarker(2),
               Vaz3Data({{tdc_data_depth, 3000}, {tdc_data_mixselect, 2}, {tdc_data_ppo2, 120}}),
               Vaz3Data({{tdc_data_bail_stops, 0x80}, {tdc_data_ppo2, 0}}),
               Vaz3Data({{tdc_data_bail_stops, 0x40}}),
               Vaz3Data({{tdc_data_bail_stops, 0xC0}}),  // bit 7 wins
               Vaz3Data({{tdc_data_bail_stops, 0x00}, {tdc_data_mixselect, 11}, {tdc_data_ppo2, 130}}),
               Vaz3Data({{tdc_data_mixselect, 9}}),  // no entry matches: slot 0
               Vaz3End()};
  const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  // FO2 per record after the marker: diluent 21/35, set 1, set 2, set 1 again (bit 7 beats bit 6),
  // the oxygen diluent in slot 11, then the fallback to the first entry, air.
  const float fo2[] = {0.21f, 0.5f, 0.8f, 0.5f, 1.0f, 0.21f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(l.S(i + 1).FO2, fo2[i]) << i;
  EXPECT_EQ(l.S(1).Circuit, ctClosed);
  EXPECT_EQ(l.S(2).Circuit, ctOpen);
  EXPECT_FLOAT_EQ(l.S(6).FN2, 0.79f);  // slot 0 holds the first entry
  ASSERT_TRUE(l.H().BailSwaps);
  const TBailSwap& b = *l.H().BailSwaps;
  // Positions are record numbers: the version marker is record 1.
  const std::vector<TBailSwapEntry> want = {{1, 3}, {2, 4}, {1, 5}, {0, 6}};
  // Kind 1 and 2 name the bail-out set and kind 0 the return to the main circuit: record 3 starts
  // set 1, record 4 switches to set 2, record 5 back to set 1, and record 6 returns to the
  // diluent.
  ASSERT_EQ(b.Count(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(b.Entries[i], want[i]);
}

// Bit 7 of the stop/NDL byte decides its meaning. When set, the low seven bits are a stop time
// (0x85 -> 5, 0xFF -> 127); when clear, they are the NDL (0x05 -> 5, 0x7F -> 127). 0x80 gives
// neither.
TEST(Vaz3Samples, StopsNDLTTSAndStatus) {
  struct Case {
    std::uint8_t StopNdl;
    std::int32_t Stop, NDL;
  };
  for (const Case& c : {Case{0x85, 5, 0}, Case{0x05, 0, 5}, Case{0x80, 0, 0}, Case{0xFF, 127, 0},
                        Case{0x7F, 0, 127}}) {
    Vaz3Dive d = OCLog({Vaz3Data({{tdc_data_depth, 2000},
                                  {tdc_data_stopdepth, 650},
                                  {tdc_data_stop_ndl_time, c.StopNdl},
                                  {tdc_data_tts_time, 17},
                                  {tdc_data_errorflag, 0xA5A50001}})});
    const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
    EXPECT_EQ(l.S(1).StopTime, c.Stop) << int(c.StopNdl);
    EXPECT_EQ(l.S(1).NDL, c.NDL) << int(c.StopNdl);
    EXPECT_EQ(l.S(1).TTS, 17);
    // A 650 cm stop depth gives a 6 m ceiling because the fraction of a metre is dropped.
    EXPECT_EQ(l.S(1).Ceiling, 6.0f);
    // The error-flag word reaches RawStatus unchanged.
    EXPECT_EQ(l.S(1).RawStatus, 0xA5A50001u);
  }
}

// Units 0x11 converts depths to feet: 10 m x 3.2809 = 32.809. The 300 cm stop becomes a 10 ft
// ceiling, and one atmosphere of water is 33.914 ft.
TEST(Vaz3Samples, ImperialDepthAndCeiling) {
  Vaz3Dive d = OCLog({Vaz3Data({{tdc_data_depth, 1000}, {tdc_data_stopdepth, 300}})});
  d.Header.Open.Units = 0x11;
  const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  EXPECT_NEAR(l.S(1).Depth, 32.809f, 1e-4);
  EXPECT_EQ(l.S(1).Ceiling, 10.0f);
  EXPECT_NEAR(l.DepthPerAtm, 33.914f, 1e-4);
}

// Header flag 1 turns on the cell array, with one entry per converted sample including the empty
// first and last. Each po2data word puts its top byte in Flags and its lower three bytes in Cell
// in reverse order: 0x07828180 -> flags 0x07, cells 0x82, 0x81, 0x80. The first record logs no
// cells, so it takes the second record's entry.
TEST(Vaz3Cells, ReadingsAreReversedAndTheFirstIsBackFilled) {
  Vaz3Dive d = OCLog({Vaz3Data({{tdc_data_depth, 500}}),  // cells not reporting yet
                      Vaz3Data({{tdc_data_po2data, 0x07828180}}),
                      Vaz3Data({{tdc_data_po2data, 0x0F838281}})});
  d.Header.Open.Flags = 1;
  const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  ASSERT_TRUE(l.H().PO2CellArray);
  const TPO2Array& a = *l.H().PO2CellArray;
  ASSERT_EQ(a.size(), 5u);
  const PO2Cells second{0x07, {0x82, 0x81, 0x80}};
  EXPECT_EQ(a[0], PO2Cells{});
  EXPECT_EQ(a[1], second);  // back-filled from the second sample
  EXPECT_EQ(a[2], second);
  EXPECT_EQ(a[3], (PO2Cells{0x0F, {0x83, 0x82, 0x81}}));
  EXPECT_EQ(a[4], PO2Cells{});

  // A first entry with flags of its own is kept.
  d.Records[1] = Vaz3Data({{tdc_data_depth, 500}, {tdc_data_po2data, 0x01000000}});
  const Loaded k = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  EXPECT_EQ((*k.H().PO2CellArray)[1], (PO2Cells{0x01, {0, 0, 0}}));

  // Without header flag 1 no cell array is built, even though po2data is logged.
  d.Header.Open.Flags = 0;
  EXPECT_FALSE(LoadConverted(Vaz3LargeForm(d), Vaz3Name).H().PO2CellArray);
}

TEST(Vaz3Cells, UsableCellsDecideThePO2OnAnOxygenDiluent) {
  // On a pure-oxygen diluent at 30 m: usable cells give the set-point,
  // unusable ones the ambient pressure.
  struct Case {
    std::uint8_t Flags;       // header flags
    std::uint32_t PO2Data;
    bool Usable;
  };
  // Only the first and fourth words count as usable here, and with header flags 0 even the usable
  // word is ignored.
  for (const Case& c : {Case{1, 0x07828180, true}, Case{1, 0x0F828180, false},
                        Case{1, 0x000000FF, false}, Case{1, 0x00000100, true},
                        Case{0, 0x07828180, false}}) {
    Vaz3Dive d;
    d.Header.Open.DiveMode = 3;
    d.Header.Open.Flags = c.Flags;
    // Class 3 in slot 10 with no nitrogen or helium: a pure-oxygen diluent, which the mix select
    // below picks.
    d.Gases = {Gas(0, 0, 3, 10)};
    d.Records = {Vaz3VersionMarker(2),
                 Vaz3Data({{tdc_data_depth, 3000},
                           {tdc_data_mixselect, 10},
                           {tdc_data_ppo2, 130},
                           {tdc_data_po2data, c.PO2Data}}),
                 Vaz3End()};
    const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
    // For fresh water and a 1013 mbar surface, ambient is 30 / 10.337 + 0.99975, about 3.902 atm.
    // That is the PO2 of pure oxygen when the cells cannot supply the set-point.
    const float a = 30.0f / (10.337f / 1.0f) + static_cast<float>(1013 / 1013.25);
    EXPECT_NEAR(l.S(1).PO2, c.Usable ? 1.3f : a, 1e-5) << std::hex << c.PO2Data;
  }
}

// Fewer than three samples, an interval of 0, or one over 60 s leave the log unconverted.
// Otherwise the rate is four per second of interval: 1 s -> 4, 10 s -> 40, 60 s -> 240.
TEST(Vaz3NotConverted, FewerThanThreeSamplesOrAnIntervalTheViewsCannotScale) {
  struct Case {
    const char* Name;
    std::uint32_t Count;
    std::uint8_t Interval;
    bool Converted;
    std::int32_t Rate;
  };
  const Case cases[] = {{"count 0", 0, 10, false, -1},      {"count 2", 2, 10, false, -1},
                        {"count 3", 3, 10, true, 40},       {"interval 0", 5, 0, false, -1},
                        {"interval 61 s", 5, 61, false, -1}, {"interval 60 s", 5, 60, true, 240},
                        {"interval 1 s", 5, 1, true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Vaz3Dive d = OCLog({Depth(100), Depth(200), Depth(300)});
    d.KeepSampleCount = true;
    d.Header.Close.SampleCount = c.Count;
    d.Header.Open.SampleInterval = c.Interval;
    const Bytes large = Vaz3LargeForm(d);
    const Loaded l = LoadBytes(large, Vaz3Name);
    EXPECT_EQ(l.Result, c.Converted);
    EXPECT_EQ(l.SampleRate, c.Rate);
    // Both flags are set whether or not the conversion succeeded.
    EXPECT_TRUE(l.IsDeviceLog);
    EXPECT_TRUE(l.IsTDCLog);
    if (!c.Converted) {
      EXPECT_EQ(l.Stream, large);  // the large form as it stands
      EXPECT_FLOAT_EQ(l.DepthPerAtm, -7.0f);
    }
  }
}
