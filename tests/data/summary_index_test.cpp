// The dive summary index without windows: the exact record bytes, the rules
// that fill a record from a dive, the index file and the rebuild over real
// dive files in a temporary data folder.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "core/bytes.h"
#include "core/folders.h"
#include "data/commatext.h"
#include "data/fixture_builder.h"
#include "data/loader.h"
#include "data/summaryindex.h"

using namespace fixtures;

namespace {

// FN2 is whatever remains: fo2 0.32 and fhe 0 give 0.68. Temperature is kept in tenths, and the
// record check expects 123 to appear as 12.3.
TDiveSeg Seg(float depth, float fo2 = 0.21f, float fhe = 0, TCircuit c = ctOpen, float tempTenths = 215,
             float ceiling = 0, std::int32_t tts = 0) {
  TDiveSeg s;
  s.Depth = depth;
  s.FO2 = fo2;
  s.FHe = fhe;
  s.FN2 = 1 - fo2 - fhe;
  s.Circuit = c;
  s.Temperature = tempTenths;
  s.Ceiling = ceiling;
  s.TTS = tts;
  return s;
}

// A dive of the given real samples between the two markers.
TSWDive Dive(const std::vector<TDiveSeg>& samples) {
  // Markers wrap the real samples and count in SampleCount, so four real samples give 6. The times
  // are in days, and the end is one hour (1/24 day) after the start.
  TSWDive d;
  d.Samples.push_back(DiveSegStartEndMarker);
  for (const TDiveSeg& s : samples) d.Samples.push_back(s);
  d.Samples.push_back(DiveSegStartEndMarker);
  d.Header.SampleCount = static_cast<std::int32_t>(d.Samples.size());
  d.Header.Serial = "00012345";
  d.Header.StartTime = 44000.25;
  d.Header.EndTime = 44000.25 + 1.0 / 24;
  d.Header.MaxDepth = 30.5f;
  d.Header.SurfacePressure = 1013.25f;
  d.Header.Model = 4;
  d.Header.GFLow = 30;
  d.Header.GFHigh = 85;
  return d;
}


}  // namespace

TEST(SummaryRecord, BytesAtEveryOffset) {
  TSWDive d = Dive({Seg(10, 0.32f, 0, ctOpen, 180, 0, 1), Seg(42.5f, 0.18f, 0.45f, ctClosed, 123, 6.5f, 27),
                    Seg(20, 0.5f, 0, ctOpen, 200, 3, 12), Seg(3)});
  d.Header.CNSStart = -3;
  d.Header.CNSEnd = 250;
  d.Header.DepthUnits = 1;
  d.Header.SetDescription("Wreck, \"deep, dark\" 42 m");
  // The name is longer than the 28-character field. Its second underscore field, 007, becomes the
  // dive number, and nullopt means there is no old description text.
  const TDiveSmry s = SummaryOfDive(d, "00012345_007_05-Mar-2021_and_a_long_tail", std::nullopt);
  const auto b = EncodeDiveSmry(s);
  const std::uint8_t* p = b.data();
  EXPECT_EQ(LEI32(p + 0), 1);
  EXPECT_EQ(p[4], 28);  // the name is cut to 28 characters
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 5), 28), "00012345_007_05-Mar-2021_and");
  EXPECT_EQ(p[33], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 34), 8), "00012345");
  // The serial field has 16 bytes from offset 34. Those bytes and two more zero bytes fill the
  // space up to the dive number at offset 52.
  for (std::size_t i = 42; i < 52; ++i) EXPECT_EQ(p[i], 0) << "offset " << i;
  EXPECT_EQ(LEI32(p + 52), 7);
  EXPECT_EQ(LEF64(p + 56), 44000.25);
  // The duration is stored as the difference in days.
  EXPECT_EQ(LEF64(p + 64), (44000.25 + 1.0 / 24) - 44000.25);
  EXPECT_EQ(LE32(p + 72), 1u);
  // The deepest sample is the one at 42.5 m, so N2 is 1 - 0.18 - 0.45 = 0.37.
  EXPECT_FLOAT_EQ(LEF32(p + 76), 1 - 0.18f - 0.45f);  // the deepest sample's gas
  EXPECT_FLOAT_EQ(LEF32(p + 80), 0.18f);
  EXPECT_FLOAT_EQ(LEF32(p + 84), 0.45f);
  EXPECT_FLOAT_EQ(LEF32(p + 88), 30.5f);
  EXPECT_FLOAT_EQ(LEF32(p + 92), 6.0f);  // 6.5 to the even neighbour
  // The largest TTS among the examined samples 1, 27 and 12. The last real sample is not examined.
  EXPECT_EQ(LEI32(p + 96), 27);
  EXPECT_EQ(LEI32(p + 100), 4);
  // For model 4 the record stores GF high in the upper 16 bits and GF low in the lower: 85 × 65536
  // + 30 = 5570590.
  EXPECT_EQ(LEI32(p + 104), (85 << 16) | 30);
  EXPECT_EQ(p[108], ctClosed);
  EXPECT_EQ(p[109] | p[110] | p[111], 0);
  EXPECT_FLOAT_EQ(LEF32(p + 112), 1013.25f);
  EXPECT_EQ(LEI32(p + 116), -3);  // widened with its sign
  EXPECT_EQ(LEI32(p + 120), 250);
  // The deepest sample's 123 tenths of a degree.
  EXPECT_FLOAT_EQ(LEF32(p + 124), 12.3f);
  // The comma fields Wreck, deep, dark (in quotes) and 42 m each get a trailing space, which gives
  // 22 characters.
  EXPECT_STREQ(reinterpret_cast<const char*>(p + 128), "Wreck deep, dark 42 m ");
  // The record is 384 bytes, so everything after the comments up to the end is zero.
  for (std::size_t i = 128 + 22; i < 384; ++i) EXPECT_EQ(p[i], 0) << "offset " << i;

  TDiveSmry back;
  // Decoding the encoded bytes must give back an equal summary.
  ASSERT_TRUE(DecodeDiveSmry(b, back));
  EXPECT_EQ(back, s);
}

TEST(SummaryRecord, DecodeClampsLengthBytesAndComments) {
  std::array<std::uint8_t, DiveSmrySize> b{};
  std::memset(b.data(), 'A', b.size());
  // A length byte larger than its field is clamped to the field size when decoding.
  b[4] = 200;   // beyond the 28 characters of the name field
  b[33] = 255;  // beyond the 16 of the serial
  TDiveSmry s;
  ASSERT_TRUE(DecodeDiveSmry(b, s));
  EXPECT_EQ(s.Filename.size(), 28u);
  EXPECT_EQ(s.Serial.size(), 16u);
  // The comment field is 256 bytes from offset 128, and its last two bytes are never read as text.
  EXPECT_EQ(s.Comments.size(), 254u);  // no NUL: at most 254 characters
  // A buffer of 383 bytes is one byte short of a record, so decoding fails.
  EXPECT_FALSE(DecodeDiveSmry(std::span<const std::uint8_t>(b.data(), 383), s));
  // Encoding cuts what does not fit and keeps the last two comment bytes 0.
  TDiveSmry big;
  big.Filename = std::string(40, 'n');
  big.Serial = std::string(30, 's');
  big.Comments = std::string(300, 'c');
  const auto e = EncodeDiveSmry(big);
  EXPECT_EQ(e[4], 28);
  EXPECT_EQ(e[33], 16);
  // The first byte after the 16 serial bytes stays zero.
  EXPECT_EQ(e[50], 0);
  EXPECT_EQ(e[128 + 253], 'c');
  EXPECT_EQ(e[128 + 254], 0);
  EXPECT_EQ(e[128 + 255], 0);
}

struct FillCase {
  const char* what;
  // Builds the dive for the case.
  std::function<TSWDive()> dive;
  // Checks the fields that the rule under test decides.
  std::function<void(const TDiveSmry&)> check;
};

TEST(SummaryFill, Rules) {
  const FillCase cases[] = {
      {"first of two equal deepest samples gives gas, circuit and temperature",
       [] { return Dive({Seg(10), Seg(30, 0.32f, 0, ctOpen, 100), Seg(30, 0.5f, 0, ctClosed, 50), Seg(5), Seg(2)}); },
       [](const TDiveSmry& s) {
         EXPECT_FLOAT_EQ(s.FO2, 0.32f);
         EXPECT_EQ(s.Circuit, ctOpen);
         EXPECT_FLOAT_EQ(s.Temperature, 10.0f);
       }},
      {"three samples: nothing examined, the leading marker's figures",
       [] { return Dive({Seg(40, 0.5f, 0.2f, ctClosed, 300, 9, 30)}); },
       [](const TDiveSmry& s) {
         EXPECT_FLOAT_EQ(s.FO2, 0.209f);
         EXPECT_FLOAT_EQ(s.FN2, 0.791f);
         EXPECT_EQ(s.FHe, 0.0f);
         EXPECT_EQ(s.Circuit, ctOpen);
         EXPECT_EQ(s.Temperature, 0.0f);
         EXPECT_EQ(s.FirstStop, 0.0f);
         EXPECT_EQ(s.MaxTTS, 0);
       }},
      {"the last real sample is not examined",
       [] { return Dive({Seg(10, 0.3f), Seg(12, 0.3f), Seg(50, 0.9f, 0, ctOpen, 0, 21, 99)}); },
       [](const TDiveSmry& s) {
         EXPECT_FLOAT_EQ(s.FO2, 0.3f);
         EXPECT_EQ(s.FirstStop, 0.0f);
         EXPECT_EQ(s.MaxTTS, 0);
       }},
      {"ceiling 2.5 gives 2",
       [] { return Dive({Seg(10, 0.21f, 0, ctOpen, 0, 2.5f), Seg(5), Seg(1)}); },
       [](const TDiveSmry& s) { EXPECT_EQ(s.FirstStop, 2.0f); }},
      {"ceiling 3.5 gives 4",
       [] { return Dive({Seg(10, 0.21f, 0, ctOpen, 0, 3.5f), Seg(5), Seg(1)}); },
       [](const TDiveSmry& s) { EXPECT_EQ(s.FirstStop, 4.0f); }},
      {"end before start: start is the end, duration positive",
       [] {
         TSWDive d = Dive({Seg(10), Seg(5)});
         d.Header.StartTime = 44001.5;
         d.Header.EndTime = 44001.25;
         return d;
       },
       [](const TDiveSmry& s) {
         // The earlier time becomes the start, and the duration is 44001.5 - 44001.25 = 0.25 day.
         EXPECT_EQ(s.StartTime, 44001.25);
         EXPECT_DOUBLE_EQ(s.DiveTime, 0.25);
       }},
      {"model 5 packs GF high and conservatism",
       [] {
         TSWDive d = Dive({Seg(10), Seg(5)});
         d.Header.Model = 5;
         d.Header.GFHigh = 90;
         d.Header.Conservatism = 2;
         return d;
       },
       [](const TDiveSmry& s) { EXPECT_EQ(s.Conserve, (90 << 16) | 2); }},
      {"other models keep the conservatism",
       [] {
         TSWDive d = Dive({Seg(10), Seg(5)});
         d.Header.Model = 1;
         d.Header.Conservatism = 3;
         return d;
       },
       [](const TDiveSmry& s) { EXPECT_EQ(s.Conserve, 3); }},
      {"no samples at all (a block without markers)",
       [] {
         TSWDive d = Dive({});
         d.Samples.clear();
         d.Header.SampleCount = 0;
         return d;
       },
       [](const TDiveSmry& s) { EXPECT_FLOAT_EQ(s.FO2, 0.209f); }},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses a name whose dive number is 3.
    c.check(SummaryOfDive(c.dive(), "00012345_003_05-Mar-2021", std::nullopt));
  }
}

TEST(SummaryFill, DiveNumberFromTheName) {
  // The number is the field after the first underscore, up to the next underscore or the end. A
  // field that is missing, contains a non-digit or does not fit in 32 bits gives 0.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"00012345_003_05-Mar-2021", 3}, {"18052345_112_06-Jun-2022", 112},
      {"00012345_", 0},                {"short", 0},
      {"00012345_x1_05-Mar-2021", 0},  {"00012345_0042", 42},
      {"00012345_99999999999_a", 0},
  };
  for (const auto& [name, n] : cases) EXPECT_EQ(SummaryDiveNumber(name), n) << name;
}

TEST(SummaryFill, CommentsFromCommaText) {
  const std::string old300 = std::string(150, 'a') + "\r\n" + std::string(148, 'b');
  const struct {
    std::string description;
    std::optional<std::string> old;
    std::string comments;
  } cases[] = {
      {"Reef, 12 m", std::nullopt, "Reef 12 m "},
      {"a,,b", std::nullopt, "a  b "},
      {"a,", std::nullopt, "a  "},
      {"\"x, y\" z", std::nullopt, "x, y z "},
      {"\"say \"\"hi\"\"\"", std::nullopt, "say \"hi\" "},
      {"  lead\ttab\r\nnext", std::nullopt, "lead tab next "},
      {"kept", std::string("old text"), "kept "},
      {"", std::string("line one\r\nline\ttwo"), "line one  line two"},
      {"", old300, std::string(150, 'a') + "  " + std::string(102, 'b')},
      {"", std::nullopt, ""},
      {std::string(200, 'w') + " " + std::string(100, 'v'), std::nullopt,
       std::string(200, 'w') + " " + std::string(53, 'v')},
  };
  for (const auto& c : cases) EXPECT_EQ(SummaryComments(c.description, c.old), c.comments) << c.description;
  // Spaces around each field are trimmed, so " , " gives two empty fields.
  EXPECT_EQ(SplitCommaText(" , "), (std::vector<std::string>{"", ""}));
}

// ---- Files ------------------------------------------------------------------

namespace {

// Times are in seconds, here one hour. Depths are in centimetres, so {500, 1500, 1200, 300} gives
// a 15 m maximum, and 215 gives 21.5 degrees.
X1Dive OneHourDive(std::vector<std::uint16_t> depthsCm, const std::string& description = "") {
  X1Dive d;
  d.Header.StartTime = 668250000u;
  d.Header.EndTime = 668250000u + 3600;
  d.Header.DurationSeconds = 3600;
  d.Identity = "12345-1.23";
  d.Description = description;
  d.Gases = {Gas(79, 0, 0, 0)};
  for (std::uint16_t cm : depthsCm) d.Samples.push_back(Sample(cm, 215));
  return d;
}

class SummaryFiles : public ::testing::Test {
 protected:
  // DiveData is global state and is pointed at a new mkdtemp folder. The index is cleared first so
  // no loaded records carry over from another test.
  void SetUp() override {
    char tmpl[] = "/tmp/qv_summary_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    savedData_ = DiveData;
    DiveData = dir_ + "/";
    DeleteDiveSummary();
  }
  // Clears the index again and restores DiveData before removing the folder.
  void TearDown() override {
    DeleteDiveSummary();
    DiveData = savedData_;
    std::filesystem::remove_all(dir_);
  }
  // The large form is packed into the small form and written under the name plus .qxdive.
  void WriteDive(const std::string& name, const X1Dive& d) {
    WriteFile(DiveData + name + ".qxdive", PackSmall(X1LargeForm(d)));
  }
  static std::uintmax_t FileSize() { return std::filesystem::file_size(DiveSummaryFileName()); }

  std::string dir_, savedData_;
};

}  // namespace

TEST_F(SummaryFiles, WhichFilesGetARecord) {
  WriteDive("00012345_001_05-Mar-2021", OneHourDive({500, 1500, 1200, 300}));
  WriteDive("00012345_002_DemoDive", OneHourDive({500, 1500, 1200, 300}));
  X1Dive truncated = OneHourDive({500, 1500, 1200, 300});
  // The header claims 400 samples while only four exist. KeepSampleCount keeps that count in the
  // written dive.
  truncated.Header.SampleCount = 400;
  truncated.KeepSampleCount = true;
  WriteDive("00012345_003_05-Mar-2021", truncated);
  Bytes import(600, 0x5A);
  // ImportFormTag is written low byte first into the last four of the 600 bytes.
  for (int i = 0; i < 4; ++i) import[596 + i] = static_cast<std::uint8_t>(ImportFormTag >> (8 * i));
  WriteFile(DiveData + "00012345_004_05-Mar-2021.qxdive", import);
  WriteFile(DiveData + "00012345_005_05-Mar-2021.qxdive", Bytes(10, 1));
  WriteFile(DiveData + "notes.txt", Bytes(3, 'x'));

  // The DemoDive name and notes.txt are not listed. The truncated, import-form and 10-byte files
  // are listed by their names even though they cannot be read.
  EXPECT_EQ(SummaryDiveNames(),
            (std::vector<std::string>{"00012345_001_05-Mar-2021", "00012345_003_05-Mar-2021",
                                      "00012345_004_05-Mar-2021", "00012345_005_05-Mar-2021"}));
  TDiveSmry s;
  s.DiveNumber = -99;
  for (const char* bad : {"00012345_003_05-Mar-2021", "00012345_004_05-Mar-2021",
                          "00012345_005_05-Mar-2021", "00012345_006_missing"}) {
    EXPECT_FALSE(DiveSummaryProcDive(s, bad)) << bad;
    // A failed read must leave the summary passed in unchanged.
    EXPECT_EQ(s.DiveNumber, -99) << "untouched";
  }
  ASSERT_TRUE(DiveSummaryProcDive(s, "00012345_001_05-Mar-2021"));
  EXPECT_EQ(s.DiveNumber, 1);
  EXPECT_FLOAT_EQ(s.MaxDepth, 15.0f);
  EXPECT_FLOAT_EQ(s.Temperature, 21.5f);
  EXPECT_NEAR(s.DiveTime * 86400, 3600, 0.01);
  // The record read from the loaded block equals the one of the typed dive.
  TMemoryStream block;
  std::int32_t rate = 0;
  float dpa = 0;
  bool dev = false, tdc = false;
  // Loads the same file into a block and decodes it, so the record built from the typed dive can
  // be compared with the one from the file.
  ASSERT_TRUE(LoadToSWDiveFormat(block, DiveData + "00012345_001_05-Mar-2021.qxdive", rate, dpa, dev, tdc));
  TSWDive typed;
  ASSERT_TRUE(TSWDive::Decode(block, typed));
  EXPECT_EQ(SummaryOfDive(typed, "00012345_001_05-Mar-2021", std::nullopt), s);

  std::vector<TDiveSmry> built;
  // With no stop callback, one record is built, because only one of the four listed files reads.
  EXPECT_TRUE(BuildDiveSummary(nullptr, built));
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0], s);
}

TEST_F(SummaryFiles, OldDescriptionFileWithLineBreaks) {
  WriteDive("00012345_001_05-Mar-2021", OneHourDive({500, 1500, 1200, 300}));
  WriteDive("00012345_002_05-Mar-2021", OneHourDive({500, 1500, 1200, 300}, "Own, text"));
  const std::string text = "First line\r\nSecond\tline\r\n";
  for (const char* n : {"00012345_001_05-Mar-2021.txt", "00012345_002_05-Mar-2021.txt"})
    WriteFile(DiveData + n, Bytes(text.begin(), text.end()));
  TDiveSmry a, b;
  ASSERT_TRUE(DiveSummaryProcDive(a, "00012345_001_05-Mar-2021"));
  ASSERT_TRUE(DiveSummaryProcDive(b, "00012345_002_05-Mar-2021"));
  // Dive 1 has no description of its own, so the .txt text is used: each CR LF becomes two spaces
  // and the tab one space.
  EXPECT_EQ(a.Comments, "First line  Second line  ");
  // Dive 2's own description wins over its .txt file.
  EXPECT_EQ(b.Comments, "Own text ");
}

TEST_F(SummaryFiles, IndexFileAndMemory) {
  // No index, no file.
  EXPECT_FALSE(SaveDiveSummary());
  EXPECT_FALSE(OpenDiveSummary());
  EXPECT_FALSE(DiveSummaryExist());
  EXPECT_EQ(GetSummaryCount(), 0);
  EXPECT_FALSE(GetSummaryItem(0));
  DeleteDiveSummaryFile();  // missing: no error

  // A file of 1000 bytes holds two records; the tail is ignored.
  TDiveSmry r1, r2;
  r1.Filename = "00012345_001_05-Mar-2021";
  r2.Filename = "00012345_002_05-Mar-2021";
  r2.Comments = "second";
  std::string data;
  for (const TDiveSmry& r : {r1, r2}) {
    const auto b = EncodeDiveSmry(r);
    data.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  // 2 × 384 = 768 bytes, plus 232 more, makes 1000. The 232 bytes are too few for a third record.
  data.append(232, 'z');
  ASSERT_TRUE(WriteFileAtomic(DiveSummaryFileName(), data));
  EXPECT_TRUE(DiveSummaryExist());
  ASSERT_TRUE(OpenDiveSummary());
  EXPECT_EQ(GetSummaryCount(), 2);
  EXPECT_EQ(GetSummaryItem(1), r2);
  EXPECT_FALSE(GetSummaryItem(2));
  EXPECT_EQ(FindDiveSummary("00012345_002_05-Mar-2021"), r2);
  // The lookup is case-sensitive, so the lowercase month does not match.
  EXPECT_FALSE(FindDiveSummary("00012345_002_05-mar-2021"));  // case-sensitive

  // A loaded index is not read again.
  std::filesystem::remove(DiveSummaryFileName());
  // The file is gone, yet the index stays loaded and is not read again.
  EXPECT_TRUE(OpenDiveSummary());
  EXPECT_EQ(GetSummaryCount(), 2);

  // Saving writes whole records only.
  ASSERT_TRUE(SaveDiveSummary());
  // Only the two whole records are written, 768 bytes, without the 232-byte tail.
  EXPECT_EQ(FileSize(), 768u);

  // An empty index leaves no file.
  ClearDiveSummary();
  EXPECT_EQ(GetSummaryCount(), 0);
  // Saving an empty index succeeds and removes the file.
  EXPECT_TRUE(SaveDiveSummary());
  EXPECT_FALSE(std::filesystem::exists(DiveSummaryFileName()));
  EXPECT_FALSE(DiveSummaryExist());

  // An empty file exists but does not count.
  WriteFile(DiveSummaryFileName(), {});
  // A file with no records does not count as an index.
  EXPECT_FALSE(DiveSummaryExist());
}

TEST_F(SummaryFiles, AddingOneByOneSkipsKnownNames) {
  WriteDive("00012345_001_05-Mar-2021", OneHourDive({500, 1500, 1200, 300}));
  EXPECT_TRUE(AddDiveToSummary("00012345_001_05-Mar-2021"));
  // The name is already in the index, so adding it again fails.
  EXPECT_FALSE(AddDiveToSummary("00012345_001_05-Mar-2021"));
  EXPECT_FALSE(AddDiveToSummary("00012345_009_missing"));
  EXPECT_EQ(GetSummaryCount(), 1);
}

TEST_F(SummaryFiles, RebuildOverRealFilesComparedAsASet) {
  std::map<std::string, float> expectedDepth;
  for (int i = 1; i <= 12; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "00012345_%03d_05-Mar-2021", i);
    // Dive i is 1300 + 100·i cm deep: i = 1 gives 14 m and i = 12 gives 25 m.
    const auto cm = static_cast<std::uint16_t>(1300 + 100 * i);
    WriteDive(name, OneHourDive({500, cm, 1200, 300}));
    expectedDepth[name] = cm / 100.0f;
  }
  // The DemoDive name gets no record. The name without a number gets one, with dive number 0 and a
  // 9 m depth.
  WriteDive("00012345_013_DemoDive", OneHourDive({500, 900, 300}));
  WriteDive("00012345_x_no-number", OneHourDive({500, 900, 300}));
  expectedDepth["00012345_x_no-number"] = 9.0f;

  std::vector<TDiveSmry> built;
  // A callback that always returns false never stops the build.
  ASSERT_TRUE(BuildDiveSummary([] { return false; }, built));
  ASSERT_TRUE(PublishDiveSummary(built));
  // The file size is 13 records × 384 bytes.
  EXPECT_EQ(FileSize(), built.size() * DiveSmrySize);

  // The file read back (into a fresh process state) gives the records the
  // rebuild made.
  std::string file;
  ASSERT_TRUE(ReadFileBytes(DiveSummaryFileName(), file));
  // Clears both the memory and the file, so opening afterwards must really parse the bytes written
  // back.
  DeleteDiveSummary();
  EXPECT_FALSE(DiveSummaryExist());
  ASSERT_TRUE(WriteFileAtomic(DiveSummaryFileName(), file));
  ASSERT_TRUE(OpenDiveSummary());
  const std::vector<TDiveSmry> inMemory = GetSummaryItems();
  // Compared in file order. The name maps and the number set that follow check the contents
  // without relying on order.
  EXPECT_EQ(inMemory, built);
  std::map<std::string, float> got;
  std::set<std::int32_t> numbers;
  for (const TDiveSmry& s : inMemory) {
    got[s.Filename] = s.MaxDepth;
    numbers.insert(s.DiveNumber);
  }
  EXPECT_EQ(got, expectedDepth);
  EXPECT_TRUE(numbers.contains(0));  // the name without a number
  EXPECT_TRUE(numbers.contains(12));

  // A stop before the first file builds nothing.
  std::vector<TDiveSmry> stopped;
  // The callback is asked before the first file, so stopping at once gives false and no records.
  EXPECT_FALSE(BuildDiveSummary([] { return true; }, stopped));
  EXPECT_TRUE(stopped.empty());
  // A stop after three files has asked before each of them.
  int asked = 0;
  // The fourth call returns true, so three files are built before the stop. It also shows the
  // callback is asked once before each file.
  EXPECT_FALSE(BuildDiveSummary([&] { return ++asked > 3; }, stopped));
  EXPECT_EQ(stopped.size(), 3u);
  EXPECT_EQ(asked, 4);
}
