// The participation file "PDE_data.ini": dive keys, the state rules, the
// bookkeeping roads and the [Details] values, against a real file in a
// temporary folder.
#include <gtest/gtest.h>

#include <thread>

#include "core/shell_testdir.h"
#include "online/dan/pdedata.h"

namespace {

// Each test gets a fresh temporary folder. Keys and StateOf reread the file through
// PDE_SubmitHistory on every call, so they see what the last write left. StateOf gives -1 for a
// key that has no entry.
struct DanStore : ::testing::Test {
  shelltest::TempDir dir;
  std::string Folder() const { return dir.path + "/"; }
  std::string File() const { return Folder() + PDEDataFileName; }
  void Write(const std::string& text) { shelltest::WriteAll(File(), text); }
  std::string Text() const { return shelltest::ReadAll(File()); }
  std::string Today() const { return std::to_string(TodayDayNumber()); }
  std::vector<std::string> Keys() const {
    std::vector<std::string> k;
    for (const auto& e : PDE_SubmitHistory(Folder())) k.push_back(e.Key);
    return k;
  }
  std::int32_t StateOf(const std::string& key) const {
    for (const auto& e : PDE_SubmitHistory(Folder()))
      if (e.Key == key) return e.State;
    return -1;
  }
};

}  // namespace

// A key is the serial part and the dive number joined by an underscore. The serial needs at least
// 8 characters, and the number needs at least 3 characters, all digits. A leading path and
// anything after the number are dropped, and a name that breaks these rules gives an empty key.
TEST(DanKeys, FileNameAndRecordRulesAgree) {
  struct Case {
    std::string name, key;
  } cases[] = {
      {"12345678_005_12-Mar-2020.qxdive", "12345678_005"},
      {"12345678_1234_12-Mar-2020", "12345678_1234"},         // 4-digit number
      {"18052345_012_01-Jan-2021.qxdive", "18052345_012"},    // VAZ-3 file
      {"123456789_007_01-Jan-2021.qxdive", "123456789_007"},  // 9-character serial
      {"backup/dives/00054321_003_24-Aug-2019.qxdive", "00054321_003"},  // path in an archive
      {"00054321_003.qxdive", "00054321_003"},                // no date part
      {"short_001_x.qxdive", ""},                             // serial part under 8
      {"nounderscore.qxdive", ""},
      {"12345678_ab_12-Mar-2020.qxdive", ""},                 // number not digits
      {"12345678_05_12-Mar-2020.qxdive", ""},                 // number under 3 digits
      {"1234]678_005_x.qxdive", ""},                          // would break a section line
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PDEDiveKey(c.name), c.key) << c.name;
  // A record's key finds the same section as its file's name.
  EXPECT_EQ(PDERecordKey("54321", 3), PDEDiveKey("00054321_003_24-Aug-2019.qxdive"));
  EXPECT_EQ(PDERecordKey("12345678", 1000), PDEDiveKey("12345678_1000_24-Aug-2019.qxdive"));
  EXPECT_EQ(PDERecordKey("123456789", 7), PDEDiveKey("123456789_007_01-Jan-2021.qxdive"));
}

TEST(DanKeys, StateTexts) {
  const char* expected[] = {"Unknown", "Survey req'd", "Ready to send", "Completed", "Network error", "Do not submit"};
  // There are six states, 0 to 5. Both 9 and -1 fall back to the same text as 0.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(SubmitStateText(i), expected[i]);
  EXPECT_EQ(SubmitStateText(9), "Unknown");
  EXPECT_EQ(SubmitStateText(-1), "Unknown");
}

// Reads of a missing file give empty results and leave the file missing. PDE_DivesToSubmit also
// empties the list it is handed.
TEST_F(DanStore, MissingFileReadsEmptyAndFirstWriteCreatesIt) {
  EXPECT_TRUE(PDE_SubmitHistory(Folder()).empty());
  std::vector<std::string> list{"stale"};
  EXPECT_FALSE(PDE_DivesToSubmit(list, Folder()));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(PDEReadInteger(Folder(), "Details", "submits", 0), 0);
  EXPECT_FALSE(std::filesystem::exists(File()));
  // States that need an existing section create nothing.
  for (TSubmitState s : {ssSurveyDone, ssSubmitComplete, ssSubmitError, ssUnknown})
    EXPECT_FALSE(PDEUpdateState(Folder(), "12345678_001", s));
  EXPECT_FALSE(std::filesystem::exists(File()));
  // Only a creating state makes the file. The file then holds exactly one section, with the state
  // number and today's day number as the date.
  EXPECT_TRUE(PDEUpdateState(Folder(), "12345678_001", ssSurveyStart));
  EXPECT_EQ(Text(), "[12345678_001]\nstate=1\ndate=" + Today() + "\n");
}

// Each state write from each starting point: the section is written only by
// the two creating states or when it exists; the date always follows.
TEST_F(DanStore, StateTransitions) {
  // Each case starts from a fresh file holding [Details], an AAAAAAAA_001 section only when start
  // is set, and a BBBBBBBB_002 section after it.
  struct Case {
    const char* start;  // "" no section, else the stored state
    TSubmitState to;
    bool written;
  } cases[] = {
      {"", ssSurveyStart, true},     {"", ssDoNotSubmit, true},      {"", ssSurveyDone, false},
      {"", ssSubmitComplete, false}, {"", ssSubmitError, false},     {"1", ssSurveyDone, true},
      {"2", ssSubmitComplete, true}, {"4", ssSubmitError, true},     {"5", ssSurveyStart, true},
      {"3", ssDoNotSubmit, true},    {"0", ssSubmitComplete, true},
  };
  for (const auto& c : cases) {
    std::string text = "[Details]\nsubmits=2\n";
    if (*c.start) text += std::string("[AAAAAAAA_001]\nstate=") + c.start + "\ndate=100\n";
    text += "[BBBBBBBB_002]\nstate=2\ndate=7\n";
    Write(text);
    // The key is written in lower case against an upper-case section. The cases that expect an
    // existing section to change show that the lookup ignores case instead of adding a second
    // section.
    EXPECT_EQ(PDEUpdateState(Folder(), "aaaaaaaa_001", c.to), c.written) << c.start << "->" << int(c.to);
    const auto h = PDE_SubmitHistory(Folder());
    if (c.written) {
      ASSERT_FALSE(h.empty());
      // [Details] is never an entry, so an existing AAAAAAAA_001 is the first entry. A created
      // section goes after BBBBBBBB_002 and is the last entry.
      const auto& e = *c.start ? h[0] : h.back();
      EXPECT_EQ(e.State, c.to);
      EXPECT_EQ(e.Date, Today());
    } else {
      // A refused write leaves the file byte for byte as it was.
      EXPECT_EQ(Text(), text);
    }
    // The other entry is untouched and keeps its place.
    EXPECT_EQ(StateOf("BBBBBBBB_002"), 2);
  }
}

// A section counts as an entry only when it has a date key, even an empty one, so NoDate00_001 is
// skipped. The order of keys inside a section does not matter.
TEST_F(DanStore, HistoryListsEntriesInFileOrderAndSkipsOthers) {
  Write("[Details]\nName=A^B^^^Mr^\nsubmits=4\n"
        "[C0000000_003]\nstate=3\ndate=43902\nZDD=1|\n"
        "[NoDate00_001]\nstate=1\n"
        "[A0000000_001]\ndate=5\nstate=5\n"
        "[B0000000_002]\nstate=junk\ndate=\n");
  const auto h = PDE_SubmitHistory(Folder());
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].Key, "C0000000_003");
  EXPECT_EQ(h[0].Date, "43902");
  EXPECT_EQ(h[0].State, 3);
  EXPECT_EQ(h[1].Key, "A0000000_001");
  EXPECT_EQ(h[1].State, 5);
  EXPECT_EQ(h[2].Key, "B0000000_002");
  EXPECT_EQ(h[2].State, 0);  // not a number
  EXPECT_EQ(h[2].Date, "");
  // Rewriting a middle section keeps the order.
  PDEUpdateState(Folder(), "A0000000_001", ssSurveyStart);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"C0000000_003", "A0000000_001", "B0000000_002"}));
}

TEST_F(DanStore, DivesToSubmitAndSurveyState) {
  Write("[K1000000_001]\nstate=1\ndate=1\n[K2000000_002]\nstate=4\ndate=1\n"
        "[K3000000_003]\nstate=2\ndate=1\n[K4000000_004]\nstate=3\ndate=1\n[K5000000_005]\nstate=2\n");
  std::vector<std::string> list;
  // Entries in state 2 or 4 are listed in file order. Here a missing date does not exclude
  // K5000000_005.
  EXPECT_TRUE(PDE_DivesToSubmit(list, Folder()));
  // "state" alone is enough here.
  EXPECT_EQ(list, (std::vector<std::string>{"K2000000_002", "K3000000_003", "K5000000_005"}));
  bool survey = false, ready = false;
  // Both outputs are set on each call. They are both true while the file holds states 1, 2 and 4,
  // and both false again once only states 3 and 5 remain.
  PDESurveySubmitState(Folder(), survey, ready);
  EXPECT_TRUE(survey);
  EXPECT_TRUE(ready);
  Write("[K4000000_004]\nstate=3\ndate=1\n[K6000000_006]\nstate=5\ndate=1\n");
  PDESurveySubmitState(Folder(), survey, ready);
  EXPECT_FALSE(survey);
  EXPECT_FALSE(ready);
}

TEST_F(DanStore, SubmitCounter) {
  // The counter starts from 0 when the file is missing, and each call adds one.
  EXPECT_TRUE(PDEIncSubmit(Folder()));
  EXPECT_TRUE(PDEIncSubmit(Folder()));
  EXPECT_EQ(PDEReadInteger(Folder(), "Details", "submits", 0), 2);
  EXPECT_TRUE(PDE_SubmitHistory(Folder()).empty());  // [Details] is never an entry
}

TEST_F(DanStore, NameToFileNameMatchesTheWholeKey) {
  for (const char* n : {"12345678_1000_01-Jan-2021.qxdive", "12345678_100_02-Jan-2021.qxdive",
                        "12345678_100_01-Jan-2020.qxdive.bak", "12345678_101_01-Jan-2021.qxdive"})
    shelltest::WriteAll(dir / n, "x");
  // The key 12345678_100 must not take the _1000 file, and the .qxdive.bak name is passed over,
  // which leaves the 02-Jan-2021 file. A key with no file, an empty key and a missing folder each
  // give an empty name.
  EXPECT_EQ(PDE_NameToFileName("12345678_100", Folder()), "12345678_100_02-Jan-2021.qxdive");
  EXPECT_EQ(PDE_NameToFileName("12345678_1000", Folder()), "12345678_1000_01-Jan-2021.qxdive");
  EXPECT_EQ(PDE_NameToFileName("12345678_102", Folder()), "");
  EXPECT_EQ(PDE_NameToFileName("", Folder()), "");
  EXPECT_EQ(PDE_NameToFileName("12345678_100", Folder() + "missing/"), "");
}

TEST_F(DanStore, X1BookkeepingKeepsEveryStateButUnknown) {
  Write("[00054321_001]\nstate=0\ndate=9\n[00054321_002]\nstate=3\ndate=9\n[00054321_003]\nstate=5\ndate=9\n");
  // Dives are given as a serial and a number. State 0 is reset to 1, states 3 and 5 stay, and
  // serial 54321 becomes the new entry 00054321_004 in state 1, so two entries count.
  const int n = PDEInitializeNewDives({{"00054321", 1}, {"00054321", 2}, {"00054321", 3}, {"54321", 4}}, Folder());
  EXPECT_EQ(n, 2);
  EXPECT_EQ(StateOf("00054321_001"), 1);
  EXPECT_EQ(StateOf("00054321_002"), 3);
  EXPECT_EQ(StateOf("00054321_003"), 5);
  EXPECT_EQ(StateOf("00054321_004"), 1);
}

TEST_F(DanStore, OldDiveSearchLeavesEveryExistingEntry) {
  Write("[00054321_001]\nstate=0\ndate=9\n");
  // Unlike PDEInitializeNewDives, this call keeps an existing state 0. The name bad gives no key
  // and is skipped, and the two new keys are added in the order given.
  const int n = PDESearchOldDives({"00054321_001_01-Jan-2020", "00054321_002_02-Jan-2020", "bad", "123456789_010_03-Jan-2020"},
                                  Folder());
  EXPECT_EQ(n, 2);
  EXPECT_EQ(StateOf("00054321_001"), 0);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"00054321_001", "00054321_002", "123456789_010"}));
}

TEST_F(DanStore, ImportedDivesAreStampedDoNotSubmitOnce) {
  Write("[00054321_001]\nstate=2\ndate=9\n");
  // Names may carry a folder. The folder entry and sn_map.ini give no key, and the existing 001
  // keeps its state and date. The repeated 002 is stamped only once, so the count is one.
  const int n = PDEStampDoNotSubmit({"divedata/00054321_001_01-Jan-2020.qxdive", "divedata/00054321_002_02-Jan-2020.qxdive",
                                     "divedata/", "divedata/sn_map.ini", "divedata/00054321_002_02-Jan-2020.qxdive"},
                                    Folder());
  EXPECT_EQ(n, 1);
  const auto h = PDE_SubmitHistory(Folder());
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].State, 2);
  EXPECT_EQ(h[0].Date, "9");
  EXPECT_EQ(h[1].Key, "00054321_002");
  EXPECT_EQ(h[1].State, 5);
  EXPECT_EQ(h[1].Date, Today());
}

TEST_F(DanStore, DetailsValuesAndPages) {
  // With no file, the pages fall back to the built-in constants and ZPD is not ready.
  EXPECT_EQ(PDEHomePage(Folder()), PDE_HOMEPAGE);
  EXPECT_EQ(PDESubmitPage(Folder()), PDE_SUBMITPAGE);
  EXPECT_EQ(PDEBackupPage(Folder()), PDE_BACKUP_PAGE);
  EXPECT_FALSE(PDE_ZPD_Ready(Folder()));
  std::string ip = "1.2.3.4", port = "8080";
  // Nothing is stored yet, so the call gives false and leaves the strings passed in as they were.
  EXPECT_FALSE(PDEProxyPort(ip, port, Folder(), false));
  EXPECT_EQ(ip, "1.2.3.4");  // defaults kept
  EXPECT_FALSE(PDEProxyPort(ip, port, Folder(), true));
  ip = port = "";
  EXPECT_TRUE(PDEProxyPort(ip, port, Folder(), false));
  EXPECT_EQ(ip + ":" + port, "1.2.3.4:8080");
  // Once Name and the other ZPD values are in [Details], ZPD counts as ready, and a stored
  // PDE_homepage replaces the default page.
  EXPECT_TRUE(PDEWriteValues(Folder(), "Details",
                             {{"Name", "S^F^^^Mr^"}, {"dob", ""}, {"morf", "0"}, {"phone", "1^^^^"}, {"email", "e"},
                              {"PDE_homepage", "http://h.example/x"}}));
  EXPECT_TRUE(PDE_ZPD_Ready(Folder()));
  EXPECT_EQ(PDEHomePage(Folder()), "http://h.example/x");
}

// The window and the upload thread write at the same time; neither loses
// the other's change.
TEST_F(DanStore, ConcurrentWritersLoseNothing) {
  // Four threads each create 25 distinct keys such as T0000000_000, eight characters followed by
  // three digits, and raise the counter 25 times. 100 entries and a count of 100 show that no
  // update was lost.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "T%07d_%03d", t, i);
        PDEUpdateState(Folder(), key, ssSurveyStart);
        PDEIncSubmit(Folder());
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(PDE_SubmitHistory(Folder()).size(), 100u);
  EXPECT_EQ(PDEReadInteger(Folder(), "Details", "submits", 0), 100);
}
