// Which dives a reply of the online dive database accepts: the reply table
// on its own, then the upload thread against the loopback database
// stand-in (tests/peers/online_server.py), reading the state file after.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <fstream>
#include <memory>

#include "core/inifile.h"
#include "core/net/httpclient.h"
#include "core/net/httpredirect.h"
#include "online/wdbupload.h"
#include "online_fixture.h"
#include "wdb_suite.h"

namespace {

using namespace online_test;

// Archive of 1232 bytes, a batch of three dives.
TEST(WDBAcceptedDives, OnlyAPlainAcceptanceMarksADive) {
  const std::vector<std::string> batch = {"12345678_001", "12345678_002", "12345678_003"};
  const struct {
    const char* reply;
    std::vector<std::string> accepted;
  } cases[] = {
      {"1232", batch},
      {" 1234\r\n", batch},
      {"ERR,12345678_002", {"12345678_001", "12345678_003"}},
      {"ERR, 12345678_002 ,12345678_003\n", {"12345678_001"}},
      {"ERR,12345678_001,12345678_002,12345678_003", {}},
      // Nothing here says which dives were saved.
      {"ERR", {}},
      {"ERR\r\n", {}},
      {"ERR,", {}},
      {"ERR,,", {}},
      {"ERR,12345678_009", {}},
      {"ERR,12345678_002,junk", {}},
      {"Internal ERROR", {}},
      {"ERRATA", {}},
      {"1233", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(WDBAcceptedDives(c.reply, 1232, batch), c.accepted) << '"' << c.reply << '"';
}

class WDBReplyRun : public TWDBFolderSuite {
 protected:
  void SetUp() override {
    TWDBFolderSuite::SetUp();
    for (int i = 1; i <= 3; ++i) WriteDive(folder_, i);
  }
  // One automatic (silent) run whose post is answered with Text.
  void RunAnsweredWith(const std::string& text) {
    ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Reply(200, "OK")}, "GET"));
    ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Database("text", text)}, "POST"));
    TWDBThread t(1, Tables(), folder_, TUploadProgressLink{});
    t.Pause = [](int) {};
    t.start();
    ASSERT_TRUE(t.wait(60000));
  }
  int State(int number) {
    TIniFile ini(folder_ + "WDB_data.ini");
    return ini.ReadInteger(Key(number), "state", 0);
  }
};

TEST_F(WDBReplyRun, DivesTheReplyDoesNotAcceptStayPending) {
  const struct {
    std::string reply;
    std::vector<int> states;  // of dives 1..3 afterwards
  } cases[] = {
      {"ERR", {0, 0, 0}},
      {"ERR,", {0, 0, 0}},
      {"ERR," + Key(7), {0, 0, 0}},
      {"ERR," + Key(2), {3, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->Tables(kKey, kSwaps));
    WriteStateFile(peer_->Base());
    RunAnsweredWith(c.reply);
    EXPECT_EQ(peer_->Uploads().size(), 1);
    EXPECT_EQ((std::vector<int>{State(1), State(2), State(3)}), c.states);
  }
  // The dives left pending are offered again by the next run.
  ASSERT_TRUE(peer_->Reset());
  ASSERT_TRUE(peer_->Tables(kKey, kSwaps));
  WriteStateFile(peer_->Base());
  RunAnsweredWith("ERR");
  RunAnsweredWith("ERR");
  const QJsonArray uploads = peer_->Uploads();
  ASSERT_EQ(uploads.size(), 2);
  EXPECT_EQ(uploads[1].toObject().value("names").toArray().size(), 3);
}

// The availability check over https answered by a redirection to an http
// address: the archive is not posted there, or anywhere, and a manual run
// says why.
TEST_F(WDBReplyRun, NoArchiveFollowsARedirectionFromHttpsToHttp) {
  std::string err;
  TOnlinePeer plain;
  ASSERT_TRUE(plain.StartHttp(&err)) << err;
  ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Redirect(302, plain.Base() + kPage)}, "GET"));
  ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Database("size")}, "POST"));
  ASSERT_TRUE(plain.Route(kPage, {TOnlinePeer::Reply(200, "OK")}, "GET"));
  ASSERT_TRUE(plain.Route(kPage, {TOnlinePeer::Database("size")}, "POST"));

  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode == 1 ? "automatic" : "manual");
    TWDBThread t(mode, Tables(), folder_, TUploadProgressLink{});
    t.Pause = [](int) {};
    t.start();
    ASSERT_TRUE(t.wait(60000));
    if (mode == 2) {
      ASSERT_FALSE(t.Result().Texts.empty());
      EXPECT_EQ(t.Result().Texts.back(), std::string("Error: ") + RedirectNotHttpsText);
    }
    EXPECT_TRUE(t.Result().Accepted.empty());
  }
  EXPECT_TRUE(plain.Requests().isEmpty()) << "nothing reaches the http address";
  EXPECT_EQ(peer_->Requests().size(), 2) << "only the availability checks were made";
  EXPECT_EQ((std::vector<int>{State(1), State(2), State(3)}), (std::vector<int>{0, 0, 0}));
}

}  // namespace
