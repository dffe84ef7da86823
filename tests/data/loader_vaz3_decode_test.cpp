// TDCLogDataReadFields: one packed VAZ-3 log record at a time.
#include <gtest/gtest.h>

#include <vector>

#include "data/vaz3log.h"

namespace {

std::vector<std::uint8_t> Le(std::initializer_list<std::uint16_t> Words) {
  std::vector<std::uint8_t> b;
  for (auto w : Words) {
    b.push_back(static_cast<std::uint8_t>(w));
    b.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return b;
}

struct RecordCase {
  const char* Name;
  std::uint16_t Version;
  std::vector<std::uint16_t> Words;  // the record, then one word that must not be read
  std::uint16_t ExpectWords;
  // Expected entries afterwards: (field, LongWord of the entry).
  std::vector<std::pair<int, std::uint32_t>> Expect;
};

class RecordDecoding : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordDecoding, ReadsTheFieldsAndTheLength) {
  const RecordCase& c = GetParam();
  std::vector<std::uint8_t> b;
  for (auto w : c.Words) {
    b.push_back(static_cast<std::uint8_t>(w));
    b.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  TTDCRodiRivDataStructV2 f{};
  for (auto& e : f) e.b = {0xEE, 0xEE, 0xEE, 0xEE};  // earlier values
  std::uint16_t words = 99, version = c.Version;
  const std::uint16_t m = TDCLogDataReadFields(b.data(), b.size(), f, words, version);
  EXPECT_EQ(m, c.Words[0]);
  EXPECT_EQ(words, c.ExpectWords);
  for (const auto& [field, value] : c.Expect)
    EXPECT_EQ(f[field].LongWord(), value) << "field " << field;
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordDecoding,
    ::testing::Values(
        // depth and stop depth: two words of data
        RecordCase{"v2_depth_stop", 2, {0x0060, 3000, 600, 0x1234}, 3,
                   {{5, 0xEEEE0BB8}, {6, 0xEEEE0258}, {4, 0xEEEEEEEE}}},
        // three one-byte fields, padded to four bytes
        RecordCase{"v2_bytes_padded", 2, {0x1C00, 0x8740, 0x000A, 0x5555}, 3,
                   {{10, 0xEEEEEE40}, {11, 0xEEEEEE87}, {12, 0xEEEEEE0A}, {13, 0xEEEEEEEE}}},
        // version 1: bit 1 is the po2data field (no sensors field)
        RecordCase{"v1_flags_po2", 1, {0x0003, 0x0010, 0x0000, 0x8180, 0x0782, 0x9999}, 5,
                   {{0, 0x00000010}, {2, 0x07828180}, {1, 0xEEEEEEEE}}},
        // version 2: bit 1 is the sensors field
        RecordCase{"v2_flags_sensors", 2, {0x0003, 0x0010, 0x0000, 0x2222, 0x3333, 0x9999}, 5,
                   {{0, 0x00000010}, {1, 0x33332222}, {2, 0xEEEEEEEE}}},
        // version 1: bit 4 is depth, bit 3 temperature
        RecordCase{"v1_depth_temp", 1, {0x0018, 0xFFF6, 1500, 0x4444}, 3,
                   {{4, 0xEEEEFFF6}, {5, 0xEEEE05DC}}},
        // the type-size field carries no bytes
        RecordCase{"v2_type_size", 2, {0x4000, 0x4444}, 1, {{14, 0xEEEEEEEE}}},
        // mask bits that name no field are ignored (v2 bit 15)
        RecordCase{"v2_bit15", 2, {0x8020, 700, 0x4444}, 2, {{5, 0xEEEE02BC}}},
        // v1 bits 14 and 15 name no field; bit 13 is the type-size field
        RecordCase{"v1_bits13_15", 1, {0xE010, 900, 0x4444}, 2, {{5, 0xEEEE0384}}},
        // empty records and the end marker: one word, nothing changes
        RecordCase{"empty0", 2, {0x0000, 0x0060}, 1, {{5, 0xEEEEEEEE}}},
        RecordCase{"emptyFFFF", 2, {0xFFFF, 0x0060}, 1, {{5, 0xEEEEEEEE}}},
        RecordCase{"end", 2, {0xDA2A, 0x0060}, 1, {{5, 0xEEEEEEEE}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RecordDecoding, VersionMarkerSwitchesTheFieldMap) {
  const auto b = Le({0xDA1A, 1, 0x0002, 0x8180, 0x0782});
  TTDCRodiRivDataStructV2 f{};
  std::uint16_t words = 0, version = 2;
  EXPECT_EQ(TDCLogDataReadFields(b.data(), b.size(), f, words, version), 0xDA1A);
  EXPECT_EQ(words, 2);
  EXPECT_EQ(version, 1);
  // The next record is read with the version-1 map: bit 1 is po2data.
  TDCLogDataReadFields(b.data() + 4, b.size() - 4, f, words, version);
  EXPECT_EQ(words, 3);
  EXPECT_EQ(f[tdc_data_po2data].LongWord(), 0x07828180u);
  EXPECT_EQ(f[tdc_data_sensors].LongWord(), 0u);
}

TEST(RecordDecoding, FieldsKeepTheirValuesFromRecordToRecord) {
  // depth, then temperature only, then nothing: the depth stays.
  const auto b = Le({0x0020, 1234, 0x0010, 0xFF38, 0x0000});
  TTDCRodiRivDataStructV2 f{};
  std::uint16_t words = 0, version = 2;
  std::size_t pos = 0;
  for (int r = 0; r < 3; ++r) {
    TDCLogDataReadFields(b.data() + pos, b.size() - pos, f, words, version);
    pos += 2u * words;
    EXPECT_EQ(f[tdc_data_depth].Word(), 1234) << "after record " << r;
  }
  EXPECT_EQ(f[tdc_data_temp].SmallInt(), -200);
  EXPECT_EQ(pos, b.size());
}

TEST(RecordDecoding, AOneByteFieldKeepsTheUpperBytesOfItsEntry) {
  const auto b = Le({0x0800, 0x0011});
  TTDCRodiRivDataStructV2 f{};
  f[tdc_data_ppo2].b = {1, 2, 3, 4};
  std::uint16_t words = 0, version = 2;
  TDCLogDataReadFields(b.data(), b.size(), f, words, version);
  EXPECT_EQ(f[tdc_data_ppo2].LongWord(), 0x04030211u);
}

TEST(RecordDecoding, ARecordRunningPastTheEndChangesNothing) {
  struct Cut {
    std::vector<std::uint16_t> Words;
    std::size_t Avail;  // bytes inside the file
  };
  const std::vector<Cut> cuts = {
      {{0x0060, 3000, 600}, 5},    // the last byte of the stop depth is missing
      {{0x0060, 3000, 600}, 4},    // the stop depth is missing
      {{0x0001, 0x10, 0x00}, 2},   // only the mask
      {{0x1C00, 0x8740, 0x0A}, 5}, // the padding byte is missing
      {{0xDA1A, 1}, 3},            // the version word is cut
      {{0x0020}, 1},               // not even the mask
      {{0x0020}, 0},
  };
  for (const auto& c : cuts) {
    std::vector<std::uint8_t> b;
    for (auto w : c.Words) {
      b.push_back(static_cast<std::uint8_t>(w));
      b.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    TTDCRodiRivDataStructV2 f{};
    std::uint16_t words = 7, version = 2;
    TDCLogDataReadFields(b.data(), c.Avail, f, words, version);
    EXPECT_EQ(words, 0) << "mask " << c.Words[0] << " avail " << c.Avail;
    EXPECT_EQ(version, 2);
    for (const auto& e : f) EXPECT_EQ(e.LongWord(), 0u);
  }
}

TEST(RecordDecoding, EveryMaskStaysInsideItsRecord) {
  // Whatever the mask, the record length follows the fields it names and
  // reading never goes beyond it.
  for (std::uint16_t version : {1, 2}) {
    for (std::uint32_t m = 1; m < 0x10000; ++m) {
      if (m == 0xDA1A || m == 0xDA2A || m == 0xFFFF) continue;
      std::vector<std::uint8_t> b(2 + 32, 0xAB);
      b[0] = static_cast<std::uint8_t>(m);
      b[1] = static_cast<std::uint8_t>(m >> 8);
      TTDCRodiRivDataStructV2 f{};
      std::uint16_t words = 0, v = version;
      TDCLogDataReadFields(b.data(), b.size(), f, words, v);
      ASSERT_GE(words, 1);
      ASSERT_LE(words, 1 + 16);  // at most 4*4 + 6*2 + 4 bytes of fields
      // The same record given exactly its own length decodes the same.
      TTDCRodiRivDataStructV2 g{};
      std::uint16_t words2 = 0;
      v = version;
      TDCLogDataReadFields(b.data(), 2u * words, g, words2, v);
      ASSERT_EQ(words2, words) << "mask " << m;
    }
  }
}

TEST(Vaz3Records, LogStartIsRoundedToAWholeWordOfTheFile) {
  EXPECT_EQ(TDCLogStart(0), 372u);
  EXPECT_EQ(TDCLogStart(1), 376u);
  EXPECT_EQ(TDCLogStart(2), 384u);
  EXPECT_EQ(TDCLogStart(3), 388u);
  EXPECT_EQ(TDCLogStart(255), 1900u);
}

TEST(Vaz3Records, HeaderFieldsSitAtTheirOffsets) {
  std::vector<std::uint8_t> b(64);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i + 1);
  const auto h = TTDCRodirivheader_v4::Decode(b.data());
  EXPECT_EQ(h.Open.Format, 1);
  EXPECT_EQ(h.Open.DiveMode, 2);
  EXPECT_EQ(h.Open.SurfacePressure, 0x0403);
  EXPECT_EQ(h.Open.DiveNumber, 0x08070605u);
  EXPECT_EQ(h.Open.SampleInterval, 17);
  EXPECT_EQ(h.Open.UTCOffset, 20);
  EXPECT_EQ(h.Open.FirmwareVersion, 0x1817);
  EXPECT_EQ(h.Close.EndTime, 0x1C1B1A19u);
  EXPECT_EQ(h.Close.SampleCount, 0x24232221u);
  EXPECT_EQ(h.Close.EndRecordMissing, 0x2C2B);
  EXPECT_EQ(h.Close.CNSEnd, 61);
  EXPECT_EQ(h.Close.BatteryEnd, 62);
  std::vector<std::uint8_t> again(64);
  h.Encode(again.data());
  EXPECT_EQ(again, b);

  std::vector<std::uint8_t> c(48);
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>(100 + i);
  const auto cfg = TTDCRodirivconfig_v4::Decode(c.data());
  EXPECT_EQ(cfg.WaterType, 122);
  EXPECT_EQ(cfg.ModelSettings.Model(), 124);
  EXPECT_EQ(cfg.ModelSettings.Conservatism(), 128);
  EXPECT_EQ(cfg.ModelSettings.GFLow(), 132);
  EXPECT_EQ(cfg.ModelSettings.GFHigh(), 136);
  EXPECT_EQ(cfg.ModelSettings.GFSurface(), 140);
  std::vector<std::uint8_t> again2(48);
  cfg.Encode(again2.data());
  EXPECT_EQ(again2, c);
}

}  // namespace
