// Built-in server addresses are placeholders on reserved names, and a
// feature whose server the diver has not named sends nothing: every
// address written in the program's sources, the reserved-name rule, and
// the features' readers of their server settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/folders.h"
#include "core/net/servername.h"
#include "core/settingsstore.h"
#include "core/shell_testdir.h"
#include "data/divefile.h"
#include "data/packing.h"
#include "devices/tdcaccess.h"
#include "online/updatecheck.h"

namespace {

using namespace shelltest;

TEST(ReservedNames, TheRule) {
  const struct {
    const char* host;
    bool reserved;
  } cases[] = {
      {"example.com", true},          {"www.example.com", true},     {"WWW.Example.ORG", true},
      {"db.quorvanta.example", true}, {"cloud.test", true},          {"x.invalid", true},
      {"localhost", true},            {"example.com.", true},        {"quorvanta.com", false},
      {"notexample.com", false},      {"example.com.evil.net", false}, {"cloudlog.quorvanta.com", false},
      {"example", true},              {"myexample", false},          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsReservedHostName(c.host), c.reserved) << c.host;
}

// Every "http://host" or "https://host" written anywhere in the program's
// sources: https, on a reserved name.
TEST(ReservedNames, EveryBuiltInAddressIsHttpsOnAReservedName) {
  const std::regex address(R"((https?)://([A-Za-z0-9][A-Za-z0-9.-]*))", std::regex::icase);
  int seen = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(QV_PROGRAM_SOURCES)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (std::sregex_iterator m(s.begin(), s.end(), address), end; m != end; ++m) {
      ++seen;
      const std::string where = e.path().string() + ": " + m->str();
      EXPECT_EQ((*m)[1].str(), "https") << where;
      EXPECT_TRUE(IsReservedHostName((*m)[2].str())) << where;
    }
  }
  EXPECT_GT(seen, 5) << "the sources were not found at " << QV_PROGRAM_SOURCES;
}

// Each case starts with an empty settings store of its own.
class UnnamedServers : public ::testing::Test {
 protected:
  void SetUp() override {
    RegistryXMLPath = dir_.path + "/settings/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
  }
  void Set(const std::string& name, const std::string& value) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    ASSERT_TRUE(reg.WriteString(name, value));
    ASSERT_TRUE(reg.CloseKey());
  }
  TempDir dir_;
};

TEST_F(UnnamedServers, TheUpdateCheckAsksOnlyANamedPage) {
  EXPECT_EQ(UpdatesPage(), "");
  EXPECT_NE(UpdatesPageNotSetText().find("divetool settings set UpdatesPage https://"), std::string::npos);
  Set("UpdatesPage", "");
  EXPECT_EQ(UpdatesPage(), "");
  Set("UpdatesPage", "https://updates.example/updates.php");
  EXPECT_EQ(UpdatesPage(), "https://updates.example/updates.php");
}

TEST_F(UnnamedServers, TheCloudLogServiceIsNamedOnlyBySetting) {
  EXPECT_FALSE(TDCLogSubmitPageNamed());
  Set("TDCLog_SubmitPage", "");
  EXPECT_FALSE(TDCLogSubmitPageNamed());
  Set("TDCLog_SubmitPage", "https://cloud.example/isapi/rodirivdb.qxlm");
  EXPECT_TRUE(TDCLogSubmitPageNamed());
}

// An import-form dive file meets a conversion service nobody named: no
// probe and no request, and the file stays as it is.
TEST_F(UnnamedServers, ImportFormsAreNotSentToAnUnnamedService) {
  const std::string folder = dir_.path + "/data/";
  ASSERT_TRUE(ForceDirectories(folder));
  std::string bytes(300, 'x');
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((ImportFormTag >> (8 * i)) & 0xFF);
  WriteAll(folder + "12345678_001_05-Mar-2021.qxdive", bytes);

  std::vector<std::string> asked;
  TPackingPassHooks hooks;
  hooks.Web = [&asked](const std::string& url, long) {
    asked.push_back(url);
    return TWebReply{200, "1\n2\n3\n4\n"};
  };
  hooks.Conversion = ReadConversionSettings();
  EXPECT_EQ(hooks.Conversion.ServiceAddress, "");
  const TPackingPassResult r = RunPackingPass(folder, 0, hooks);
  EXPECT_TRUE(r.Ran);
  EXPECT_TRUE(asked.empty()) << asked.front();
  EXPECT_EQ(r.ImportFormsLeft, 1);
  EXPECT_EQ(ReadAll(folder + "12345678_001_05-Mar-2021.qxdive"), bytes);

  // Named, the probe goes to the named probe address first.
  Set("ConvertServiceURL", "https://convert.example/c/");
  Set("ConvertProbeURL", "https://probe.example/");
  hooks.Conversion = ReadConversionSettings();
  RunPackingPass(folder, 0, hooks);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "https://probe.example/");
}

}  // namespace
