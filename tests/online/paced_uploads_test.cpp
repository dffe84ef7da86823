// The uploads end when their transfer falls below its least pace, not after
// a fixed time, and say so plainly: the online database upload and the DAN
// upload (the dive and its backup copy) against loopback servers whose reply
// trickles, with the pace scaled down (200 bytes/s over 2 s for 1 KB/s over
// 60 s). Their step time-outs are minutes, so only the pace can end them
// this soon. The update check keeps its limit on the whole duration, also
// against a reply that a paced request would take whole.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>

#include "core/inifile.h"
#include "core/net/httpclient.h"
#include "dan_upload_fixture.h"
#include "online/updatecheck.h"
#include "online/wdbupload.h"
#include "online_fixture.h"
#include "peers/cloudlog_peer.h"
#include "peers/minihttp.h"
#include "wdb_suite.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr THttpPace TestPace{200, 2000};
const std::string TooSlow = "Error: Transfer too slow - less than 200 bytes/s over 2 s";
// Far above the window, far below what a step time-out (minutes) or the
// whole trickled reply would take.
constexpr auto Generous = std::chrono::seconds(40);

class WDBPace : public online_test::TWDBFolderSuite {};
class PDEPace : public dan_test::DanUpload {};

}  // namespace

// A manual run shows the text with a beep; an automatic one ends silently.
// Either way no dive is marked as sent, so the next run offers them again.
TEST_F(WDBPace, ATrickledReplyToTheUploadEndsTheRun) {
  using namespace online_test;
  WriteDive(folder_, 1);
  WriteDive(folder_, 2);
  ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Reply(200, "OK\r\n")}, "GET"));
  ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Mode("trickle")}, "POST"));
  struct Case {
    const char* name;
    int mode;
    std::vector<std::string> lastTexts;
    int beeps;
  } cases[] = {
      {"manual", 2, {"Uploading data to Quorvanta web site....(batch 0)", TooSlow}, 1},
      {"automatic", 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QObject window;
    int beeps = 0;
    TUploadProgressLink link;
    link.Window = &window;
    link.Beep = [&beeps] { ++beeps; };
    TWDBThread t(c.mode, Tables(), folder_, link);
    t.Pause = [](int) {};
    t.Pace = TestPace;
    const auto t0 = Clock::now();
    t.start();
    ASSERT_TRUE(t.wait(60000));
    EXPECT_LT(Clock::now() - t0, Generous);
    QCoreApplication::processEvents();
    const TWDBRunResult& r = t.Result();
    std::vector<std::string> last(r.Texts.end() - std::min<std::ptrdiff_t>(2, std::ssize(r.Texts)), r.Texts.end());
    EXPECT_EQ(last, c.lastTexts);
    EXPECT_EQ(beeps, c.beeps);
    EXPECT_EQ(r.Batches, 1);
    EXPECT_TRUE(r.Accepted.empty());
    TIniFile ini(folder_ + "WDB_data.ini");
    EXPECT_EQ(ini.ReadInteger(Key(1), "state", 0), 0);
  }
}

// The dive keeps the state that offers it again, and the text says what
// happened rather than that no connection could be made.
TEST_F(PDEPace, ATrickledReplyEndsTheDive) {
  struct Case {
    const char* name;
    peers::TScriptedReply submit;
    peers::TScriptedReply backup;
  } cases[] = {
      {"the dive", {200, "OK", {}, std::string(1000, '1'), false, 100}, {200, "OK", {}, ""}},
      {"its backup copy", {200, "OK", {}, "OK"}, {200, "OK", {}, std::string(1000, 'x'), false, 100}},
  };
  pace = TestPace;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shelltest::WriteAll(Folder() + "PDE_data.ini", Ini(ReadyDive(1)));
    server.Script("/pde/http_submit.asp", {c.submit});
    server.Script("/cgi-bin/pde_backup.cgi", {c.backup});
    reporter->Clear();
    const auto t0 = Clock::now();
    Run();
    EXPECT_LT(Clock::now() - t0, Generous);
    EXPECT_EQ(StateOf("00054321_001"), ssSubmitError);
    const auto lines = reporter->Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], TooSlow);
    EXPECT_EQ(lines.back(), "<beep>");
  }
}

// The reply a paced request takes whole, 5 KB a second for about ten
// seconds, ends the update check at its whole limit (three times its one
// second step). The page is https, the only kind the check asks.
TEST(UpdateCheckLimit, ASteadySlowReplyEndsAtTheWholeLimit) {
  std::string err;
  const TTestCertificates& certs = TestCertificates(&err);
  ASSERT_FALSE(certs.Dir.empty()) << err;
  TMiniHttpServer server(
      [](const std::string&) {
        TMiniReply r;
        r.Body = "3.14.0,https://127.0.0.1/get" + std::string(48000, ' ');
        r.TrickleMs = 50;
        r.ChunkBytes = 250;
        return r;
      },
      certs.ServerCert, certs.ServerKey);
  ASSERT_TRUE(server.Started());
  HttpSetTestCABundle(certs.CAFile);
  // Had it run to its end, the check would have its answer.
  const TUpdateCheckResult r = RunUpdateCheck(server.Base() + "/updates.php", 1000);
  HttpSetTestCABundle("");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.FailureText, WholeLimitText);
  EXPECT_EQ(server.Targets().size(), 1u);
}
