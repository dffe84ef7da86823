// The DR5 page routines over copies written with the test scheme, the byte
// order conversions, and the choice of descrambling scheme and record check
// value from the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/settingsstore.h"
#include "data/devicelayouts.h"
#include "devices/dr5pages.h"
#include "devices/dr5scramble.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_testdirs.h"
#include "x1_testutil.h"

namespace fs = std::filesystem;

namespace {

// Writes the value high byte first, the order these tests lay fields out in before the swap
// routines run. For example, 1013 (0x03F5) becomes 0x03, 0xF5.
void Be16(std::uint8_t* p, std::uint16_t v) { p[0] = v >> 8; p[1] = v & 0xFF; }
void Be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = v >> 24; p[1] = (v >> 16) & 0xFF; p[2] = (v >> 8) & 0xFF; p[3] = v & 0xFF;
}
// Reads low byte first, the order the swapped buffers are checked in. For example, the bytes 0xF5,
// 0x03 read back as 1013.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  // The top byte is widened to 32 bits before the shift by 24. Without this, a byte of 0x80 or
  // more would be shifted into the sign bit of the int it is promoted to.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// ---- Byte order ------------------------------------------------------------------

TEST(DR5ByteSwap, FourOverloads) {
  EXPECT_EQ(ByteSwap(std::uint32_t{0x11223344u}), 0x44332211u);
  // -2 is 0xFFFFFFFE, so reversing its bytes gives 0xFEFFFFFF. The signed overload must reverse
  // the bit pattern rather than the value.
  EXPECT_EQ(ByteSwap(std::int32_t{-2}), static_cast<std::int32_t>(0xFEFFFFFFu));
  EXPECT_EQ(ByteSwap(std::uint16_t{0xC39B}), 0x9BC3);
  // 0x0180 reverses to 0x8001, which is negative as an int16. The signed 16-bit overload must keep
  // that bit pattern.
  EXPECT_EQ(ByteSwap(std::int16_t{0x0180}), static_cast<std::int16_t>(0x8001));
  // -1 is 0xFFFF, and it is unchanged by the swap.
  EXPECT_EQ(ByteSwap(std::int16_t{-1}), -1);
  EXPECT_EQ(ByteSwap(ByteSwap(std::int16_t{-12345})), -12345);
}

TEST(DR5ByteSwap, DiveHeaderFieldByFieldWithTheTimeShift) {
  std::uint8_t e[72];
  // Every byte the test does not set gets its own filler value. A field swapped over the wrong
  // width would then show up in the checks.
  for (int i = 0; i < 72; ++i) e[i] = static_cast<std::uint8_t>(0xA0 + i);
  e[0] = 72;
  e[1] = 2;
  Be16(e + 2, 1013);
  Be32(e + 4, 1600000000u);
  Be32(e + 8, 1600003600u);
  Be32(e + 12, 7200);
  Be32(e + 16, 3600);
  Be32(e + 20, 0x01020304u);
  Be32(e + 24, 0x05060708u);
  Be32(e + 28, 360);
  Be16(e + 34, 3012);
  Be16(e + 40, 41);
  Be16(e + 42, 777);
  Be16(e + 44, 129);
  // -300 is stored through its uint16 bit pattern. After the swap, Unused54[0] must read it back
  // as signed.
  Be16(e + 54, static_cast<std::uint16_t>(-300));
  Be16(e + 64, static_cast<std::uint16_t>(-2));
  Be16(e + 66, 776);
  Be16(e + 68, 250);
  e[70] = 0x86;
  e[71] = 5;
  // The header is swapped in place first. DecodeDiveHeader then reads the swapped bytes.
  ByteSwapDiveHeader(e);
  TDiveHeaderStruct h;
  ASSERT_TRUE(DecodeDiveHeader(std::span<const std::uint8_t>(e, 72), h));
  EXPECT_EQ(e[0], 72);
  EXPECT_EQ(h.SampleVersion, 2);
  EXPECT_EQ(h.SurfacePressure, 1013);
  // The start time is shifted as well as swapped. 1,600,000,000 minus 946,684,800 gives
  // 653,315,200.
  EXPECT_EQ(h.StartTime, 653315200u) << "Unix 1,600,000,000 is device second 653,315,200";
  EXPECT_EQ(h.EndTime, 653318800u);
  // The surface and duration counts are durations, so they get no time shift.
  EXPECT_EQ(h.SurfaceSeconds, 7200u);
  EXPECT_EQ(h.DurationSeconds, 3600u);
  // Bytes 20 to 27 are not checked through the header struct. Each four-byte group is checked raw,
  // as one swapped 32-bit value.
  EXPECT_EQ(Le32(e + 20), 0x01020304u);
  EXPECT_EQ(Le32(e + 24), 0x05060708u);
  EXPECT_EQ(h.SampleCount, 360u);
  EXPECT_EQ(h.MaxDepth, 3012);
  EXPECT_EQ(h.DiveIndex, 41);
  EXPECT_EQ(h.SampleStartPage, 777);
  EXPECT_EQ(h.SampleStartOffset, 129);
  EXPECT_EQ(h.Unused54[0], -300);
  // Unused54 is read as int16 values from offset 54, so index 5 sits at offset 64, where -2 was
  // written.
  EXPECT_EQ(h.Unused54[5], -2);
  EXPECT_EQ(h.ConfigPage, 776);
  EXPECT_EQ(h.ConfigOffset, 250);
  EXPECT_EQ(h.LogFlags, 0x86);
  EXPECT_EQ(h.LogInterval, 5);
}

TEST(DR5ByteSwap, DeviceRecordFieldsAndKeptBytes) {
  std::uint8_t r[52];
  for (int i = 0; i < 52; ++i) r[i] = static_cast<std::uint8_t>(i + 1);
  std::uint8_t before[52];
  std::memcpy(before, r, 52);
  // The plain scheme leaves descrambling out. Only the record's byte-order changes remain to be
  // seen.
  DR5DescrambleDeviceData(r, MakeDR5Descrambler(DR5PlainScheme).get());
  // The 32-bit fields at 0, 4 and 20 come out reversed.
  for (int at : {0, 4, 20})
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r[at + k], before[at + 3 - k]) << "LongWord at " << at;
  // The six 16-bit fields from 24 to 35 have their two bytes exchanged.
  for (int at = 24; at < 36; at += 2) {
    EXPECT_EQ(r[at], before[at + 1]) << "Word at " << at;
    EXPECT_EQ(r[at + 1], before[at]) << "Word at " << at;
  }
  // Bytes 8 to 19 are characters and keep their order.
  for (int i = 8; i < 20; ++i) EXPECT_EQ(r[i], before[i]) << "character " << i;
  for (int i = 36; i < 52; ++i) EXPECT_EQ(r[i], before[i]) << "kept byte " << i;
}

TEST(DR5Pages, PageOffset) {
  EXPECT_EQ(DR5PageOffset(0, 0), 0u);
  // Pages are 512 bytes, so page 3 at offset 10 is 3 × 512 + 10 = 1546.
  EXPECT_EQ(DR5PageOffset(3, 10), 1546u);
  // Page 4096 starts at 2,097,152. That is past what 16 bits can hold.
  EXPECT_EQ(DR5PageOffset(4096, 0), 4096u * 512u);
}

// ---- Page reads from the copies ---------------------------------------------------

class DR5PageReads : public ::testing::Test {
 protected:
  void SetUp() override {
    x1test::EnsureApp();
    // Diagnostics posted through this global handle land in the collector. TearDown clears the
    // handle so it does not outlive the fixture's collector.
    DR5PCData_FMsgHandle = &collector;
    image.AddDive(x1sim::MakeDive(600000000, 3));
    image.SetSettings();
    image.SetCalibration(true, false);
  }
  void TearDown() override { DR5PCData_FMsgHandle = nullptr; }

  // Writes the copies straight into the data folder.
  void WriteCopies(bool scrambled = true) {
    auto write = [](const std::string& path, const std::vector<std::uint8_t>& b) {
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    };
    write(dirs.data() + "flash.data", image.FlashFile(scrambled));
    write(dirs.data() + "device.data", image.DeviceFile(scrambled));
    env.DeviceDataPath = dirs.data() + "device.data";
    env.FlashDataPath = dirs.data() + "flash.data";
    env.Scheme = dr5vol::TestScheme();
  }
  dr5vol::TestDirs dirs;
  dr5vol::DR5Image image;
  DR5_ENVIRONMENT env;
  x1test::Collector collector;
};

struct PageCase {
  const char* name;
  // The number of pages in the flash copy.
  int flashPages;
  int page;
  bool ok;
};

class DR5PageTable : public DR5PageReads, public ::testing::WithParamInterface<PageCase> {};

// Each page read from the copy by its path, and from the bytes the copy kept
// (with no file to fall back on): the same page or the same failure.
TEST_P(DR5PageTable, ReadsEachPageWithItsOwnNumber) {
  const PageCase& c = GetParam();
  image.SetFlashPages(c.flashPages);
  WriteCopies();
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept bytes" : "file");
    if (kept) {
      // In the second pass, the same scrambled bytes are served from memory. The path points at a
      // file that does not exist, so a pass can only come from the kept bytes.
      env.FlashBytes = std::make_shared<const std::vector<std::uint8_t>>(image.FlashFile(true));
      env.FlashDataPath = dirs.data() + "nothing.data";
    }
    collector.got.clear();
    std::uint8_t buf[512];
    // The buffer is filled with 0xEE first, so a read that writes nothing cannot match a real
    // page.
    std::memset(buf, 0xEE, sizeof buf);
    // The read returns 0 when the page was read and 1 when it failed.
    const std::uint8_t r = DR5PC_ReadFlashPage(static_cast<std::uint16_t>(c.page), buf, &env);
    EXPECT_EQ(r, c.ok ? 0 : 1);
    // RequestedPage records the page asked for, on failure as well as on success.
    EXPECT_EQ(RequestedPage.load(), c.page);
    if (c.ok) {
      const auto plain = image.GetPage(c.page);
      EXPECT_EQ(std::memcmp(buf, plain.data(), 512), 0) << "page " << c.page << " descrambled with its number";
      EXPECT_TRUE(collector.Lines().empty());
    } else {
      // A page past the end of the copy reads no bytes at all, and the message says so.
      EXPECT_EQ(collector.Lines(), (std::vector<std::string>{"Data read error: Expected 512 bytes: Only read 0 bytes"}));
      for (auto& p : collector.got) EXPECT_EQ(p.lparam, 0) << "diagnostics carry state 0";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DR5PageTable,
    ::testing::Values(PageCase{"flash_state", 4097, 0, true}, PageCase{"settings", 4097, 1, true},
                      PageCase{"index", 4097, 4, true}, PageCase{"first_log_page", 4097, 204, true},
                      PageCase{"calibration", 4097, 4005, true},
                      PageCase{"page_4095_of_4096", 4096, 4095, true},
                      PageCase{"page_4096_of_4096", 4096, 4096, false},
                      PageCase{"page_4096_of_4097", 4097, 4096, true},
                      PageCase{"page_4097", 4097, 4097, false}, PageCase{"page_5000", 4097, 5000, false},
                      PageCase{"page_9999", 4097, 9999, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DR5PageReads, DeviceRecordGoesThroughTheRecordRoutine) {
  image.SetDevice(4294967295u, "2.07", 31);
  WriteCopies();
  std::uint8_t buf[512];
  // The request is set first and the data read after. Page 8888 goes to the device record rather
  // than to flash.
  ASSERT_TRUE(DR5PC_SetPageRequest(8888, &env));
  ASSERT_TRUE(DR5PC_ReadPageData(buf, &env));
  EXPECT_EQ(Le32(buf + 20), 4294967295u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf + 8), 4), "2.07");
  // The device's 31 comes back as 31 + 1024 = 1055.
  EXPECT_EQ(static_cast<std::int16_t>(Le16(buf + 24)), 31 + 1024);
  EXPECT_EQ(Le16(buf + 26), dr5vol::TestRecordCheck);
  // Bytes 36..51 stay as the device holds them.
  const auto plain = image.Record();
  EXPECT_EQ(std::memcmp(buf + 36, plain.data() + 36, 16), 0);
}

TEST_F(DR5PageReads, ShortOrMissingCopiesFail) {
  WriteCopies();
  // A device copy cut to 40 bytes yields a 40-byte read in the first message.
  fs::resize_file(dirs.data() + "device.data", 40);
  std::uint8_t buf[512];
  EXPECT_EQ(DR5PC_ReadFlashPage(8888, buf, &env), 1);
  env.FlashDataPath = dirs.data() + "nothing.data";
  EXPECT_EQ(DR5PC_ReadFlashPage(0, buf, &env), 1);
  // An empty path fails the same way a missing file does: 0 bytes read.
  env.FlashDataPath.clear();
  EXPECT_EQ(DR5PC_ReadFlashPage(0, buf, &env), 1);
  EXPECT_EQ(collector.Lines(), (std::vector<std::string>{"Data read error: Expected 512 bytes: Only read 40 bytes",
                                                         "Data read error: Expected 512 bytes: Only read 0 bytes",
                                                         "Data read error: Expected 512 bytes: Only read 0 bytes"}));
}

TEST_F(DR5PageReads, WithoutASchemeTheDataPassThrough) {
  WriteCopies(/*scrambled=*/false);
  env.Scheme = MakeDR5Descrambler(DR5PlainScheme);
  std::uint8_t buf[512];
  ASSERT_EQ(DR5PC_ReadFlashPage(4, buf, &env), 0);
  const auto plain = image.GetPage(4);
  EXPECT_EQ(std::memcmp(buf, plain.data(), 512), 0);
}

// ---- Scheme and check value from the settings -------------------------------------

struct FormatCase {
  const char* name;
  const char* schemeSetting;     // nullptr: not stored
  std::int64_t checkSetting;     // -1: not stored
  bool checkAsText;              // store the check value as a string
  bool schemeKnowsCheck;
  std::string expectName;
  bool expectScheme;
  std::optional<std::uint16_t> expectCheck;
};

class DR5FormatSettings : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DR5FormatSettings, ChoosesSchemeAndCheck) {
  const FormatCase& c = GetParam();
  dr5vol::TestDirs dirs;
  // Registers the test scheme, telling it whether to supply a record check value of its own.
  dr5vol::RegisterTestScheme(c.schemeKnowsCheck);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    if (c.schemeSetting) reg.WriteString(DR5SchemeSetting, c.schemeSetting);
    if (c.checkSetting >= 0) {
      if (c.checkAsText)
        reg.WriteString(DR5RecordCheckSetting, std::to_string(c.checkSetting));
      else
        reg.WriteInteger(DR5RecordCheckSetting, static_cast<std::int32_t>(c.checkSetting));
    }
    // The key is closed before ReadDR5Format reads the stored settings.
    reg.CloseKey();
  }
  const TDR5Format f = ReadDR5Format();
  EXPECT_EQ(f.SchemeName, c.expectName);
  EXPECT_EQ(f.Scheme != nullptr, c.expectScheme);
  EXPECT_EQ(f.RecordCheck, c.expectCheck);
  // The scheme is unregistered so that later tests see the registry without it.
  UnregisterDR5Descrambler(dr5vol::TestSchemeName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DR5FormatSettings,
    ::testing::Values(
        FormatCase{"nothing_stored", nullptr, -1, false, false, "plain", true, std::nullopt},
        FormatCase{"empty_name_is_plain", "", -1, false, false, "plain", true, std::nullopt},
        FormatCase{"check_setting", nullptr, 0x1234, false, false, "plain", true, 0x1234},
        FormatCase{"scheme_gives_check", dr5vol::TestSchemeName, -1, false, true, dr5vol::TestSchemeName, true,
                   dr5vol::TestRecordCheck},
        FormatCase{"setting_overrides_scheme", dr5vol::TestSchemeName, 7, false, true, dr5vol::TestSchemeName, true,
                   7},
        FormatCase{"check_out_of_range_ignored", dr5vol::TestSchemeName, 70000, false, true,
                   dr5vol::TestSchemeName, true, dr5vol::TestRecordCheck},
        FormatCase{"check_as_text_ignored", nullptr, 12, true, false, "plain", true, std::nullopt},
        FormatCase{"unknown_scheme", "maker", 0x1234, false, false, "maker", false, 0x1234}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DR5Schemes, RegistryKeepsThePlainScheme) {
  dr5vol::RegisterTestScheme();
  auto names = DR5DescramblerNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "plain"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), dr5vol::TestSchemeName), names.end());
  UnregisterDR5Descrambler(dr5vol::TestSchemeName);
  // Even after plain is unregistered, it can still be made, and it passes a page through unchanged
  // for any page number (17 here).
  UnregisterDR5Descrambler(DR5PlainScheme);
  EXPECT_EQ(MakeDR5Descrambler(dr5vol::TestSchemeName), nullptr);
  ASSERT_NE(MakeDR5Descrambler(DR5PlainScheme), nullptr);
  std::uint8_t page[512];
  for (int i = 0; i < 512; ++i) page[i] = static_cast<std::uint8_t>(i);
  MakeDR5Descrambler(DR5PlainScheme)->DescramblePage(page, 17);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(page[i], static_cast<std::uint8_t>(i));
}

}  // namespace
