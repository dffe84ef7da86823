// Gas consumption figures without a window: the SAC worked out by hand from
// the tank, the readings and the mix; the records of gasmixes.dat and
// gasmixselect.dat byte for byte; the dive key of a file name; the texts
// of the panel and of the tank list dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/gasmixes.h"

namespace fs = std::filesystem;

namespace {

TGasMix MixOf(float avgAta, float minutes) {
  TGasMix m;
  m.FO2 = 0.21;
  m.FN2 = 0.79;
  m.AvgATA = avgAta;
  m.Minutes = minutes;
  return m;
}

TTankSize Tank(const char* name, float size, float fill, std::uint32_t flags, bool twin = false) {
  TTankSize t;
  t.Name = name;
  t.Size = size;
  t.FillPressure = fill;
  t.Flags = flags;
  t.DoubleTanks = twin;
  return t;
}

class TempFolder : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_gasmixesXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

}  // namespace

// Each expected text below is worked out by hand from
// SAC = water volume (x2 for twins) x pressure drop (bar) / minutes / ata.
TEST(MixSAC, HandComputedFigures) {
  const std::uint32_t litresBar = TankSizeLitres | TankFillBar | TankSACLitres;
  const std::uint32_t cuftPsi = TankSizeCuFt | TankFillPsi | TankSACLitres;
  struct Case {
    const char* name;
    TTankSize tank;
    double start, end;
    TGasMix mix;
    const char* text;
  } cases[] = {
      // 12 x 100 / 50 / 2
      {"12 l at 200 bar", Tank("12", 12, 200, litresBar), 200, 100, MixOf(2, 50), "= 12.0 lpm"},
      {"a twin set counts twice", Tank("12x2", 12, 200, litresBar, true), 200, 100, MixOf(2, 50), "= 24.0 lpm"},
      // 80 cu ft at 3000 psi hold 80 x 28.3168 / (3000 / 14.5078) l of
      // water; 3000 to 1500 psi is half the fill: 80 x 28.3168 / 2 / 100.
      {"80 cu ft at 3000 psi", Tank("80", 80, 3000, cuftPsi), 3000, 1500, MixOf(2, 50), "= 11.3 lpm"},
      // The same in cubic feet: 80 / 2 / 100.
      {"cubic feet per minute", Tank("80", 80, 3000, TankSizeCuFt | TankFillPsi | TankSACCuFt), 3000, 1500,
       MixOf(2, 50), "= 0.40 cuft/m"},
      // One reading above 400: both are psi, 2850 / 14.5078 bar dropped.
      {"readings above 400 are psi", Tank("12", 12, 200, litresBar), 3000, 150, MixOf(2, 50), "= 23.6 lpm"},
      {"equal readings", Tank("12", 12, 200, litresBar), 150, 150, MixOf(2, 50), ""},
      {"end above start", Tank("12", 12, 200, litresBar), 100, 150, MixOf(2, 50), ""},
      {"a mix breathed only at the surface", Tank("12", 12, 200, litresBar), 200, 100, MixOf(0, 50), ""},
      {"no minutes", Tank("12", 12, 200, litresBar), 200, 100, MixOf(2, 0), ""},
      {"no tank size", Tank("0", 0, 200, litresBar), 200, 100, MixOf(2, 50), ""},
      {"cubic feet without a fill pressure", Tank("80", 80, 0, cuftPsi), 3000, 1500, MixOf(2, 50), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CalculateMixSAC(c.tank, c.start, c.end, c.mix), c.text) << c.name;
}

TEST(MixSAC, ProblemsAreNamed) {
  const TGasMix mix = MixOf(2, 50);
  EXPECT_EQ(MixSACProblem(Tank("12", 12, 200, TankSizeLitres), 100, 150, mix), "End above start");
  EXPECT_EQ(MixSACProblem(Tank("0", 0, 200, TankSizeLitres), 200, 100, mix), "No tank size");
  EXPECT_EQ(MixSACProblem(Tank("80", 80, 0, TankSizeCuFt), 200, 100, mix), "No fill pressure");
  // Litres of water volume need no fill pressure; equal readings are no fault.
  EXPECT_EQ(MixSACProblem(Tank("12", 12, 0, TankSizeLitres), 200, 100, mix), "");
  EXPECT_EQ(MixSACProblem(Tank("12", 12, 200, TankSizeLitres), 150, 150, mix), "");
}

TEST(TankRecords, BytesAtTheirOffsets) {
  const TTankSize t = Tank("12", 12, 200, 0x2A);
  const auto r = EncodeTankSize(t);
  std::array<std::uint8_t, 32> want{};
  want[0] = 2;
  want[1] = '1';
  want[2] = '2';
  want[18] = 0x40, want[19] = 0x41;  // 12.0f
  want[26] = 0x48, want[27] = 0x43;  // 200.0f
  want[28] = 0x2A;
  EXPECT_EQ(r, want);
  EXPECT_EQ(DecodeTankSize(r), t);

  TTankSelect s;
  s.Tank = Tank("15x2", 15, 232, TankSizeLitres | TankFillBar, true);
  s.FileKey = 0x0000F123;
  s.DiveNo = 42;
  s.MixIndex = 1;
  s.StartPressure = 200;
  s.EndPressure = 50.5f;
  const auto b = EncodeTankSelect(s);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[20], 1);  // twin set
  const std::uint8_t tail[20] = {0x23, 0xF1, 0, 0, 42, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x48, 0x43, 0, 0, 0x4A, 0x42};
  EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), b.begin() + 32));
  EXPECT_EQ(DecodeTankSelect(b), s);
}

TEST(TankRecords, NamesAreCutToTheirField) {
  TTankSize t = Tank("Twin 12 litre steel", 12, 232, TankSizeLitres);
  const auto r = EncodeTankSize(t);
  EXPECT_EQ(r[0], 15);
  EXPECT_EQ(DecodeTankSize(r).Name, "Twin 12 litre s");
  // A length byte beyond the field reads as the field.
  auto bad = r;
  bad[0] = 200;
  EXPECT_EQ(DecodeTankSize(bad).Name.size(), 15u);
}

TEST_F(TempFolder, TankListFile) {
  const std::string file = dir_ + "/gasmixes.dat";
  EXPECT_TRUE(ReadTankList(file).empty());  // missing file
  const std::vector<TTankSize> tanks = {Tank("12", 12, 200, 0x2A), Tank("80", 80, 3000, 0x15)};
  ASSERT_TRUE(WriteTankList(file, tanks));
  EXPECT_EQ(fs::file_size(file), 64u);
  EXPECT_EQ(ReadTankList(file), tanks);
  // A trailing part of a record is not read.
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << "partial";
  }
  EXPECT_EQ(ReadTankList(file), tanks);
  // The last tank deleted: no file at all.
  ASSERT_TRUE(WriteTankList(file, {}));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(WriteTankList(file, {}));
}

TEST_F(TempFolder, SavingADiveTwiceClearsItsOldRecordsInPlace) {
  const std::string file = dir_ + "/gasmixselect.dat";
  const TTankDiveKey dive{0x12345678, 7};
  const TTankDiveKey other{0x12345678, 8};
  auto rows = [](float end) {
    std::vector<TTankSelect> r(2);
    for (int i = 0; i < 2; ++i) {
      r[i].Tank = Tank("12", 12, 200, 0x2A);
      r[i].MixIndex = i;
      r[i].StartPressure = 200;
      r[i].EndPressure = end;
    }
    return r;
  };
  std::vector<TTankSelect> all;
  ReplaceDiveSelections(all, other, rows(60));
  ReplaceDiveSelections(all, dive, rows(50));
  ASSERT_TRUE(WriteTankSelections(file, all));
  all = ReadTankSelections(file);
  ReplaceDiveSelections(all, dive, rows(70));
  ASSERT_TRUE(WriteTankSelections(file, all));
  EXPECT_EQ(fs::file_size(file), 6 * 52u);

  const std::vector<TTankSelect> back = ReadTankSelections(file);
  ASSERT_EQ(back.size(), 6u);
  // The other dive's records stay; the first save of this dive is cleared
  // where it stood; the new records come last.
  EXPECT_EQ(back[0].DiveNo, 8);
  EXPECT_EQ(back[1].DiveNo, 8);
  for (int i : {2, 3}) {
    EXPECT_EQ(back[i].FileKey, 0u);
    EXPECT_EQ(back[i].DiveNo, 0);
    EXPECT_EQ(back[i].EndPressure, 50);
  }
  for (int i : {4, 5}) {
    EXPECT_EQ(back[i].FileKey, 0x12345678u);
    EXPECT_EQ(back[i].DiveNo, 7);
    EXPECT_EQ(back[i].MixIndex, i - 4);
    EXPECT_EQ(back[i].EndPressure, 70);
  }
}

TEST(TankDiveKey, FromTheFileName) {
  struct Case {
    const char* name;
    bool has;
    std::uint32_t fileKey;
    std::int32_t diveNo;
  } cases[] = {
      {"0000F123_042_12-Mar-2019.qxdive", true, 0x0000F123, 42},
      {"/home/d/.quorvanta/divedata/DemoDive_001_01-Jan-2020.qxdive", true, 0xDEF0D1AE, 1},
      {"18052345_012_05-Mar-2021.qxdive", true, 0x18052345, 12},
      {"12345678_007", true, 0x12345678, 7},
      {"ZZZZ1234_001_01-Jan-2020.qxdive", false, 0, 0},    // not hexadecimal
      {"123456789_001_01-Jan-2020.qxdive", false, 0, 0},   // a longer serial moves the number
      {"12345678_abc_01-Jan-2020.qxdive", false, 0, 0},    // no dive number
      {"12345678__01-Jan-2020.qxdive", false, 0, 0},
      {"12345678_000_01-Jan-2020.qxdive", false, 0, 0},    // 0 marks a cleared record
      {"short", false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto key = TankDiveKey(c.name);
    EXPECT_EQ(key.has_value(), c.has) << c.name;
    if (key && c.has) {
      EXPECT_EQ(*key, (TTankDiveKey{c.fileKey, c.diveNo})) << c.name;
    }
  }
}

TEST(GasPanelTexts, LinesLabelsAndPressures) {
  EXPECT_EQ(TankListLine(Tank("12", 12, 200, 0x2A)), "12, 200, ltr/min");
  EXPECT_EQ(TankListLine(Tank("80", 80, 3000, 0x15)), "80, 3000, cu.ft/min");
  EXPECT_EQ(TankListLine(Tank("80", 80, 3000, 0x05)), "80, 3000, ");
  EXPECT_EQ(TankListLine(Tank("12", 12, 232.5f, 0x2A)), "12, 232, ltr/min");  // half to even
  EXPECT_EQ(TankListLine(Tank("12", 12, 233.5f, 0x2A)), "12, 234, ltr/min");

  TGasMix m;
  m.FO2 = 0.32;
  EXPECT_EQ(MixLabelText(m), "32");
  m.FO2 = 0.18;
  m.FHe = 0.45;
  EXPECT_EQ(MixLabelText(m), "18/45");

  EXPECT_EQ(PressureText(200), "200");
  EXPECT_EQ(PressureText(50.5), "50.5");
  EXPECT_EQ(PressureText(200.25), "200.3");
  EXPECT_EQ(PressureText(0), "0");

  struct P {
    const char* text;
    bool ok;
    double value;
  } parses[] = {{"200", true, 200}, {"200.5", true, 200.5}, {".5", true, 0.5}, {"", false, 0},
                {".", false, 0},    {"1.2.3", false, 0},   {"12a", false, 0}, {"-5", false, 0}};
  for (const P& p : parses) {
    const auto v = ParsePressure(p.text);
    EXPECT_EQ(v.has_value(), p.ok) << p.text;
    if (v && p.ok) {
      EXPECT_DOUBLE_EQ(*v, p.value) << p.text;
    }
  }
}

TEST(TankListInput, CheckInputMessages) {
  struct Case {
    const char* text;
    unsigned args;
    const char* field;
    const char* error;
    const char* after;
  } cases[] = {
      {"12", iaNums | iaFloat, "Tank Size", "", "12"},
      {"12.5", iaNums | iaFloat, "Tank Size", "", "12.5"},
      {"12a", iaNums | iaFloat, "Tank Size", "Invalid character in - Tank Size", "12a"},
      {"-5", iaNums | iaFloat, "Fill Press", "Invalid character in - Fill Press", "-5"},
      {"200.", iaNums | iaFloat, "Fill Press", "Incomplete value in  - Fill Press", "200."},
      {"", iaNums | iaFloat, "Tank Size", "", "1"},
      {"0", iaNums | iaFloat | iaNonZero, "Tank Size", "Incomplete value in  - Tank Size", "0"},
      {"0.0", iaNums | iaFloat | iaNonZero, "Fill Press", "Incomplete value in  - Fill Press", "0.0"},
      {"1/2", iaNums | iaSlash, "", "", "1/2"},
      {"-3", iaNums | iaNeg, "", "", "-3"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(CheckInputText(text, c.args, c.field), c.error) << c.text;
    EXPECT_EQ(text, c.after) << c.text;
  }
}

TEST(TankListInput, NewTankNames) {
  // List lines carry the fill pressure, so a bare size never equals one.
  EXPECT_EQ(NewTankName("12", false, {"12, 200, ltr/min"}), "12");
  EXPECT_EQ(NewTankName("12", true, {}), "12x2");
  EXPECT_EQ(NewTankName("12", false, {"12"}), "12(2)");
  EXPECT_EQ(NewTankName("12", false, {"12", "12(2)"}), "12(3)");
  EXPECT_EQ(NewTankName("Twin 12 litre steel", false, {}), "Twin 12 litre s");
}
