// Device flash and log layouts: the page table, the dive index and log ring
// arithmetic, the device clock, record decoding in both byte orders, the
// bounded tables and the small text helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "data/devicelayouts.h"
#include "data/divefile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sets Flash_Chip for one test and restores it after.
class ChipScope {
 public:
  // Reads the current chip through load() before overwriting it, and the destructor puts that
  // value back. A failed ASSERT that returns early still restores the global, so no chip choice
  // carries into a later test.
  explicit ChipScope(std::int32_t chip) : saved_(Flash_Chip.load()) { Flash_Chip = chip; }
  ~ChipScope() { Flash_Chip = saved_; }

 private:
  // The chip number seen at construction, written back on destruction.
  std::int32_t saved_;
};

TEST(FormatsDeviceLayouts, PageTableAsPublished) {
  // row: chip 1, chip 2, chip 3
  const std::uint16_t want[18][3] = {
      {6, 7, 4},          {195, 168, 200},    {200, 174, 203},    {201, 175, 204},
      {3800, 3325, 3798}, {4000, 3499, 4001}, {4001, 3500, 4002}, {4002, 3500, 4003},
      {4003, 3507, 4004}, {4004, 3514, 4005}, {4005, 3521, 4006}, {4006, 3528, 4007},
      {4007, 3535, 4008}, {4008, 3542, 4009}, {3, 3577, 2},       {4, 3578, 3},
      {2, 2, 1},          {528, 528, 512},
  };
  // Each chip gets its own scope inside the loop, so the global returns to its earlier value
  // between iterations. The expected value is looked up as want[row][chip - 1].
  for (std::int32_t chip : {1, 2, 3}) {
    ChipScope scope(chip);
    for (std::uint16_t row = 0; row < 18; ++row)
      EXPECT_EQ(Flash_Page_Constant(row), want[row][chip - 1]) << "chip " << chip << " row " << row;
  }
  // No transfer yet (0) or an unknown chip: the chip-1 column.
  for (std::int32_t chip : {0, 4, -1}) {
    // Chip 0, chip 4 and chip -1 must all fall back to the chip-1 column rather than index outside
    // the table.
    ChipScope scope(chip);
    for (std::uint16_t row = 0; row < 18; ++row) EXPECT_EQ(Flash_Page_Constant(row), want[row][0]);
  }
  ChipScope scope(1);
  // Row indexes past the 18 rows, up to the largest uint16, give 0 rather than reading beyond the
  // table.
  EXPECT_EQ(Flash_Page_Constant(18), 0);  // outside the table
  EXPECT_EQ(Flash_Page_Constant(0xFFFF), 0);
}

TEST(FormatsDeviceLayouts, DiveIndexLocation) {
  ChipScope scope(1);
  // Worked for chip 1, with seven slots to a page: 1364 = 194 * 7 + 6, so the slot is 6. The page
  // is row 0 (6) plus 194 mod row 1 (195), which gives 200. The byte offset is 6 * 72 = 432, and
  // 72 is also the length of an encoded dive header.
  EXPECT_EQ(DiveIndexPage(1364), 200);  // 6 + (194 mod 195)
  EXPECT_EQ(DiveIndexSlot(1364), 6u);
  EXPECT_EQ(DiveIndexByteOffset(1364), 432u);
  // 1365 = 195 * 7, and 195 mod 195 = 0, so the index comes back to page 6, slot 0. This is also
  // the first index for which the ring counts as wrapped.
  EXPECT_EQ(DiveIndexPage(1365), 6);  // wraps to the first index page
  EXPECT_EQ(DiveIndexSlot(1365), 0u);
  EXPECT_EQ(DiveIndexPage(0), 6);
  EXPECT_FALSE(DiveIndexRingWrapped(1364));
  EXPECT_TRUE(DiveIndexRingWrapped(1365));
  // The same rule with chip 2's rows: 7 * 168 / 7 = 168, and 168 mod 168 = 0, giving row 0 = 7.
  // With chip 3: (1399 / 7) mod 200 = 199, and 4 + 199 = 203.
  EXPECT_EQ(DiveIndexPageFor(2, 7 * 168), 7);
  EXPECT_EQ(DiveIndexPageFor(3, 7 * 200 - 1), 203);
}

TEST(FormatsDeviceLayouts, LogRingContinuesAtTheFirstLogPage) {
  ChipScope scope(1);
  EXPECT_EQ(NextLogPage(3999), 4000);
  // After the last log page (chip 1 row 5, 4000) the ring goes on at row 3 (201), not at row 2
  // (200).
  EXPECT_EQ(NextLogPage(4000), 201);
  // Pages past the end fold back over a span of row 4 (3800) starting at 201. (4001 - 201) mod
  // 3800 = 0 gives 201, and (7802 - 201) mod 3800 = 1 gives 202. Pages inside the ring, such as
  // 500, are left as they are.
  EXPECT_EQ(LogRingPage(4001), 201);
  EXPECT_EQ(LogRingPage(4002 + 3800), 202);
  EXPECT_EQ(LogRingPage(500), 500);
  // Chip 2: (3500 - 175) mod 3325 = 0 gives 175. Chip 3: (4002 - 204) mod 3798 = 0 gives 204.
  EXPECT_EQ(LogRingPageFor(2, 3500), 175);
  EXPECT_EQ(LogRingPageFor(3, 4002), 204);
  // The address is page times page size plus offset, with no wrapping.
  EXPECT_EQ(FlashAddress(3, 10, X1PageSize), 3u * 528 + 10);
}

TEST(FormatsDeviceLayouts, DeviceClock) {
  // The device counts seconds from midnight 1 Jan 2000. The date serial 36526.0 is that midnight,
  // and seconds are added as fractions of a 86400-second day.
  EXPECT_EQ(RTCSecToDateTime(0), 36526.0);
  EXPECT_EQ(DiveFileDateText(RTCSecToDateTime(0)), "01-Jan-2000");
  const TDateTime last = RTCSecToDateTime(86399);
  EXPECT_EQ(std::floor(last), 36526.0);
  // Rounding is needed because 86399 / 86400 is not exact in floating point, so the fraction times
  // 86400 may sit just below or above 86399.
  EXPECT_EQ(std::lround((last - 36526.0) * 86400.0), 86399);  // 23:59:59 the same day
  EXPECT_EQ(RTCSecToDateTime(86400), 36527.0);
  // The largest 32-bit second count still gives a valid date, with no wrap to a negative value.
  EXPECT_EQ(DiveFileDateText(RTCSecToDateTime(0xFFFFFFFFu)), "07-Feb-2136");
}

TEST(FormatsDeviceLayouts, DiveHeaderLittleEndian) {
  Bytes b(72);
  // Each byte holds its own offset plus one, so every expected value shows where a field starts.
  // For example, SurfacePressure 0x0403 comes from bytes 2 and 3, low byte first.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i + 1);
  TDiveHeaderStruct h;
  ASSERT_TRUE(DecodeDiveHeader(b, h));
  EXPECT_EQ(h.SampleVersion, 0x02);
  EXPECT_EQ(h.SurfacePressure, 0x0403);
  EXPECT_EQ(h.StartTime, 0x08070605u);
  EXPECT_EQ(h.EndTime, 0x0C0B0A09u);
  EXPECT_EQ(h.SurfaceSeconds, 0x100F0E0Du);
  EXPECT_EQ(h.DurationSeconds, 0x14131211u);
  EXPECT_EQ(h.SampleCount, 0x201F1E1Du);
  EXPECT_EQ(h.MaxDepth, 0x2423);
  EXPECT_EQ(h.DiveIndex, 0x2A29);
  EXPECT_EQ(h.SampleStartPage, 0x2C2B);
  EXPECT_EQ(h.SampleStartOffset, 0x2E2D);
  EXPECT_EQ(h.ConfigPage, 0x4443);
  EXPECT_EQ(h.ConfigOffset, 0x4645);
  EXPECT_EQ(h.LogFlags, 0x47);
  EXPECT_EQ(h.LogInterval, 0x48);
  // Encoding must give back all 72 input bytes, including the gaps no expectation reads, such as
  // 32–33, 36–41 and 46–65. The lambda copies the vector into the std::array type that
  // EncodeDiveHeader returns, so the two can be compared.
  EXPECT_EQ(EncodeDiveHeader(h), (std::array<std::uint8_t, 72>{[&] {
              std::array<std::uint8_t, 72> a{};
              std::copy(b.begin(), b.end(), a.begin());
              return a;
            }()}));
  // One byte short of the 72-byte record is refused.
  EXPECT_FALSE(DecodeDiveHeader(std::span(b).first(71), h));
}

// The DR5 record uses the same offsets as the little-endian one, but reads them high byte first.
TEST(FormatsDeviceLayouts, DiveHeaderOfTheDR5IsBigEndianWithUnixTimes) {
  Bytes b(72, 0);
  b[1] = 2;
  b[2] = 0x03, b[3] = 0xF5;                              // 1013 mbar
  // The test expects StartTime 0 and EndTime 1, so the Unix seconds are rebased to the device's
  // 2000 epoch.
  b[4] = 0x38, b[5] = 0x6D, b[6] = 0x43, b[7] = 0x80;    // 946684800: 2000-01-01
  b[8] = 0x38, b[9] = 0x6D, b[10] = 0x43, b[11] = 0x81;  // one second later
  b[28] = 0x00, b[29] = 0x00, b[30] = 0x01, b[31] = 0x02;
  b[40] = 0x01, b[41] = 0x00;
  b[66] = 0x0F, b[67] = 0xA0;
  b[68] = 0x00, b[69] = 0x10;
  b[70] = 0x85;
  TDiveHeaderStruct h;
  ASSERT_TRUE(DecodeDiveHeaderDR5(b, h));
  // 0x03F5 is 1013, 0x00000102 is 258, 0x0100 is 256, 0x0FA0 is 4000 and 0x0010 is 16, each read
  // big-endian.
  EXPECT_EQ(h.SurfacePressure, 1013);
  EXPECT_EQ(h.StartTime, 0u);
  EXPECT_EQ(h.EndTime, 1u);
  EXPECT_EQ(h.SampleCount, 258u);
  EXPECT_EQ(h.DiveIndex, 256);
  EXPECT_EQ(h.ConfigPage, 4000);
  EXPECT_EQ(h.ConfigOffset, 16);
  EXPECT_EQ(h.LogFlags, 0x85);
}

TEST(FormatsDeviceLayouts, FlashStateBothByteOrders) {
  // Twelve bytes, read as six 16-bit words: four Unused words, then DiveCount and FlashSignature.
  // The little-endian DiveCount 0x1234 comes from bytes 8–9 as 34 12.
  const Bytes le = {1, 0, 2, 0, 3, 0, 4, 0, 0x34, 0x12, 0x30, 0xFA};
  TFlashStateStruct s;
  ASSERT_TRUE(DecodeFlashState(le, s));
  EXPECT_EQ(s.DiveCount, 0x1234);
  EXPECT_EQ(s.FlashSignature, 0xFA30);
  const Bytes be = {0, 1, 0, 2, 0, 3, 0, 4, 0x12, 0x34, 0xC3, 0x9B};
  ASSERT_TRUE(DecodeFlashStateBE(be, s));
  EXPECT_EQ(s.DiveCount, 0x1234);
  EXPECT_EQ(s.FlashSignature, DR5FlashSignature);
  // Unused words are decoded too: the last one is bytes 6–7, 00 04, read big-endian.
  EXPECT_EQ(s.Unused[3], 4);
  // Eleven bytes are refused.
  EXPECT_FALSE(DecodeFlashState(std::span(le).first(11), s));
}

TEST(FormatsDeviceLayouts, X1DeviceRecordAndItsFlashChip) {
  // In the 34-byte X1 record, firmware text sits at 8–11 and the serial text at 12–19. The
  // hardware version is a little-endian 16-bit value at 24, and the flash variant one at 26.
  Bytes b(34, 0);
  b[8] = '1', b[9] = '.', b[10] = '2', b[11] = '3';
  const char* serial = "00F12345";
  for (int i = 0; i < 8; ++i) b[12 + i] = static_cast<std::uint8_t>(serial[i]);
  b[24] = 55, b[25] = 0;  // hardware version 55
  b[26] = 7, b[27] = 0;   // flash variant 7
  TDeviceDataStruct d;
  ASSERT_TRUE(DecodeDeviceData(b, d));
  EXPECT_EQ(std::string(d.DeviceFirmware.begin(), d.DeviceFirmware.end()), "1.23");
  EXPECT_EQ(std::string(d.DeviceSerialText.begin(), d.DeviceSerialText.end()), "00F12345");
  EXPECT_EQ(d.HardwareVersion, 55);
  EXPECT_EQ(d.FlashVariant, 7);
  // The table below gives chip 2 for hardware 55 and 99 with variant 7. It gives chip 1 for 54 and
  // 100, for variant 6 and for a negative hardware version.
  EXPECT_EQ(X1FlashChip(d), 2);
  Bytes back(34);
  // EncodeDeviceData writes through a raw pointer, so back must already hold 34 bytes.
  EncodeDeviceData(d, back.data());
  EXPECT_EQ(back, b);
  struct Case {
    std::int16_t hw;
    std::uint16_t variant;
    std::int32_t chip;
  } cases[] = {{54, 7, 1}, {55, 7, 2}, {99, 7, 2}, {100, 7, 1}, {60, 6, 1}, {-5, 7, 1}};
  for (const auto& c : cases) {
    d.HardwareVersion = c.hw;
    d.FlashVariant = c.variant;
    EXPECT_EQ(X1FlashChip(d), c.chip) << c.hw << "/" << c.variant;
  }
}

TEST(FormatsDeviceLayouts, DR5DeviceRecordIsBigEndianFieldByField) {
  Bytes b(52, 0);
  b[8] = '2', b[9] = '.', b[10] = '0', b[11] = '1';
  // The serial number is a big-endian 32-bit value at 20: 0x0001E240 is 123456.
  b[20] = 0x00, b[21] = 0x01, b[22] = 0xE2, b[23] = 0x40;  // 123456
  b[24] = 0x04, b[25] = 0x05;                              // 1029 = 1024 + 5
  b[26] = 0xAB, b[27] = 0xCD;
  b[36] = 0x11, b[51] = 0x99;
  TDeviceDataStruct_DR5 d;
  ASSERT_TRUE(DecodeDeviceDataDR5(b, d));
  EXPECT_EQ(std::string(d.DeviceFirmware.begin(), d.DeviceFirmware.end()), "2.01");
  EXPECT_EQ(d.DeviceSerialNumber, 123456u);
  EXPECT_EQ(d.HardwareVersion, 1029);
  EXPECT_EQ(d.RecordCheck, 0xABCD);
  // The 16 bytes at 36–51 are copied as raw bytes and are not swapped.
  EXPECT_EQ(d.Unused36[0], 0x11);  // kept in device order
  EXPECT_EQ(d.Unused36[15], 0x99);
  // 51 bytes are refused; the DR5 record is 52 bytes.
  EXPECT_FALSE(DecodeDeviceDataDR5(std::span(b).first(51), d));
}

TEST(FormatsDeviceLayouts, ConfigurationBlockBytes) {
  Bytes b(42 + 6, 0);
  // The block length is at byte 0, the water type at 2 and the gas count at 3. ModelByte 0x34 at 5
  // splits into Model() 4 from the low nibble and Conservatism() 3 from the high nibble.
  b[0] = 42, b[2] = 3, b[3] = 1, b[5] = 0x34;
  b[32] = 5, b[33] = 12, b[34] = 36, b[35] = 41, b[36] = 30, b[37] = 85;
  TLogDiveConfig c;
  ASSERT_TRUE(DecodeLogDiveConfig(b, false, c));
  EXPECT_EQ(c.Length, 42);
  EXPECT_EQ(c.WaterType, 3);
  EXPECT_EQ(c.GasCount, 1);
  EXPECT_EQ(c.Model(), 4);
  EXPECT_EQ(c.Conservatism(), 3);
  EXPECT_EQ(c.CNSStart, 5);
  EXPECT_EQ(c.CNSEnd, 12);
  EXPECT_EQ(c.Battery34, 36);
  EXPECT_EQ(c.Battery35, 41);
  EXPECT_EQ(c.GFLow, 30);
  EXPECT_EQ(c.GFHigh, 85);
  // A basic block: only the water type is read.
  ASSERT_TRUE(DecodeLogDiveConfig(std::span(b).first(4), true, c));
  EXPECT_EQ(c.WaterType, 3);
  EXPECT_EQ(c.Length, 0);
  EXPECT_EQ(c.GasCount, 0);
  // Data that ends early gives zeros, never a read past the end.
  ASSERT_TRUE(DecodeLogDiveConfig(std::span(b).first(10), false, c));
  EXPECT_EQ(c.ModelByte, 0x34);
  EXPECT_EQ(c.CNSStart, 0);
  // A basic block with fewer than 4 bytes is refused.
  EXPECT_FALSE(DecodeLogDiveConfig(std::span(b).first(3), true, c));
}

TEST(FormatsDeviceLayouts, GasEntry) {
  // The six bytes are: an unchecked first byte, nitrogen, helium, a signed use byte (0xFF becomes
  // -1), the gas set and the slot.
  const Bytes b = {0, 40, 35, 0xFF, 3, 12};
  TLogGasMixStruct g;
  ASSERT_TRUE(DecodeLogGasMix(b, g));
  EXPECT_EQ(g.Nitrogen, 40);
  EXPECT_EQ(g.Helium, 35);
  EXPECT_EQ(g.Use, -1);
  EXPECT_EQ(g.GasSet, 3);
  EXPECT_EQ(g.Slot, 12);
  // Oxygen is what remains of 100: 100 - 40 - 35 = 25. With both at zero it is 100. 100 - 90 - 20
  // = -10, which wraps to 246.
  EXPECT_EQ(GasOxygenPercent(g), 25);
  Bytes back(6);
  EncodeLogGasMix(g, back.data());
  EXPECT_EQ(back, b);
  g.Nitrogen = 0, g.Helium = 0;
  EXPECT_EQ(GasOxygenPercent(g), 100);
  g.Nitrogen = 90, g.Helium = 20;  // damaged entry: taken as an unsigned byte
  EXPECT_EQ(GasOxygenPercent(g), 246);
}

TEST(FormatsDeviceLayouts, SampleSizes) {
  struct Case {
    std::uint8_t version, flags;
    std::size_t size;
  } cases[] = {{1, 0x00, 6},  {2, 0x04, 6},  {1, 0x01, 18}, {1, 0x05, 18},
               {2, 0x05, 22}, {2, 0x02, 18}, {0, 0x87, 22}, {3, 0x83, 18}};
  for (const auto& c : cases)
    EXPECT_EQ(LogSampleSize(c.version, c.flags), c.size) << int(c.version) << "/" << int(c.flags);
}

TEST(FormatsDeviceLayouts, ExtendedSampleWithCells) {
  // Depth E8 03 is 1000 and temperature 9C FF is -100, as signed little-endian values. Bytes 4–7
  // and 15 are not checked but must survive the round trip.
  const Bytes b = {0xE8, 0x03, 0x9C, 0xFF, 1, 2, 3, 4, 0x2C, 0x01, 0x50, 0x00,
                   130,  5,    0x28, 9,    0xEF, 0xBE, 0x1F, 120, 121, 122};
  TLogDiveDataStructV1 s;
  ASSERT_TRUE(DecodeLogSample(b, true, s));
  EXPECT_EQ(s.Depth, 1000);
  EXPECT_EQ(s.Temperature, -100);
  EXPECT_EQ(s.StopDepth, 300);
  EXPECT_EQ(s.TTSNDL, 80);
  EXPECT_EQ(s.SetPoint, 130);
  EXPECT_EQ(s.StopTime, 5);
  // Byte 14 is 0x28 = 40, and the gas slot is 40 / 4 = 10, taken from the upper six bits.
  EXPECT_EQ(s.GasSlot(), 10);
  EXPECT_EQ(s.Status, 0xBEEF);
  EXPECT_EQ(s.Cells.Flags, 0x1F);
  EXPECT_EQ(s.Cells.Cell[2], 122);
  Bytes back(22);
  EncodeLogSample(s, true, back.data());
  EXPECT_EQ(back, b);
  // A sample with cells needs 22 bytes. Without cells, 18 are enough.
  EXPECT_FALSE(DecodeLogSample(std::span(b).first(21), true, s));
  ASSERT_TRUE(DecodeLogSample(std::span(b).first(18), false, s));

  // Basic sample: 10 27 is depth 10000 and F6 FF is temperature -10.
  const Bytes bt = {0x10, 0x27, 0xF6, 0xFF, 0, 0};
  TLogDiveDataStructBT basic;
  ASSERT_TRUE(DecodeLogSampleBT(bt, basic));
  EXPECT_EQ(basic.Depth, 10000);
  EXPECT_EQ(basic.Temperature, -10);
}

TEST(FormatsDeviceLayouts, TablesAndTheirBounds) {
  const double intervals[] = {0.25, 0.5, 1, 2, 5, 10, 30, 60};
  const int dividers[] = {1, 2, 4, 8, 20, 40, 120, 240};
  for (std::uint32_t i = 0; i < 8; ++i) {
    // Each divider is the interval times 4, for example 0.25 * 4 = 1 and 60 * 4 = 240.
    EXPECT_EQ(DataLogIntervalAt(i), intervals[i]);
    EXPECT_EQ(LogPeriodDividerAt(i), dividers[i]);
  }
  EXPECT_EQ(DataLogIntervalAt(8), 0.0);
  EXPECT_EQ(LogPeriodDividerAt(255), 0);
  const float densities[] = {1.000f, 1.017f, 1.020f, 1.025f, 1.030f, 1.000f};
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(WaterDensityAt(i), densities[i]);
  // Past the table, water density falls back to 1.0, while the two tables above give 0.
  EXPECT_EQ(WaterDensityAt(6), 1.0f);
  EXPECT_EQ(WaterDensityAt(255), 1.0f);
}

TEST(FormatsDeviceLayouts, TextAndBitHelpers) {
  // Indexes 0–9 name OC 1–10, 10–19 CCR 1–10, 20–24 Bail_1 1–5 and 25–29 Bail_2 1–5.
  EXPECT_EQ(MixSelectStr(0), "OC 1");
  EXPECT_EQ(MixSelectStr(9), "OC 10");
  EXPECT_EQ(MixSelectStr(10), "CCR 1");
  EXPECT_EQ(MixSelectStr(19), "CCR 10");
  EXPECT_EQ(MixSelectStr(20), "Bail_1 1");
  EXPECT_EQ(MixSelectStr(24), "Bail_1 5");
  EXPECT_EQ(MixSelectStr(25), "Bail_2 1");
  EXPECT_EQ(MixSelectStr(29), "Bail_2 5");
  const char* sets[] = {"BT", "OC", "SCR", "CCR", "Bail 1", "Bail 2", ""};
  for (std::uint8_t i = 0; i < 7; ++i) EXPECT_EQ(GasSetStr(i), sets[i]);
  EXPECT_EQ(GasSetStr(255), "");
  EXPECT_EQ(MixUseStr(-1, 0), "BottomMix");
  EXPECT_EQ(MixUseStr(0, 1), "ppAuto");
  // A depth of 6 reads as 6 * 10 = 60ft when the second argument is 1, and as 6 * 3 = 18m when it
  // is 0.
  EXPECT_EQ(MixUseStr(6, 1), "60ft");
  EXPECT_EQ(MixUseStr(6, 0), "18m");
  // The output is as wide as the argument's type, 16 or 8 characters, with the most significant
  // bit first.
  EXPECT_EQ(BinStr(std::uint16_t{0x8001}), "1000000000000001");
  EXPECT_EQ(BinStr(std::uint8_t{5}), "00000101");
  // The sample count is multiplied by the interval at that index. 14400 * 0.25 = 3600 s prints as
  // 1:0:0, and 61 * 1 s prints as 0:1:1. The fields are not zero-padded.
  EXPECT_EQ(RunTimeStr(14400, 0), "1:0:0");
  EXPECT_EQ(RunTimeStr(61, 2), "0:1:1");
  EXPECT_EQ(RunTimeStr(100, 9), "0:0:0");  // no interval outside the table
  EXPECT_EQ(Bit(0), 1u);
  EXPECT_EQ(Bit(31), 0x80000000u);
  // A shift of 32 or more gives 0 instead of shifting out of range.
  EXPECT_EQ(Bit(32), 0u);
  std::uint16_t page = 15, offset = 10;
  // Page and offset are replaced in place through references.
  Flash_ConvertToSST(page, offset);
  EXPECT_EQ(page, 2);
  EXPECT_EQ(offset, 538);
}

}  // namespace
