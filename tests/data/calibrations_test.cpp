// The calibration store: the files a transfer leaves, the newest files of
// each device, every stored calibration once and in order, and the cell
// texts of the viewer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/bytes.h"
#include "core/folders.h"
#include "core/shell_testdir.h"
#include "data/calibrations.h"
#include "data/devicelayouts.h"

namespace {

using TPage = std::array<std::uint8_t, PO2CalibrationPageSize>;

// The three cell readings are air, air+1 and air+2 (likewise for high), with a fourth of 0.
// CalState is 0x80 for a passed calibration and 0x01 for a failed one.
TPPO2RecordStruct Record(std::uint32_t time, bool passed, std::uint16_t air = 500, std::uint16_t high = 1000) {
  TPPO2RecordStruct r;
  r.CalTimestamp = time;
  r.CellAirReadings = {air, static_cast<std::uint16_t>(air + 1), static_cast<std::uint16_t>(air + 2), 0};
  r.CellHighReadings = {high, static_cast<std::uint16_t>(high + 1), static_cast<std::uint16_t>(high + 2), 0};
  r.CalAirPressure = 1013;
  r.CalMix = 98;
  r.CalState = passed ? 0x80 : 0x01;
  return r;
}

// A page with these records in its first slots (the rest empty).
TPage Page(const std::vector<TPPO2RecordStruct>& records, bool signature = true) {
  // Filling with 0xFF marks every slot as empty. The records go in at PO2RecordSize strides, and
  // the signature is written little-endian only when asked.
  TPage p;
  p.fill(0xFF);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].Encode(p.data() + i * PO2RecordSize);
  if (signature) PutLE16(p.data() + PO2CalSignatureOffset, PO2CalSignature);
  return p;
}

// The saved and savedChip members take the globals' values at construction, before SetUp changes
// them, so TearDown restores the values from before the case.
class Calibrations : public ::testing::Test {
 protected:
  shelltest::TempDir dir;
  std::string saved = DiveData;
  int savedChip = Flash_Chip;
  void SetUp() override {
    DiveData = dir.path + "/";
    Flash_Chip = 1;
  }
  void TearDown() override {
    DiveData = saved;
    Flash_Chip = savedChip;
  }
  std::string Read(const std::string& name) { return shelltest::ReadAll(DiveData + name); }
  // Sets both access and modification time to secs, since the latest-file lookup goes by file
  // time.
  void Age(const std::string& name, time_t secs) {
    const struct timespec t[2] = {{secs, 0}, {secs, 0}};
    ::utimensat(AT_FDCWD, (DiveData + name).c_str(), t, 0);
  }
};

}  // namespace

// Names are the serial zero-padded to 8 digits, the day, then _o for page A or _f for page B. Each
// file holds the 507-byte page followed by the serial as little-endian 32 bits: 5678 is 0x162E,
// giving 2E 16 00 00.
TEST_F(Calibrations, SavedFilesHoldThePageAndTheSerial) {
  const TPage a = Page({Record(100, true)});
  const TPage b = Page({Record(200, false)});
  ASSERT_TRUE(SaveCalibrationData("5678", a.data(), Flash_Page_Constant(FP_PO2CalPageA), 45000));
  ASSERT_TRUE(SaveCalibrationData("5678", b.data(), Flash_Page_Constant(FP_PO2CalPageB), 45000));
  const std::string o = Read("00005678_45000_o.calib");
  const std::string f = Read("00005678_45000_f.calib");
  ASSERT_EQ(o.size(), CalibrationFileSize);
  ASSERT_EQ(f.size(), CalibrationFileSize);
  EXPECT_EQ(o.substr(0, PO2CalibrationPageSize), std::string(a.begin(), a.end()));
  EXPECT_EQ(o.substr(507), std::string("\x2E\x16\x00\x00", 4));
  EXPECT_EQ(f.substr(0, PO2CalibrationPageSize), std::string(b.begin(), b.end()));
  // The same page on the same day replaces its file.
  ASSERT_TRUE(SaveCalibrationData("5678", b.data(), Flash_Page_Constant(FP_PO2CalPageA), 45000));
  // Writing page b as page A on the same day overwrites the existing _o file.
  EXPECT_EQ(Read("00005678_45000_o.calib").substr(0, 507), std::string(b.begin(), b.end()));

  // Refused: another page number, a serial that is not a number (or too big).
  std::string err;
  // Each refusal writes no file: after them the folder still holds only the two files from above.
  EXPECT_FALSE(SaveCalibrationData("5678", a.data(), 1234, 45000, &err));
  EXPECT_FALSE(SaveCalibrationData("12AB", a.data(), Flash_Page_Constant(FP_PO2CalPageA), 45000, &err));
  EXPECT_NE(err.find("not a number"), std::string::npos);
  EXPECT_FALSE(SaveCalibrationData("99999999999", a.data(), Flash_Page_Constant(FP_PO2CalPageA), 45000));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
  // A DR5 serial beyond 2^31 is kept whole.
  ASSERT_TRUE(SaveCalibrationData("2680673927", a.data(), Flash_Page_Constant(FP_PO2CalPageA), 45001));
  EXPECT_EQ(LE32(reinterpret_cast<const std::uint8_t*>(Read("2680673927_45001_o.calib").data()) + 507),
            2680673927u);
}

// Returns one error text per page that fails. An unsigned page is skipped without an error, while
// a serial of "x1" fails both pages.
TEST_F(Calibrations, AfterATransferOnlySignedPagesAreSaved) {
  const TPage signed_ = Page({Record(100, true)});
  const TPage unsigned_ = Page({Record(100, true)}, false);
  EXPECT_TRUE(SaveTransferCalibrations("321", signed_, unsigned_, 45100).empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "00000321_45100_o.calib"));
  EXPECT_FALSE(std::filesystem::exists(dir / "00000321_45100_f.calib"));
  const auto errors = SaveTransferCalibrations("x1", signed_, signed_, 45100);
  EXPECT_EQ(errors.size(), 2u);
}

// GetLatestCalibFile clears the list first. With no files it returns false; with false as its
// argument it returns true and lists nothing.
TEST_F(Calibrations, LatestFilesPerDevice) {
  std::vector<std::string> files{"stale"};
  EXPECT_FALSE(GetLatestCalibFile(files, true));
  EXPECT_TRUE(files.empty());
  const TPage p = Page({Record(1, true)});
  struct F {
    const char* serial;
    int day;
    std::uint16_t row;
    time_t mtime;
  };
  // For device 1111, page B's 45001 file wins over 45002 because its file time is later. Device
  // 2222 keeps page B's 45003 file and page A's 45005 file (time 2000 beats 1000), and the list
  // comes back sorted by name.
  const std::vector<F> made = {
      {"2222", 45000, FP_PO2CalPageA, 1000}, {"2222", 45005, FP_PO2CalPageA, 2000},
      {"2222", 45003, FP_PO2CalPageB, 3000}, {"1111", 45001, FP_PO2CalPageB, 500},
      {"1111", 45002, FP_PO2CalPageB, 400},  // newer day, older file time: time decides
  };
  for (const auto& m : made) {
    ASSERT_TRUE(SaveCalibrationData(m.serial, p.data(), Flash_Page_Constant(m.row), m.day));
    // Rebuilds the name SaveCalibrationData used, padding the serial with zeros to 8 digits.
    Age(std::string(8 - std::string(m.serial).size(), '0') + m.serial + "_" + std::to_string(m.day) +
            (m.row == FP_PO2CalPageA ? "_o" : "_f") + ".calib",
        m.mtime);
  }
  EXPECT_TRUE(GetLatestCalibFile(files, false));
  EXPECT_TRUE(files.empty());
  ASSERT_TRUE(GetLatestCalibFile(files, true));
  EXPECT_EQ(files, (std::vector<std::string>{"00001111_45001_f.calib", "00002222_45003_f.calib",
                                             "00002222_45005_o.calib"}));
}

// Each serial and timestamp pair appears once, sorted by serial and then timestamp, even when days
// repeat a record. Empty slots, unsigned pages and files shorter than CalibrationFileSize add
// nothing.
TEST_F(Calibrations, EveryCalibrationOnceInOrder) {
  // Day 1 holds calibrations 100 and 200 of device 7; day 2 repeats them and
  // adds 300; device 3 has one failed calibration; odd files add nothing.
  ASSERT_TRUE(SaveCalibrationData("7", Page({Record(200, true), Record(100, false)}).data(),
                                  Flash_Page_Constant(FP_PO2CalPageA), 45000));
  ASSERT_TRUE(SaveCalibrationData("7", Page({Record(100, false), Record(200, true), Record(300, true)}).data(),
                                  Flash_Page_Constant(FP_PO2CalPageA), 45001));
  ASSERT_TRUE(SaveCalibrationData("3", Page({Record(900, false)}).data(), Flash_Page_Constant(FP_PO2CalPageB), 45001));
  ASSERT_TRUE(SaveCalibrationData("4", Page({}).data(), Flash_Page_Constant(FP_PO2CalPageB), 45001));  // empty slots
  ASSERT_TRUE(SaveCalibrationData("5", Page({Record(5, true)}, false).data(), Flash_Page_Constant(FP_PO2CalPageB),
                                  45001));  // no signature
  const std::string full = Read("00000003_45001_f.calib");
  // 510 bytes, one short of a full file, so device 6 yields no calibration.
  shelltest::WriteAll(dir / "00000006_45001_f.calib", full.substr(0, 510));  // one byte short

  std::vector<TPO2Calibration> list;
  ASSERT_TRUE(GetAllCalibrations(list));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
  for (const auto& c : list) got.push_back({c.CalSerial, c.CalRecord.CalTimestamp});
  // Record(900, false) used high = 1000, so its third high reading is 1002.
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 900}, {7, 100}, {7, 200}, {7, 300}}));
  EXPECT_FALSE(list[0].CalRecord.Passed());
  EXPECT_EQ(list[0].CalRecord.CellHighReadings[2], 1002);
}

// A reading of 0 shows as "---" in its column. Three zero readings with a nonzero fourth show "not
// tested".
TEST(CalibrationTexts, CellsAndDates) {
  using R = std::array<std::uint16_t, 4>;
  struct Case {
    R raw;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 77}, "not tested"},
      {{0, 2, 1000, 0}, "   ---     0.8    180.9  "},
      {{1, 0, 0, 0}, "  0.6     ---      ---   "},  // 1*1858 div 1024 + 5 = 6
      {{65535, 100, 3, 0}, "  5272.4    18.5    1.0  "},  // wraps modulo 65536
  };
  for (const auto& c : cases) EXPECT_EQ(PO2CellText(c.raw), c.text);
  // 2022-03-07 00:03:20 as device seconds since 2000.
  EXPECT_EQ(PO2CalDateText(8101u * 86400u + 200u), "07 Mar 22,  00:03:20");
}
