// The data-folder stores written by two processes at once, and dive files of
// X1 and DR5 devices whose serial begins with 18 to 34 (names that read as
// VAZ-3 names).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "core/folders.h"
#include "core/reliability_procs.h"
#include "core/shell_testdir.h"
#include "data/bookmarks.h"
#include "data/divefile.h"
#include "data/fixture_builder.h"
#include "data/loader.h"
#include "data/serialmap.h"

using namespace shelltest;
using namespace fixtures;

namespace {

// ---- Two processes writing the data-folder stores ------------------------------

class DataStoresTwoProcesses : public ::testing::Test {
 protected:
  TempDir dir;
  std::string saved = DiveData;
  void SetUp() override { DiveData = dir.path + "/"; }
  void TearDown() override { DiveData = saved; }
};

constexpr int PerProcess = 150;

std::string Serial(int proc, int i) { return std::to_string(10000000 + proc * 1000 + i); }

TEST_F(DataStoresTwoProcesses, EveryBookmarkNameAndSerialIsKept) {
  const auto codes = reliability::RunInChildren(2, [](int p) {
    for (int i = 0; i < PerProcess; ++i) {
      const std::string dive = Serial(p, i) + "_001_01-Jan-2020";
      AddBookmark(i, p, dive + ".qxdive", "mark");
      if (!WriteFileNameAlias(dive, "Dive " + std::to_string(i))) return false;
      if (i % 3 == 0 && !WriteIniFile(Serial(p, i))) return false;
    }
    return true;
  });
  ASSERT_EQ(codes, (std::vector<int>{0, 0}));

  LoadBookmarkFile();
  EXPECT_EQ(BookmarksAll.size(), 2u * PerProcess);
  const auto aliases = ReadFileNameAliases();
  EXPECT_EQ(aliases.size(), 2u * PerProcess);
  const auto serials = ReadDeviceSerials();
  EXPECT_EQ(serials.size(), 2u * ((PerProcess + 2) / 3));
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size());
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < PerProcess; i += 3)
      EXPECT_NE(std::find(serials.begin(), serials.end(), Serial(p, i)), serials.end()) << p << " " << i;
}

TEST_F(DataStoresTwoProcesses, AMergeStartsFromTheStoreOnDisk) {
  // Another program added a bookmark after this one loaded the store: an
  // import merge keeps it.
  AddBookmark(10, 0, "00000001_001_01-Jan-2020.qxdive", "mine");
  ASSERT_EQ(reliability::RunInChildren(1, [](int) {
              AddBookmark(20, 1, "00000002_001_01-Jan-2020.qxdive", "theirs");
              return true;
            }),
            std::vector<int>{0});
  const std::string other = dir / "other.dat";
  TBookMark imported{2, 30, "imported", "00000003_001_01-Jan-2020"};
  const auto rec = EncodeBookMark(imported);
  WriteAll(other, std::string(rec.begin(), rec.end()));
  MergeBookmarks(other);
  ASSERT_EQ(BookmarksAll.size(), 3u);
  EXPECT_EQ(BookmarksAll[0].Text, "mine");
  EXPECT_EQ(BookmarksAll[1].Text, "theirs");
  EXPECT_EQ(BookmarksAll[2].Text, "imported");
}

// ---- Serials that make VAZ-3 names ---------------------------------------------

X1Dive DeviceDive(const std::string& identity) {
  X1Dive d;
  d.Header.SampleVersion = 2;
  d.Header.SurfacePressure = 1013;
  d.Header.StartTime = 100000;
  d.Header.EndTime = 100600;
  d.Header.DurationSeconds = 600;
  d.Header.MaxDepth = 1800;
  d.Header.DiveIndex = 0;
  d.Header.LogFlags = 1;
  d.Header.LogInterval = 5;
  d.Identity = identity;
  d.Gases = {Gas(79, 0, 0, 0)};
  d.Samples = {Sample(600, 200), Sample(1800, 190), Sample(900, 195)};
  return d;
}

struct SerialCase {
  const char* identity;  // identity text of the device log
  const char* name;      // the file name the download gives it
  bool vaz3Name;         // the name reads as a VAZ-3 name
};

// The serial part of the name is the device serial padded to 8 characters.
const SerialCase kSerials[] = {
    {"17999999-1.02-DR5", "17999999_001_02-Jan-2000.qxdive", false},
    {"18000000-1.02-DR5", "18000000_001_02-Jan-2000.qxdive", true},
    {"34999999-1.02-DR5", "34999999_001_02-Jan-2000.qxdive", true},
    {"35000000-1.02-DR5", "35000000_001_02-Jan-2000.qxdive", false},
    {"2680673927-1.02-DR5", "2680673927_001_02-Jan-2000.qxdive", true},
    {"18000000-4.20", "18000000_001_02-Jan-2000.qxdive", true},  // 8-character X1 texts
    {"34999999-4.20", "34999999_001_02-Jan-2000.qxdive", true},
    {"19990001-4.20", "19990001_001_02-Jan-2000.qxdive", true},
    {"00012345-4.20", "00012345_001_02-Jan-2000.qxdive", false},
};

void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.identity; }

class SerialNames : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialNames, LoadAsTheDeviceLogTheyAre) {
  const SerialCase& c = GetParam();
  ASSERT_EQ(IsVAZ3FileName(c.name), c.vaz3Name);
  const X1Dive d = DeviceDive(c.identity);
  for (const Bytes& stored : {X1LargeForm(d), PackSmall(X1LargeForm(d))}) {
    TMemoryStream st;
    std::int32_t rate = 0;
    float perAtm = 0;
    bool device = false, tdc = true;
    TDiveData h;
    ASSERT_TRUE(LoadToSWDiveFormatFromBytes(stored, st, std::string("/data/") + c.name, rate,
                                            perAtm, device, tdc, &h))
        << c.name;
    EXPECT_TRUE(device);
    EXPECT_FALSE(tdc) << c.name;
    ASSERT_FALSE(st.empty());
    EXPECT_EQ(h.SampleCount, 5);
    EXPECT_EQ(h.Serial, std::string(c.identity).substr(0, std::string(c.identity).find('-')));
    EXPECT_GT(rate, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, SerialNames, ::testing::ValuesIn(kSerials),
                         [](const auto& info) {
                           std::string n = info.param.identity;
                           std::replace(n.begin(), n.end(), '-', '_');
                           std::replace(n.begin(), n.end(), '.', '_');
                           return n;
                         });

// A VAZ-3 log keeps its kind as long as it carries any VAZ-3 mark, even when
// something else about it looks like the X1 form.
Vaz3Dive CloudDive() {
  Vaz3Dive d;
  d.Header.Open.DiveMode = 1;
  d.Gases = {Gas(79, 0, 1, 0)};
  d.Records = {Vaz3VersionMarker(2), Vaz3Data({{5, 1000}, {4, 200}}), Vaz3Data({{5, 1500}}),
               Vaz3Data({{5, 500}}), Vaz3End()};
  return d;
}

struct Vaz3Case {
  const char* name;
  std::function<void(Bytes&)> change;
  bool vaz3;
};

void PutIdentity(Bytes& b, const char* text) {
  for (std::size_t i = 0; i < 16; ++i) b[328 + i] = 0;
  for (std::size_t i = 0; text[i] && i < 15; ++i) b[328 + i] = static_cast<std::uint8_t>(text[i]);
}

const Vaz3Case kVaz3[] = {
    {"as_the_cloud_writes_it", [](Bytes&) {}, true},
    {"format_byte_changed", [](Bytes& b) { b[256] = 9; }, true},  // marker and count remain
    {"no_version_marker",
     [](Bytes& b) {
       b[256] = 9;
       b[376] = b[377] = 0;  // the first record (after one gas entry) becomes empty
     },
     true},
    {"identity_like_an_x1_serial",
     [](Bytes& b) { PutIdentity(b, "18052345-1.02"); }, true},
    {"no_mark_left_and_no_x1_form",
     [](Bytes& b) {
       b[256] = 9;
       b[376] = b[377] = 0;
       b[288] = b[289] = b[290] = b[291] = 0xFF;
     },
     true},
};

void PrintTo(const Vaz3Case& c, std::ostream* os) { *os << c.name; }

class Vaz3Kept : public ::testing::TestWithParam<Vaz3Case> {};

TEST_P(Vaz3Kept, UnderItsName) {
  Bytes large = Vaz3LargeForm(CloudDive());
  GetParam().change(large);
  EXPECT_EQ(ClassifyLargeForm(large, "/data/18052345_007_13-Sep-2020.qxdive"),
            GetParam().vaz3 ? TLargeKind::VAZ3Log : TLargeKind::DeviceLog);
}

INSTANTIATE_TEST_SUITE_P(Marks, Vaz3Kept, ::testing::ValuesIn(kVaz3),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SerialNamesVaz3, TheHandCheckedLayoutsOfBothKindsStayApart) {
  // The cloud dive under a VAZ-3 name is a VAZ-3 log, the device dive under
  // the same name is not, and neither changes kind under an X1 name.
  const Bytes cloud = Vaz3LargeForm(CloudDive());
  const Bytes device = X1LargeForm(DeviceDive("18052345-4.20"));
  EXPECT_EQ(ClassifyLargeForm(cloud, "18052345_007_x.qxdive"), TLargeKind::VAZ3Log);
  EXPECT_EQ(ClassifyLargeForm(device, "18052345_007_x.qxdive"), TLargeKind::DeviceLog);
  EXPECT_EQ(ClassifyLargeForm(cloud, "00052345_007_x.qxdive"), TLargeKind::DeviceLog);
  EXPECT_EQ(ClassifyLargeForm(device, "00052345_007_x.qxdive"), TLargeKind::DeviceLog);
}

}  // namespace
