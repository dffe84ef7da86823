// The request object and the request that follows redirections, against the
// scripted server of tests/peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/net/httpredirect.h"
#include "peers/online_peer_suite.h"

namespace {

// Each test gets a peer_ and the helpers Url and RequestHeader from TOnlinePeerSuite, and drives
// the peer through Route, Reset and Requests.
class Redirects : public TOnlinePeerSuite {};

// One scripted exchange: the routes, what is sent, and what must come out.
struct TRedirectCase {
  const char* name;
  // Installs this case's replies on the peer after it has been reset and before the request goes
  // out.
  std::function<void(TOnlinePeer&)> routes;
  std::string method;
  std::string path;
  // HTTPMethodRedirected gives "" when no redirection was followed, "ERROR" when the chain failed,
  // and otherwise the last address it asked.
  std::string result;        // "{base}" stands for the server's address
  int code;
  std::vector<std::string> paths;  // the paths requested, in order
};

std::string Expand(const std::string& s, const std::string& base) {
  const auto p = s.find("{base}");
  return p == std::string::npos ? s : s.substr(0, p) + base + s.substr(p + 6);
}

TEST_F(Redirects, ScriptedExchanges) {
  const std::string base = peer_->Base();
  const std::vector<TRedirectCase> cases = {
      {"no redirection",
       [](TOnlinePeer& p) { p.Route("/a", {TOnlinePeer::Reply(200, "hello")}); }, "GET", "/a",
       "", 200, {"/a"}},
      {"302 then 200",
       [&](TOnlinePeer& p) {
         // The target must be a full address, so the lambda captures base by reference.
         p.Route("/a", {TOnlinePeer::Redirect(302, base + "/b")});
         p.Route("/b", {TOnlinePeer::Reply(200, "there")});
       },
       "GET", "/a", "{base}/b", 200, {"/a", "/b"}},
      {"301 without a location line",
       [](TOnlinePeer& p) { p.Route("/a", {TOnlinePeer::Reply(301, "")}); }, "GET", "/a",
       "ERROR", 301, {"/a"}},
      {"Content-Location is passed over",
       [&](TOnlinePeer& p) {
         // The header lines are sent in this order; Content-Location comes first, so a match on
         // any name ending in "Location" would wrongly follow /wrong.
         p.Route("/a", {TOnlinePeer::Reply(302, "", {},
                                           {"Content-Location: " + base + "/wrong",
                                            "Location: " + base + "/right"})});
         p.Route("/right", {TOnlinePeer::Reply(200, "")});
       },
       "GET", "/a", "{base}/right", 200, {"/a", "/right"}},
      {"a lower-case location line is a location line",
       [&](TOnlinePeer& p) {
         p.Route("/a", {TOnlinePeer::Reply(302, "", {}, {"location: " + base + "/b"})});
         p.Route("/b", {TOnlinePeer::Reply(200, "")});
       },
       "GET", "/a", "{base}/b", 200, {"/a", "/b"}},
      {"other 3xx codes are not followed",
       [&](TOnlinePeer& p) { p.Route("/a", {TOnlinePeer::Redirect(303, base + "/b")}); }, "GET",
       "/a", "", 303, {"/a"}},
      {"a redirection to a file address is refused",
       [](TOnlinePeer& p) { p.Route("/a", {TOnlinePeer::Redirect(302, "file:///etc/passwd")}); },
       "GET", "/a", "ERROR", 500, {"/a"}},
      {"a relative location is taken from the answering address",
       [](TOnlinePeer& p) {
         // "b?x=1" is resolved against /dir/a, so it replaces only the last path segment and keeps
         // the query: /dir/b?x=1.
         p.Route("/dir/a", {TOnlinePeer::Redirect(301, "b?x=1")});
         p.Route("/dir/b", {TOnlinePeer::Reply(200, "")});
       },
       "GET", "/dir/a", "{base}/dir/b?x=1", 200, {"/dir/a", "/dir/b"}},
      {"a 404 at the end is the final reply",
       [&](TOnlinePeer& p) { p.Route("/a", {TOnlinePeer::Redirect(302, base + "/missing")}); },
       "GET", "/a", "{base}/missing", 404, {"/a", "/missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset clears both the routes and the request log, so each case's path list holds only its
    // own requests.
    ASSERT_TRUE(peer_->Reset());
    c.routes(*peer_);
    THTTPSend http;
    http.Timeout = 10000;
    const std::string result = HTTPMethodRedirected(http, c.method, Url(c.path));
    EXPECT_EQ(result, Expand(c.result, base));
    EXPECT_EQ(http.ResultCode, c.code);
    const QJsonArray reqs = peer_->Requests();
    std::vector<std::string> paths;
    // The peer logs requests in the order they arrived, so the comparison checks the order of the
    // hops as well as their number.
    for (const auto& r : reqs) paths.push_back(r.toObject().value("path").toString().toStdString());
    EXPECT_EQ(paths, c.paths);
  }
}

// http.Headers is both input and output: the caller's lines are sent on every hop, and then they
// are replaced by the header lines of the final reply.
TEST_F(Redirects, FinalReplyStaysInTheClientAndHeadersAreRepeated) {
  peer_->Route("/a", {TOnlinePeer::Redirect(302, Url("/b"))});
  peer_->Route("/b", {TOnlinePeer::Reply(200, "final body", {{"X-Final", "yes"}})});
  THTTPSend http;
  http.Headers = {"X-Test: keep", "Accept: text/html, */*"};
  EXPECT_EQ(HTTPMethodRedirected(http, "GET", Url("/a")), Url("/b"));
  EXPECT_EQ(http.ResultCode, 200);
  EXPECT_EQ(http.ResultString, "OK");
  EXPECT_EQ(http.Document, "final body");
  bool sawFinal = false, sawLocation = false;
  for (const auto& h : http.Headers) {
    if (h == "X-Final: yes") sawFinal = true;
    // rfind with position 0 is a prefix test; a Location line would mean the 302's headers leaked
    // into the result.
    if (h.rfind("Location: ", 0) == 0) sawLocation = true;
  }
  EXPECT_TRUE(sawFinal);
  EXPECT_FALSE(sawLocation) << "only the final response's lines are kept";
  const QJsonArray reqs = peer_->Requests();
  ASSERT_EQ(reqs.size(), 2);
  for (const auto& r : reqs) {
    EXPECT_EQ(RequestHeader(r.toObject(), "X-Test"), "keep");
    EXPECT_EQ(RequestHeader(r.toObject(), "Accept"), "text/html, */*");
  }
}

// Routes /r0 to /r11 each redirect to the next. Following ten redirections from /r0 ends at /r10,
// whose own 301 is returned with its address, so 11 requests are sent and /r11 is never asked.
TEST_F(Redirects, TenRedirectionsAreFollowedAndNoMore) {
  for (int i = 0; i <= 11; ++i)
    peer_->Route("/r" + std::to_string(i),
                 {TOnlinePeer::Redirect(301, Url("/r" + std::to_string(i + 1)))});
  THTTPSend http;
  EXPECT_EQ(HTTPMethodRedirected(http, "GET", Url("/r0")), Url("/r10"));
  EXPECT_EQ(http.ResultCode, 301);
  EXPECT_EQ(peer_->Requests().size(), 11);
}

// The repeated POST carries no body and "text/html", unless the caller
// asks for its body again.
TEST_F(Redirects, RedirectedPost) {
  // Without resend, the repeated POST has an empty body and "text/html". With resend, it repeats
  // the caller's body and type.
  const struct {
    bool resend;
    const char* body;
    const char* mime;
  } cases[] = {{false, "", "text/html"}, {true, "payload", "application/x-test"}};
  for (const auto& c : cases) {
    // Traces as 0 or 1, which tells the two cases apart in a failure message.
    SCOPED_TRACE(c.resend);
    ASSERT_TRUE(peer_->Reset());
    peer_->Route("/p", {TOnlinePeer::Redirect(302, Url("/q"))});
    peer_->Route("/q", {TOnlinePeer::Reply(200, "done")});
    THTTPSend http;
    http.Document = "payload";
    http.MimeType = "application/x-test";
    EXPECT_EQ(HTTPMethodRedirected(http, "POST", Url("/p"), c.resend), Url("/q"));
    const QJsonArray reqs = peer_->Requests();
    ASSERT_EQ(reqs.size(), 2);
    const QJsonObject first = reqs[0].toObject(), second = reqs[1].toObject();
    EXPECT_EQ(first.value("method").toString(), "POST");
    EXPECT_EQ(first.value("body").toString(), "payload");
    EXPECT_EQ(RequestHeader(first, "Content-Type"), "application/x-test");
    EXPECT_EQ(second.value("method").toString(), "POST");
    EXPECT_EQ(second.value("body").toString().toStdString(), c.body);
    EXPECT_EQ(RequestHeader(second, "Content-Type"), c.mime);
  }
}

// Failures: no reply at all leaves status 500 and a reason to show (for a
// step time-out, in the program's words with the step's limit).
TEST_F(Redirects, FailedRequestsGiveErrorAndStatus500) {
  // cap becomes MaxReplyBytes. An empty text accepts any reason, as long as it is not empty.
  struct Case {
    const char* name;
    std::function<void(TOnlinePeer&)> routes;
    std::string url;
    int timeoutMs;
    std::int64_t cap;
    THttpFailure failure;
    std::string text = {};  // "": any text
  };
  const std::vector<Case> cases = {
      {"connection refused", [](TOnlinePeer&) {}, "http://127.0.0.1:1/a", 5000, 1 << 20,
       hfConnect},
      {"server hangs up", [](TOnlinePeer& p) { p.Route("/a", {TOnlinePeer::Mode("drop")}); },
       Url("/a"), 5000, 1 << 20, hfTransfer},
      {"server stalls past the time-out",
       [](TOnlinePeer& p) { p.Route("/a", {TOnlinePeer::Mode("stall")}); }, Url("/a"), 1000,
       1 << 20, hfTimeout, "The server did not answer within 1 s."},
      {"reply over the cap",
       [](TOnlinePeer& p) { p.Route("/a", {TOnlinePeer::Reply(200, std::string(5000, 'x'))}); },
       Url("/a"), 5000, 1000, hfTooLarge},
      {"not an http address", [](TOnlinePeer&) {}, "ftp://127.0.0.1/a", 5000, 1 << 20,
       hfBadAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(peer_->Reset());
    c.routes(*peer_);
    THTTPSend http;
    http.Timeout = c.timeoutMs;
    http.MaxReplyBytes = c.cap;
    // Each failure gives "ERROR" and status 500. Failure tells the cases apart.
    EXPECT_EQ(HTTPMethodRedirected(http, "GET", c.url), "ERROR");
    EXPECT_EQ(http.ResultCode, 500);
    EXPECT_EQ(http.Failure, c.failure);
    EXPECT_FALSE(http.ResultString.empty());
    if (!c.text.empty()) {
      EXPECT_EQ(http.ResultString, c.text);
    }
  }
}

TEST_F(Redirects, AbortFromAnotherThreadStopsAStalledRequest) {
  peer_->Route("/a", {TOnlinePeer::Mode("stall")});
  THTTPSend http;
  // Ten minutes: only Abort can end the stalled request while the test runs.
  http.Timeout = 600000;
  std::atomic<bool> started{false};
  // Polls the peer's log every 20 ms until the stalled request has reached the server, so Abort
  // lands on a request in flight rather than before the send.
  std::thread canceller([&] {
    while (peer_->Requests().isEmpty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    started = true;
    http.Abort();
  });
  // HTTPMethod blocks on this thread until the abort from the canceller makes it return false.
  EXPECT_FALSE(http.HTTPMethod("GET", Url("/a")));
  canceller.join();
  EXPECT_TRUE(started);
  EXPECT_EQ(http.Failure, hfAborted);
  // Once aborted, the object sends nothing more.
  const int before = peer_->Requests().size();
  EXPECT_FALSE(http.HTTPMethod("GET", Url("/a")));
  EXPECT_EQ(peer_->Requests().size(), before);
}

TEST_F(Redirects, WriteCountsAddUpToTheBody) {
  peer_->Route("/p", {TOnlinePeer::Reply(200, "ok")});
  THTTPSend http;
  // 300000 bytes is large enough that the upload can take several writes, each reported
  // separately.
  http.Document = std::string(300000, 'z');
  http.MimeType = "Application/octet-stream";
  std::int64_t sum = 0;
  // Each call must be a write count whose value is a decimal byte count; the counts must add up to
  // the whole body.
  http.OnStatus = [&](THTTPSend&, THookSocketReason reason, const std::string& value) {
    EXPECT_EQ(reason, HR_WriteCount);
    sum += std::stoll(value);
  };
  ASSERT_TRUE(http.HTTPMethod("POST", Url("/p")));
  EXPECT_EQ(sum, 300000);
  // The mixed-case type is sent exactly as given.
  EXPECT_EQ(RequestHeader(peer_->Requests()[0].toObject(), "Content-Type"),
            "Application/octet-stream");
}

// Over https the chain works with the trusted test CA and fails with any other.
TEST(RedirectsHttps, CertificatesAreChecked) {
  std::string err;
  const auto& certs = TestCertificates(&err);
  ASSERT_FALSE(certs.Dir.empty()) << err;
  TOnlinePeer peer;
  ASSERT_TRUE(peer.StartHttps(&err)) << err;
  peer.Route("/a", {TOnlinePeer::Redirect(302, peer.Base() + "/b")});
  peer.Route("/b", {TOnlinePeer::Reply(200, "secure")});

  // The chain succeeds only with the test CA that signed the peer's certificate.
  HttpSetTestCABundle(certs.CAFile);
  THTTPSend ok;
  EXPECT_EQ(HTTPMethodRedirected(ok, "GET", peer.Base() + "/a"), peer.Base() + "/b");
  EXPECT_EQ(ok.Document, "secure");

  // With another CA the handshake fails, and Failure reads hfTls.
  HttpSetTestCABundle(certs.Dir + "/rogueca.pem");
  THTTPSend refused;
  EXPECT_EQ(HTTPMethodRedirected(refused, "GET", peer.Base() + "/a"), "ERROR");
  EXPECT_EQ(refused.Failure, hfTls);
  // The bundle is process-wide, so it is reset here, as SchemeChains and Http2 also do when they
  // finish.
  HttpSetTestCABundle("");
}

}  // namespace
