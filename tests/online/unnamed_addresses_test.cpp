// No address nobody named: the online database upload with its tables but
// no upload address, or one that is not https, sends nothing and says which
// value to set, and the
// import conversion's connectivity probe without "ConvertProbeURL" goes to
// the conversion service the diver named, never to a built-in site. The
// peers are loopback servers; a request to any other address is recorded
// and never made.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/convertthread.h"
#include "core/folders.h"
#include "core/inifile.h"
#include "core/net/httpclient.h"
#include "core/settingsstore.h"
#include "data/packing.h"
#include "online/wdbupload.h"
#include "online_fixture.h"
#include "peers/cloudlog_peer.h"
#include "peers/minihttp.h"
#include "peers/recording_http.h"
#include "wdb_suite.h"

namespace {

using namespace online_test;

class UnnamedUploadAddress : public TWDBFolderSuite {
 protected:
  // One run to its end, with no window (the result keeps the texts).
  TWDBRunResult Run(int mode) {
    TWDBThread t(mode, Tables(), folder_, TUploadProgressLink{});
    t.Pause = [](int) {};
    t.start();
    EXPECT_TRUE(t.wait(60000));
    return t.Result();
  }
};

// State files that name no address: no file, a [Details] section without
// it, and one whose address is blank. Pending dives are there each time.
TEST_F(UnnamedUploadAddress, NothingIsSentAndTheValueToSetIsNamed) {
  const std::string said = "Error:  No upload address is set: name it as WDB_submitpage=https://... in the "
                           "[Details] section of ";
  const struct {
    const char* name;
    const char* stateFile;  // nullptr: none
  } cases[] = {
      {"no state file", nullptr},
      {"no address in [Details]", "[Details]\nother=1\n[12345678_001]\nstate=2\n"},
      {"a blank address", "[Details]\nWDB_submitpage=   \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::remove((folder_ + "WDB_data.ini").c_str());
    if (c.stateFile) std::ofstream(folder_ + "WDB_data.ini") << c.stateFile;
    for (int i = 1; i <= 3; ++i) WriteDive(folder_, i);
    EXPECT_EQ(WDBNamedSubmitPage(folder_), "");

    const TWDBRunResult manual = Run(2);
    ASSERT_EQ(manual.Texts.size(), 1u);
    EXPECT_EQ(manual.Texts[0], said + folder_ + "WDB_data.ini");
    EXPECT_EQ(manual.Batches, 0);
    EXPECT_TRUE(manual.Closed);

    const TWDBRunResult automatic = Run(1);
    EXPECT_TRUE(automatic.Texts.empty());
    EXPECT_EQ(automatic.Batches, 0);
    EXPECT_TRUE(peer_->Requests().isEmpty());
    EXPECT_TRUE(manual.Accepted.empty() && automatic.Accepted.empty());
  }
  // Named, the same dives go to the named address.
  SetUp();
  for (int i = 1; i <= 3; ++i) WriteDive(folder_, i);
  ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Reply(200, "OK\r\n")}, "GET"));
  ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Database("size")}, "POST"));
  EXPECT_EQ(WDBNamedSubmitPage(folder_), peer_->Base() + kPage);
  EXPECT_EQ(Run(1).Accepted.size(), 3u);
}

// An upload address that is not https: the records carry the diver's data,
// so nothing is built or sent, a manual run says which value in which file
// must be an https address, and no dive is marked. The plain server counts
// every connection made to it.
TEST_F(UnnamedUploadAddress, AnAddressThatIsNotHttpsSendsNothing) {
  peers::TRecordingHttpServer plain;
  ASSERT_TRUE(plain.Start());
  plain.Script(kPage, {{200, "OK", {}, "OK"}});
  const std::string http = plain.Url(kPage);
  const std::string cases[] = {
      http,
      "HTTP" + http.substr(4),                                  // letter case does not make it https
      "https://diver@" + http.substr(std::string("http://").size()),  // a user part is not sent either
  };
  for (const std::string& address : cases) {
    SCOPED_TRACE(address);
    SetUp();
    std::ofstream(folder_ + "WDB_data.ini") << "[Details]\nWDB_submitpage=" << address << "\n";
    for (int i = 1; i <= 3; ++i) WriteDive(folder_, i);
    EXPECT_EQ(WDBNamedSubmitPage(folder_), address);

    const TWDBRunResult manual = Run(2);
    EXPECT_EQ(manual.Texts, std::vector<std::string>{"Error:  The upload sends nothing: WDB_submitpage in the [Details] "
                                                     "section of " + folder_ + "WDB_data.ini is \"" + address +
                                                     "\", but it must be an https address (WDB_submitpage=https://...)"});
    EXPECT_EQ(manual.Batches, 0);
    EXPECT_TRUE(manual.Closed);
    const TWDBRunResult automatic = Run(1);
    EXPECT_TRUE(automatic.Texts.empty());
    EXPECT_EQ(automatic.Batches, 0);
    EXPECT_TRUE(manual.Accepted.empty() && automatic.Accepted.empty());
    TIniFile ini(folder_ + "WDB_data.ini");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(ini.ReadInteger(Key(i), "state", 0), 0) << Key(i);
  }
  EXPECT_EQ(plain.Connections(), 0) << "a byte went to the http server";
  EXPECT_TRUE(plain.Requests().empty());
  EXPECT_TRUE(peer_->Requests().isEmpty());
}

// The probe's address: the one named for it, else the home page of the
// service's own host; nothing without a service.
TEST(ConversionProbe, TheProbeAddressComesFromWhatTheDiverNamed) {
  const struct {
    const char* service;
    std::string probe;
  } cases[] = {
      {"https://convert.example:8443/tessaline/script/rodiriv_import/", "https://convert.example:8443/"},
      {"https://convert.example", "https://convert.example/"},
      {"https://convert.example?x=1", "https://convert.example/"},
      {"HTTPS://Convert.Example/a#b", "HTTPS://Convert.Example/"},
      {"convert.example/script/", ""},
      {"https://", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ConversionProbeOf(c.service), c.probe) << c.service;
}

class ConversionProbeSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(certs_.Dir.empty()) << "no test certificates";
    HttpSetTestCABundle(certs_.CAFile);
    RegistryXMLPath = dir_.path().toStdString() + "/settings/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
    folder_ = dir_.path().toStdString() + "/data/";
    ASSERT_TRUE(ForceDirectories(folder_));
  }
  void Set(const std::string& name, const std::string& value) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    ASSERT_TRUE(reg.WriteString(name, value));
    ASSERT_TRUE(reg.CloseKey());
  }
  void TearDown() override { HttpSetTestCABundle(""); }
  const TTestCertificates& certs_ = TestCertificates();
  QTemporaryDir dir_;
  std::string folder_;
};

// "ConvertServiceURL" set, "ConvertProbeURL" not: an import-form file is
// met, and every request goes to the named service's host (a loopback
// https server), the probe first; none goes anywhere else.
TEST_F(ConversionProbeSuite, WithoutAProbeAddressOnlyTheNamedServiceIsAsked) {
  TMiniHttpServer service([](const std::string&) { return TMiniReply{200, "1\n2\n3\n4\n"}; }, certs_.ServerCert,
                          certs_.ServerKey);
  ASSERT_TRUE(service.Started());
  Set("ConvertServiceURL", service.Base() + "/tessaline/script/rodiriv_import/");

  std::string bytes(300, 'x');
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((ImportFormTag >> (8 * i)) & 0xFF);
  std::ofstream(folder_ + "12345678_001_05-Mar-2021.qxdive", std::ios::binary) << bytes;

  std::vector<std::string> asked;
  TPackingPassHooks hooks;
  hooks.Web = [&](const std::string& url, long timeoutMs) {
    asked.push_back(url);
    if (url.rfind(service.Base() + "/", 0) != 0) return TWebReply{};  // never beyond loopback
    return PackingWebGet(url, timeoutMs);
  };
  hooks.Conversion = ReadConversionSettings();
  EXPECT_EQ(hooks.Conversion.ProbeAddress, service.Base() + "/");
  const TPackingPassResult r = RunPackingPass(folder_, 0, hooks);
  EXPECT_TRUE(r.Ran);
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], service.Base() + "/");
  EXPECT_EQ(asked[1].rfind(service.Base() + "/tessaline/script/rodiriv_import/v=", 0), 0u) << asked[1];
  for (const std::string& url : asked) EXPECT_EQ(url.rfind(service.Base() + "/", 0), 0u) << url;
  const std::vector<std::string> seen = service.Targets();
  ASSERT_EQ(seen.size(), asked.size());
  EXPECT_EQ(seen[0], "/");

  // A probe address the diver named is asked instead.
  Set("ConvertProbeURL", service.Base() + "/probe/");
  asked.clear();
  hooks.Conversion = ReadConversionSettings();
  RunPackingPass(folder_, 0, hooks);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], service.Base() + "/probe/");
}

}  // namespace
