// Background packing over a real data folder, with the probe and the
// conversion service as an https server on 127.0.0.1 (the test CA's
// certificate) reached through the program's own client ("offline" is a
// closed loopback port), and the packing thread with its
// one-pass-at-a-time rule.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "app/convertthread.h"
#include "core/bytes.h"
#include "core/folders.h"
#include "core/net/httpclient.h"
#include "core/settingsstore.h"
#include "core/shell_testdir.h"
#include "data/fixture_builder.h"
#include "data/loader.h"
#include "data/packing.h"
#include "peers/cloudlog_peer.h"
#include "peers/minihttp.h"

namespace {

using fixtures::Bytes;

struct timespec MTime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}
bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Sets both the access and the modification time to whole seconds (flags 0, so links are
// followed), which lets checks compare against timespec{secs, 0}.
void SetMTime(const std::string& path, time_t secs) {
  const struct timespec t[2] = {{secs, 0}, {secs, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

Bytes ReadBytes(const std::string& p) {
  const std::string s = shelltest::ReadAll(p);
  return Bytes(s.begin(), s.end());
}

// Each test gets a temporary data folder and points the program's global settings path, settings
// file name and DiveData at it. TearDown restores all three and clears the test CA bundle.
class Packing : public ::testing::Test {
 protected:
  shelltest::TempDir dir;
  std::string data = dir.path + "/divedata/";
  std::string savedPath = RegistryXMLPath, savedName = RegistryXMLFileName, savedData = DiveData;
  Bytes large, small, import;
  // Key words XORed into the import form in SetUp. GoodReply derives the service's expected answer
  // from these same four words.
  std::array<std::uint32_t, 4> importWords{0x0BADF00Du, 0x12345678u, 0x0F1E2D3Cu, 0x55AA55AAu};
  TConversionSettings conversion;
  int probeStatus = 200;
  std::string serviceReply;  // empty: the good key words
  int serviceStatus = 200;
  const TTestCertificates& certs = TestCertificates();
  // Targets beginning with "/probe" answer probeStatus with the body "home". Every other target is
  // the conversion service, which answers serviceStatus with serviceReply, or with GoodReply when
  // serviceReply is empty.
  TMiniHttpServer server{[this](const std::string& target) {
                           if (target.rfind("/probe", 0) == 0) return TMiniReply{probeStatus, "home"};
                           return TMiniReply{serviceStatus, serviceReply.empty() ? GoodReply() : serviceReply};
                         },
                         certs.ServerCert, certs.ServerKey};

  void SetUp() override {
    // With no built certificates the server cannot serve https, so the ASSERT ends SetUp and the
    // test body does not run.
    ASSERT_FALSE(certs.Dir.empty()) << "no test certificates";
    HttpSetTestCABundle(certs.CAFile);
    std::filesystem::create_directories(data);
    RegistryXMLPath = dir.path + "/settings/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
    DiveData = data;
    {
      // Writing one value creates the program's key, as a first start does.
      TRegistry reg;  // the program's key exists, as after a first start
      reg.OpenKey(QVRegistryKey, true);
      reg.WriteInteger("DiveCompSelect", 0);
    }
    fixtures::X1Dive d;
    // Sixty samples whose first value runs 0, 50, …, 2950 make a large form big enough to pack.
    for (int i = 0; i < 60; ++i)
      d.Samples.push_back(fixtures::Sample(static_cast<std::uint16_t>(50 * i), 210));
    large = fixtures::X1LargeForm(d);
    small = fixtures::PackSmall(large);
    import = small;
    // The last four bytes hold the form's tag, so only the body before them is masked and keyed.
    const std::size_t body = import.size() - 4;
    ApplyMask(std::span<std::uint8_t>(import.data(), body));
    // Each of the first MaskWordCount(body) little-endian words is XORed with the matching import
    // word.
    for (std::size_t k = 0; k < MaskWordCount(body); ++k)
      PutLE32(import.data() + 4 * k, LE32(import.data() + 4 * k) ^ importWords[k]);
    // Replacing the tag with ImportFormTag is what marks the file as an import form rather than a
    // small one.
    PutLE32(import.data() + body, ImportFormTag);
    ASSERT_TRUE(server.Started());
    // Both addresses lie on the same server. The probe's path begins with "/probe" so the router
    // above sends it to the probe branch.
    conversion.ServiceAddress = server.Base() + "/tessaline/script/rodiriv_import/";
    conversion.ProbeAddress = server.Base() + "/probe/";
    conversion.Addend = 77;
    conversion.RequestMix = {1234567u, 7654321u};
    conversion.KeyMix = {0xCAFEBABEu, 0x0u, 0xFFFFFFFFu, 0x80000001u};
    conversion.ProbeTimeoutMs = 2000;
    conversion.ServiceTimeoutMs = 2000;
  }
  void TearDown() override {
    HttpSetTestCABundle("");
    RegistryXMLPath = savedPath;
    RegistryXMLFileName = savedName;
    DiveData = savedData;
  }

  std::string GoodReply() const {
    // L is the length of the body without its 4-byte tag. It is the same length that was keyed in
    // SetUp.
    const auto L = static_cast<std::uint32_t>(import.size() - 4);
    std::string body;
    // Each reply line is importWords[j] ^ KeyMix[j] ^ ConversionLengthWord(L) in decimal.
    // KeyMix[1] is 0, so the second line is 0x12345678 ^ ConversionLengthWord(L).
    for (std::size_t j = 0; j < 4; ++j)
      body += std::to_string(importWords[j] ^ conversion.KeyMix[j] ^ ConversionLengthWord(L)) + "\n";
    return body;
  }
  // Files are dated 1500000000 by default, so a rewrite by the pass shows up as a changed
  // modification time.
  std::string Put(const std::string& name, const Bytes& content, time_t mtime = 1500000000) {
    const std::string p = data + name;
    shelltest::WriteAll(p, std::string(content.begin(), content.end()));
    SetMTime(p, mtime);
    return p;
  }
  TPackingPassHooks Hooks() {
    TPackingPassHooks h;
    h.Web = PackingWebGet;
    h.Conversion = conversion;
    return h;
  }
  TPackingPassResult Pass(const TPackingPassHooks& h) {
    // The pass starts from the stored fingerprint, and a new one is stored only when the pass
    // returns one. This lets the next call see an unchanged folder.
    const auto r = RunPackingPass(data, ReadStoredFingerprint(), h);
    if (r.NewFingerprint) StoreFingerprint(*r.NewFingerprint);
    return r;
  }
};

}  // namespace

TEST_F(Packing, ALargeFormIsPackedOnceAndAnUnchangedFolderIsLeftAlone) {
  const std::string a = Put("00012345_001_01-Jan-2020.qxdive", large);
  // b is already small and must keep its bytes and its time.
  const std::string b = Put("00012345_002_01-Jan-2020.qxdive", small);
  const auto bTime = MTime(b);
  auto r = Pass(Hooks());
  EXPECT_TRUE(r.Ran);
  EXPECT_EQ(r.Packed, 1);
  EXPECT_EQ(ReadBytes(a), small);
  EXPECT_FALSE(SameTime(MTime(a), timespec{1500000000, 0}));  // a rewrite is dated now
  EXPECT_TRUE(SameTime(MTime(b), bTime));
  ASSERT_TRUE(r.NewFingerprint);
  EXPECT_EQ(ReadStoredFingerprint(), *r.NewFingerprint);

  // Nothing changed: no pass, no file touched.
  SetMTime(a, 1600000000);
  r = Pass(Hooks());
  // The folder matches the stored fingerprint, so the pass does not run at all.
  EXPECT_FALSE(r.Ran);
  EXPECT_TRUE(SameTime(MTime(a), timespec{1600000000, 0}));
  // A changed folder runs again; the packed file is skipped (a new
  // three-byte file is packed like any large form: it comes back whole).
  const std::string c = Put("notes.qxdive", Bytes{1, 2, 3});
  r = Pass(Hooks());
  EXPECT_TRUE(r.Ran);
  EXPECT_EQ(r.Packed, 1);
  EXPECT_EQ(ClassifyStoredFile(ReadBytes(c)), TStoredForm::Small);
  EXPECT_TRUE(SameTime(MTime(a), timespec{1600000000, 0}));
}

TEST_F(Packing, FilesLeftAsTheyAre) {
  // Every case must end with nothing packed and with the file's bytes and time as they were before
  // the pass.
  struct Case {
    const char* name;
    Bytes content;
    std::function<void(TPackingPassHooks&, const std::string& path)> setup;
    bool rewrittenMeanwhile = false;
  };
  const std::vector<Case> cases = {
      {"a pack that does not give the same bytes back", large,
       [](TPackingPassHooks& h, const std::string&) {
         // The real pack runs, then bit 0x40 of the middle byte is flipped. The packed bytes then
         // no longer give back the original, and the pass must keep the large file.
         h.Pack = [](TMemoryStream& s) {
           if (!LargeToSmall(s)) return false;
           s[s.size() / 2] ^= 0x40;  // spoil the deflate data
           return true;
         };
       }},
      {"a file rewritten while it was being packed (a description save)", large,
       [this](TPackingPassHooks& h, const std::string& path) {
         // This pack hook imitates a save during packing. It writes an edited copy dated
         // 1700000000, then packs the old stream. The pass must notice the change and keep the
         // edit.
         h.Pack = [this, path](TMemoryStream& s) {
           Bytes edited = large;
           edited[3] = 'X';
           shelltest::WriteAll(path, std::string(edited.begin(), edited.end()));
           SetMTime(path, 1700000000);
           return LargeToSmall(s);
         };
       },
       true},
      {"an empty file", Bytes{}, [](TPackingPassHooks&, const std::string&) {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    const std::string p = Put("00012345_003_01-Jan-2020.qxdive", c.content);
    auto h = Hooks();
    c.setup(h, p);
    // Expected bytes are read before the pass. For the edited case, the edit made inside the hook
    // is applied here by hand.
    Bytes expected = ReadBytes(p);
    if (c.rewrittenMeanwhile) expected[3] = 'X';  // the edit is kept, not packed over
    // For the edited case the expected time is the one the hook sets, not the time read before the
    // pass.
    const timespec t = c.rewrittenMeanwhile ? timespec{1700000000, 0} : MTime(p);
    const auto r = RunPackingPass(data, 12345, h);
    EXPECT_EQ(r.Packed, 0) << c.name;
    EXPECT_EQ(ReadBytes(p), expected) << c.name;
    EXPECT_TRUE(SameTime(MTime(p), t)) << c.name;
  }
}

TEST_F(Packing, ImportFormsOnlineOfflineAndForged) {
  struct Case {
    const char* name;
    bool offline;
    int probe;
    std::string reply;
    bool converted;
  };
  const std::vector<Case> cases = {
      {"online", false, 200, "", true},
      {"online behind a redirect answer", false, 302, "", true},
      {"probe answers 500", false, 500, "", false},
      {"offline (closed port)", true, 200, "", false},
      {"fourth key word 0", false, 200, "1\n2\n3\n0\n", false},
      {"forged key words", false, 200, "11\n22\n33\n44\n", false},
      {"not numbers", false, 200, "one\ntwo\nthree\nfour\n", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    const std::string p = Put("00012345_004_01-Jan-2020.qxdive", import, 1400000000);
    probeStatus = c.probe;
    serviceReply = c.reply;
    auto h = Hooks();
    if (c.offline) {
      // ClosedPort is a loopback port with no listener, so both requests fail to connect.
      const std::string closed = "https://127.0.0.1:" + std::to_string(TMiniHttpServer::ClosedPort());
      h.Conversion.ProbeAddress = closed + "/";
      h.Conversion.ServiceAddress = closed + "/x/";
    }
    const auto r = RunPackingPass(data, 0, h);
    EXPECT_EQ(r.Converted, c.converted ? 1 : 0) << c.name;
    EXPECT_EQ(ReadBytes(p), c.converted ? small : import) << c.name;
    // Unlike packing, which dates a rewrite now, conversion keeps the file's original modification
    // time.
    EXPECT_TRUE(SameTime(MTime(p), timespec{1400000000, 0})) << c.name;  // kept in both cases
    // The fingerprint is stored only when no import form is left.
    EXPECT_EQ(r.NewFingerprint.has_value(), c.converted) << c.name;
    if (c.converted) {
      TMemoryStream loaded;
      std::int32_t rate = 0;
      float perAtm = 0;
      bool device = false, vaz3 = false;
      // A converted file must also load through the program's normal loader.
      EXPECT_TRUE(LoadToSWDiveFormat(loaded, p, rate, perAtm, device, vaz3)) << c.name;
    }
  }
}

TEST_F(Packing, AStopBeforeTheFirstFileStoresNothing) {
  const std::string p = Put("00012345_005_01-Jan-2020.qxdive", large);
  auto h = Hooks();
  // The stop check answers true from its first call, so the pass stops before touching any file.
  h.Terminated = [] { return true; };
  const auto r = RunPackingPass(data, 0, h);
  EXPECT_TRUE(r.Terminated);
  EXPECT_FALSE(r.NewFingerprint);
  EXPECT_EQ(ReadBytes(p), large);

  // Stopped part-way through the folder: nothing is stored.
  Put("00012345_006_01-Jan-2020.qxdive", large);
  int asked = 0;
  // The fifth call to the check returns true, so the pass stops after some steps over the two
  // files.
  h.Terminated = [&] { return ++asked > 4; };
  const auto r2 = RunPackingPass(data, 0, h);
  EXPECT_TRUE(r2.Terminated);
  EXPECT_FALSE(r2.NewFingerprint);
}

TEST_F(Packing, TwoRequestsNeverRunTwoPassesAtOnce) {
  // The first pass waits on a stalled probe; the second request arrives
  // meanwhile and is served by the same thread after the first pass.
  Put("00012345_007_01-Jan-2020.qxdive", import);
  Put("00012345_008_01-Jan-2020.qxdive", large);
  // Every request to this server gets a 500. The probe therefore fails, and the import form stays.
  TMiniHttpServer slow([](const std::string&) { return TMiniReply{500, "", 600}; }, certs.ServerCert,
                       certs.ServerKey);
  ASSERT_TRUE(slow.Started());
  {
    TRegistry reg;
    reg.OpenKey(QVRegistryKey, true);
    // The thread reads its addresses from the settings, so they are written under the program's
    // key here.
    reg.WriteString("ConvertProbeURL", slow.Base() + "/probe/");
    reg.WriteString("ConvertServiceURL", slow.Base() + "/svc/");
  }
  QPointer<QThread> slot;
  auto* first = RequestConvertLargeToSmall(slot);
  ASSERT_NE(first, nullptr);
  // The pause lets the first pass start before the second request arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto* second = RequestConvertLargeToSmall(slot);
  // The second request returns the running thread instead of a new one. That thread then makes a
  // second pass, which gives a pass count of 2.
  EXPECT_EQ(first, second);
  ASSERT_TRUE(first->wait(20000));
  EXPECT_EQ(first->Passes(), 2);
  EXPECT_EQ(ReadBytes(data + "00012345_008_01-Jan-2020.qxdive"), small);
  // Offline: the import form stays and no fingerprint is stored.
  EXPECT_EQ(ReadBytes(data + "00012345_007_01-Jan-2020.qxdive"), import);
  // Both passes leave an import form behind, so no fingerprint is stored and the stored value
  // stays 0.
  EXPECT_EQ(ReadStoredFingerprint(), 0);
  // A request after the thread has ended starts a new one.
  auto* third = RequestConvertLargeToSmall(slot);
  // The slot's thread has finished, so this request starts a fresh thread.
  EXPECT_NE(third, first);
  third->wait(20000);
}
