// Settings page images: layouts, byte order, copies and vocabulary tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "data/settingspages.h"
#include "devices/settings_report_fixture.h"

namespace {

// --- layouts and their offsets -------------------------------------------

struct LayoutCase {
  const char* name;
  bool dr5;
  std::uint32_t id;
  TSettingsLayout layout;
  std::size_t size, oc, dil, bail1, bail2, model;
  TModelBlockForm form;
  // Offset of the two bailout alarm bytes.
  int bailoutAlarms;  // -1: none
};

// Layouts 1 and 3 share offsets and differ in size and model form. Layout 2 is shifted by 20
// bytes. The DR5 offsets are 52 below those of layout 1. Between tables there are 80 bytes for the
// ten OC and diluent entries and 40 for the five bailout entries.
const LayoutCase kLayoutCases[] = {
    {"X1Layout1", false, UserSettings_ID_1, slX1Layout1, 416, 64, 144, 224, 264, 384, mbfSingle, -1},
    {"X1Layout2", false, UserSettings_ID_2, slX1Layout2, 440, 84, 164, 244, 284, 404, mbfPlain, 60},
    {"X1Layout3", false, UserSettings_ID_3, slX1Layout3, 496, 64, 144, 224, 264, 384, mbfPacked, 60},
    {"DR5", true, DR5Settings_ID, slDR5, 424, 12, 92, 172, 212, 332, mbfPacked, 401},
};

class LayoutOffsets : public ::testing::TestWithParam<LayoutCase> {};

// Marker gases at the first and last entry of each table and marker model
// bytes: decoding must find each one at the layout's own offset.
TEST_P(LayoutOffsets, GasTablesModelBlockAndBailoutAlarmsAreReadAtTheLayoutsOffsets) {
  const LayoutCase& c = GetParam();
  // The X1 fixture zeroes the page and the DR5 fixture zeroes the whole image, so every field not
  // set below reads as 0.
  SettingsFixture f = c.dr5 ? SettingsFixture::DR5() : SettingsFixture::X1(c.id);
  // A switch-depth code of -1 is stored as byte 0xFF. The decoder is expected to give -1 back, so
  // it reads that field as signed.
  f.Gas(c.oc, 0, 11, 12, 13, 14).Gas(c.oc, 9, 15, 16, 17, -1);
  f.Gas(c.dil, 0, 21, 22, 23, 24).Gas(c.dil, 9, 25, 26, 27, 28);
  f.Gas(c.bail1, 0, 31, 32, 33, 34).Gas(c.bail1, 4, 35, 36, 37, 38);
  f.Gas(c.bail2, 0, 41, 42, 43, 44).Gas(c.bail2, 4, 45, 46, 47, 48);
  // Nine distinct marker bytes, so the checks below can tell which block byte each decoded field
  // came from.
  f.Block(c.model, {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59});
  if (c.bailoutAlarms >= 0) f.Block(static_cast<std::size_t>(c.bailoutAlarms), {7, 9});

  const TSettingsLayoutInfo* info = SettingsLayoutInfo(c.layout);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Size, c.size);

  auto s = c.dr5 ? ReadDR5Settings(f.Span()) : ReadX1Settings(f.Span());
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Layout, c.layout);
  EXPECT_EQ(s->IsDR5, c.dr5);
  EXPECT_EQ(s->ModelForm, c.form);

  auto expectGas = [](const TGasStruct& g, int sp, int n2, int he, int mod) {
    EXPECT_EQ(g.GasSetpoint, sp);
    EXPECT_EQ(g.GasN2, n2);
    EXPECT_EQ(g.GasHe, he);
    EXPECT_EQ(g.GasMOD, mod);
    EXPECT_NE(g.GasEnabled, 0);
  };
  expectGas(s->OCMixes[0], 11, 12, 13, 14);
  expectGas(s->OCMixes[9], 15, 16, 17, -1);
  expectGas(s->Diluents[0], 21, 22, 23, 24);
  expectGas(s->Diluents[9], 25, 26, 27, 28);
  expectGas(s->Bailout1Mixes[0], 31, 32, 33, 34);
  expectGas(s->Bailout1Mixes[4], 35, 36, 37, 38);
  expectGas(s->Bailout2Mixes[0], 41, 42, 43, 44);
  expectGas(s->Bailout2Mixes[4], 45, 46, 47, 48);
  // Entry 1 was never written. Its zero enable byte must decode as disabled.
  EXPECT_EQ(s->OCMixes[1].GasEnabled, 0);

  EXPECT_EQ(s->ModelBlock[0], 0x51);
  EXPECT_EQ(s->ModelBlock[8], 0x59);
  // In the single form, ceiling mode, last stop and extended stops come from block bytes 2 to 4
  // (0x53 to 0x55). In the other forms they come from bytes 6 to 8 (0x57 to 0x59).
  if (c.form == mbfSingle) {
    EXPECT_EQ(s->CeilingMode, 0x53);
    EXPECT_EQ(s->LastStop, 0x54);
    EXPECT_EQ(s->ExtendedStops, 0x55);
  } else {
    EXPECT_EQ(s->CeilingMode, 0x57);
    EXPECT_EQ(s->LastStop, 0x58);
    EXPECT_EQ(s->ExtendedStops, c.dr5 ? 0 : 0x59);  // the DR5 block has no such byte in use
  }
  if (c.bailoutAlarms >= 0) {
    EXPECT_EQ(s->BailoutAlarms[0], 7);
    EXPECT_EQ(s->BailoutAlarms[1], 9);
  } else {
    // Layout 1 has no bailout alarms, so they must stay 0 and not be read from some other offset.
    EXPECT_EQ(s->BailoutAlarms[0], 0);
  }
}

// An image cut at the layout's size still decodes; one byte less has no layout.
TEST_P(LayoutOffsets, ImageShorterThanItsLayoutHasNoLayout) {
  const LayoutCase& c = GetParam();
  SettingsFixture f = c.dr5 ? SettingsFixture::DR5() : SettingsFixture::X1(c.id);
  // The image cut at exactly the layout's size and at one byte less, to find the boundary from
  // both sides.
  auto exact = f.Span().first(c.size);
  auto cut = f.Span().first(c.size - 1);
  if (c.dr5) {
    EXPECT_EQ(DR5SettingsLayout(exact), slDR5);
    EXPECT_EQ(DR5SettingsLayout(cut), slNone);
    EXPECT_FALSE(ReadDR5Settings(cut).has_value());
  } else {
    EXPECT_EQ(X1SettingsLayout(exact), c.layout);
    EXPECT_EQ(X1SettingsLayout(cut), slNone);
    EXPECT_FALSE(ReadX1Settings(cut).has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(SettingsPages, LayoutOffsets, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsPages, IdentifiersTellTheFamiliesApart) {
  // An X1 identifier is no DR5 image and the other way round; 0xFF fill is neither.
  EXPECT_EQ(DR5SettingsLayout(SettingsFixture::X1(UserSettings_ID_1).Span()), slNone);
  EXPECT_EQ(X1SettingsLayout(SettingsFixture::DR5().Span()), slNone);
  std::vector<std::uint8_t> blank(X1UserSettingsSize, 0xFF);
  EXPECT_EQ(X1SettingsLayout(blank), slNone);
  // The 0xFF-filled buffer, cut to DR5 size, is not a DR5 image either.
  EXPECT_EQ(DR5SettingsLayout(std::span(blank).first(DR5UserSettingsSize)), slNone);
  EXPECT_EQ(X1SettingsLayout(std::span(blank).first(3)), slNone);
  // The DR5 identifier in device (big-endian) order is not yet a stored image.
  SettingsFixture dr5 = SettingsFixture::DR5();
  dr5.BigEndian = true;
  // The fixture is already big-endian, so Long writes the identifier in device order. Only the
  // little-endian form written by DR5() counts as a stored image.
  dr5.Long(SettingsIdOffset, DR5Settings_ID);
  EXPECT_EQ(DR5SettingsLayout(dr5.Span()), slNone);
  EXPECT_EQ(SettingsLayoutInfo(slNone), nullptr);
  // The value 7 gives no layout info either.
  EXPECT_EQ(SettingsLayoutInfo(7), nullptr);
}

// --- the X1 common part and the DR5 tail -----------------------------------

TEST(SettingsPages, X1CommonFieldsAreReadLittleEndianAtTheirOffsets) {
  SettingsFixture f = SettingsFixture::X1(UserSettings_ID_2);
  // Twelve consecutive bytes. The expectations below map them in order to DepthUnits through
  // LogPeriod.
  f.Block(12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});  // 12..23
  // Little-endian words: 0x1234 is stored as 34 12. Bytes 28 to 34 hold the two depth alarms and
  // the two speed alarms, and 36 and 38 hold the runtime alarm minutes and seconds.
  f.Word(28, 0x1234).Word(30, 0x2345).Word(32, 0x3456).Word(34, 0x4567);
  f.Word(36, 0x0102).Word(38, 0x0203);
  f.Block(42, {13, 14, 15, 16});
  // -5 becomes byte 0xFB and must read back as -5, so MagneticVariation is signed.
  f.U8(49, 17).Block(52, {18, 19, 20, -5, 21, 22, 23});
  auto s = ReadX1Settings(f.Span());
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->IsDR5);
  EXPECT_EQ(s->DepthUnits, 1);
  EXPECT_EQ(s->TempUnits, 2);
  EXPECT_EQ(s->Salinity, 3);
  EXPECT_EQ(s->Brightness, 4);
  EXPECT_EQ(s->SpeedUnits, 5);
  EXPECT_EQ(s->SurfaceMenuTime, 6);
  EXPECT_EQ(s->SurfaceDisplayTime, 7);
  EXPECT_EQ(s->UnderwaterMenuTime, 8);
  EXPECT_EQ(s->CompassDisplayTime, 9);
  EXPECT_EQ(s->MenuTaps, 10);
  EXPECT_EQ(s->TapStrength, 11);
  EXPECT_EQ(s->LogPeriod, 12);
  EXPECT_EQ(s->DepthAlarms[0], 0x1234);
  EXPECT_EQ(s->DepthAlarms[1], 0x2345);
  EXPECT_EQ(s->AscentSpeedAlarm, 0x3456);
  EXPECT_EQ(s->DescentSpeedAlarm, 0x4567);
  EXPECT_EQ(s->RuntimeAlarmMinutes, 0x0102u);
  EXPECT_EQ(s->RuntimeAlarmSeconds, 0x0203u);
  EXPECT_EQ(s->AlarmMode, 13);
  EXPECT_EQ(s->DiveType, 14);
  EXPECT_EQ(s->FlipScreen, 15);
  EXPECT_EQ(s->UWDisplay, 16);
  EXPECT_EQ(s->StartingSP, 17);
  EXPECT_EQ(s->StandbyTime, 18);
  EXPECT_EQ(s->ExtraInfo, 19);
  EXPECT_EQ(s->BuzzerLevel, 20);
  EXPECT_EQ(s->MagneticVariation, -5);
  EXPECT_EQ(s->SPSwapFlags, 21);
  EXPECT_EQ(s->SPSwapValue, 22);
  EXPECT_EQ(s->DisplayOptions, 23);
}

TEST(SettingsPages, DR5TailFieldsAreReadBigEndian) {
  SettingsFixture f = SettingsFixture::DR5();
  f.Block(366, {0x0F, 0xA0});  // 4000 cm as the device stores it
  // The runtime alarm is one big-endian count that the reader splits: 3725 = 62 * 60 + 5, giving
  // 62 minutes and 5 seconds.
  f.Word(368, 1500).Word(370, 2200).Long(376, 3725);
  // Bytes 383 to 385 go to TempUnits, DepthUnits and Salinity. Bytes 387 to 389 go to Brightness,
  // FlipScreen and LogPeriod.
  f.Block(383, {1, 1, 4});
  f.Block(387, {2, 1, 6});
  // 391 is UnderwaterMenuTime, 393 DiveType, 397 StartingSP, and 399 to 402 hold SPSwapFlags,
  // SPSwapValue and the two bailout alarms. 401 matches the DR5 bailoutAlarms offset in the layout
  // table.
  f.U8(391, 30).U8(393, 2).U8(397, 130).Block(399, {0x21, 4, 3, 5});
  // 260 does not fit in one byte, so SurfaceMenuTime is read as a full big-endian word.
  f.Word(404, 260).Word(406, 0x0102);
  auto s = ReadDR5Settings(f.Span());
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->IsDR5);
  EXPECT_EQ(s->DepthAlarms[0], 4000);
  EXPECT_EQ(s->AscentSpeedAlarm, 1500);
  EXPECT_EQ(s->DescentSpeedAlarm, 2200);
  EXPECT_EQ(s->RuntimeAlarmMinutes, 62u);
  EXPECT_EQ(s->RuntimeAlarmSeconds, 5u);
  EXPECT_EQ(s->TempUnits, 1);
  EXPECT_EQ(s->DepthUnits, 1);
  EXPECT_EQ(s->Salinity, 4);
  EXPECT_EQ(s->Brightness, 2);
  EXPECT_EQ(s->FlipScreen, 1);
  EXPECT_EQ(s->LogPeriod, 6);
  EXPECT_EQ(s->UnderwaterMenuTime, 30);
  EXPECT_EQ(s->DiveType, 2);
  EXPECT_EQ(s->StartingSP, 130);
  EXPECT_EQ(s->SPSwapFlags, 0x21);
  EXPECT_EQ(s->SPSwapValue, 4);
  EXPECT_EQ(s->BailoutAlarms[0], 3);
  EXPECT_EQ(s->BailoutAlarms[1], 5);
  EXPECT_EQ(s->SurfaceMenuTime, 260);
  EXPECT_EQ(s->SurfaceDisplayTime, 0x0102);
}

// --- packed model block -----------------------------------------------------

struct PackedCase {
  std::uint8_t modelByte, paramByte;
  std::uint8_t number, highBits, conservatism, paramHighBits;
};

TEST(SettingsPages, PackedModelBlockBitFields) {
  // Each byte splits as low 3 bits and high 5 bits. 0x34 gives number 4 (0x34 & 7) and high bits 6
  // (0x34 >> 3). 0x88 gives conservatism 0 and param high bits 17. 0x72 gives 2 and 14.
  const PackedCase cases[] = {
      {0x24, 0x00, 4, 4, 0, 0},    // ZHL-GF, GF low code 4 (20)
      {0x34, 0x88, 4, 6, 0, 17},   // ZHL-GF 30/85
      {0x05, 0x72, 5, 0, 2, 14},   // VPM-B + GFS, level 2, GFS code 14 (70)
      {0x01, 0x03, 1, 0, 3, 0},    // VPM-B level 3
      {0xFF, 0xFF, 7, 31, 7, 31},  // all bits set
      {0x00, 0x00, 0, 0, 0, 0},
  };
  // Model k takes its model byte at block[k] and its parameter byte at block[3 + k], so all three
  // slots are tried with every case.
  for (int k = 0; k < 3; ++k) {
    for (const auto& c : cases) {
      std::vector<std::uint8_t> block(ModelBlockBytes, 0);
      block[static_cast<std::size_t>(k)] = c.modelByte;
      block[static_cast<std::size_t>(3 + k)] = c.paramByte;
      SCOPED_TRACE(::testing::Message() << "k=" << k << " byte=" << int(c.modelByte));
      EXPECT_EQ(PackedModelNumber(block, k), c.number);
      EXPECT_EQ(PackedModelHighBits(block, k), c.highBits);
      EXPECT_EQ(PackedConservatism(block, k), c.conservatism);
      EXPECT_EQ(PackedParamHighBits(block, k), c.paramHighBits);
      // The other models of the block are untouched by this one's bytes.
      EXPECT_EQ(PackedModelNumber(block, (k + 1) % 3), 0);
    }
  }
  // With every bit set, indexes 3 and -1 lie outside the three models and must give 0, not bytes
  // of the block.
  std::vector<std::uint8_t> block(ModelBlockBytes, 0xFF);
  EXPECT_EQ(PackedModelNumber(block, 3), 0);
  EXPECT_EQ(PackedModelNumber(block, -1), 0);
  // A 2-byte block has no parameter byte at index 3, so the result is 0.
  EXPECT_EQ(PackedConservatism(std::span(block).first(2), 0), 0);  // short block
}

// --- copies into the module images -------------------------------------------

class SettingsImages : public ::testing::Test {
 protected:
  // X1UserSettings and DR5UserSettings are shared module images. They are cleared before and after
  // each test so no test sees another's bytes.
  void SetUp() override { ClearUserSettingsImages(); }
  void TearDown() override { ClearUserSettingsImages(); }
};

TEST_F(SettingsImages, ClearFillsBothImagesWithFF) {
  X1UserSettings[100] = 1;
  DR5UserSettings[100] = 1;
  ClearUserSettingsImages();
  EXPECT_TRUE(std::all_of(X1UserSettings.begin(), X1UserSettings.end(), [](auto b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(DR5UserSettings.begin(), DR5UserSettings.end(), [](auto b) { return b == 0xFF; }));
  // The 0xFF fill carries no known identifier, so neither image has a layout after clearing.
  EXPECT_EQ(X1SettingsLayout(X1UserSettings), slNone);
  EXPECT_EQ(DR5SettingsLayout(DR5UserSettings), slNone);
}

TEST_F(SettingsImages, X1CopyTakesTheWholePageAndKeepsTheTailFF) {
  std::vector<std::uint8_t> page(X1SettingsPageSize);
  // Position-dependent bytes (i * 7 truncated to 8 bits, e.g. i = 40 gives 24), so any shift in
  // the copy shows up.
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 7);
  // The layout 3 identifier in little-endian order, so the copy accepts the page.
  for (int i = 0; i < 4; ++i) page[SettingsIdOffset + i] = static_cast<std::uint8_t>(UserSettings_ID_3 >> (8 * i));
  ASSERT_TRUE(CopyX1SettingsPage(page));
  EXPECT_TRUE(std::equal(page.begin(), page.end(), X1UserSettings.begin()));
  EXPECT_TRUE(std::all_of(X1UserSettings.begin() + X1SettingsPageSize, X1UserSettings.end(),
                          [](auto b) { return b == 0xFF; }));
  EXPECT_EQ(X1SettingsLayout(X1UserSettings), slX1Layout3);
}

TEST_F(SettingsImages, X1CopyTakesNoMoreThanOnePage) {
  // The page is as long as the whole image, but the copy must stop at X1SettingsPageSize and leave
  // the 0xFF tail.
  std::vector<std::uint8_t> page(X1UserSettingsSize, 0x11);
  for (int i = 0; i < 4; ++i) page[SettingsIdOffset + i] = static_cast<std::uint8_t>(UserSettings_ID_1 >> (8 * i));
  ASSERT_TRUE(CopyX1SettingsPage(page));
  EXPECT_EQ(X1UserSettings[X1SettingsPageSize - 1], 0x11);
  EXPECT_EQ(X1UserSettings[X1SettingsPageSize], 0xFF);
}

TEST_F(SettingsImages, X1CopyRefusesUnknownIdentifiersAndShortPages) {
  std::vector<std::uint8_t> page(X1SettingsPageSize, 0);
  EXPECT_FALSE(CopyX1SettingsPage(page));  // identifier 0
  for (int i = 0; i < 4; ++i) page[SettingsIdOffset + i] = static_cast<std::uint8_t>(DR5Settings_ID >> (8 * i));
  EXPECT_FALSE(CopyX1SettingsPage(page));  // another family's identifier
  // Seven bytes are too short a page, and the copy is refused.
  EXPECT_FALSE(CopyX1SettingsPage(std::span(page).first(7)));
  // After three refusals, the image must still be all 0xFF.
  EXPECT_TRUE(std::all_of(X1UserSettings.begin(), X1UserSettings.end(), [](auto b) { return b == 0xFF; }));
}

TEST_F(SettingsImages, DR5CopyKeepsDeviceOrderButStoresTheIdentifierLittleEndian) {
  std::vector<std::uint8_t> page(DR5SettingsPageSize, 0);
  const std::uint8_t idBE[] = {0x45, 0xAB, 0x9D, 0xC2};
  std::copy(std::begin(idBE), std::end(idBE), page.begin() + SettingsIdOffset);
  page[366] = 0x0B;
  page[367] = 0xB8;  // 3000 cm, big-endian
  // This byte lies past the record's size, and the copy must ignore it.
  page[DR5UserSettingsSize] = 0x77;  // beyond the record: not copied
  ASSERT_TRUE(CopyDR5SettingsPage(page));
  // The identifier is byte-reversed on copy (C2 ... 45). Bytes 366 and 367 keep device order.
  EXPECT_EQ(DR5UserSettings[4], 0xC2);
  EXPECT_EQ(DR5UserSettings[7], 0x45);
  EXPECT_EQ(DR5UserSettings[366], 0x0B);
  EXPECT_EQ(DR5UserSettings[367], 0xB8);
  EXPECT_EQ(DR5SettingsLayout(DR5UserSettings), slDR5);
  auto s = ReadDR5Settings(DR5UserSettings);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->DepthAlarms[0], 3000);
}

TEST_F(SettingsImages, DR5CopyRefusesOtherIdentifiersAndShortPages) {
  std::vector<std::uint8_t> page(DR5SettingsPageSize, 0);
  // The identifier in stored (little-endian) order is refused, since the copy expects a page in
  // device order.
  const std::uint8_t idLE[] = {0xC2, 0x9D, 0xAB, 0x45};  // not in device order
  std::copy(std::begin(idLE), std::end(idLE), page.begin() + SettingsIdOffset);
  EXPECT_FALSE(CopyDR5SettingsPage(page));
  const std::uint8_t idBE[] = {0x45, 0xAB, 0x9D, 0xC2};
  std::copy(std::begin(idBE), std::end(idBE), page.begin() + SettingsIdOffset);
  // A page one byte short of the record is refused even with a valid identifier.
  EXPECT_FALSE(CopyDR5SettingsPage(std::span(page).first(DR5UserSettingsSize - 1)));
  EXPECT_TRUE(std::all_of(DR5UserSettings.begin(), DR5UserSettings.end(), [](auto b) { return b == 0xFF; }));
}

// --- vocabulary ----------------------------------------------------------------

struct VocabCase {
  const char* name;
  const TVocabTable* table;
  std::vector<std::string> entries;
};

TEST(SettingsVocabulary, TablesHoldTheDevicesOwnTexts) {
  // The expected texts must match exactly, including order and repeats. For example,
  // DiveModeStrTDC swaps the last two modes, and CeilingStr repeats "Stops".
  const VocabCase cases[] = {
      {"DiveModeStr", &DiveModeStr, {"BottomTimer", "OpenCircuit", "ClosedCircuit", "SemiCircuit"}},
      {"DiveModeStrTDC", &DiveModeStrTDC, {"BottomTimer", "OpenCircuit", "SemiCircuit", "ClosedCircuit"}},
      {"DataLogInterval", &DataLogInterval, {"0.25", "0.50", "1", "2", "5", "10", "30", "60"}},
      {"SalineStr", &SalineStr, {"Fresh", "Mixed", "Low salt", "Med salt", "High salt", "EN13319"}},
      {"ModelStr", &ModelStr, {"Gauge mode", "VPM-B", "VPM-B/E", "VPM-B/FBO", "ZHL-GF", "VPM-B + GFS"}},
      {"DepthUnitStr", &DepthUnitStr, {"Meters", "Feet"}},
      {"TempUnitStr", &TempUnitStr, {"Celsius", "Fahranheit"}},
      {"SpeedUnitStr", &SpeedUnitStr, {"mps", "fpm", "percent", "mpm"}},
      {"AlarmStr", &AlarmStr, {"Off", "Silent", "On"}},
      {"CeilingStr", &CeilingStr, {"Stops", "Stops", "Stops", "Direct"}},
      {"LastStopStr", &LastStopStr, {"3m", "4.5m", "6m", "10ft", "15ft", "20ft"}},
      {"TapStrengthStr", &TapStrengthStr, {"Soft", "Med", "Hard"}},
      {"OffOnStr", &OffOnStr, {"Off", "On"}},
      {"UWDisplayStr", &UWDisplayStr, {"Small", "Big"}},
      {"OLEDStr", &OLEDStr, {"Off", "Low", "Med", "High"}},
      {"OLEDDR5Str", &OLEDDR5Str, {"Auto", "Low", "Med", "High"}},
      {"FlipScreenStr", &FlipScreenStr, {"Top up", "Btm up"}},
      {"ExtraInfoStr", &ExtraInfoStr, {"Temp", "AvgDepth", "CNS", "ppO2", "CNS ppO2", "All"}},
      {"SleepModeTimeoutStr", &SleepModeTimeoutStr,
       {"None", "15 mins", "30 mins", "2 hours", "6 hours", "12 hours", "to 6PM", "Always"}},
      {"LoggedStr", &LoggedStr, {"Depth", "DepthTemp", "DepthTempAccel"}},
      {"SafetyStop", &SafetyStop, {"Off", "3 min", "5 min"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Asserted first, so the loop below never indexes past the expected entries.
    ASSERT_EQ(c.table->Count(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i)
      EXPECT_EQ((*c.table)[static_cast<std::int64_t>(i)], c.entries[i]);
  }
}

TEST(SettingsVocabulary, LookupsOutsideATableGiveTheNumberOrTheFallback) {
  // An index outside a table gives its decimal text, including negative ones.
  EXPECT_EQ(ModelStr[6], "6");
  EXPECT_EQ(ModelStr[255], "255");
  EXPECT_EQ(ModelStr[-1], "-1");
  EXPECT_EQ(OffOnStr[15], "15");
  // Or returns the fallback only outside the table. 7 is the last entry, "Always".
  EXPECT_EQ(SleepModeTimeoutStr.Or(-1, "?"), "?");
  EXPECT_EQ(SleepModeTimeoutStr.Or(7, "?"), "Always");
  EXPECT_FALSE(LastStopStr.Has(6));
  EXPECT_TRUE(LastStopStr.Has(5));
  // Entries 0 to 2 are metres and 3 to 5 are feet, so the index is stop + 3 * unit. Here 1 + 3 * 1
  // = 4, which is "15ft".
  EXPECT_EQ(LastStopStr[1 + 3 * 1], "15ft");  // last stop 1 in feet
}

}  // namespace
