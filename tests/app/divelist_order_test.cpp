// The dive list's names without a window: which files are listed, their
// order, the texts shown and the dive numbers read from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "views/divefigures.h"

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

TEST(DiveListNames, DisplayNamesAsTheListShowsThem) {
  // Display names depend on the whole list and not on one name alone. With one serial, the serial
  // and its underscore are dropped. With several serials, leading zeros go and the first
  // underscore becomes a space. For example, "00006789_007_03-Feb-2021" shows as "6789
  // 007_03-Feb-2021". The empty list must give an empty result rather than fail.
  struct Case {
    const char* name;
    Names in;
    Names out;
  } cases[] = {
      {"one serial: the serial goes",
       {"00002345_001_01-Jan-2020", "00002345_002_02-Jan-2020"},
       {"001_01-Jan-2020", "002_02-Jan-2020"}},
      {"two serials: leading zeros go, the first _ becomes a space",
       {"00002345_001_01-Jan-2020", "00006789_007_03-Feb-2021", "00345678_004_05-May-2019"},
       {"2345 001_01-Jan-2020", "6789 007_03-Feb-2021", "345678_004_05-May-2019"}},
      {"VAZ-3 name among several serials",
       {"00002345_001_01-Jan-2020", "18052345_012_06-Jun-2022"},
       {"2345 001_01-Jan-2020", "2345 012_06-Jun-2022"}},
      {"first two digits 36 are no VAZ-3 prefix",
       {"36001234_001_01-Jan-2020", "00002345_001_01-Jan-2020"},
       {"36001234_001_01-Jan-2020", "2345 001_01-Jan-2020"}},
      {"serial of the first name found inside another name",
       {"12_a", "x12_b"},
       {"a", "b"}},
      {"empty list", {}, {}},
  };
  // The case name is streamed into the failure message, so a failing row can be told apart from
  // the others in the loop.
  for (const Case& c : cases) EXPECT_EQ(DiveListDisplayNames(c.in), c.out) << c.name;
}

TEST(DiveListNames, DiveNumbers) {
  struct Case {
    const char* name;
    bool ok;
    int number;
  } cases[] = {
      {"00002345_001_01-Jan-2020", true, 1},
      {"18052345_012_06-Jun-2022", true, 12},
      {"00002345_1234_01-Jan-2020", true, 1234},
      {"1 005_x", true, 5},          // second character a space
      {"42_x", true, 42},            // short serial: the number is the first part
      {"00002345_abc_01-Jan-2020", false, 0},
      {"00002345__x", false, 0},
  };
  for (const Case& c : cases) {
    // n starts at -1 so that a call which never writes it stays visible, and n is only compared
    // when the case expects success.
    std::int32_t n = -1;
    std::string text;
    // The third argument receives a text out of the name, which this test does not check; only the
    // bool result and the number are checked.
    EXPECT_EQ(DiveNumberOfListName(c.name, n, &text), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(n, c.number) << c.name;
    }
  }
}

TEST(DiveListNames, OrderRules) {
  // byName is already in name order, so the first case proves that sorting by name without
  // reversal leaves the list as it is.
  const Names byName = {"00000001_001_05-Mar-2021", "00000001_002_01-Jan-2020", "00000002_001_01-Jan-2020",
                        "00000002_002_17-Dec-2022"};
  // All four combinations of the two flags are covered. By date ascending: byName[1] and byName[2]
  // share 01-Jan-2020 and keep their name order, then byName[0] (2021), then byName[3] (2022).
  // With newFirst the whole result is reversed, the same-day pair included, giving 3, 0, 2, 1.
  struct Case {
    bool byDate, newFirst;
    Names out;
  } cases[] = {
      {false, false, byName},
      {false, true, {byName[3], byName[2], byName[1], byName[0]}},
      // Same day: the name order stays.
      {true, false, {byName[1], byName[2], byName[0], byName[3]}},
      {true, true, {byName[3], byName[0], byName[2], byName[1]}},
  };
  for (const Case& c : cases) {
    Names n = byName;
    OrderDiveList(n, c.byDate, c.newFirst);
    EXPECT_EQ(n, c.out) << c.byDate << c.newFirst;
  }
  // A name without a readable date sorts as day 0 instead of stopping the list.
  Names odd = {"00000001_002_01-Jan-2020", "short", "00000001_001_00-Xyz-0000"};
  OrderDiveList(odd, true, false);
  EXPECT_EQ(odd.back(), "00000001_002_01-Jan-2020");
}

TEST(DiveListNames, FolderListingIsSortedAndLeavesSampleDivesOut) {
  char tmpl[] = "/tmp/qv_divelistXXXXXX";
  // mkdtemp replaces the XXXXXX in tmpl in place, so dir is built from the array only after the
  // call succeeds.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  // Created out of order; the file system may return them in any order.
  for (const char* f : {"00000003_001_01-Jan-2020.qxdive", "00000001_001_01-Jan-2020.qxdive",
                        "00000002_DemoDive_01-Jan-2020.qxdive", "notes.txt", "00000002_001_01-Jan-2020.qxdive",
                        "00000001_001_01-Jan-2020.qxdive.bak", "a.qxdive.qxdive"})
    std::ofstream(dir / f).put('x');
  // A directory whose name ends in .qxdive is created to show that only regular files are listed.
  fs::create_directory(dir / "folder.qxdive");
  // Only files ending in .qxdive are kept, and only the last extension is stripped, so
  // "a.qxdive.qxdive" lists as "a.qxdive". The DemoDive file, the .bak file and notes.txt are left
  // out, and the rest come back sorted by name whatever order the file system returns.
  EXPECT_EQ(ListDiveFiles(dir.string() + "/"),
            (Names{"00000001_001_01-Jan-2020", "00000002_001_01-Jan-2020", "00000003_001_01-Jan-2020",
                   "a.qxdive"}));
  // A folder that does not exist gives an empty list instead of an error; this path also has no
  // trailing slash, unlike the call above.
  EXPECT_TRUE(ListDiveFiles((dir / "missing").string()).empty());
  fs::remove_all(dir);
}
