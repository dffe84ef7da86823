// The fixture builder against two dive files written byte by byte by hand,
// so that a fault in the builder cannot hide the same fault in the loader.
#include <gtest/gtest.h>

#include "data/fixture_builder.h"
#include "data/loader_common.h"

using namespace fixtures;

namespace {

// Joins the directory named by the QV_LOADER_FIXTURES macro with the file name; nothing here
// checks that the file exists, so a wrong name only shows up when ReadFile is called.
std::string FixturePath(const std::string& Name) {
  return std::string(QV_LOADER_FIXTURES) + "/" + Name;
}

// The fixture files hold hex text, not raw bytes: the file is read as bytes, turned into a string
// and decoded with FromHex, so the result is the dive file the text spells out.
Bytes HexFixture(const std::string& Name) {
  const Bytes text = ReadFile(FixturePath(Name));
  return FromHex(std::string(text.begin(), text.end()));
}

}  // namespace

// The table behind tests/fixtures/loader/x1_cc_cells.hex.
X1Dive HandCheckedX1Dive() {
  // Every value below is also spelled out byte by byte in x1_cc_cells.hex, so changing a field
  // here without editing that file fails the large-form test. The tests in loader_file_test.cpp
  // and loader_hostile_test.cpp reuse this dive, so their expected numbers depend on it too.
  X1Dive d;
  d.Description = "Reef";
  d.Header.SampleVersion = 2;
  d.Header.SurfacePressure = 1013;
  d.Header.StartTime = 100000;
  d.Header.EndTime = 100600;
  d.Header.SurfaceSeconds = 3600;
  d.Header.DurationSeconds = 600;
  d.Header.MaxDepth = 3000;
  d.Header.DiveIndex = 4;
  d.Header.SampleStartPage = 201;
  d.Header.SampleStartOffset = 16;
  d.Header.ConfigPage = 201;
  // LogFlagsCells makes each sample carry the cell block, which is why the big-order sample
  // checked below is 22 bytes and not 18.
  d.Header.LogFlags = 2 | LogFlagsCells;
  d.Header.LogInterval = 5;
  d.Identity = "12345-1.23";
  d.Config.Length = 36;
  d.Config.WaterType = 3;
  d.Config.Model = 1;
  d.Config.Conservatism = 2;
  d.Config.CNSStart = 5;
  d.Config.CNSEnd = 9;
  d.Config.Battery34 = 36;
  d.Config.Battery35 = 41;
  d.Gases = {Gas(44, 35, 3, 10), Gas(79, 0, 4, 20)};
  auto s0 = Sample(3000, 215, 10, 300, 5, 130, 2, 1);
  // The loader hands this back as PO2CellArray entry 1, because entry 0 is the start marker.
  s0.Cells = {0x77, {0x80, 0x81, 0x82}};
  auto s1 = Sample(1000, 220, 20, 0, 10);
  s1.Cells = {0x08, {0, 0, 0}};
  d.Samples = {s0, s1};
  return d;
}

// The table behind tests/fixtures/loader/vaz3_v1_cc.hex.
Vaz3Dive HandCheckedVaz3Dive() {
  Vaz3Dive d;
  auto& o = d.Header.Open;
  o.Format = 4;
  o.DiveMode = 3;
  o.SurfacePressure = 1001;
  o.DiveNumber = 7;
  o.StartTime = 1600000000;
  o.SurfaceSeconds = 7200;
  o.SampleInterval = 10;
  o.Units = 0;
  o.Flags = 1;
  o.UTCOffset = -20;
  o.CNSStart = 12;
  o.BatteryStart = 3;
  o.FirmwareVersion = 305;
  auto& c = d.Header.Close;
  c.EndTime = 1600000600;
  c.DurationSeconds = 600;
  c.EndRecordMissing = 0xFFFF;
  c.CNSEnd = 5;
  c.BatteryEnd = 2;
  d.Config.WaterType = 3;
  // The round-trip test reads Groups[0][0] back as Model(), Groups[3][0] as GFHigh() and
  // Groups[4][0] as GFSurface(); Groups[2][0] is set but never checked.
  d.Config.ModelSettings.Groups[0][0] = 4;
  d.Config.ModelSettings.Groups[2][0] = 30;
  d.Config.ModelSettings.Groups[3][0] = 85;
  d.Config.ModelSettings.Groups[4][0] = 90;
  d.Gases = {Gas(44, 35, 3, 10)};
  // Four records in all: a version marker, two data records and the end record. The large-form
  // test expects Vaz3DefaultSampleCount to give 4 for this dive.
  d.Records = {Vaz3VersionMarker(1),
               Vaz3Data({{tdc_data_errorflag, 0x10}, {tdc_data_po2data, 0x07828180}}),
               Vaz3Data({{tdc_data_temp, 215},
                         {tdc_data_depth, 3000},
                         {tdc_data_ppo2, 130},
                         {tdc_data_mixselect, 10}}),
               Vaz3End()};
  return d;
}

TEST(LoaderFixtureBuilder, X1LargeFormMatchesTheHandWrittenFile) {
  const Bytes expected = HexFixture("x1_cc_cells.hex");
  // The size check comes first, so a cut or edited fixture file fails with a plain count instead
  // of a long hex difference.
  ASSERT_EQ(expected.size(), 436u);
  // Both sides are compared as hex strings, so a failure prints the bytes that differ as readable
  // text.
  EXPECT_EQ(ToHex(X1LargeForm(HandCheckedX1Dive())), ToHex(expected));
}

TEST(LoaderFixtureBuilder, Vaz3LargeFormMatchesTheHandWrittenFile) {
  const Bytes expected = HexFixture("vaz3_v1_cc.hex");
  ASSERT_EQ(expected.size(), 400u);
  const Vaz3Dive d = HandCheckedVaz3Dive();
  EXPECT_EQ(Vaz3DefaultSampleCount(d), 4u);
  EXPECT_EQ(ToHex(Vaz3LargeForm(d)), ToHex(expected));
}

TEST(LoaderFixtureBuilder, HeadersAndRecordsRoundTrip) {
  const Bytes v = Vaz3LargeForm(HandCheckedVaz3Dive());
  // Decoding the 64 header bytes and encoding them again must give the same bytes, so Decode and
  // Encode are exact inverses for this header.
  const auto h = TTDCRodirivheader_v4::Decode(v.data() + TDCHeaderOffset);
  Bytes again(64);
  h.Encode(again.data());
  EXPECT_TRUE(std::equal(again.begin(), again.end(), v.begin() + TDCHeaderOffset));
  const auto c = TTDCRodirivconfig_v4::Decode(v.data() + TDCConfigOffset);
  EXPECT_EQ(c.WaterType, 3);
  EXPECT_EQ(c.ModelSettings.Model(), 4);
  EXPECT_EQ(c.ModelSettings.GFHigh(), 85);
  EXPECT_EQ(c.ModelSettings.GFSurface(), 90);
}

TEST(LoaderFixtureBuilder, DR5DeviceOrderSwapsEachFieldAndShiftsTheClock) {
  X1Dive d = HandCheckedX1Dive();
  const Bytes le = X1HeaderBytes(d);
  const Bytes be = X1HeaderBytes(d, ByteOrder::Big);
  TDiveHeaderStruct back;
  // The big-order header decoded as DR5 and encoded again must give the little-order bytes, so
  // every multi-byte field is swapped on the way in.
  ASSERT_TRUE(DecodeDiveHeaderDR5(be, back));
  const auto again = EncodeDiveHeader(back);
  EXPECT_EQ(Bytes(again.begin(), again.end()), le);
  EXPECT_EQ(le[70], be[70]);
  // Sample words swapped, cell bytes in their order.
  const Bytes s = X1SampleBytes(d, 0, ByteOrder::Big);
  // 22 bytes: 18 bytes of sample words, then 4 cell bytes (the 0x77 and the three cells), which
  // are copied without swapping.
  ASSERT_EQ(s.size(), 22u);
  // The first word is the table's depth 3000, which is 0x0BB8, so the high byte comes first in big
  // order.
  EXPECT_EQ(s[0], 0x0B);
  EXPECT_EQ(s[1], 0xB8);
  EXPECT_EQ(s[18], 0x77);
  EXPECT_EQ(s[21], 0x82);
}

TEST(LoaderFixtureBuilder, StatedCountsCanLie) {
  X1Dive d = HandCheckedX1Dive();
  // With KeepSampleCount the builder writes the stated SampleCount and GasCount as given, instead
  // of counting the table's samples and gases.
  d.KeepSampleCount = true;
  d.Header.SampleCount = 9;
  d.Config.GasCount = 40;
  const Bytes b = X1LargeForm(d);
  // The header starts at 256 and its byte 28 holds the sample count. The config block starts at
  // 344 (256 + 72 header bytes + 16 identity bytes), and its byte 3 holds the gas count.
  EXPECT_EQ(b[256 + 28], 9);
  EXPECT_EQ(b[344 + 3], 40);
  // 436 = 392 bytes up to the first sample (256 + 72 + 16 + 36 config bytes + 2 gases × 6) + 2
  // samples × 22.
  EXPECT_EQ(b.size(), 436u);  // the table's two gases and two samples only
}
