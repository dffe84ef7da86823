// The import conversion asks its service only over https: the reply is key
// material that rewrites the only copy of a dive. A service address that
// is not https (stored by hand in the settings file) is refused with a
// message that names the settings value, and nothing is sent, not even the
// probe. The connectivity probe carries nothing and only tells whether the
// network is there, so it may be plain http as well as https. The peers
// are loopback servers, plain http and https (the test CA's certificate),
// reached through the program's own client.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/convertthread.h"
#include "core/bytes.h"
#include "core/folders.h"
#include "core/net/httpclient.h"
#include "core/settingsstore.h"
#include "core/shell_testdir.h"
#include "data/fixture_builder.h"
#include "data/packing.h"
#include "peers/cloudlog_peer.h"
#include "peers/minihttp.h"

namespace {

using fixtures::Bytes;

TEST(ConversionHttps, OnlyHttpsAddressesAreUsed) {
  const struct {
    const char* address;
    bool used;
  } addresses[] = {
      {"https://convert.example/tessaline/script/rodiriv_import/", true},
      {"HTTPS://Convert.Example:8443/", true},
      {"https://127.0.0.1:4443/probe/", true},
      {"http://convert.example/tessaline/script/rodiriv_import/", false},
      {"HTTP://convert.example/", false},
      {"ftp://convert.example/", false},
      {"convert.example/script/", false},
      {"https://", false},
      {"https:///script/", false},
      {"https://:443/", false},
      {"", false},
  };
  for (const auto& a : addresses) EXPECT_EQ(IsConversionAddress(a.address), a.used) << a.address;

  // The probe: http or https.
  const struct {
    const char* address;
    bool used;
  } probes[] = {
      {"https://probe.example/", true},
      {"http://probe.example/", true},
      {"HTTP://Probe.Example:8080/home", true},
      {"http://127.0.0.1:8080/", true},
      {"ftp://probe.example/", false},
      {"probe.example/", false},
      {"http://", false},
      {"http:///home", false},
      {"http://:80/", false},
      {"", false},
  };
  for (const auto& a : probes) EXPECT_EQ(IsProbeAddress(a.address), a.used) << a.address;

  // Which value the refusal names: the service first; the probe that falls
  // back to the service's own host has the service's scheme.
  const struct {
    const char* service;
    const char* probe;  // nullptr: not set, the service's home page
    const char* named;  // nullptr: nothing refused
    const char* kind;   // what the address is not
  } cases[] = {
      {"https://convert.example/c/", nullptr, nullptr, nullptr},
      {"https://convert.example/c/", "https://probe.example/", nullptr, nullptr},
      {"https://convert.example/c/", "http://probe.example/", nullptr, nullptr},
      {"http://convert.example/c/", nullptr, "ConvertServiceURL", "an https address"},
      {"http://convert.example/c/", "https://probe.example/", "ConvertServiceURL", "an https address"},
      {"https://convert.example/c/", "ftp://probe.example/", "ConvertProbeURL", "an http or https address"},
      {"", "ftp://probe.example/", nullptr, nullptr},  // no service: nothing is sent anyway
  };
  for (const auto& c : cases) {
    TConversionSettings s;
    s.ServiceAddress = c.service;
    s.ProbeAddress = c.probe ? c.probe : ConversionProbeOf(c.service);
    const std::string why = ConversionAddressRefusal(s);
    SCOPED_TRACE(std::string(c.service) + " / " + s.ProbeAddress + ": " + why);
    if (!c.named) {
      EXPECT_EQ(why, "");
      continue;
    }
    const std::string address = std::string(c.named) == "ConvertServiceURL" ? s.ServiceAddress : s.ProbeAddress;
    EXPECT_NE(why.find(std::string("\"") + c.named + "\" is \"" + address + "\", not " + c.kind + "."),
              std::string::npos);
    EXPECT_NE(why.find(std::string("divetool settings set ") + c.named + " https://"), std::string::npos);
  }
}

// An import-form dive in a data folder of its own, the conversion's
// settings in a settings file of its own, and the program's packing thread.
class ConversionHttpsPass : public ::testing::Test {
 protected:
  shelltest::TempDir dir;
  std::string data = dir.path + "/divedata/";
  std::string file = data + "00012345_004_01-Jan-2020.qxdive";
  std::string savedPath = RegistryXMLPath, savedName = RegistryXMLFileName;
  const TTestCertificates& certs = TestCertificates();
  Bytes small, import;
  std::array<std::uint32_t, 4> importWords{0x0BADF00Du, 0x12345678u, 0x0F1E2D3Cu, 0x55AA55AAu};
  std::array<std::uint32_t, 4> keyMix{0xCAFEBABEu, 0x0u, 0xFFFFFFFFu, 0x80000001u};

  void SetUp() override {
    ASSERT_FALSE(certs.Dir.empty()) << "no test certificates";
    HttpSetTestCABundle(certs.CAFile);
    std::filesystem::create_directories(data);
    RegistryXMLPath = dir.path + "/settings/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
    fixtures::X1Dive d;
    for (int i = 0; i < 60; ++i) d.Samples.push_back(fixtures::Sample(static_cast<std::uint16_t>(50 * i), 210));
    small = fixtures::PackSmall(fixtures::X1LargeForm(d));
    import = small;
    const std::size_t body = import.size() - 4;
    ApplyMask(std::span<std::uint8_t>(import.data(), body));
    for (std::size_t k = 0; k < MaskWordCount(body); ++k)
      PutLE32(import.data() + 4 * k, LE32(import.data() + 4 * k) ^ importWords[k]);
    PutLE32(import.data() + body, ImportFormTag);
  }
  void TearDown() override {
    HttpSetTestCABundle("");
    RegistryXMLPath = savedPath;
    RegistryXMLFileName = savedName;
  }

  // The four lines a service that knows the import words answers.
  std::string GoodReply() const {
    const auto L = static_cast<std::uint32_t>(import.size() - 4);
    std::string body;
    for (std::size_t j = 0; j < 4; ++j) body += std::to_string(importWords[j] ^ keyMix[j] ^ ConversionLengthWord(L)) + "\n";
    return body;
  }
  TMiniHttpServer::THandler Service() {
    return [this](const std::string& target) {
      return target.rfind("/svc/", 0) == 0 ? TMiniReply{200, GoodReply()} : TMiniReply{200, "home"};
    };
  }
  // A fresh folder holding the import form, dated, and fresh settings.
  void Prepare(const std::string& service, const std::string& probe) {
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    shelltest::WriteAll(file, std::string(import.begin(), import.end()));
    const struct timespec t[2] = {{1400000000, 0}, {1400000000, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), t, 0);
    std::filesystem::remove_all(RegistryXMLPath);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    reg.WriteString("ConvertServiceURL", service);
    if (!probe.empty()) reg.WriteString("ConvertProbeURL", probe);
    for (int j = 0; j < 4; ++j)
      reg.WriteInteger("ConvertKeyMix" + std::to_string(j + 1), static_cast<std::int32_t>(keyMix[static_cast<std::size_t>(j)]));
    ASSERT_TRUE(reg.CloseKey());
  }
  // One pass of the program's packing thread over the folder.
  TPackingPassResult RunThread() {
    TConvertLargeToSmallThread t(data, false);
    t.start();
    EXPECT_TRUE(t.wait(30000));
    return t.LastResult();
  }
  time_t FileTime() const {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mtime;
  }
};

TEST_F(ConversionHttpsPass, AnAddressThatIsNotHttpsIsRefusedAndNothingIsSent) {
  TMiniHttpServer plain(Service());
  TMiniHttpServer secure(Service(), certs.ServerCert, certs.ServerKey);
  ASSERT_TRUE(plain.Started());
  ASSERT_TRUE(secure.Started());
  const struct {
    const char* label;
    std::string service, probe;  // probe "": not set
    const char* named;
  } cases[] = {
      {"http service, its own home page probed", plain.Base() + "/svc/", "", "ConvertServiceURL"},
      {"http service, https probe", plain.Base() + "/svc/", secure.Base() + "/probe/", "ConvertServiceURL"},
      {"http service, http probe", plain.Base() + "/svc/", plain.Base() + "/probe/", "ConvertServiceURL"},
      {"letter case does not make http https", "HTTP://127.0.0.1:" + std::to_string(plain.Port()) + "/svc/", "",
       "ConvertServiceURL"},
      {"https service, a probe neither http nor https", secure.Base() + "/svc/",
       "ftp://127.0.0.1:" + std::to_string(plain.Port()) + "/probe/", "ConvertProbeURL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Prepare(c.service, c.probe);
    const TPackingPassResult r = RunThread();
    EXPECT_TRUE(r.Ran);
    EXPECT_EQ(r.Converted, 0);
    EXPECT_EQ(r.ImportFormsLeft, 1);
    EXPECT_FALSE(r.NewFingerprint) << "tried again at the next start";
    EXPECT_NE(r.Refused.find(std::string("\"") + c.named + "\""), std::string::npos) << r.Refused;
    EXPECT_NE(r.Refused.find(std::string(c.named) == "ConvertServiceURL" ? "not an https address"
                                                                         : "not an http or https address"),
              std::string::npos)
        << r.Refused;
    EXPECT_EQ(shelltest::ReadAll(file), std::string(import.begin(), import.end()));
    EXPECT_EQ(FileTime(), 1400000000);
  }
  EXPECT_TRUE(plain.Targets().empty()) << "a request reached the http server";
  EXPECT_TRUE(secure.Targets().empty()) << "the probe went out although the service was refused";

  // The same folder and words over https: probed, converted, nothing refused.
  Prepare(secure.Base() + "/svc/", "");
  const TPackingPassResult r = RunThread();
  EXPECT_EQ(r.Converted, 1);
  EXPECT_EQ(r.Refused, "");
  EXPECT_EQ(shelltest::ReadAll(file), std::string(small.begin(), small.end()));
  const std::vector<std::string> seen = secure.Targets();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "/");
  EXPECT_EQ(seen[1].rfind("/svc/v=", 0), 0u) << seen[1];
}

// An https service with a plain http probe: the probe goes over http, the
// conversion over https, and nothing but the probe reaches the http server.
TEST_F(ConversionHttpsPass, AnHttpProbeIsAskedAndTheServiceOverHttps) {
  TMiniHttpServer plain(Service());
  TMiniHttpServer secure(Service(), certs.ServerCert, certs.ServerKey);
  ASSERT_TRUE(plain.Started());
  ASSERT_TRUE(secure.Started());
  Prepare(secure.Base() + "/svc/", plain.Base() + "/probe/");
  const TPackingPassResult r = RunThread();
  EXPECT_EQ(r.Refused, "");
  EXPECT_EQ(r.Converted, 1);
  EXPECT_EQ(r.ImportFormsLeft, 0);
  EXPECT_EQ(shelltest::ReadAll(file), std::string(small.begin(), small.end()));
  EXPECT_EQ(plain.Targets(), std::vector<std::string>{"/probe/"});
  const std::vector<std::string> seen = secure.Targets();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rfind("/svc/v=", 0), 0u) << seen[0];

  // A probe that finds no server: offline, nothing converted, nothing sent
  // to the service.
  Prepare(secure.Base() + "/svc/", "http://127.0.0.1:" + std::to_string(TMiniHttpServer::ClosedPort()) + "/");
  const TPackingPassResult offline = RunThread();
  EXPECT_EQ(offline.Refused, "");
  EXPECT_EQ(offline.Converted, 0);
  EXPECT_EQ(offline.ImportFormsLeft, 1);
  EXPECT_EQ(shelltest::ReadAll(file), std::string(import.begin(), import.end()));
  EXPECT_EQ(secure.Targets().size(), 1u);
}

// Below the pass, the conversion itself and the program's conversion
// requests refuse an address that is not https before anything is sent;
// the probe's request goes over http too.
TEST_F(ConversionHttpsPass, TheConversionAndItsRequestsSendNothingButHttps) {
  TMiniHttpServer plain(Service());
  ASSERT_TRUE(plain.Started());
  TConversionSettings s;
  s.ServiceAddress = plain.Base() + "/svc/";
  s.ProbeAddress = plain.Base() + "/";
  s.KeyMix = keyMix;
  int asked = 0;
  const TWebGet web = [&](const std::string& url, long timeoutMs) {
    ++asked;
    return PackingWebGet(url, timeoutMs);
  };
  TMemoryStream stream(import.begin(), import.end());
  EXPECT_FALSE(ConvertImportStream(stream, s, web));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Bytes(stream.begin(), stream.end()), import);

  const TWebReply reply = PackingWebGet(plain.Base() + "/", 2000);
  EXPECT_EQ(reply.Status, -1);
  EXPECT_TRUE(plain.Targets().empty()) << "a request reached the http server";

  const TWebReply probed = PackingProbeGet(plain.Base() + "/", 2000);
  EXPECT_EQ(probed.Status, 200);
  EXPECT_EQ(plain.Targets(), std::vector<std::string>{"/"});
}

}  // namespace
