// The demo X1 and DR5 that the README points a new user at: their
// calibration and settings pages, read by the program's own page readers,
// hold only what a real device could hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "data/calibrations.h"
#include "data/loader.h"
#include "data/settingspages.h"
#include "devices/demo_dive_loader.h"
#include "devices/settingsreport.h"
#include "peers/dr5vol.h"
#include "peers/x1sim.h"

namespace {

constexpr std::uint32_t kDay = 86400;

std::vector<double> Millivolts(const std::array<std::uint16_t, 4>& raw) {
  std::istringstream in(PO2CellText(raw));
  std::vector<double> mv;
  for (double v; in >> v;) mv.push_back(v);
  return mv;
}

// A demo calibration page: each used slot a passed calibration on the day
// of one of the device's dives, before it, with a calibration gas, an air
// pressure and cell readings a real device could record.
void ExpectPlausibleCalibrations(const std::uint8_t* page, const std::vector<std::uint32_t>& starts) {
  ASSERT_EQ(page[PO2CalSignatureOffset] | page[PO2CalSignatureOffset + 1] << 8, PO2CalSignature);
  std::size_t used = 0;
  for (std::size_t k = 0; k < PO2RecordCount; ++k) {
    const TPPO2RecordStruct r = TPPO2RecordStruct::Decode(page + k * PO2RecordSize);
    if (r.CalTimestamp == PO2EmptySlot) continue;
    ++used;
    SCOPED_TRACE("record " + std::to_string(k) + " " + PO2CalDateText(r.CalTimestamp));
    // On the day of one of the device's dives, before that dive.
    const bool onDiveDay = std::any_of(starts.begin(), starts.end(), [&](std::uint32_t s) {
      return s / kDay == r.CalTimestamp / kDay && r.CalTimestamp <= s;
    });
    EXPECT_TRUE(onDiveDay);
    EXPECT_GE(r.CalMix, 21);
    EXPECT_LE(r.CalMix, 100);
    EXPECT_GE(r.CalAirPressure, 700);   // a mountain lake
    EXPECT_LE(r.CalAirPressure, 1085);  // the highest sea-level pressure
    const std::vector<double> air = Millivolts(r.CellAirReadings);
    const std::vector<double> high = Millivolts(r.CellHighReadings);
    ASSERT_EQ(air.size(), 3u) << PO2CellText(r.CellAirReadings);
    ASSERT_EQ(high.size(), 3u) << PO2CellText(r.CellHighReadings);
    for (int c = 0; c < 3; ++c) {
      EXPECT_GE(air[c], 7.0);
      EXPECT_LE(air[c], 14.0);
      // A cell's output follows the oxygen pressure: the calibration gas
      // reads its oxygen fraction over air's 0.21, give or take 15 %.
      const double ratio = high[c] / air[c] / (r.CalMix / 20.9);
      EXPECT_GT(ratio, 0.85);
      EXPECT_LT(ratio, 1.15);
    }
  }
  EXPECT_EQ(used, std::min<std::size_t>(starts.size(), PO2RecordCount));
}

// Decoded demo settings: every field within its table or the device's
// range, every gas one that can exist.
void ExpectPlausibleSettings(const std::optional<TDeviceSettings>& s) {
  ASSERT_TRUE(s.has_value());

  EXPECT_LT(s->DepthUnits, DepthUnitStr.Count());
  EXPECT_LT(s->TempUnits, TempUnitStr.Count());
  EXPECT_LT(s->Salinity, SalineStr.Count());
  EXPECT_LT(s->Brightness, 4u);  // OLEDStr and OLEDDR5Str
  EXPECT_LT(s->SpeedUnits, SpeedUnitStr.Count());
  EXPECT_LT(s->LogPeriod, DataLogInterval.Count());
  EXPECT_LT(s->DiveType, DiveModeStr.Count());
  EXPECT_LT(s->AlarmMode, AlarmStr.Count());
  for (std::uint16_t cm : s->DepthAlarms) EXPECT_LE(cm, 15000);
  EXPECT_LE(s->AscentSpeedAlarm, 3000);
  EXPECT_LE(s->DescentSpeedAlarm, 6000);
  EXPECT_LE(s->RuntimeAlarmSeconds, 59u);
  EXPECT_LE(s->StartingSP, 160);  // a setpoint above 1.6 bar is never set
  // Every gas of every table, used or not, is a mix that can exist.
  auto mixesExist = [](const auto& table, const char* name) {
    for (const TGasStruct& g : table) {
      SCOPED_TRACE(name);
      EXPECT_GE(g.GasN2, 0);
      EXPECT_GE(g.GasHe, 0);
      EXPECT_GE(g.OxygenPercent(), 5);
      EXPECT_LE(g.OxygenPercent(), 100);
      EXPECT_LE(g.GasSetpoint, 160);
    }
  };
  mixesExist(s->OCMixes, "open circuit");
  mixesExist(s->Diluents, "diluents");
  mixesExist(s->Bailout1Mixes, "bailout 1");
  mixesExist(s->Bailout2Mixes, "bailout 2");
  EXPECT_TRUE(std::any_of(s->OCMixes.begin(), s->OCMixes.end(), [](const TGasStruct& g) { return g.GasEnabled; }));
  // Decompression models with gradient factors low below high.
  for (int k = 0; k < 3; ++k) {
    EXPECT_LT(PackedModelNumber(s->ModelBlock, k), ModelStr.Count());
    if (PackedModelNumber(s->ModelBlock, k) == 4) {
      EXPECT_GT(PackedModelHighBits(s->ModelBlock, k) * 5, 0);
      EXPECT_LT(PackedModelHighBits(s->ModelBlock, k), PackedParamHighBits(s->ModelBlock, k));
      EXPECT_LE(PackedParamHighBits(s->ModelBlock, k) * 5, 100);
    }
  }
  EXPECT_LT(s->LastStop, 3);
}

// The report the Config tab shows names no negative or impossible figure.
void ExpectPlausibleReport(const std::string& report) {
  ASSERT_FALSE(report.empty());
  EXPECT_FALSE(std::regex_search(report, std::regex("=-[0-9]"))) << report;
  EXPECT_FALSE(std::regex_search(report, std::regex("O2=[0-4]%"))) << report;
}

class DemoX1 : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { flash_ = x1sim::DemoDevice(GetParam()); }
  std::vector<std::uint32_t> DiveStarts() const {
    std::vector<std::uint32_t> s;
    for (int i = 0; i < flash_.DiveCount(); ++i) s.push_back(flash_.Dive(i).startTime);
    return s;
  }
  x1sim::X1SimFlash flash_;
};

TEST_P(DemoX1, CalibrationsLieOnDiveDaysWithinTheDeviceRanges) {
  ExpectPlausibleCalibrations(flash_.GetPage(flash_.CalibrationPage(true)).data(), DiveStarts());
}

TEST_P(DemoX1, SettingsAreOnesADiverWouldSet) {
  const x1sim::Page page = flash_.GetPage(flash_.layout().settings);
  const std::optional<TDeviceSettings> s = ReadX1Settings(page);
  ExpectPlausibleSettings(s);
  EXPECT_EQ(s->Layout, slX1Layout3);
  EXPECT_GE(s->StandbyTime, 1);  // X1 only: 1-based
  EXPECT_LE(s->StandbyTime, 8);
  TUserSettingsStruct image;
  image.fill(0xFF);
  std::copy(page.begin(), page.end(), image.begin());
  ExpectPlausibleReport(DiveConfigReport(cdkX1, image));
}

// The README's demo (three dives), one day's worth and more dives than the
// page has slots.
INSTANTIATE_TEST_SUITE_P(Dives, DemoX1, ::testing::Values(3, 1, 25));

// The demo DR5 volume of the same README, read the same way (its settings
// page as the DR5 transfer copies it).
class DemoDR5 : public ::testing::TestWithParam<int> {};

TEST_P(DemoDR5, CalibrationsAndSettingsArePlausible) {
  const dr5vol::DR5Image img = dr5vol::DemoImage(GetParam());
  const std::uint32_t first = 640000000u - 86400u * static_cast<std::uint32_t>(GetParam());
  std::vector<std::uint32_t> starts;
  for (int i = 0; i < GetParam(); ++i) starts.push_back(first + 86400u * static_cast<std::uint32_t>(i));
  ExpectPlausibleCalibrations(img.GetPage(dr5vol::Layout().calA).data(), starts);
  const dr5vol::Page settings = img.GetPage(dr5vol::Layout().settings);
  ASSERT_TRUE(CopyDR5SettingsPage(settings));
  const std::optional<TDeviceSettings> s = ReadDR5Settings(DR5UserSettings);
  ExpectPlausibleSettings(s);
  EXPECT_EQ(s->Layout, slDR5);
  ExpectPlausibleReport(DiveConfigReport(cdkDR5, DR5UserSettings));
}

INSTANTIATE_TEST_SUITE_P(Dives, DemoDR5, ::testing::Values(2, 22));

// ---- The demo dives themselves, as the program loads them ------------------

// What a diver would find odd in a logged recreational dive: a profile
// that is not descent, bottom, ascent at the device's rate and a safety
// stop; no-stop times that do not fall with depth and time; a gas breathed
// deeper than its MOD; a decompression model other than the device's.
void ExpectPlausibleDive(const x1sim::SimDive& d, const std::optional<TDeviceSettings>& settings) {
  TSWDive dive;
  TDiveData header;
  float depthPerAtm = 0;
  ASSERT_TRUE(demodives::LoadSimDive(d, dive, header, depthPerAtm));
  ASSERT_GT(dive.Samples.size(), 20u);
  std::vector<TDiveSeg> s(dive.Samples.begin() + 1, dive.Samples.end() - 1);  // without the markers
  const double minutesPerSample = 10.0 / 60.0;

  // The header names the model and gradient factors the device is set to.
  ASSERT_TRUE(settings.has_value());
  const int model = PackedModelNumber(settings->ModelBlock, 0);
  EXPECT_EQ(header.Model, model);
  EXPECT_FLOAT_EQ(depthPerAtm, LoaderSteps::DepthPerAtmFor(0, static_cast<std::uint8_t>(settings->Salinity)));
  EXPECT_EQ(d.logInterval, settings->LogPeriod) << "sample interval";
  if (model == 4) {
    EXPECT_EQ(header.GFLow, PackedModelHighBits(settings->ModelBlock, 0) * 5);
    EXPECT_EQ(header.GFHigh, PackedParamHighBits(settings->ModelBlock, 0) * 5);
  }

  // Depth: down at no more than 20 m/min, up at no more than 10 m/min, one
  // deepest phase with small changes, back at the surface at the end.
  std::size_t deepest = 0;
  for (std::size_t k = 0; k < s.size(); ++k)
    if (s[k].Depth > s[deepest].Depth) deepest = k;
  const double maxDepth = s[deepest].Depth;
  EXPECT_GE(maxDepth, 10.0);
  EXPECT_LE(maxDepth, 40.0);
  EXPECT_LT(s.back().Depth, 1.0);
  double prev = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const double rate = (s[k].Depth - prev) / minutesPerSample;
    EXPECT_LE(rate, 20.0) << "descent at sample " << k;
    EXPECT_GE(rate, -10.0) << "ascent at sample " << k;
    prev = s[k].Depth;
  }
  // The bottom phase: from the first to the last sample within 3 m of the
  // deepest point.
  std::size_t first = s.size(), last = 0;
  for (std::size_t k = 0; k < s.size(); ++k)
    if (s[k].Depth >= maxDepth - 3.0) {
      first = std::min(first, k);
      last = k;
    }
  for (std::size_t k = first; k <= last; ++k) EXPECT_GE(s[k].Depth, maxDepth - 3.0) << "one bottom phase";
  EXPECT_GT(last - first, s.size() / 2) << "most of the dive at the bottom";
  // A safety stop of three minutes or more between 3 and 6 m on the way up.
  std::size_t stop = 0, longest = 0;
  for (std::size_t k = last; k < s.size(); ++k) {
    stop = (s[k].Depth >= 3.0 && s[k].Depth <= 6.0) ? stop + 1 : 0;
    longest = std::max(longest, stop);
  }
  EXPECT_GE(longest * minutesPerSample, 3.0 - 1e-9);

  // No-stop time: a no-stop dive whose limit falls along the bottom.
  for (std::size_t k = 0; k < s.size(); ++k) {
    EXPECT_EQ(s[k].Ceiling, 0) << "sample " << k;
    EXPECT_GT(s[k].NDL, 0) << "sample " << k;
  }
  for (std::size_t k = first + 1; k <= last; ++k)
    if (s[k].Depth >= s[k - 1].Depth) {
      EXPECT_LE(s[k].NDL, s[k - 1].NDL) << "sample " << k;
    }
  EXPECT_LT(s[last].NDL, s[first].NDL);
  EXPECT_LT(s[last].NDL, 99);

  // Every gas breathed within its MOD (PO2 at most 1.6).
  const double surfaceAtm = d.surfacePressure / 1013.25;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const double po2 = s[k].FO2 * (surfaceAtm + s[k].Depth / depthPerAtm);
    EXPECT_LE(po2, 1.6) << "sample " << k << " at " << s[k].Depth << " m on " << s[k].FO2;
  }
}

class DemoDives : public ::testing::TestWithParam<int> {};

TEST_P(DemoDives, X1DivesLookLikeDives) {
  const x1sim::X1SimFlash flash = x1sim::DemoDevice(GetParam());
  const x1sim::Page page = flash.GetPage(flash.layout().settings);
  const std::optional<TDeviceSettings> settings = ReadX1Settings(page);
  for (int i = 0; i < flash.DiveCount(); ++i) {
    SCOPED_TRACE("dive " + std::to_string(i + 1));
    ExpectPlausibleDive(flash.Dive(i), settings);
  }
}

TEST_P(DemoDives, DR5DivesLookLikeDives) {
  const dr5vol::DR5Image img = dr5vol::DemoImage(GetParam());
  ASSERT_TRUE(CopyDR5SettingsPage(img.GetPage(dr5vol::Layout().settings)));
  const std::optional<TDeviceSettings> settings = ReadDR5Settings(DR5UserSettings);
  for (int i = 0; i < img.DiveCount(); ++i) {
    SCOPED_TRACE("dive " + std::to_string(i + 1));
    ExpectPlausibleDive(img.Dive(i), settings);
  }
}

// The same arguments give the same dives, so tests that use them stay exact.
TEST(DemoDivesFixed, SameArgumentsSameDive) {
  const x1sim::SimDive a = x1sim::MakeDemoDive(600000000, 40, 3), b = x1sim::MakeDemoDive(600000000, 40, 3);
  ASSERT_EQ(a.samples.size(), b.samples.size());
  for (std::size_t k = 0; k < a.samples.size(); ++k) {
    EXPECT_EQ(a.samples[k].depthCm, b.samples[k].depthCm);
    EXPECT_EQ(a.samples[k].ttsNdl, b.samples[k].ttsNdl);
    EXPECT_EQ(a.samples[k].gasSlot, b.samples[k].gasSlot);
  }
}

// The README's demo, one dive, and enough dives to meet every bottom depth.
INSTANTIATE_TEST_SUITE_P(Dives, DemoDives, ::testing::Values(3, 1, 8));

}  // namespace
