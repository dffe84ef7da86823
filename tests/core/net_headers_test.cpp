// Header names as servers send them, and redirection chains between http
// and https, against loopback peers: the HTTP/1.1 recording server
// (tests/peers/recording_http.h) and the scripted http and https servers
// (tests/peers/online_server.py).
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <string>
#include <vector>

#include "core/net/httpredirect.h"
#include "peers/online_peer.h"
#include "peers/recording_http.h"

namespace {

using peers::TRecordingHttpServer;
using peers::TScriptedReply;

// Header names match without regard to letter case (HTTP/2 sends them all
// in lower case); the value is what follows the colon, blanks dropped.
TEST(HeaderSpellings, LocationIsFoundInAnyLetterCase) {
  struct TCase {
    const char* name;
    std::vector<std::string> lines;  // "{to}" stands for the target address
    bool followed;
  };
  const std::vector<TCase> cases = {
      {"as usually written", {"Location: {to}"}, true},
      {"lower case (HTTP/2)", {"location: {to}"}, true},
      {"upper case", {"LOCATION: {to}"}, true},
      {"mixed case, no blank", {"LoCaTiOn:{to}"}, true},
      {"blanks and a tab around the address", {"location:  \t{to}  "}, true},
      {"Content-Location before it is passed over",
       {"content-location: http://127.0.0.1:1/wrong", "location: {to}"}, true},
      {"a longer name is no location line", {"X-Location: {to}"}, false},
      {"a name with a blank before the colon is no location line", {"Location : {to}"}, false},
      {"an empty location", {"location:   "}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingHttpServer server;
    ASSERT_TRUE(server.Start());
    std::vector<std::string> lines;
    for (std::string l : c.lines) {
      const auto p = l.find("{to}");
      if (p != std::string::npos) l.replace(p, 4, server.Url("/b"));
      lines.push_back(l);
    }
    server.Script("/a", {TScriptedReply{302, "Found", lines, ""}});
    server.Script("/b", {TScriptedReply{200, "OK", {}, "arrived"}});
    THTTPSend http;
    http.Timeout = 10000;
    const std::string result = HTTPMethodRedirected(http, "GET", server.Url("/a"));
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].Raw.find(" HTTP/1.1\r\n"), std::string::npos) << "spoken over HTTP/1.1";
    if (c.followed) {
      EXPECT_EQ(result, server.Url("/b"));
      EXPECT_EQ(http.ResultCode, 200);
      EXPECT_EQ(http.Document, "arrived");
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].Path, "/b");
    } else {
      EXPECT_EQ(result, "ERROR");
      EXPECT_EQ(http.ResultCode, 302);
      EXPECT_EQ(requests.size(), 1u);
    }
  }
}

// Every header the reply object gives back is looked up without regard to
// case.
TEST(HeaderSpellings, ReplyHeaderLookupIgnoresCase) {
  TRecordingHttpServer server;
  ASSERT_TRUE(server.Start());
  server.Script("/h", {TScriptedReply{200, "OK", {"x-upload-ticket: 42", "CONTENT-TYPE: text/plain"}, "b"}});
  THttpRequest req;
  req.Url = server.Url("/h");
  const THttpResponse resp = HttpSend(req);
  ASSERT_TRUE(resp.Received());
  for (const char* name : {"X-Upload-Ticket", "x-upload-ticket", "X-UPLOAD-TICKET"})
    EXPECT_EQ(resp.Header(name), "42") << name;
  EXPECT_EQ(resp.Header("Content-Type"), "text/plain");
  EXPECT_EQ(resp.Header("Content"), "");
}

// Two scripted servers, one plain and one with TLS (the test CA trusted).
class SchemeChains : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string err;
    const auto& certs = TestCertificates(&err);
    ASSERT_FALSE(certs.Dir.empty()) << err;
    plain_ = new TOnlinePeer;
    tls_ = new TOnlinePeer;
    ASSERT_TRUE(plain_->StartHttp(&err)) << err;
    ASSERT_TRUE(tls_->StartHttps(&err)) << err;
    HttpSetTestCABundle(certs.CAFile);
  }
  static void TearDownTestSuite() {
    HttpSetTestCABundle("");
    delete plain_;
    delete tls_;
    plain_ = tls_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(plain_ && tls_);
    ASSERT_TRUE(plain_->Reset());
    ASSERT_TRUE(tls_->Reset());
  }
  static TOnlinePeer& Peer(char which) { return which == 's' ? *tls_ : *plain_; }
  static inline TOnlinePeer* plain_ = nullptr;
  static inline TOnlinePeer* tls_ = nullptr;
};

// A chain is written as hops: 'p' the plain server, 's' the TLS one. Each
// hop but the last redirects (302) to the next hop's server; the last
// answers 200. A request for https only sends nothing to an http address,
// whether it was asked for or redirected to.
TEST_F(SchemeChains, HttpsIsNeverFollowedToHttp) {
  struct TCase {
    const char* name;
    std::string hops;
    std::string method;
    bool resend;       // the body goes with the repeated request
    int requestsSent;  // requests that reached any server
    bool ok;           // the chain ends in the 200
    bool httpsOnly = false;
  };
  const std::vector<TCase> cases = {
      {"http to https is followed", "ps", "GET", false, 2, true},
      {"https to https is followed", "ss", "GET", false, 2, true},
      {"http to http is followed", "pp", "GET", false, 2, true},
      {"https to http is refused", "sp", "GET", false, 1, false},
      {"a POST from https is never re-sent to http", "sp", "POST", true, 1, false},
      {"http, https, then http: refused at the second step", "psp", "GET", false, 2, false},
      {"a POST from http to https carries its body on", "ps", "POST", true, 2, true},
      {"https only: an http address is not asked", "p", "GET", false, 0, false, true},
      {"https only: not even one that would send on to https", "ps", "POST", true, 0, false, true},
      {"https only: https to https is followed", "ss", "POST", true, 2, true, true},
      {"https only: https to http is refused", "sp", "POST", true, 1, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(plain_->Reset());
    ASSERT_TRUE(tls_->Reset());
    // Hop i is served at path "/h<i>" of its server.
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < c.hops.size(); ++i)
      addresses.push_back(Peer(c.hops[i]).Base() + "/h" + std::to_string(i));
    for (std::size_t i = 0; i < c.hops.size(); ++i) {
      const QJsonObject reply = i + 1 < c.hops.size() ? TOnlinePeer::Redirect(302, addresses[i + 1])
                                                      : TOnlinePeer::Reply(200, "end");
      ASSERT_TRUE(Peer(c.hops[i]).Route("/h" + std::to_string(i), {reply}));
    }
    THTTPSend http;
    http.Timeout = 10000;
    http.HttpsOnly = c.httpsOnly;
    http.Headers = {"X-Secret-Header: keep-me-private"};
    http.Document = "diver=Reef Diver&phone=5551234";
    http.MimeType = "application/x-www-form-urlencoded";
    const std::string result = HTTPMethodRedirected(http, c.method, addresses[0], c.resend);

    const QJsonArray plainSeen = plain_->Requests(), tlsSeen = tls_->Requests();
    EXPECT_EQ(plainSeen.size() + tlsSeen.size(), c.requestsSent);
    if (c.ok) {
      EXPECT_EQ(result, addresses.back());
      EXPECT_EQ(http.ResultCode, 200);
    } else if (c.requestsSent == 0) {
      EXPECT_EQ(result, "ERROR");
      EXPECT_EQ(http.ResultCode, 500);
      EXPECT_EQ(http.Failure, hfBadAddress);
    } else {
      EXPECT_EQ(result, "ERROR");
      EXPECT_EQ(http.ResultCode, 302) << "the refused redirection stays the reply";
      EXPECT_EQ(http.Failure, hfBadAddress);
      EXPECT_EQ(http.ResultString, RedirectNotHttpsText);
    }
    // Whatever went to the plain server was meant for it: nothing that
    // started over https ever arrives there.
    const std::size_t firstTls = c.hops.find('s');
    const std::size_t plainAfterTls =
        firstTls == std::string::npos ? std::string::npos : c.hops.find('p', firstTls);
    if (plainAfterTls != std::string::npos) {
      for (const auto& r : plainSeen)
        EXPECT_NE(r.toObject().value("path").toString().toStdString(),
                  "/h" + std::to_string(plainAfterTls));
    }
  }
}

// A relative or scheme-relative location from an https address stays on
// https.
TEST_F(SchemeChains, RelativeLocationsKeepTheScheme) {
  const std::string hostPort = tls_->Base().substr(std::string("https:").size());  // "//127.0.0.1:<port>"
  for (const std::string& location : {std::string("/next"), hostPort + "/next"}) {
    SCOPED_TRACE(location);
    ASSERT_TRUE(tls_->Reset());
    tls_->Route("/first", {TOnlinePeer::Redirect(301, location)});
    tls_->Route("/next", {TOnlinePeer::Reply(200, "secure")});
    THTTPSend http;
    EXPECT_EQ(HTTPMethodRedirected(http, "GET", tls_->Base() + "/first"), tls_->Base() + "/next");
    EXPECT_EQ(http.Document, "secure");
  }
}

// The minimal HTTP/2 server of tests/peers (h2_server.py): TLS with ALPN
// "h2" only, one fixed reply to every request.
class TH2Peer : public TCloudLogPeer {
 public:
  bool Start(int status, const std::vector<std::string>& headers, const std::string& body, std::string* err) {
    const auto& c = TestCertificates(err);
    if (c.Dir.empty()) return false;
    std::vector<std::string> argv = {QV_H2_SERVER, "--cert", c.ServerCert, "--key", c.ServerKey,
                                     "--status", std::to_string(status), "--body", body};
    for (const auto& h : headers) {
      argv.push_back("--header");
      argv.push_back(h);
    }
    plain_ = false;
    return Spawn(argv, err);
  }
};

// Cases over HTTP/2 with the test CA trusted; skipped where libcurl speaks
// no HTTP/2.
class Http2 : public ::testing::Test {
 protected:
  void SetUp() override {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!(info->features & CURL_VERSION_HTTP2)) GTEST_SKIP() << "this libcurl speaks no HTTP/2";
    std::string err;
    const auto& certs = TestCertificates(&err);
    ASSERT_FALSE(certs.Dir.empty()) << err;
    HttpSetTestCABundle(certs.CAFile);
  }
  void TearDown() override { HttpSetTestCABundle(""); }
};

// libcurl negotiates HTTP/2 over https on its own; such a server sends
// every header name in lower case.
TEST_F(Http2, RedirectionsAreFollowedAsHttp2ServersSendThem) {
  std::string err;
  TOnlinePeer plain;
  ASSERT_TRUE(plain.StartHttp(&err)) << err;
  ASSERT_TRUE(plain.Route("/next", {TOnlinePeer::Reply(200, "in clear")}));
  TH2Peer target;
  ASSERT_TRUE(target.Start(200, {}, "over h2", &err)) << err;

  struct TCase {
    const char* name;
    std::string location;
    bool followed;
  };
  const std::vector<TCase> cases = {
      {"to another https address", target.Base() + "/next", true},
      {"to an http address: refused", plain.Base() + "/next", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TH2Peer first;
    // The peer writes the name in lower case whatever it is given.
    ASSERT_TRUE(first.Start(302, {"Location: " + c.location}, "", &err)) << err;
    const std::string before = target.Command("count");
    THTTPSend http;
    http.Timeout = 10000;
    http.Document = "secret=1";
    const std::string result = HTTPMethodRedirected(http, "POST", first.Base() + "/a", true);
    EXPECT_EQ(first.Command("alpn"), "h2");
    EXPECT_EQ(first.Command("count"), "1");
    if (c.followed) {
      EXPECT_EQ(result, c.location);
      EXPECT_EQ(http.ResultCode, 200);
      EXPECT_EQ(http.Document, "over h2");
      EXPECT_EQ(std::stoi(target.Command("count")), std::stoi(before) + 1);
    } else {
      EXPECT_EQ(result, "ERROR");
      EXPECT_EQ(http.ResultCode, 302);
      EXPECT_TRUE(plain.Requests().isEmpty());
    }
  }
}

// An HTTP/2 status line carries no reason phrase; the callers show one
// after "Error: ".
TEST_F(Http2, StatusesWithoutAReasonPhraseGetTheUsualOne) {
  std::string err;
  const struct {
    int status;
    const char* reason;
  } cases[] = {{404, "Not Found"}, {503, "Service Unavailable"}, {299, "HTTP status 299"}};
  for (const auto& c : cases) {
    TH2Peer peer;
    ASSERT_TRUE(peer.Start(c.status, {}, "x", &err)) << err;
    THTTPSend http;
    http.Timeout = 10000;
    EXPECT_EQ(HTTPMethodRedirected(http, "GET", peer.Base() + "/a"), "");
    EXPECT_EQ(http.ResultCode, c.status);
    EXPECT_EQ(http.ResultString, c.reason);
  }
}

}  // namespace
