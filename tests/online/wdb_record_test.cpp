// The online database record, its scrambling, the tables setting, the state
// file and the choice of pending dives. Expected texts are worked out by hand.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/inifile.h"
#include "online/wdbdata.h"
#include "online/wdbupload.h"

namespace {

// Splits a record into its values, one per line, so the tests compare lists rather than one long
// text; a record whose last value lacks its line feed fails the check after the loop.
std::vector<std::string> Lines(const std::string& record) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < record.size(); ++i)
    if (record[i] == '\n') {
      out.push_back(record.substr(start, i - start));
      start = i + 1;
    }
  EXPECT_EQ(start, record.size()) << "every value ends with a line feed";
  return out;
}

// Joins the expected parts in order, giving a whole record: 19 header values, then 18 values for
// each sample, markers included.
std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The marker used by both fixtures: air at the surface.
TDiveSeg Marker() {
  // Sets only the gas fields, so depth, ceiling, temperature and times stay at the type's defaults
  // and come out as the zeros in MarkerValues.
  TDiveSeg m;
  m.FO2 = 0.21f;
  m.FN2 = 0.79f;
  m.InspFO2 = 0.21f;
  m.InspFN2 = 0.79f;
  m.PO2 = 0.21f;
  m.PN2 = 0.79f;
  return m;
}
// A zero ceiling stays "0" here, although a non-zero ceiling is written in centimetres plus one (3
// m gives 301, 0.4 m gives 41).
const std::vector<std::string> MarkerValues = {"0",    "0.21", "0.79", "0.00", "0.00", "0.21",
                                               "0.79", "0.00", "0.21", "0.79", "0.00", "0",
                                               "0.0",  "0",    "0",    "0",    "0",    "0"};

// A metric open-circuit dive with one sample between the markers.
TWDBDiveInput MetricDive() {
  TWDBDiveInput d;
  d.FileName = "/data/12345678_007_05-Mar-2021.qxdive";
  d.Header.Serial = "12345678";
  d.Header.Model = 5;
  d.Header.GFHigh = 85;
  d.Header.GFLow = 30;
  d.Header.Conservatism = 2;
  d.Header.MaxDepth = 30.25f;
  d.Header.StartTime = 44260.5;            // 2021-03-05 12:00
  d.Header.EndTime = 44260.5 + 0.03125;    // 45 minutes later
  d.Header.SurfaceInterval = 61;
  d.Header.SurfacePressure = 1012.5f;      // a tie: goes to the even 1012
  d.Header.CNSStart = 3;
  d.Header.CNSEnd = 17;
  d.Header.SampleCount = 3;
  d.SampleRate = 40;
  // Appears in the header in centimetres: 10 m gives 1000.0, and the imperial 33.9 ft times
  // 30.4794416 gives 1033.25, written 1033.3.
  d.DepthPerAtm = 10.0f;
  TDiveSeg s;
  s.Depth = 30.25f;
  s.FO2 = 0.32f;
  s.FN2 = 0.68f;
  // Written back as "-1"; SmallValueRules sets 0.0 instead and expects "0.00" in the same place.
  s.SetPoint = -1.0f;
  s.InspFO2 = 0.32f;
  s.InspFN2 = 0.68f;
  s.PO2 = 1.29f;
  s.PN2 = 2.74f;
  s.Ceiling = 3.0f;
  s.Temperature = 215.0f;
  s.TTS = 12;
  s.StopTime = 2;
  d.Samples = {Marker(), s, Marker()};
  return d;
}

// An imperial closed-circuit dive with oxygen cells, end before start.
TWDBDiveInput ImperialCellDive() {
  TWDBDiveInput d;
  d.FileName = "ABCDEF01_123_05-Mar-2021.qxdive";
  d.Header.Serial = "ABCDEF01";
  d.Header.DepthUnits = 1;
  d.Header.Model = 4;
  d.Header.GFLow = 30;
  d.Header.GFHigh = 70;
  d.Header.Conservatism = 1;
  d.Header.MaxDepth = 100.0f;
  d.Header.StartTime = 44260.6;
  d.Header.EndTime = 44260.5;
  d.Header.SurfaceInterval = 0;
  d.Header.SurfacePressure = 1013.5f;
  d.Header.CNSStart = 0;
  d.Header.CNSEnd = 255;
  d.Header.SampleCount = 3;
  d.Header.PO2CellArray = std::make_shared<TPO2Array>(3);
  (*d.Header.PO2CellArray)[1] = PO2Cells{0x0F, {0x64, 0x65, 0x66}};
  d.SampleRate = 8;
  d.DepthPerAtm = 33.9f;
  TDiveSeg s;
  s.Depth = 100.0f;
  s.FO2 = 0.18f;
  s.FN2 = 0.37f;
  s.FHe = 0.45f;
  s.SetPoint = 1.3f;
  s.InspFO2 = 0.31f;
  s.InspFN2 = 0.3f;
  s.InspFHe = 0.39f;
  s.PO2 = 1.3f;
  s.PN2 = 1.25f;
  s.PHe = 1.62f;
  s.Ceiling = 9.5f;
  s.Temperature = -15.0f;
  s.TTS = 40;
  s.StopTime = 5;
  s.Circuit = ctClosed;
  d.Samples = {Marker(), s, Marker()};
  return d;
}

TEST(WDBRecord, MetricOpenCircuitDive) {
  // 1614945600 is day 44260.5 as Unix time, (44260.5 - 25569) * 86400; 2700 is the 0.03125-day
  // length in seconds; 3025 is 30.25 m in centimetres; the last value 3200 is the mix, 32 % oxygen
  // times 100 plus 0 % helium.
  const std::vector<std::string> header = {
      "1", "12345678", "007", "5", "21762", "0", "3025", "1614945600", "2700", "61",
      "1012", "3", "17", "301", "12", "1000.0", "3", "40", "3200"};
  const std::vector<std::string> sample = {"3025", "0.32", "0.68", "0.00", "-1",  "0.32",
                                           "0.68", "0.00", "1.29", "2.74", "0.00", "301",
                                           "215.0", "12",  "0",    "2",    "0",    "0"};
  EXPECT_EQ(Lines(WDBRecord(MetricDive())), Cat({header, MarkerValues, sample, MarkerValues}));
}

TEST(WDBRecord, ImperialClosedCircuitDiveWithCells) {
  // Feet use 30.4794416: 100 ft is 3047.94 cm, a 9.5 ft ceiling 289.55 cm;
  // the header's greatest ceiling rounds 9.5 to 10 first (304.79 -> 305).
  const std::vector<std::string> header = {
      "1", "ABCDEF01", "123", "4", "17950", "3", "3048", "1614945600", "8640", "0",
      "1014", "0", "255", "306", "40", "1033.3", "3", "8", "1845"};
  // The 9.5 ft ceiling is 289.55 cm, rounded to 290 and written plus one as 291; the set point
  // keeps two decimals, 1.30.
  const std::vector<std::string> sample = {"3048", "0.18", "0.37", "0.45", "1.30",  "0.31",
                                           "0.30", "0.39", "1.30", "1.25", "1.62",  "291",
                                           "-15.0", "40",  "0",    "5",    "1",     "258237798"};
  // In the header, 8640 is the 0.1 day between start and end taken without sign, 1014 is the
  // 1013.5 tie going to the even number, and 1845 is 18 % oxygen times 100 plus 45 % helium.
  EXPECT_EQ(Lines(WDBRecord(ImperialCellDive())),
            Cat({header, MarkerValues, sample, MarkerValues}));
}

TEST(WDBRecord, MarkersOnlyDive) {
  TWDBDiveInput d = MetricDive();
  d.Header.SampleCount = 2;
  d.Header.MaxDepth = 0;
  TDiveSeg closing = Marker();
  d.Samples = {Marker(), closing};
  const auto v = Lines(WDBRecord(d));
  // Two samples give 19 + 2 * 18 = 55 values; with nothing between the markers the greatest values
  // are all zero.
  ASSERT_EQ(v.size(), 19u + 2u * 18u);
  EXPECT_EQ(v[5], "0");   // circuit kind
  EXPECT_EQ(v[13], "0");  // greatest ceiling
  EXPECT_EQ(v[14], "0");  // greatest time to surface
  EXPECT_EQ(v[18], "2100") << "the mix of sample 1, the closing marker";
}

TEST(WDBRecord, SmallValueRules) {
  TWDBDiveInput d = MetricDive();
  d.Samples[1].Ceiling = 0.4f;   // 40 cm, written plus one
  d.Samples[1].SetPoint = 0.0f;  // not open circuit
  d.Samples[1].FO2 = 1.0f;       // oxygen: three digits
  d.Samples[2] = d.Samples[1];   // the deepest is the first of equal depths
  d.Samples[2].FO2 = 0.5f;
  d.Header.SampleCount = 4;
  d.Samples.push_back(Marker());
  const auto v = Lines(WDBRecord(d));
  ASSERT_EQ(v.size(), 19u + 4u * 18u);
  // Pure oxygen is 100 * 100 plus 0 % helium, so the mix needs five digits.
  EXPECT_EQ(v[18], "10000");
  // The header's 19 values and the opening marker's 18 come first, so this is the eleventh-indexed
  // value of the modified sample: its ceiling.
  EXPECT_EQ(v[19 + 18 + 11], "41");
  EXPECT_EQ(v[19 + 18 + 4], "0.00");
  EXPECT_EQ(v[13], "0") << "the greatest ceiling rounds 0.4 to 0 before converting";
}

TEST(WDBRecord, DiveNumberFromTheFileName) {
  struct Case {
    const char* name;
    const char* number;
  } cases[] = {
      {"12345678_007_05-Mar-2021.qxdive", "007"},
      {"/some/folder/12345678_1234_05-Mar-2021.qxdive", "1234"},
      {"12345678_007.qxdive", ""},
      {"abc.qxdive", ""},
  };
  // The number is the text between the serial's underscore and the next underscore, after any
  // folder; a name without that second underscore gives an empty number.
  for (const auto& c : cases) {
    TWDBDiveInput d = MetricDive();
    d.FileName = c.name;
    EXPECT_EQ(Lines(WDBRecord(d))[2], c.number) << c.name;
  }
}

// Test tables: offsets 1..9, 0; pair 0 swaps positions 0 and 1, pair 1
// positions 1 and 2, the others swap a position with itself.
TWDBScramble TestTables() {
  TWDBScramble t;
  t.Key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
  for (std::uint8_t k = 0; k < 16; ++k) t.Swaps[k] = {k, k};
  t.Swaps[0] = {0, 1};
  t.Swaps[1] = {1, 2};
  return t;
}

TEST(WDBScramble, HandVectors) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"19\n", "21\n"},
      {"0123456789012\n", "1357913579135\n"},
      {"ABCDEFGHIJKLMNOPabcdefghijklmnop!", "BCADEFGHIJKLMNOPcabdefghijklmnop!"},
      {"ABCDEFGHIJKLMNOPabcdefghijklmnop", "BCADEFGHIJKLMNOPabcdefghijklmnop"},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {"ABCDEFGHIJKLMNOP!", "BCADEFGHIJKLMNOP!"},
      {"", ""},
  };
  // Traced with TestTables: each digit gets the offset of its position taken mod 10, so "19"
  // becomes 1+1=2 and 9+2=11, written 1; the line feed is kept. A 16-byte block is reordered only
  // when another byte follows it: 16 bytes stay as they are, 17 do not. In the first block, swap 0
  // then swap 1 turns ABC into BAC then BCA.
  for (const auto& c : cases) {
    std::string s = c.in;
    ScrambleWDBData(s, TestTables());
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(WDBScramble, TablesSetting) {
  const std::string valid =
      "01020304050607080900"
      "0001 0102 0203 0304 0405 0506 0607 0708 0809 090A 0A0B 0B0C 0C0D 0D0E 0E0F 0F00";
  TWDBScramble t;
  std::string why;
  // The setting is 20 hex digits for the ten offsets, then 16 two-digit pairs of positions; spaces
  // between pairs are allowed.
  ASSERT_TRUE(ParseWDBScrambleTables(valid, t, &why)) << why;
  EXPECT_EQ(t.Key[0], 1);
  EXPECT_EQ(t.Key[9], 0);
  EXPECT_EQ(t.Swaps[0], (std::pair<std::uint8_t, std::uint8_t>{0, 1}));
  EXPECT_EQ(t.Swaps[15], (std::pair<std::uint8_t, std::uint8_t>{15, 0}));

  std::string noSpaces;
  for (char c : valid)
    if (c != ' ') noSpaces += c;
  const struct {
    const char* name;
    std::string text;
  } bad[] = {
      {"empty", ""},
      {"one digit short", noSpaces.substr(1)},
      {"an offset of 10", "0A" + noSpaces.substr(2)},
      {"a position of 16", noSpaces.substr(0, 20) + "10" + noSpaces.substr(22)},
      {"not hexadecimal", "G1" + noSpaces.substr(2)},
  };
  // Offsets must be decimal digits and positions must be below 16, so "0A" and a "10" pair are
  // refused; a refused text leaves the tables as they were and gives a reason.
  for (const auto& b : bad) {
    TWDBScramble out = TestTables();
    EXPECT_FALSE(ParseWDBScrambleTables(b.text, out, &why)) << b.name;
    EXPECT_FALSE(why.empty()) << b.name;
    EXPECT_EQ(out.Key, TestTables().Key) << "a refused text changes nothing";
  }
}

TEST(WDBReply, Judgement) {
  const struct {
    std::string reply;
    TWDBReply kind;
    std::vector<std::string> failed;
  } cases[] = {
      {"1232", TWDBReply::Accepted, {}},
      {"  1234 \r\n", TWDBReply::Accepted, {}},
      {"1233", TWDBReply::BadSize, {}},
      {"1232x", TWDBReply::BadSize, {}},
      {"OK", TWDBReply::BadSize, {}},
      {"ERR,12345678_002", TWDBReply::SomeFailed, {"12345678_002"}},
      {" ERR,12345678_002,12345678_005\n", TWDBReply::SomeFailed, {"12345678_002", "12345678_005"}},
  };
  // Every case is judged against the size 1232; an "ERR," reply lists the keys the database could
  // not save, comma-separated, with surrounding blanks ignored.
  for (const auto& c : cases) {
    std::vector<std::string> failed;
    EXPECT_EQ(CheckWDBReply(c.reply, 1232, &failed), c.kind) << c.reply;
    if (c.kind == TWDBReply::SomeFailed) {
      EXPECT_EQ(failed, c.failed) << c.reply;
    }
  }
}

class WDBStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path().toStdString() + "/";
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + name, std::ios::binary) << text;
  }
  QTemporaryDir dir_;
  std::string folder_;
};

TEST_F(WDBStateFile, StatesThreeAndFiveAreNotSentAgain) {
  Write("WDB_data.ini",
        "[Details]\nWDB_submitpage=http://127.0.0.1:9/x/\n"
        "[k2]\nstate=2\n[k3]\nstate=3\n[k4]\nstate=4\n[k5]\nstate=5\n[kbad]\nstate=three\n");
  std::vector<std::string> keys = {"k2", "k3", "k4", "k5", "kbad", "knone"};
  // A key whose state is 3 or 5 is replaced by "X"; a non-numeric state, a state of 2 or 4, or no
  // section keeps the key. An empty list gives false.
  EXPECT_TRUE(WDB_DivesToSubmit(keys, folder_));
  EXPECT_EQ(keys, (std::vector<std::string>{"k2", "X", "k4", "X", "kbad", "knone"}));
  std::vector<std::string> none;
  EXPECT_FALSE(WDB_DivesToSubmit(none, folder_));
  // The address is read from [Details] as written, even when it is not https.
  EXPECT_EQ(WDBSubmitPage(folder_), "http://127.0.0.1:9/x/");
}

TEST_F(WDBStateFile, MissingFileReadsEmptyAndWritingCreatesIt) {
  std::vector<std::string> keys = {"12345678_001"};
  // With no state file, every key stays pending and the address is empty.
  EXPECT_TRUE(WDB_DivesToSubmit(keys, folder_));
  EXPECT_EQ(keys[0], "12345678_001");
  EXPECT_EQ(WDBSubmitPage(folder_), "");  // no address is built in
  // Writing creates the file, one section per key in the given order, each with the state and a
  // day-number date, so a value above 40000.
  ASSERT_TRUE(WDBUpdateState(folder_, {"12345678_001", "12345678_002"}, 3));
  TIniFile ini(folder_ + "WDB_data.ini");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"12345678_001", "12345678_002"}));
  EXPECT_EQ(ini.ReadInteger("12345678_002", "state", 0), 3);
  EXPECT_GT(ini.ReadInteger("12345678_002", "date", 0), 40000);
}

TEST_F(WDBStateFile, PendingDives) {
  for (const char* name : {"12345678_001_05-Mar-2021.qxdive", "12345678_002_05-Mar-2021.qxdive",
                           "12345678_003_05-Mar-2021.qxdive", "00000000_001_DemoDive.qxdive",
                           "short.qxdive", "12345678_004_05-Mar-2021.txt"})
    Write(name, "x");
  Write("WDB_data.ini", "[12345678_002]\nstate=3\n[12345678_003]\nstate=5\n"
                        "[00000000_001]\nstate=0\n");
  // Of these files only serial_number-named .qxdive files without state 3 or 5 count: the state 0
  // entry of 00000000_001 does not make it pending, and neither does short.qxdive or the .txt
  // file.
  const auto pending = WDBPendingDives(folder_);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].Key, "12345678_001");
  EXPECT_EQ(pending[0].Path, folder_ + "12345678_001_05-Mar-2021.qxdive");
  // A stop function that answers true ends the search with nothing found.
  EXPECT_TRUE(WDBPendingDives(folder_, [] { return true; }).empty()) << "stopped search";
}

TEST_F(WDBStateFile, UnloadableFileGivesNoRecord) {
  Write("12345678_001_05-Mar-2021.qxdive", "not a dive");
  std::string stream = "kept";
  // A file that is not a dive, or a missing one, returns false and leaves the stream as it was.
  EXPECT_FALSE(WDBProcDive(stream, folder_ + "12345678_001_05-Mar-2021.qxdive"));
  EXPECT_FALSE(WDBProcDive(stream, folder_ + "missing.qxdive"));
  EXPECT_EQ(stream, "kept");
}

}  // namespace
