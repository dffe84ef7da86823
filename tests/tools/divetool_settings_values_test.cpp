// "divetool settings set" for every settings value the README names: each
// good value is stored as its kind and read back by the program's own
// readers; each bad one is refused and leaves what was stored.
#include <algorithm>
#include <array>
#include <cstdint>

#include "data/packing.h"
#include "devices/checklist.h"
#include "online/updatecheck.h"
#include "online/wdbdata.h"
#include "tools/divetool_settings_testrun.h"

namespace {

// Checks every value of the settings table through the divetool process. A fresh HOME lists each
// value as not set. Good text is stored as an integer or a string by its kind, then read back both
// by the listing and by the program's own readers. Bad text exits 1 and names the value, while
// what was stored before stays. The names include WDBScrambleTables, which the table holds only
// when QV_DIVETOOL_ONLINE is defined.
class DivetoolSettingValues : public TDivetoolSettingsSuite {};

// Offsets 3,1,4,1,5,9,2,6,5,3, then positions 0..F paired as 0F 1E 2D ...
const std::string kTables =
    "03010401050902060503" "000F010E020D030C040B050A06090708" "000102030405060708090A0B0C0D0E0F";

// Sixteen names, as kValues holds them in a build with QV_DIVETOOL_ONLINE; each must appear both
// in the listing and in the usage text.
const char* const kNamed[] = {"X1SerialPort",       "DR5Descrambler",     "DR5RecordCheck",
                              "TDCLog_SubmitPage",  "CheckListMarker",    "WDBScrambleTables",
                              "UpdatesPage",        "ConvertServiceURL",  "ConvertProbeURL",
                              "ConvertAddend",      "ConvertRequestMix1", "ConvertRequestMix2",
                              "ConvertKeyMix1",     "ConvertKeyMix2",     "ConvertKeyMix3",
                              "ConvertKeyMix4"};

TEST_F(DivetoolSettingValues, EveryNamedValueIsListed) {
  const TDivetoolRun shown = Divetool({"settings"});
  ASSERT_EQ(shown.Code, 0);
  // After settings only set and UpdatesPage remain. Two arguments with set fit neither form, so
  // divetool exits 2 and its usage, with one NAME line per value, goes to stderr.
  const TDivetoolRun usage = Divetool({"settings", "set", "UpdatesPage"});  // wrong form: usage
  EXPECT_EQ(usage.Code, 2);
  for (const char* name : kNamed) {
    EXPECT_NE(shown.Out.find(std::string(name) + " = (not set)\n"), std::string::npos) << name;
    EXPECT_NE(usage.Err.find(std::string("NAME ") + name + ":"), std::string::npos) << name;
  }
}

TEST_F(DivetoolSettingValues, GoodValuesAreStoredAsTheirKind) {
  // Twenty digits of offsets and sixty-four of positions make the 84 the table parser requires.
  ASSERT_EQ(kTables.size(), 84u);
  struct TCase {
    const char* name;
    std::string typed;
    std::string shown;  // as "divetool settings" lists it
    bool integer;
  };
  // Words are listed as unsigned. For -2147483648 ParseWord gets m = 2147483648, so v = 4294967296
  // - 2147483648 = 2147483648; -1 gives 4294967295; 0x4B43514E is 1262702926 in decimal.
  const std::vector<TCase> cases = {
      {"CheckListMarker", "0x4B43514E", "1262702926", true},
      {"ConvertAddend", "4294967295", "4294967295", true},
      {"ConvertRequestMix1", "-2147483648", "2147483648", true},
      {"ConvertRequestMix2", "0", "0", true},
      {"ConvertKeyMix1", "305419896", "305419896", true},
      {"ConvertKeyMix2", "0xdeadbeef", "3735928559", true},
      {"ConvertKeyMix3", "-1", "4294967295", true},
      {"ConvertKeyMix4", "7", "7", true},
      {"WDBScrambleTables", kTables, kTables, false},
      {"UpdatesPage", "https://updates.example/updates.php", "https://updates.example/updates.php", false},
      {"ConvertServiceURL", "https://convert.example:8443/tessaline/script/rodiriv_import/",
       "https://convert.example:8443/tessaline/script/rodiriv_import/", false},
      {"ConvertProbeURL", "http://probe.example:8080/home", "http://probe.example:8080/home", false},
      {"TDCLog_SubmitPage", "https://cloudlog.example/isapi/rodirivdb.qxlm",
       "https://cloudlog.example/isapi/rodirivdb.qxlm", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TDivetoolRun r = Divetool({"settings", "set", c.name, QString::fromStdString(c.typed)});
    EXPECT_EQ(r.Code, 0) << r.Err;
    // Store() builds a new store and reopens the file on each call, so it sees what this run just
    // wrote.
    EXPECT_EQ(Store().GetDataType(c.name), c.integer ? rdInteger : rdString);
  }
  const TDivetoolRun shown = Divetool({"settings"});
  for (const TCase& c : cases)
    EXPECT_NE(shown.Out.find(std::string(c.name) + " = " + c.shown + "\n"), std::string::npos) << c.name;

  // What the program reads from them (the same settings file).
  Store();
  // The integer written from 0x4B43514E reads back as the same 32 bits.
  EXPECT_EQ(CheckListMarker(), 0x4B43514Eu);
  const TConversionSettings conv = ReadConversionSettings();
  EXPECT_EQ(conv.ServiceAddress, "https://convert.example:8443/tessaline/script/rodiriv_import/");
  EXPECT_EQ(conv.ProbeAddress, "http://probe.example:8080/home");
  EXPECT_EQ(ConversionAddressRefusal(conv), "");
  EXPECT_EQ(conv.Addend, 0xFFFFFFFFu);
  // The request words come from -2147483648 and 0; the key words come from the decimal, hex, -1
  // and 7 typed above.
  EXPECT_EQ(conv.RequestMix, (std::array<std::uint32_t, 2>{0x80000000u, 0u}));
  EXPECT_EQ(conv.KeyMix, (std::array<std::uint32_t, 4>{305419896u, 0xDEADBEEFu, 0xFFFFFFFFu, 7u}));
  TWDBScramble tables;
  ASSERT_TRUE(WDBScrambleTablesFromSettings(tables));
  // Key holds the offsets 3,1,4,1,5,9,... in order, so index 5 is 9; the first pair of positions
  // is 00 and 0F.
  EXPECT_EQ(tables.Key[5], 9);
  EXPECT_EQ(tables.Swaps[0], (std::pair<std::uint8_t, std::uint8_t>{0, 15}));
  EXPECT_EQ(UpdatesPage(), "https://updates.example/updates.php");
}

TEST_F(DivetoolSettingValues, BadValuesAreRefusedAndLeaveWhatWasStored) {
  const std::string good = "https://kept.example/";
  for (const char* n : {"UpdatesPage", "ConvertServiceURL", "ConvertProbeURL"})
    ASSERT_EQ(Divetool({"settings", "set", n, QString::fromStdString(good)}).Code, 0);
  ASSERT_EQ(Divetool({"settings", "set", "ConvertAddend", "5"}).Code, 0);
  ASSERT_EQ(Divetool({"settings", "set", "CheckListMarker", "6"}).Code, 0);
  ASSERT_EQ(Divetool({"settings", "set", "WDBScrambleTables", QString::fromStdString(kTables)}).Code, 0);

  // Each copy breaks one rule of the 84 digits. The first offset becomes 0A (ten, past 09), the
  // position at digit 20, where the pairs start, becomes 10 (sixteen, past 0F), and a g sits among
  // the hex digits.
  std::string offsetTen = kTables, positionSixteen = kTables, notHex = kTables;
  offsetTen.replace(0, 2, "0A");
  positionSixteen.replace(20, 2, "10");
  notHex[30] = 'g';
  struct TCase {
    const char* name;
    std::string typed;
  };
  // The word cases trace through ParseWord. 4294967296 has ten digits but is above 4294967295;
  // -2147483649 is above 2147483648 after the sign; 0x123456789 has nine hex digits; -0 gives m =
  // 0. 0x is only two characters, so it takes the decimal branch and fails on the x. The empty and
  // space-led texts are not all digits.
  const std::vector<TCase> cases = {
      {"CheckListMarker", "4294967296"}, {"CheckListMarker", "-2147483649"},
      {"CheckListMarker", "0x123456789"}, {"CheckListMarker", "12ab"},
      {"CheckListMarker", ""},           {"CheckListMarker", " 6"},
      {"ConvertAddend", "1.5"},          {"ConvertAddend", "-0"},
      {"ConvertAddend", "0x"},           {"ConvertKeyMix4", "twelve"},
      {"WDBScrambleTables", kTables.substr(0, 83)},
      {"WDBScrambleTables", kTables + "00"},
      {"WDBScrambleTables", offsetTen},  {"WDBScrambleTables", positionSixteen},
      {"WDBScrambleTables", notHex},
      {"UpdatesPage", "http://updates.example/updates.php"},
      {"UpdatesPage", "https://"},       {"UpdatesPage", "https:///path"},
      {"UpdatesPage", "https://host name.example/"},
      {"ConvertServiceURL", "www.example.com/convert/"},
      {"ConvertServiceURL", "ftp://convert.example/"},
      {"ConvertProbeURL", "ftp://www.example.com/"},
      {"ConvertProbeURL", "www.example.com/"},
      {"ConvertProbeURL", "http://"},
      {"ConvertProbeURL", "http://user@evil.example/"},
      {"ConvertProbeURL", "https://user@evil.example/"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " '" + c.typed + "'");
    const TDivetoolRun r = Divetool({"settings", "set", c.name, QString::fromStdString(c.typed)});
    EXPECT_EQ(r.Code, 1);
    // Every refusal in Set begins with the value's name, so stderr must hold it.
    EXPECT_NE(r.Err.find(c.name), std::string::npos) << r.Err;
  }
  TRegistry& reg = Store();
  // The values stored first are untouched. ConvertKeyMix4 was never stored in this HOME, so it
  // stays absent after its refusal.
  for (const char* n : {"UpdatesPage", "ConvertServiceURL", "ConvertProbeURL"}) EXPECT_EQ(reg.ReadString(n), good);
  EXPECT_EQ(reg.ReadInteger("ConvertAddend"), 5);
  EXPECT_EQ(reg.ReadInteger("CheckListMarker"), 6);
  EXPECT_EQ(reg.ReadString("WDBScrambleTables"), kTables);
  EXPECT_FALSE(reg.ValueExists("ConvertKeyMix4"));
}

}  // namespace
