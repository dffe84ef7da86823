// The in-memory dive: exact byte layout of header and samples, the marker
// sample, the bail-out list and the gas names.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "data/divedata.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies n bytes starting at off. The caller keeps off + n within the buffer, because nothing here
// checks it.
Bytes Slice(const std::uint8_t* p, std::size_t off, std::size_t n) { return Bytes(p + off, p + off + n); }

// A header whose every field holds a different recognisable value.
TDiveData SentinelHeader() {
  TDiveData h;
  // The description fills the first 256 bytes: "Hi" followed by zeros, so bytes 252–255 read zero.
  h.SetDescription("Hi");
  h.LogVersion = 0x11223344;
  h.DiveNumber = 0x01020304;
  h.SampleCount = 2;
  h.DepthUnits = 1;
  // GFLow 30 and GFHigh 85 are written as 0x1E and 0x55 at 276 and 280, four bytes each.
  h.TempUnits = 0x0A0B0C0D;
  h.GFLow = 30;
  h.GFHigh = 85;
  h.Conservatism = 3;
  h.Model = 4;
  // The serial is stored at 292 as a length byte, then the characters, padded with zeros up to
  // 308.
  h.Serial = "ABC";
  // -1 is written as FF FF FF FF at the unaligned offset 309, which shows that fields are packed
  // with no padding.
  h.SourceModel = -1;
  // Both times are little-endian IEEE doubles: 1.0 is 00 00 00 00 00 00 F0 3F at 313.
  h.StartTime = 1.0;
  h.EndTime = 36526.5;
  h.SurfaceInterval = 0x00000100;
  h.DiveMinutes = 0x7F;
  h.BatteryStart = 41;
  h.BatteryEnd = 0x12345678;
  // CNSStart and CNSEnd take two bytes each: -2 is FE FF and 255 is FF 00.
  h.CNSStart = -2;
  h.CNSEnd = 255;
  h.SurfacePressure = 1013.0f;
  h.MaxDepth = 1.5f;
  // The test expects DiveFlagNoEndRecord to encode as 00 00 00 80 at 357.
  h.DiveFlags = DiveFlagNoEndRecord;
  // Both shared blocks are set, yet offsets 361–376 must stay zero, because pointers are never
  // written out.
  h.PO2CellArray = std::make_shared<TPO2Array>(2);
  h.BailSwaps = std::make_shared<TBailSwap>();
  h.Reserved1 = 0x55;
  // Reserved2 ends at 381 + 4 = 385, the full header length.
  h.Reserved2 = 0xA1B2C3D4;
  return h;
}

TDiveSeg SentinelSample() {
  // Each value differs, so a field written at the wrong offset of the 92-byte sample shows up. The
  // floats occupy 0–51, followed by four-byte integers at 52–88.
  TDiveSeg s;
  s.Depth = 1.5f;
  s.FO2 = 0.5f;
  s.FN2 = 0.209f;
  s.FHe = 2.0f;
  s.SetPoint = -1.0f;
  s.InspFO2 = 0.25f;
  s.InspFN2 = 4.0f;
  s.InspFHe = 8.0f;
  s.PO2 = 16.0f;
  s.PN2 = 32.0f;
  s.PHe = 64.0f;
  s.Ceiling = 3.0f;
  s.Temperature = -10.0f;
  s.TTS = 7;
  s.NDL = 0x0100;
  s.StopTime = -1;
  // ctClosed is expected to encode as 01 00 00 00 at offset 64.
  s.Circuit = ctClosed;
  // RawStatus 0xBEEF takes four bytes, with the high half zero.
  s.RawStatus = 0xBEEF;
  s.Reserved1 = 0x02;
  s.SampleFlags = 0xF8;
  s.Reserved2 = 0x03;
  s.Reserved3 = 0x04;
  s.Reserved4 = 0x01;
  return s;
}

TEST(FormatsDiveData, HeaderBytesAtTheirOffsets) {
  const auto b = EncodeDiveData(SentinelHeader());
  ASSERT_EQ(b.size(), 385u);
  const std::uint8_t* p = b.data();
  struct Case {
    std::size_t off;
    Bytes want;
  } cases[] = {
      {0, {'H', 'i', 0, 0}},
      {252, {0, 0, 0, 0}},
      {256, {0x44, 0x33, 0x22, 0x11}},
      {260, {0x04, 0x03, 0x02, 0x01}},
      {264, {0x02, 0, 0, 0}},
      {268, {0x01, 0, 0, 0}},
      {272, {0x0D, 0x0C, 0x0B, 0x0A}},
      {276, {0x1E, 0, 0, 0}},
      {280, {0x55, 0, 0, 0}},
      {284, {0x03, 0, 0, 0}},
      {288, {0x04, 0, 0, 0}},
      {292, {0x03, 'A', 'B', 'C', 0}},
      {305, {0, 0, 0, 0}},
      {309, {0xFF, 0xFF, 0xFF, 0xFF}},
      {313, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {321, {0x00, 0x00, 0x00, 0x00, 0xD0, 0xD5, 0xE1, 0x40}},
      {329, {0x00, 0x01, 0, 0}},
      {333, {0x7F, 0, 0, 0}},
      {337, {0x29, 0, 0, 0}},
      {341, {0x78, 0x56, 0x34, 0x12}},
      {345, {0xFE, 0xFF}},
      {347, {0xFF, 0x00}},
      {349, {0x00, 0x40, 0x7D, 0x44}},
      {353, {0x00, 0x00, 0xC0, 0x3F}},
      {357, {0x00, 0x00, 0x00, 0x80}},
      {361, Bytes(16, 0)},  // the two block references are never stored
      {377, {0x55, 0, 0, 0}},
      {381, {0xD4, 0xC3, 0xB2, 0xA1}},
  };
  for (const auto& c : cases) EXPECT_EQ(Slice(p, c.off, c.want.size()), c.want) << "offset " << c.off;
}

TEST(FormatsDiveData, SampleBytesAtTheirOffsetsInsideABlock) {
  TSWDive dive;
  // SampleCount must match the number of samples, because Decode refuses a block where they
  // differ.
  dive.Header.SampleCount = 2;
  dive.Samples = {DiveSegStartEndMarker, SentinelSample()};
  const Bytes block = dive.Encode();
  // A 385-byte header, then 92 bytes per sample: 385 + 184 = 569.
  ASSERT_EQ(block.size(), 385u + 2 * 92u);
  // The second sample starts at the odd offset 477.
  const std::uint8_t* p = block.data() + 477;
  struct Case {
    std::size_t off;
    Bytes want;
  } cases[] = {
      {0, {0x00, 0x00, 0xC0, 0x3F}},   // Depth 1.5
      {4, {0x00, 0x00, 0x00, 0x3F}},   // FO2 0.5
      {8, {0x19, 0x04, 0x56, 0x3E}},   // FN2 0.209
      {12, {0x00, 0x00, 0x00, 0x40}},  // FHe 2
      {16, {0x00, 0x00, 0x80, 0xBF}},  // SetPoint -1
      {20, {0x00, 0x00, 0x80, 0x3E}},  // InspFO2 0.25
      {24, {0x00, 0x00, 0x80, 0x40}},
      {28, {0x00, 0x00, 0x00, 0x41}},
      {32, {0x00, 0x00, 0x80, 0x41}},
      {36, {0x00, 0x00, 0x00, 0x42}},
      {40, {0x00, 0x00, 0x80, 0x42}},
      {44, {0x00, 0x00, 0x40, 0x40}},  // Ceiling 3
      {48, {0x00, 0x00, 0x20, 0xC1}},  // Temperature -10
      {52, {0x07, 0, 0, 0}},
      {56, {0x00, 0x01, 0, 0}},
      {60, {0xFF, 0xFF, 0xFF, 0xFF}},
      {64, {0x01, 0x00, 0x00, 0x00}},  // Circuit, then three zero bytes
      {68, {0xEF, 0xBE, 0x00, 0x00}},
      {72, {0x02, 0, 0, 0}},
      {76, {0xF8, 0, 0, 0}},
      {80, {0x03, 0, 0, 0}},
      {84, {0x04, 0, 0, 0}},
      {88, {0x01, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Slice(p, c.off, c.want.size()), c.want) << "sample offset " << c.off;
  // The marker sample at 385: FO2 0.209, FN2 0.791.
  EXPECT_EQ(Slice(block.data(), 385 + 4, 8), (Bytes{0x19, 0x04, 0x56, 0x3E, 0xFA, 0x7E, 0x4A, 0x3F}));
}

TEST(FormatsDiveData, DecodeGivesBackWhatWasEncoded) {
  TSWDive dive;
  dive.Header = SentinelHeader();
  dive.Header.SampleCount = 3;
  dive.Samples = {DiveSegStartEndMarker, SentinelSample(), DiveSegStartEndMarker};
  const Bytes block = dive.Encode();
  TSWDive back;
  ASSERT_TRUE(TSWDive::Decode(block, back));
  // Whole samples are compared with TDiveSeg's ==.
  EXPECT_EQ(back.Samples, dive.Samples);
  EXPECT_EQ(back.Header.DescriptionText(), "Hi");
  EXPECT_EQ(back.Header.Serial, "ABC");
  EXPECT_EQ(back.Header.EndTime, 36526.5);
  EXPECT_EQ(back.Header.CNSStart, -2);
  EXPECT_EQ(back.Header.Reserved2, 0xA1B2C3D4u);
  // The block references come back null, because their bytes are never stored.
  EXPECT_EQ(back.Header.PO2CellArray, nullptr);
  EXPECT_EQ(back.Header.BailSwaps, nullptr);
  // Encoding the decoded dive gives the same bytes again.
  EXPECT_EQ(back.Encode(), block);
}

TEST(FormatsDiveData, DecodeRefusesShortOrInconsistentBlocks) {
  TSWDive dive;
  dive.Header.SampleCount = 2;
  dive.Samples = {DiveSegStartEndMarker, DiveSegStartEndMarker};
  Bytes block = dive.Encode();
  TSWDive out;
  out.Header.DiveNumber = 77;
  // 384 bytes cannot hold the header. The next case is one byte short of the two samples the
  // header announces.
  EXPECT_FALSE(TSWDive::Decode(std::span(block).first(384), out));
  EXPECT_FALSE(TSWDive::Decode(std::span(block).first(block.size() - 1), out));
  // A negative count and a count far larger than the block can hold are both refused.
  block[264] = 0xFF, block[265] = 0xFF, block[266] = 0xFF, block[267] = 0xFF;  // SampleCount -1
  EXPECT_FALSE(TSWDive::Decode(block, out));
  block[264] = 0xFF, block[265] = 0xFF, block[266] = 0xFF, block[267] = 0x7F;  // huge
  EXPECT_FALSE(TSWDive::Decode(block, out));
  // A failed decode leaves the output object as it was.
  EXPECT_EQ(out.Header.DiveNumber, 77);  // untouched
  TDiveSeg s;
  // A sample shorter than 92 bytes is refused.
  EXPECT_FALSE(DecodeDiveSeg(std::span(block).subspan(385, 91), s));
}

TEST(FormatsDiveData, SerialLengthByteIsBounded) {
  auto b = EncodeDiveData(TDiveData{});
  // The damaged length is limited to the 16 characters at 293–308.
  b[292] = 200;  // a damaged length byte must not read past the 16 characters
  for (int i = 0; i < 16; ++i) b[293 + i] = 'x';
  TDiveData h;
  ASSERT_TRUE(DecodeDiveData(b, h));
  EXPECT_EQ(h.Serial, std::string(16, 'x'));
  h.Serial = std::string(20, 'y');  // longer text is cut to 16 when stored
  const auto c = EncodeDiveData(h);
  // On encoding, a 20-character serial is cut to 16. Byte 309 stays 0, which shows the text does
  // not spill into the next field.
  EXPECT_EQ(c[292], 16);
  EXPECT_EQ(c[309], 0);
}

TEST(FormatsDiveData, DescriptionKeepsATerminatingNul) {
  TDiveData h;
  h.SetDescription(std::string(300, 'd'));
  // 300 characters are cut to 255, so the last byte of the 256-byte field stays NUL.
  EXPECT_EQ(h.DescriptionText().size(), 255u);
  EXPECT_EQ(h.Description[255], '\0');
}

TEST(FormatsDiveData, MarkerSampleIsAirAtTheSurface) {
  const TDiveSeg& m = DiveSegStartEndMarker;
  EXPECT_FLOAT_EQ(m.FO2, 0.209f);
  EXPECT_FLOAT_EQ(m.InspFO2, 0.209f);
  EXPECT_FLOAT_EQ(m.PO2, 0.209f);
  EXPECT_FLOAT_EQ(m.FN2, 0.791f);
  EXPECT_FLOAT_EQ(m.InspFN2, 0.791f);
  EXPECT_FLOAT_EQ(m.PN2, 0.791f);
  TDiveSeg rest = m;
  rest.FO2 = rest.InspFO2 = rest.PO2 = rest.FN2 = rest.InspFN2 = rest.PN2 = 0;
  // Once the six air fields are cleared, the marker equals a default sample. Because Circuit is
  // not cleared, a default TDiveSeg must also have ctOpen.
  EXPECT_EQ(rest, TDiveSeg{});
  EXPECT_EQ(m.Circuit, ctOpen);
}

TEST(FormatsDiveData, BailSwapListHoldsAtMost31Changes) {
  TBailSwap l;
  EXPECT_EQ(l.Count(), 0u);
  // Kind 255 marks an unused entry, and an empty list starts with one.
  EXPECT_EQ(l.Entries[0].Kind, 255);
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(l.Add(1 + i % 2, i * 10));
  // A 32nd change is refused. Entries[31] keeps kind 255, so the list always stays terminated.
  EXPECT_FALSE(l.Add(1, 999));
  EXPECT_EQ(l.Count(), 31u);
  // For i = 30: kind 1 + 30 % 2 = 1, value 30 * 10 = 300.
  EXPECT_EQ(l.Entries[30], (TBailSwapEntry{1, 300}));
  EXPECT_EQ(l.Entries[31].Kind, 255);
}

TEST(FormatsDiveData, MixCopiesTheFractionsOnly) {
  TDiveSeg s;
  s.FO2 = 0.32f, s.FHe = 0.1f, s.FN2 = 0.58f;
  TGasMix base;
  base.Samples = 5, base.AvgATA = 2.5f, base.Minutes = 3;
  // The three fractions are widened from float to double. Samples, AvgATA and Minutes come from
  // base.
  const TGasMix m = Mix(s, base);
  EXPECT_EQ(m.FO2, static_cast<double>(0.32f));
  EXPECT_EQ(m.FHe, static_cast<double>(0.1f));
  EXPECT_EQ(m.FN2, static_cast<double>(0.58f));
  EXPECT_EQ(m.Samples, 5);
  EXPECT_EQ(m.AvgATA, 2.5f);
  TDiveSeg basic;
  basic.Circuit = ctNone;
  // A sample with no circuit gives the empty mix.
  EXPECT_EQ(Mix(basic), GasMixEmpty);
}

struct MixCase {
  float fo2, fhe;
  TCircuit circuit;
  const char* want;
};

// 0.209 and 0.21 name air. Other fractions print with one decimal only when needed, for example
// 21.2 and 12.5. Closed circuit adds " diluent". 10/90, where helium makes up the rest, is HeliOx.
// With helium, 21 and 21.5 percent oxygen name Triox, while 18 and 10 name Trimix.
const MixCase kMixCases[] = {
    {0.21f, 0.0f, ctOpen, "Air"},
    {0.209f, 0.0f, ctOpen, "Air"},
    {0.212f, 0.0f, ctOpen, "21.2 Nitrox"},
    {0.32f, 0.0f, ctClosed, "32 Nitrox diluent"},
    {0.10f, 0.90f, ctOpen, "10/90 HeliOx"},
    {0.21f, 0.35f, ctOpen, "21/35 Triox"},
    {0.18f, 0.45f, ctOpen, "18/45 Trimix"},
    {0.10f, 0.50f, ctClosed, "10/50 Trimix diluent"},
    {1.0f, 0.0f, ctOpen, "Oxygen"},
    {0.0f, 0.0f, ctNone, "0 Nitrox"},
    {0.125f, 0.0f, ctOpen, "12.5 Nitrox"},
    {0.365f, 0.0f, ctOpen, "36.5 Nitrox"},
    {0.5f, 0.0f, ctOpen, "50 Nitrox"},
    {0.215f, 0.255f, ctOpen, "21.5/25.5 Triox"},
    {0.21f, 0.0f, ctClosed, "Air diluent"},
};

// Shared by both tests, so the locale test runs the very same table.
void ExpectMixTable() {
  for (const auto& c : kMixCases) {
    TDiveSeg s;
    s.FO2 = c.fo2;
    s.FHe = c.fhe;
    s.Circuit = c.circuit;
    EXPECT_EQ(MixStr(s), c.want) << "FO2 " << c.fo2 << " FHe " << c.fhe;
  }
  EXPECT_EQ(MixStr(DiveSegStartEndMarker), "Air");
}

TEST(FormatsDiveData, MixStrNamesTheGas) { ExpectMixTable(); }

TEST(FormatsDiveData, MixStrUsesAPointUnderACommaLocale) {
  const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8"};
  const char* used = nullptr;
  // Stops at the first name setlocale accepts and records it in used.
  auto tryAll = [&] {
    for (const char* name : candidates)
      if (std::setlocale(LC_ALL, name) != nullptr) {
        used = name;
        return;
      }
  };
  tryAll();
  if (used == nullptr) {
    // The build compiles a German locale into the build folder when the
    // system has none.
    ::setenv("LOCPATH", FORMATS_LOCALE_DIR, 1);
    tryAll();
  }
  if (used == nullptr) GTEST_SKIP() << "no comma-decimal locale installed";
  // Checks that the chosen locale really uses a comma, so the table is known to run under one.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",") << used;
  ExpectMixTable();
  // Returns to the C locale, so later tests in the same process format numbers with a point.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
