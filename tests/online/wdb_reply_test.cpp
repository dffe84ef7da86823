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
// address: the archive is not posted there, or anywhere.
TEST_F(WDBReplyRun, NoArchiveFollowsARedirectionFromHttpsToHttp) {
  std::string err;
  const auto& certs = TestCertificates(&err);
  ASSERT_FALSE(certs.Dir.empty()) << err;
  HttpSetTestCABundle(certs.CAFile);
  TOnlinePeer tls;
  ASSERT_TRUE(tls.StartHttps(&err)) << err;
  ASSERT_TRUE(tls.Route(kPage, {TOnlinePeer::Redirect(302, peer_->Base() + kPage)}, "GET"));
  ASSERT_TRUE(tls.Route(kPage, {TOnlinePeer::Database("size")}, "POST"));
  ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Reply(200, "OK")}, "GET"));
  ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Database("size")}, "POST"));
  WriteStateFile(tls.Base());

  TWDBThread t(1, Tables(), folder_, TUploadProgressLink{});
  t.Pause = [](int) {};
  t.start();
  ASSERT_TRUE(t.wait(60000));
  HttpSetTestCABundle("");
  EXPECT_TRUE(peer_->Requests().isEmpty()) << "nothing reaches the http address";
  EXPECT_EQ(tls.Requests().size(), 1) << "only the availability check was made";
  EXPECT_TRUE(t.Result().Accepted.empty());
  EXPECT_EQ((std::vector<int>{State(1), State(2), State(3)}), (std::vector<int>{0, 0, 0}));
}

}  // namespace
