// The HTTP(S) client against real servers on 127.0.0.1: verified TLS, plain
// http, captured headers and bodies, and each way a request can fail.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/net/httpclient.h"
#include "peers/cloudlog_peer.h"

namespace {

class HttpsClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string err;
    const auto& c = TestCertificates(&err);
    ASSERT_FALSE(c.Dir.empty()) << err;
    HttpSetTestCABundle(c.CAFile);
    peer_ = new TCloudLogPeer;
    ASSERT_TRUE(peer_->Start(&err)) << err;
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
    HttpSetTestCABundle("");
  }
  void SetUp() override {
    ASSERT_NE(peer_, nullptr);
    ASSERT_TRUE(peer_->SetFault("none"));
  }
  static THttpRequest Get(const std::string& pathAndQuery) {
    THttpRequest r;
    r.Url = peer_->Base() + pathAndQuery;
    r.HttpsOnly = true;
    return r;
  }
  static TCloudLogPeer* peer_;
};
TCloudLogPeer* HttpsClient::peer_ = nullptr;

TEST_F(HttpsClient, GetCapturesStatusHeadersAndBody) {
  THttpRequest r = Get("/echo?a=1");
  r.Headers = {"X-Test: hello"};
  const THttpResponse resp = HttpSend(r);
  ASSERT_TRUE(resp.Received()) << resp.ErrorText;
  EXPECT_EQ(resp.Status, 200);
  EXPECT_EQ(resp.StatusText, "OK");
  EXPECT_EQ(resp.Body, "GET\n\nhello\n");
  EXPECT_EQ(resp.Header("x-echo"), "yes");
  EXPECT_EQ(resp.Header("Content-Type"), "text/plain");
  EXPECT_TRUE(resp.ErrorText.empty());
  EXPECT_EQ(peer_->LastQuery(), "a=1");
}

TEST_F(HttpsClient, PostSendsBodyAndMimeType) {
  THttpRequest r = Get("/echo");
  r.Method = "POST";
  r.MimeType = "application/x-test";
  r.Body = std::string("a\0b", 3);
  const THttpResponse resp = HttpSend(r);
  ASSERT_TRUE(resp.Received()) << resp.ErrorText;
  EXPECT_EQ(resp.Body, std::string("POST\napplication/x-test\n\na\0b", 28));
}

TEST_F(HttpsClient, ErrorStatusIsAResponseNotAFailure) {
  ASSERT_TRUE(peer_->SetFault("status500"));
  const THttpResponse resp = HttpSend(Get("/echo"));
  ASSERT_TRUE(resp.Received());
  EXPECT_EQ(resp.Status, 500);
  EXPECT_EQ(resp.StatusText, "Internal Server Error");
  EXPECT_EQ(resp.Body, "server error");
}

// Every certificate the test CA did not issue for this host is refused
// before a request reaches the server.
TEST(HttpsVerification, UntrustedServersAreRefused) {
  std::string err;
  const auto& c = TestCertificates(&err);
  ASSERT_FALSE(c.Dir.empty()) << err;
  struct Case {
    const char* what;
    std::string cert, key, trust;
  } cases[] = {
      {"signed by another CA", c.RogueCert, c.RogueKey, c.CAFile},
      {"issued for another host", c.WrongHostCert, c.WrongHostKey, c.CAFile},
      {"self-signed", c.SelfCert, c.SelfKey, c.CAFile},
      {"test CA not trusted", c.ServerCert, c.ServerKey, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TCloudLogPeer peer;
    ASSERT_TRUE(peer.Start(k.cert, k.key, &err)) << err;
    HttpSetTestCABundle(k.trust);
    THttpRequest r;
    r.Url = peer.Base() + "/echo?user_token=secret";
    r.HttpsOnly = true;
    const THttpResponse resp = HttpSend(r);
    EXPECT_FALSE(resp.Received());
    EXPECT_EQ(resp.Failure, hfTls);
    EXPECT_EQ(resp.Status, -1);
    EXPECT_TRUE(resp.Body.empty());
    EXPECT_EQ(peer.RequestCount(), 0);
    EXPECT_EQ(resp.ErrorText.find("secret"), std::string::npos);
  }
  HttpSetTestCABundle("");
}

TEST_F(HttpsClient, TransportFaultsAreFailures) {
  struct Case {
    const char* fault;
    THttpFailure want;
  } cases[] = {
      {"drop", hfTransfer},
      {"truncate", hfTransfer},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.fault);
    ASSERT_TRUE(peer_->SetFault(k.fault));
    const THttpResponse resp = HttpSend(Get("/echo?user_token=secret&size=5000"));
    EXPECT_FALSE(resp.Received());
    EXPECT_EQ(resp.Failure, k.want);
    EXPECT_EQ(resp.Status, -1);
    EXPECT_FALSE(resp.ErrorText.empty());
    EXPECT_EQ(resp.ErrorText.find("secret"), std::string::npos);
    EXPECT_EQ(resp.ErrorText.find("127.0.0.1"), std::string::npos);
  }
}

TEST_F(HttpsClient, ReplyAboveTheCapIsRefused) {
  THttpRequest r = Get("/echo?size=100000");
  r.MaxReplyBytes = 65536;
  THttpResponse resp = HttpSend(r);
  EXPECT_EQ(resp.Failure, hfTooLarge);
  EXPECT_EQ(resp.Status, -1);
  r.MaxReplyBytes = 100000;  // exactly at the cap is fine
  resp = HttpSend(r);
  ASSERT_TRUE(resp.Received()) << resp.ErrorText;
  EXPECT_EQ(resp.Body.size(), 100000u);
}

TEST_F(HttpsClient, StalledTransferHitsTheLowSpeedLimit) {
  ASSERT_TRUE(peer_->SetFault("stall"));
  THttpRequest r = Get("/echo");
  r.LowSpeedLimit = 10;
  r.LowSpeedTimeSec = 1;
  const auto t0 = std::chrono::steady_clock::now();
  const THttpResponse resp = HttpSend(r);
  EXPECT_EQ(resp.Failure, hfTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// A stalled request ends soon after it is asked to stop, whichever way.
TEST_F(HttpsClient, StalledTransferStopsOnRequest) {
  ASSERT_TRUE(peer_->SetFault("stall"));
  {
    SCOPED_TRACE("abort flag");
    std::atomic<bool> abort{false};
    THttpRequest r = Get("/echo");
    r.AbortFlag = &abort;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      abort = true;
    });
    const THttpResponse resp = HttpSend(r);
    stopper.join();
    EXPECT_EQ(resp.Failure, hfAborted);
  }
  {
    SCOPED_TRACE("thread interruption");
    THttpResponse resp;
    QThread* t = QThread::create([&] { resp = HttpSend(Get("/echo")); });
    t->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t->requestInterruption();
    ASSERT_TRUE(t->wait(10000));
    delete t;
    EXPECT_EQ(resp.Failure, hfAborted);
  }
  {
    SCOPED_TRACE("progress callback");
    THttpRequest r = Get("/echo");
    int calls = 0;
    r.OnProgress = [&](const THttpProgress&) { return ++calls < 5; };
    const THttpResponse resp = HttpSend(r);
    EXPECT_EQ(resp.Failure, hfAborted);
    EXPECT_EQ(calls, 5);
  }
}

TEST(HttpClientAddress, HttpsOnlyRefusesOtherSchemes) {
  for (const char* url : {"http://127.0.0.1:9/x", "file:///etc/passwd", "ftp://127.0.0.1/x"}) {
    SCOPED_TRACE(url);
    THttpRequest r;
    r.Url = url;
    r.HttpsOnly = true;
    const THttpResponse resp = HttpSend(r);
    EXPECT_EQ(resp.Failure, hfBadAddress);
  }
  THttpRequest r;  // without HttpsOnly only http and https are spoken
  r.Url = "file:///etc/passwd";
  EXPECT_EQ(HttpSend(r).Failure, hfBadAddress);
}

TEST(HttpClientAddress, ClosedPortIsAConnectFailure) {
  // Take a free port by starting and stopping a server on it.
  TCloudLogPeer peer;
  std::string err;
  ASSERT_TRUE(peer.StartPlain(&err)) << err;
  const std::string base = peer.Base();
  peer.Stop();
  THttpRequest r;
  r.Url = base + "/echo?user_token=secret";
  const THttpResponse resp = HttpSend(r);
  EXPECT_EQ(resp.Failure, hfConnect);
  EXPECT_EQ(resp.ErrorText.find("secret"), std::string::npos);
}

TEST(HttpPlain, GetAndPostOverHttp) {
  TCloudLogPeer peer;
  std::string err;
  ASSERT_TRUE(peer.StartPlain(&err)) << err;
  THttpRequest r;
  r.Url = peer.Base() + "/echo";
  r.Method = "POST";
  r.MimeType = "text/html";
  r.Body = "abc";
  r.Http10 = true;
  THttpResponse resp = HttpSend(r);
  ASSERT_TRUE(resp.Received()) << resp.ErrorText;
  EXPECT_EQ(resp.Body, "POST\ntext/html\n\nabc");
  r.HttpsOnly = true;  // the same address is refused when only https is allowed
  resp = HttpSend(r);
  EXPECT_EQ(resp.Failure, hfBadAddress);
  EXPECT_EQ(peer.RequestCount(), 1);
}

// A loopback port whose server never answers: nobody accepts, reads or
// writes. The kernel still completes the connections its queue holds, so a
// client connects and then hears nothing. With Full the queue (of one) is
// taken first, so a further client's connection is never made.
class TSilentServer {
 public:
  explicit TSilentServer(bool Full) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, Full ? 0 : 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    if (Full) {
      const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) port_ = 0;
      held_.push_back(filler);
    }
  }
  ~TSilentServer() {
    for (int h : held_) ::close(h);
    if (fd_ >= 0) ::close(fd_);
  }
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;

  int Port() const { return port_; }
  // Whether a connection to the port is left unmade for WaitMs (the queue
  // is full, and the kernel drops further openings).
  bool Unreachable(int WaitMs) const {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    bool unmade = false;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      unmade = ::poll(&p, 1, WaitMs) == 0;
    }
    ::close(s);
    return unmade;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> held_;
};

// A step time-out says which step ran out and how long it was, in the
// program's words: the connect time-out while no connection (TLS
// handshake included) was made, else the time in which no byte moved.
// Each case's other limit is different, so a wrong choice shows. Each row
// is a case of its own: a kernel that queues connections beyond the
// backlog cannot play "never connected", which then skips alone.
struct TStepTimeOutCase {
  const char* name;
  bool full;           // the server's queue is full: no connection is made
  const char* scheme;  // https to a server that never starts the handshake
  long connectMs;
  long lowSpeedSec;
  const char* text;
};

const TStepTimeOutCase kStepTimeOutCases[] = {
    {"ConnectedNoReply", false, "http", 4000, 1, "The server did not answer within 1 s."},
    {"ConnectedNoTlsHandshake", false, "https", 2000, 4, "The server did not answer within 2 s."},
    {"NeverConnected", true, "http", 3000, 1, "The server did not answer within 3 s."},
};

class HttpStepTimeOut : public ::testing::TestWithParam<TStepTimeOutCase> {};

TEST_P(HttpStepTimeOut, TheTextNamesTheLimitThatRanOut) {
  const TStepTimeOutCase& c = GetParam();
  TSilentServer server(c.full);
  ASSERT_NE(server.Port(), 0);
  if (c.full && !server.Unreachable(300)) GTEST_SKIP() << "this kernel queues connections beyond the backlog";
  THttpRequest r;
  r.Url = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.Port()) + "/updates.php";
  r.ConnectTimeoutMs = c.connectMs;
  r.LowSpeedTimeSec = c.lowSpeedSec;
  const auto t0 = std::chrono::steady_clock::now();
  const THttpResponse resp = HttpSend(r);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_FALSE(resp.Received());
  EXPECT_EQ(resp.Failure, hfTimeout);
  EXPECT_EQ(resp.ErrorText, c.text);
}

INSTANTIATE_TEST_SUITE_P(Steps, HttpStepTimeOut, ::testing::ValuesIn(kStepTimeOutCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
