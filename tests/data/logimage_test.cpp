// The log image parser: return codes, repairs of the image (erased records,
// orphan dive-1 blocks, wrapped logs), the dives it builds and the dive
// files it saves. Images come from a small generator that lays out
// 131,088-byte images record by record (little-endian records, big-endian
// numbers, times and sample words, the final block at 131072).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/bytes.h"
#include "core/folders.h"
#include "core/shell_testdir.h"
#include "data/devicelayouts.h"
#include "data/divedata.h"
#include "data/divefile.h"
#include "data/logimage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
void PutBE32(std::uint8_t* p, std::uint32_t v) {
  PutBE16(p, static_cast<std::uint16_t>(v >> 16));
  PutBE16(p + 2, static_cast<std::uint16_t>(v));
}

struct TSample {
  std::uint16_t DepthTenths = 0;
  std::int16_t TempTenths = 200;
  std::uint8_t SetPoint = 0, O2 = 21, He = 0;
  bool Closed = false;
};

// Writes blocks into an image from the front (or at a chosen record).
class TImage {
 public:
  explicit TImage(std::size_t size = LogImageMinSize) : bytes(size, 0xFF) {}
  Bytes bytes;
  std::size_t at = 0;

  void Head(std::uint16_t number, std::uint32_t start) { Mark(LogHeadTag, number, start); }
  void Tail(std::uint16_t number, std::uint32_t end) { Mark(LogTailTag, number, end); }
  void Sample(const TSample& s) {
    std::uint8_t* r = bytes.data() + at;
    std::fill(r, r + LogRecordSize, 0);
    PutBE16(r + LogOfs::Depth, s.DepthTenths);
    PutBE16(r + LogOfs::Temperature, static_cast<std::uint16_t>(s.TempTenths));
    r[LogOfs::SetPoint] = s.SetPoint;
    r[LogOfs::Oxygen] = s.O2;
    r[LogOfs::Helium] = s.He;
    r[LogOfs::Circuit] = s.Closed ? 0 : 1;
    at += LogRecordSize;
  }
  // A whole dive: head, samples, tail.
  void Dive(std::uint16_t number, std::uint32_t start, std::vector<TSample> samples, std::uint32_t minutes = 30) {
    Head(number, start);
    for (const auto& s : samples) Sample(s);
    Tail(number, start + minutes * 60);
  }
  void Final(std::size_t pos = LogFinalOffset, std::uint8_t depthUnits = 0) {
    std::uint8_t* f = bytes.data() + pos;
    std::fill(f, f + LogRecordSize, 0);
    PutLE16(f, LogFinalTag);
    f[2] = 0x0A;
    f[3] = 0x0B;
    f[4] = 0xC0;
    f[5] = 0x0D;
    f[LogOfs::DepthUnits] = depthUnits;
  }

 private:
  // A head or tail block: its tag, the dive number and a time.
  void Mark(std::uint16_t tag, std::uint16_t number, std::uint32_t time) {
    std::uint8_t* b = Block();
    PutLE16(b, tag);
    PutBE16(b + LogOfs::DiveNumber, number);
    PutBE32(b + LogOfs::Time, time);
    at += LogBlockSize;
  }
  std::uint8_t* Block() {
    std::uint8_t* b = bytes.data() + at;
    std::fill(b, b + LogBlockSize, 0);
    return b;
  }
};

constexpr std::uint32_t Day1 = 700000000;  // device seconds, 2022

std::vector<TSample> Samples(std::initializer_list<std::uint16_t> depths) {
  std::vector<TSample> v;
  for (auto d : depths) v.push_back(TSample{d});
  return v;
}

std::int32_t Parse(const TImage& img, std::vector<TSWRodiRiv>& out, std::string& serial) {
  return ProcLogImage(img.bytes, out, serial);
}

}  // namespace

TEST(LogImage, ReturnCodes) {
  struct Case {
    const char* name;
    std::function<TImage()> make;
    std::int32_t code;
  };
  const std::vector<Case> cases = {
      {"one byte short", [] { TImage i(LogImageMinSize - 1); return i; }, LogBadSize},
      {"one byte long", [] { TImage i(LogImageMaxSize + 1); i.Final(); return i; }, LogBadSize},
      {"no final block", [] { TImage i; i.Dive(2, Day1, Samples({10})); return i; }, LogNoFinal},
      {"no head", [] { TImage i; i.Tail(2, Day1); i.Final(); return i; }, LogNoHead},
      {"no tail", [] { TImage i; i.Head(2, Day1); i.Sample({}); i.Final(); return i; }, LogNoTail},
      {"tail of another dive", [] { TImage i; i.Head(2, Day1); i.Tail(3, Day1 + 60); i.Final(); return i; },
       LogNoWholeDive},
      {"a lone tail before the only head (erased as an orphan)", [] {
         TImage i;
         i.Tail(7, Day1);
         i.Head(8, Day1 + 100);
         i.Final();
         return i;
       }, LogNoTail},
      {"a whole dive", [] { TImage i; i.Dive(2, Day1, Samples({10, 20})); i.Final(); return i; }, LogParsed},
      {"largest size", [] { TImage i(LogImageMaxSize); i.Dive(2, Day1, Samples({10})); i.Final(); return i; },
       LogParsed},
      {"final block moved", [] {
         TImage i;
         i.Dive(2, Day1, Samples({10}));
         i.Final(LogFinalOffset - 64);
         return i;
       }, LogParsed},
  };
  for (const auto& c : cases) {
    std::vector<TSWRodiRiv> out;
    std::string serial;
    EXPECT_EQ(Parse(c.make(), out, serial), c.code) << c.name;
  }
}

TEST(LogImage, DivesCarryHeaderSamplesAndSurfaceIntervals) {
  TImage img;
  std::vector<TSample> cc = {TSample{300, 150, 130, 21, 35, true}, TSample{120, 160, 0, 32, 0, false}};
  img.Dive(2, Day1, Samples({15, 255}), 30);
  img.Dive(3, Day1 + 30 * 60 + 90 * 60 + 29, cc, 45);  // 90 min 29 s after the first one's end
  img.Final(LogFinalOffset, 0);
  std::vector<TSWRodiRiv> out;
  std::string serial;
  ASSERT_EQ(Parse(img, out, serial), LogParsed);
  EXPECT_EQ(serial, "0a0bc00d");
  ASSERT_EQ(out.size(), 2u);

  const TSWRodiRiv& a = out[0];
  EXPECT_EQ(a.Header.DiveNumber, 2);
  EXPECT_EQ(a.Header.Serial, "0a0bc00d");
  EXPECT_EQ(a.Header.SampleCount, 4);
  ASSERT_EQ(a.Samples.size(), 4u);
  EXPECT_EQ(a.Samples.front(), DiveSegStartEndMarker);
  EXPECT_EQ(a.Samples.back(), DiveSegStartEndMarker);
  EXPECT_FLOAT_EQ(a.Samples[1].Depth, 1.5f);
  EXPECT_FLOAT_EQ(a.Samples[2].Depth, 25.5f);
  EXPECT_FLOAT_EQ(a.Header.MaxDepth, 25.5f);
  EXPECT_EQ(a.Samples[1].Circuit, ctOpen);
  EXPECT_FLOAT_EQ(a.Samples[1].FO2, 0.21f);
  EXPECT_FLOAT_EQ(a.Samples[1].FN2, 0.79f);
  // Open circuit: partial pressures at depth / 10.067 m + 1 ata.
  EXPECT_NEAR(a.Samples[2].PO2, 0.21 * (25.5 / 10.067 + 1.0), 1e-5);
  EXPECT_EQ(a.Header.DiveMinutes, 30);
  EXPECT_DOUBLE_EQ(a.Header.StartTime, RTCSecToDateTime(Day1));
  EXPECT_EQ(a.Header.SurfaceInterval, 0);

  const TSWRodiRiv& b = out[1];
  EXPECT_EQ(b.Header.SurfaceInterval, 90);  // 90 min 29 s rounded
  // Closed circuit: set-point 1.30 below its depth, diluent 21/35.
  const TDiveSeg& s = b.Samples[1];
  EXPECT_EQ(s.Circuit, ctClosed);
  EXPECT_FLOAT_EQ(s.SetPoint, 1.3f);
  const double amb = 30.0 / 10.067 + 1.0;
  EXPECT_NEAR(s.InspFO2, 1.3 / amb, 1e-5);
  EXPECT_NEAR(s.PO2, amb == 0 ? 0 : (s.InspFO2 == 1.0f ? amb : 1.3), 1e-5);
  EXPECT_FLOAT_EQ(s.FHe, 0.35f);
  EXPECT_EQ(b.Samples[2].Circuit, ctOpen);
}

TEST(LogImage, FeetUseTheirOwnDepthPerAtmosphere) {
  TImage img;
  img.Dive(5, Day1, Samples({660}));
  img.Final(LogFinalOffset, 1);
  std::vector<TSWRodiRiv> out;
  std::string serial;
  ASSERT_EQ(Parse(img, out, serial), LogParsed);
  EXPECT_EQ(out[0].Header.DepthUnits, 1);
  EXPECT_NEAR(out[0].Samples[1].PO2, 0.21 * (66.0 / 33.066 + 1.0), 1e-5);
}

TEST(LogImage, AWrappedLogIsRotatedSoThatTheOldestDiveComesFirst) {
  // The oldest dive (7) began near the end of the ring and ran on at its
  // start: its samples and tail stand first, its head last.
  TImage img;
  img.Sample(TSample{50});
  img.Tail(7, Day1 + 600);
  img.Dive(8, Day1 + 3600, Samples({100}));
  img.at = LogFinalOffset - LogBlockSize - LogRecordSize;
  img.Head(7, Day1);
  img.Sample(TSample{40});
  img.Final();
  std::vector<TSWRodiRiv> out;
  std::string serial;
  ASSERT_EQ(Parse(img, out, serial), LogParsed);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Header.DiveNumber, 7);
  ASSERT_EQ(out[0].Samples.size(), 4u);  // both halves of the wrapped dive
  EXPECT_FLOAT_EQ(out[0].Samples[1].Depth, 4.0f);
  EXPECT_FLOAT_EQ(out[0].Samples[2].Depth, 5.0f);
  EXPECT_EQ(out[1].Header.DiveNumber, 8);
  EXPECT_EQ(out[1].Header.SurfaceInterval, 50);
}

TEST(LogImage, RepairPasses) {
  // A lone dive-1 head is erased; a pair of dive-1 blocks stays.
  {
    TImage img;
    img.Head(1, Day1);
    img.Dive(2, Day1 + 100, Samples({10}));
    EXPECT_TRUE(EraseDiveOneIndexesV2(img.bytes.data(), img.at));
    EXPECT_EQ(LE16(img.bytes.data()), 0);
    TImage pair;
    pair.Dive(1, Day1, Samples({10}));
    EXPECT_FALSE(EraseDiveOneIndexesV2(pair.bytes.data(), pair.at));
    EXPECT_TRUE(EraseDiveOneIndexes(pair.bytes.data(), pair.at));
    EXPECT_EQ(SearchIdent(pair.bytes.data(), pair.at, LogHeadTag, false), nullptr);
    EXPECT_EQ(SearchIdent(pair.bytes.data(), pair.at, LogTailTag, false), nullptr);
  }
  // An orphan first tail (the rest of a dive the wrap overwrote) is erased
  // when the numbers of heads and tails rise.
  {
    TImage img;
    img.Tail(4, Day1);
    img.Dive(5, Day1 + 100, Samples({10}));
    img.Dive(6, Day1 + 9000, Samples({10}));
    EXPECT_TRUE(EraseLogWrapProblems(img.bytes.data(), img.at));
    EXPECT_EQ(LE16(img.bytes.data()), 0);
    EXPECT_FALSE(EraseLogWrapProblems(img.bytes.data(), img.at));
  }
  // Erased records become zero; the blank tail is measured in whole words.
  {
    TImage img;
    img.Dive(2, Day1, Samples({10}));
    const std::size_t used = img.at;
    std::int32_t size = static_cast<std::int32_t>(LogFinalOffset);
    EXPECT_TRUE(FindBlankMem(img.bytes.data(), size));
    EXPECT_EQ(static_cast<std::size_t>(size), LogFinalOffset - used);
    EXPECT_TRUE(EraseInvalid_FFFFFFFF_Blocks(img.bytes.data(), LogFinalOffset));
    EXPECT_EQ(img.bytes[used], 0);
    std::int32_t none = static_cast<std::int32_t>(used);
    EXPECT_FALSE(FindBlankMem(img.bytes.data(), none));
  }
}

TEST(LogImage, SearchIdentLooksAtWholeRecordsOnly) {
  Bytes b(LogRecordSize * 3 + 8, 0);
  PutLE16(b.data() + LogRecordSize, LogTailTag);
  PutLE16(b.data() + 2 * LogRecordSize, LogTailTag);
  PutLE16(b.data() + 3 * LogRecordSize, LogTailTag);  // in the cut-off part record
  EXPECT_EQ(SearchIdent(b.data(), b.size(), LogTailTag, false), b.data() + LogRecordSize);
  EXPECT_EQ(SearchIdent(b.data(), b.size(), LogTailTag, true), b.data() + 2 * LogRecordSize);
  EXPECT_EQ(SearchIdent(b.data(), b.size(), LogHeadTag, true), nullptr);
  EXPECT_EQ(SearchIdent(nullptr, 100, LogHeadTag, false), nullptr);
}

TEST(LogImage, HostileImagesStayInside) {
  // Heads up to the very last record, a head with no room for samples and
  // tails of other dives: every walk ends inside the image.
  TImage img;
  for (std::size_t r = 0; r < LogFinalOffset / LogRecordSize; ++r) {
    std::uint8_t* rec = img.bytes.data() + r * LogRecordSize;
    std::fill(rec, rec + LogRecordSize, static_cast<std::uint8_t>(r * 37));
    PutLE16(rec, r % 3 == 0 ? LogHeadTag : r % 3 == 1 ? LogTailTag : 0);
    PutBE16(rec + 2, static_cast<std::uint16_t>(r / 3));
  }
  img.Final();
  std::vector<TSWRodiRiv> out;
  std::string serial;
  const std::int32_t code = Parse(img, out, serial);
  EXPECT_TRUE(code == LogParsed || code == LogNoWholeDive) << code;
}

TEST(LogImage, FileFormAndSaving) {
  shelltest::TempDir dir;
  const std::string saved = DiveData;
  DiveData = dir.path + "/";
  TImage img;
  img.Dive(2, Day1, Samples({15, 255, 100}));
  img.Dive(3, Day1 + 7200, Samples({30}));
  img.Final();
  shelltest::WriteAll(dir / "image.bin", std::string(img.bytes.begin(), img.bytes.end()));

  EXPECT_EQ(ProcLogData(dir / "missing.bin", false), LogBadSize);
  ASSERT_EQ(ProcLogData(dir / "image.bin", true), LogParsed);
  ASSERT_EQ(Dives.size(), 2u);

  EXPECT_EQ(DiveSaveToFile(Dives[0], dir.path, false), 2);
  const std::string name = dir / *DiveFileName("0a0bc00d", 2, RTCSecToDateTime(Day1));
  EXPECT_EQ(name, dir / "0a0bc00d_002_07-Mar-2022.qxdive");
  ASSERT_TRUE(std::filesystem::exists(name));
  const std::string content = shelltest::ReadAll(name);
  ASSERT_EQ(content.size(), DiveDataSize + 5 * DiveSegSize);  // markers and three samples
  TSWDive back;
  ASSERT_TRUE(TSWDive::Decode(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), back));
  EXPECT_EQ(back.Header.DiveNumber, 2);
  EXPECT_EQ(back.Header.SampleCount, 5);
  EXPECT_EQ(back.Samples[2], Dives[0].Samples[2]);
  // An existing file is kept unless asked to overwrite it.
  EXPECT_EQ(DiveSaveToFile(Dives[0], dir.path, false), -1);
  EXPECT_EQ(DiveSaveToFile(Dives[0], dir.path, true), 2);
  const std::string map = shelltest::ReadAll(dir / "sn_map.ini");
  EXPECT_NE(map.find("0a0bc00d"), std::string::npos) << map;

  CleanUpDives();
  EXPECT_TRUE(Dives.empty());
  DiveData = saved;
}

TEST(LogImage, DivetoolSavesAnImageAsDiveFiles) {
  shelltest::TempDir dir;
  TImage img;
  img.Dive(2, Day1, Samples({15, 255}));
  img.Dive(3, Day1 + 7200, Samples({30}));
  img.Final();
  shelltest::WriteAll(dir / "image.bin", std::string(img.bytes.begin(), img.bytes.end()));
  std::filesystem::create_directories(dir / "out");
  const std::string cmd = std::string(DIVETOOL_PATH) + " image '" + (dir / "image.bin") + "' '" + (dir / "out") + "'";
  ASSERT_EQ(std::system((cmd + " > '" + (dir / "listing.txt") + "'").c_str()), 0);
  const std::string a = *DiveFileName("0a0bc00d", 2, RTCSecToDateTime(Day1));
  const std::string b = *DiveFileName("0a0bc00d", 3, RTCSecToDateTime(Day1 + 7200));
  EXPECT_EQ(shelltest::ReadAll(dir / "listing.txt"), a + "\n" + b + "\n");
  EXPECT_EQ(std::filesystem::file_size(dir / ("out/" + a)), DiveDataSize + 4 * DiveSegSize);
  EXPECT_EQ(std::filesystem::file_size(dir / ("out/" + b)), DiveDataSize + 3 * DiveSegSize);
  EXPECT_NE(shelltest::ReadAll(dir / "out/sn_map.ini").find("0a0bc00d"), std::string::npos);
  // A second run keeps the dives it finds and says so; a file that is no
  // image is refused with its reason.
  EXPECT_NE(std::system((cmd + " 2>/dev/null").c_str()), 0);
  shelltest::WriteAll(dir / "short.bin", "abc");
  const std::string bad = std::string(DIVETOOL_PATH) + " image '" + (dir / "short.bin") + "' '" + (dir / "out") +
                          "' 2> '" + (dir / "err.txt") + "'";
  EXPECT_NE(std::system(bad.c_str()), 0);
  EXPECT_NE(shelltest::ReadAll(dir / "err.txt").find("not a log image"), std::string::npos);
}
