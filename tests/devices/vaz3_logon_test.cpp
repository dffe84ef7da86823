// VAZ-3 log-on without windows: the checks of typed serial numbers and
// owner names, the stored access in a real settings file, the service
// address setting, the queries and the next dive number to ask for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "devices/tdcaccess.h"
#include "devices/tdcimport.h"
#include "peers/cloudlog_fixtures.h"

using namespace cloudtest;

namespace {

TEST(Vaz3Serial, TypedSerialsAreNormalisedOrRefused) {
  struct Case {
    const char* typed;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"1803-0022", "1803-0022"},
      {"18030022", "1803-0022"},     // dash inserted after the fourth digit
      {"1803-00225", "1803-0022"},   // cut to nine characters
      {"180300225", "1803-0022"},    // dash inserted, then cut
      {"1803-22", "1803-22"},        // a short second half is taken as typed
      {"0000-0022", nullptr},        // first half zero
      {"abcd-0022", nullptr},        // first half letters
      {"1803-0000", nullptr},        // second half zero
      {"1803-", nullptr},            // no second half
      {"1803", nullptr},
      {"", nullptr},
      {"18 3-0022", nullptr},        // a blank is no digit
      {"1803-$1F0", nullptr},        // only decimal digits count
      {"1803-00a2", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Accepted serials come back as four digits, a dash and the rest: "180300225" gets its dash to
    // become "1803-00225" and is then cut to nine characters, "1803-0022".
    const auto got = TDCNormaliseSerial(c.typed);
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

TEST(Vaz3Serial, OwnerNamesNeedMoreThanFourCharacters) {
  // The length is counted in characters, not bytes: "Jörg" is five bytes but four characters and
  // is refused, while blanks count as characters.
  EXPECT_FALSE(TDCOwnerNameAccepted(""));
  EXPECT_FALSE(TDCOwnerNameAccepted("Reef"));
  EXPECT_TRUE(TDCOwnerNameAccepted("Reefs"));
  EXPECT_TRUE(TDCOwnerNameAccepted("Reef Diver"));
  EXPECT_TRUE(TDCOwnerNameAccepted("    x"));       // blanks count
  EXPECT_FALSE(TDCOwnerNameAccepted("J\xC3\xB6rg"));  // four letters, five bytes
  EXPECT_TRUE(TDCOwnerNameAccepted("J\xC3\xB6rgs"));
}

TEST(Vaz3Serial, SectionSerialsAndTokens) {
  // TDCIsSerial checks serials read from a reply: no dash is inserted and nothing is cut, so
  // "18030022", "1803-0022 " and "1803-00000" fail, while a short second half such as "1803-2"
  // passes.
  for (const char* s : {"1803-0022", "1803-22", "1803-2"}) EXPECT_TRUE(TDCIsSerial(s)) << s;
  for (const char* s : {"18030022", "../../../", "1803/0022", "1803-0022 ", "abcd-efgh", "1803-", "0000-0022",
                        "1803-00000"})
    EXPECT_FALSE(TDCIsSerial(s)) << s;
  // A token needs exactly 32 characters; 31, 33, a blank or a '&' that would split the query are
  // each refused.
  EXPECT_TRUE(TDCIsValidToken("0123456789abcdefABCDEF0123456789"));
  for (const char* t : {"", "0123456789abcdefABCDEF012345678",   // 31
                        "0123456789abcdefABCDEF01234567890",     // 33
                        "0123456789abcdef ABCDEF012345678",      // blank
                        "0123456789abcdef&BCDEF0123456789"})     // query separator
    EXPECT_FALSE(TDCIsValidToken(t)) << t;
}

// ---- stored access ------------------------------------------------------------

class Vaz3Access : public ::testing::Test {
 protected:
  TempHome home;
  std::vector<std::string> Read() {
    // Seeded with "stale" so a read that leaves the list untouched can be told from one that
    // empties it.
    std::vector<std::string> s{"stale"};
    // With false and an empty token the call only reads: it returns the stored token and fills s
    // with the stored serials.
    token = TDC3RodiRivAcess(false, "", s);
    return s;
  }
  std::string token;
};

TEST_F(Vaz3Access, NothingStoredReadsEmptyAndWritesNoFile) {
  EXPECT_EQ(Read(), std::vector<std::string>{"stale"});  // untouched without a token
  EXPECT_EQ(token, "");
  std::vector<std::string> none;
  // true clears the stored access; with nothing stored it creates no settings file.
  EXPECT_EQ(TDC3RodiRivAcess(true, "", none), "");  // clearing creates nothing
  EXPECT_FALSE(std::filesystem::exists(home.SettingsFile()));
  EXPECT_EQ(TDCListedSerials(), std::vector<std::string>{});
}

TEST_F(Vaz3Access, AFirstRegistrationIsSavedEvenWithoutAKey) {
  std::vector<std::string> serials{"1803-0022", "1803-0023"};
  bool saved = false;
  EXPECT_EQ(TDC3RodiRivAcess(false, "0123456789abcdefABCDEF0123456789", serials, &saved),
            "0123456789abcdefABCDEF0123456789");
  EXPECT_TRUE(saved);
  EXPECT_EQ(serials, (std::vector<std::string>{"1803-0022", "1803-0023"}));
  EXPECT_EQ(Read(), (std::vector<std::string>{"1803-0022", "1803-0023"}));
  EXPECT_EQ(StoredSetting("Logtoken"), "0123456789abcdefABCDEF0123456789");
  EXPECT_EQ(StoredSetting("VAZ-3_sn_2"), "1803-0023");
  // The file holds a token: only its owner may read it.
  struct stat st{};
  // The settings file holding the token has to be readable and writable by its owner only, mode
  // 0600.
  ASSERT_EQ(::stat(home.SettingsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Vaz3Access, ClearingRemovesTokenAndTheFirstTenSerials) {
  std::vector<std::pair<std::string, std::string>> values{{"Logtoken", "0123456789abcdefABCDEF0123456789"},
                                                          {"DiveCompSelect", "x"}};
  // Eleven keys, VAZ-3_sn_1 to VAZ-3_sn_11, with values 1803-0011 to 1803-0021.
  for (int i = 1; i <= 11; ++i) values.push_back({"VAZ-3_sn_" + std::to_string(i), "1803-00" + std::to_string(10 + i)});
  StoreSettings(values);
  // The read returns all eleven stored serials, while the dialog's list stops at ten.
  EXPECT_EQ(Read().size(), 11u);                 // the retrieval reads all eleven
  EXPECT_EQ(TDCListedSerials().size(), 10u);     // the dialog lists ten
  std::vector<std::string> none;
  EXPECT_EQ(TDC3RodiRivAcess(true, "", none), "");
  EXPECT_EQ(StoredSetting("Logtoken"), "<absent>");
  EXPECT_EQ(StoredSetting("VAZ-3_sn_10"), "<absent>");
  // Clearing removes keys 1 to 10 only; key 11 and unrelated settings stay.
  EXPECT_EQ(StoredSetting("VAZ-3_sn_11"), "1803-0021");  // beyond the ten, left alone
  EXPECT_EQ(StoredSetting("DiveCompSelect"), "x");
}

TEST_F(Vaz3Access, AGapEndsTheRetrievalsListButNotTheDialogs) {
  StoreSettings({{"Logtoken", "0123456789abcdefABCDEF0123456789"},
                 {"VAZ-3_sn_1", "1803-0022"},
                 {"VAZ-3_sn_3", "1803-0024"}});
  // The read stops at the first missing index, so key 3 is never reached; the dialog's list skips
  // the gap.
  EXPECT_EQ(Read(), std::vector<std::string>{"1803-0022"});
  EXPECT_EQ(TDCListedSerials(), (std::vector<std::string>{"1803-0022", "1803-0024"}));
}

TEST_F(Vaz3Access, SaveAndWriteReplacesTheStoredAccess) {
  StoreSettings({{"Logtoken", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
                 {"VAZ-3_sn_1", "1111-1111"},
                 {"VAZ-3_sn_2", "2222-2222"}});
  std::vector<std::string> serials{"3333-3333"};
  // true with a new token replaces the stored token and returns it; the caller's serial list is
  // left as it was.
  EXPECT_EQ(TDC3RodiRivAcess(true, "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", serials),
            "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
  EXPECT_EQ(serials, std::vector<std::string>{"3333-3333"});
}

TEST_F(Vaz3Access, AFailedSaveIsReported) {
  // The settings folder is a file: nothing can be written there.
  std::filesystem::remove_all(home.settings);
  // home.settings ends in a separator, so dropping its last character names the folder itself, now
  // replaced by a plain file.
  std::ofstream(home.settings.substr(0, home.settings.size() - 1)) << "x";
  std::vector<std::string> serials{"1803-0022"};
  bool saved = true;
  TDC3RodiRivAcess(false, "0123456789abcdefABCDEF0123456789", serials, &saved);
  // saved starts as true, so only a reported failed write can turn it false.
  EXPECT_FALSE(saved);
}

TEST_F(Vaz3Access, TheServiceAddressIsASettingWithABuiltInDefault) {
  // With the setting absent or empty, the built-in constant is used; a non-empty setting replaces
  // it.
  EXPECT_EQ(TDCLogSubmitPage(), TDCLog_SubmitPage);
  EXPECT_EQ(std::string(TDCLog_SubmitPage).rfind("https://", 0), 0u);
  EXPECT_NE(std::string(TDCLog_SubmitPage).find("/isapi/rodirivdb.qxlm"), std::string::npos);
  StoreSettings({{"TDCLog_SubmitPage", "https://127.0.0.1:4443/isapi/rodirivdb.qxlm"}});
  EXPECT_EQ(TDCLogSubmitPage(), "https://127.0.0.1:4443/isapi/rodirivdb.qxlm");
  StoreSettings({{"TDCLog_SubmitPage", ""}});
  EXPECT_EQ(TDCLogSubmitPage(), TDCLog_SubmitPage);
}

// ---- queries ---------------------------------------------------------------------

TEST(Vaz3Query, RegistrationQuery) {
  EXPECT_EQ(TDCRegisterQuery({"1803-0022"}, {"Reef Diver"}),
            "register=1&units=1&sn_1=1803-0022&name_1=Reef%20Diver");
  EXPECT_EQ(TDCRegisterQuery({"1803-0022", "1803-0023"}, {"Reef Diver", "Ann Other"}),
            "register=1&units=2&sn_1=1803-0022&sn_2=1803-0023&name_1=Reef%20Diver&name_2=Ann%20Other");
  // Whatever a name holds stays one value of the query.
  EXPECT_EQ(TDCRegisterQuery({"1803-22"}, {"A&b=c#d%e/f+g\xC3\xB6"}),
            "register=1&units=1&sn_1=1803-22&name_1=A%26b%3Dc%23d%25e%2Ff%2Bg%C3%B6");
}

TEST(Vaz3Query, TokenQuery) {
  const std::string token = "0123456789abcdefABCDEF0123456789";
  // Stub for the next dive number: 13 for 1803-0022, 1 for any other serial.
  auto next = [](const std::string& s) { return s == "1803-0022" ? 13 : 1; };
  EXPECT_EQ(TDCTokenQuery(token, {"1803-0022", "1803-0023"}, next),
            "user_token=" + token + "&1803-0022=13&1803-0023=1");
  // Serials are encoded as query keys too, so '&' and '=' cannot add fields.
  EXPECT_EQ(TDCTokenQuery(token, {"18&3=0022"}, next), "user_token=" + token + "&18%263%3D0022=1");
  // A token that fails TDCIsValidToken gives no query at all instead of a request with a bad
  // token.
  EXPECT_FALSE(TDCTokenQuery("short", {"1803-0022"}, next).has_value());
  EXPECT_FALSE(TDCTokenQuery(token + "&x=1", {"1803-0022"}, next).has_value());
}

// ---- next dive number --------------------------------------------------------------

TEST(Vaz3NextDive, OnePastTheLastFileWithinTwentyOfTheLastHit) {
  struct Case {
    // Numbers are tried upward from 1 and the search ends 20 numbers past the last file found
    // (from 0 when none is found): after 3, 23 is within reach and gives 24, but 24 lies beyond 3
    // + 20 and is never seen, so 4 is returned.
    const char* what;
    std::vector<std::string> files;
    std::int32_t want;
  } cases[] = {
      {"no file", {}, 1},
      {"dives 1 to 12",
       {"18030022_001_01-Mar-2019.qxdive", "18030022_002_01-Mar-2019.qxdive",
        "18030022_003_01-Mar-2019.qxdive", "18030022_004_01-Mar-2019.qxdive",
        "18030022_005_01-Mar-2019.qxdive", "18030022_006_01-Mar-2019.qxdive",
        "18030022_007_01-Mar-2019.qxdive", "18030022_008_01-Mar-2019.qxdive",
        "18030022_009_01-Mar-2019.qxdive", "18030022_010_01-Mar-2019.qxdive",
        "18030022_011_01-Mar-2019.qxdive", "18030022_012_01-Mar-2019.qxdive"},
       13},
      {"first dive 20", {"18030022_020_01-Mar-2019.qxdive"}, 21},
      {"first dive 21 is not seen", {"18030022_021_01-Mar-2019.qxdive"}, 1},
      {"a gap of 19", {"18030022_003_x.qxdive", "18030022_023_x.qxdive"}, 24},
      {"a gap of 20 hides the rest", {"18030022_003_x.qxdive", "18030022_024_x.qxdive"}, 4},
      {"other serials, kinds and paddings do not count",
       {"18030023_001_x.qxdive", "18030022_001_x.txt", "18030022_01_x.qxdive",
        "18030022_0001_x.qxdive", "x18030022_001_x.qxdive"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    // Content is irrelevant; only the file names are looked at.
    for (const auto& f : c.files) std::ofstream(home.data + f) << "x";
    EXPECT_EQ(TDC_NextDiveFile("1803-0022", home.data), c.want);
    // The one-argument form searches the data folder, which here is the TempHome's, and must agree
    // with the explicit call.
    EXPECT_EQ(TDC_NextDiveFile("1803-0022"), c.want);  // the data folder by default
  }
}

TEST(Vaz3NextDive, TheTokenQueryAsksForTheNextDiveOfEachSerial) {
  TempHome home;
  for (int n = 1; n <= 12; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "18030022_%03d_01-Mar-2019.qxdive", n);
    std::ofstream(home.data + name) << "x";
  }
  const std::string token = "0123456789abcdefABCDEF0123456789";
  // Without a next-number function the query computes it from the files: twelve dives of 1803-0022
  // give 13, and a serial with no files gives 1.
  EXPECT_EQ(TDCTokenQuery(token, {"1803-0022"}), "user_token=" + token + "&1803-0022=13");
  EXPECT_EQ(TDCTokenQuery(token, {"1803-0099"}), "user_token=" + token + "&1803-0099=1");
}

}  // namespace
