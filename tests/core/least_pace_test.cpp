// Requests that move data end when they fall below their least pace, not
// after a fixed time: a steady slow reply completes however long it takes,
// a reply that trickles ends shortly after the pace window, a body that the
// server takes in slowly counts as progress, and the server's own work
// between request and reply is left to the step time-out. Against loopback
// servers, with the pace and its window scaled down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/net/httpclient.h"
#include "core/net/httpredirect.h"
#include "peers/minihttp.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// 200 bytes a second over 2 s: the scaled-down form of 1 KB/s over 60 s.
constexpr THttpPace TestPace{200, 2000};

// A bound far above every ending looked for here (a few seconds) and far
// below what the whole-limit or the trickled reply would take.
constexpr auto Generous = std::chrono::seconds(40);

// 5 KB a second in pieces of 250 bytes, 25 times the test pace: 48000 bytes
// take about 9.6 s, three times the whole limit (3 s) that the one-second
// step time-outs of these tests would give.
constexpr std::size_t SteadySize = 48000;
TMiniReply Steady() {
  TMiniReply r;
  r.Body.resize(SteadySize);
  for (std::size_t i = 0; i < r.Body.size(); ++i) r.Body[i] = static_cast<char>('a' + i % 26);
  r.TrickleMs = 50;
  r.ChunkBytes = 250;
  return r;
}

// Ten bytes a second: never a second without a byte, 400 s in all.
TMiniReply Trickle() {
  TMiniReply r;
  r.Body = std::string(4000, '0');
  r.TrickleMs = 100;
  return r;
}

// The three ways the program sends a request.
enum class TWay { Request, Object, Redirected };

std::string WayName(const ::testing::TestParamInfo<TWay>& info) {
  switch (info.param) {
    case TWay::Request: return "OneRequestOfTheClient";
    case TWay::Object: return "TheRequestObject";
    case TWay::Redirected: return "ARequestThatFollowsARedirection";
  }
  return "Unknown";
}

struct TOutcome {
  bool received = false;
  int status = -1;
  std::size_t bodySize = 0;
  THttpFailure failure = hfOther;
  std::string text;
  Clock::duration took{};
};

struct TSend {
  THttpLimit limit = hlPace;
  THttpPace pace = TestPace;
  long stepMs = 1000;  // to connect, and for a stretch without a byte
  std::string method = "GET";
  std::string body;
  const std::atomic<bool>* abort = nullptr;  // Request only
  std::function<void(THTTPSend&)> whileSending;  // the object's own abort
};

// The server answers "/start" with a redirection to "/reply" and every
// other target with Reply.
TMiniHttpServer::THandler Serving(std::function<TMiniReply()> Reply) {
  return [Reply](const std::string& target) {
    if (target == "/start") {
      TMiniReply r;
      r.Status = 302;
      r.Location = "/reply";
      return r;
    }
    return Reply();
  };
}

TOutcome Send(TWay way, const std::string& base, const TSend& s) {
  TOutcome o;
  const auto t0 = Clock::now();
  if (way == TWay::Request) {
    THttpRequest r;
    r.Method = s.method;
    r.Url = base + "/reply";
    r.Body = s.body;
    r.ConnectTimeoutMs = s.stepMs;
    r.LowSpeedTimeSec = s.stepMs / 1000;
    r.Limit = s.limit;
    r.Pace = s.pace;
    r.AbortFlag = s.abort;
    const THttpResponse resp = HttpSend(r);
    o.received = resp.Received();
    o.status = resp.Status;
    o.bodySize = resp.Body.size();
    o.failure = resp.Failure;
    o.text = resp.ErrorText;
  } else {
    THTTPSend http;
    http.Timeout = static_cast<int>(s.stepMs);
    http.Limit = s.limit;
    http.Pace = s.pace;
    http.Document = s.body;
    std::thread aborter;
    if (s.whileSending) aborter = std::thread([&] { s.whileSending(http); });
    if (way == TWay::Object) {
      o.received = http.HTTPMethod(s.method, base + "/reply");
    } else {
      o.received = HTTPMethodRedirected(http, s.method, base + "/start", true) != "ERROR";
    }
    if (aborter.joinable()) aborter.join();
    o.status = o.received ? http.ResultCode : -1;
    o.bodySize = http.Document.size();
    o.failure = http.Failure;
    o.text = o.received ? std::string() : http.ResultString;
  }
  o.took = Clock::now() - t0;
  return o;
}

class LeastPace : public ::testing::TestWithParam<TWay> {};

}  // namespace

// A reply at a steady pace well above the least pace completes, though it
// takes three times what the whole limit of the same step time-outs allows.
TEST_P(LeastPace, ASteadySlowReplyCompletes) {
  TMiniHttpServer server(Serving(Steady));
  ASSERT_TRUE(server.Started());
  const TOutcome o = Send(GetParam(), server.Base(), {});
  EXPECT_TRUE(o.received) << o.text;
  EXPECT_EQ(o.status, 200);
  EXPECT_EQ(o.bodySize, SteadySize);
  THttpRequest sameSteps;
  sameSteps.ConnectTimeoutMs = 1000;
  sameSteps.LowSpeedTimeSec = 1;
  EXPECT_GT(o.took, milliseconds(2 * WholeRequestLimitMs(sameSteps)));
}

// The same reply under a limit on the whole duration (the update check's
// kind) ends at that limit.
TEST_P(LeastPace, TheSameReplyEndsAtAWholeLimit) {
  TMiniHttpServer server(Serving(Steady));
  ASSERT_TRUE(server.Started());
  TSend s;
  s.limit = hlWhole;
  const TOutcome o = Send(GetParam(), server.Base(), s);
  EXPECT_FALSE(o.received);
  EXPECT_EQ(o.failure, hfTimeout);
  EXPECT_EQ(o.text, WholeLimitText);
  EXPECT_LT(o.took, Generous);
}

// A trickle ends shortly after the window, with a text that names the
// pace; its step time-outs (a minute each) never come into it.
TEST_P(LeastPace, ATrickleEndsShortlyAfterTheWindow) {
  TMiniHttpServer server(Serving(Trickle));
  ASSERT_TRUE(server.Started());
  TSend s;
  s.stepMs = 60000;
  const TOutcome o = Send(GetParam(), server.Base(), s);
  EXPECT_FALSE(o.received);
  EXPECT_EQ(o.failure, hfTooSlow);
  EXPECT_EQ(o.text, "Transfer too slow - less than 200 bytes/s over 2 s");
  EXPECT_EQ(o.text, PaceLimitText(TestPace));
  EXPECT_GE(o.took, milliseconds(TestPace.WindowMs));
  EXPECT_LT(o.took, Generous);
}

// Stopping from another thread still ends a paced request at once.
TEST_P(LeastPace, AnAbortFromAnotherThreadEndsIt) {
  TMiniHttpServer server(Serving(Trickle));
  ASSERT_TRUE(server.Started());
  std::atomic<bool> abort{false};
  TSend s;
  s.stepMs = 60000;
  s.pace = {200, 60000};  // only the abort can end it soon
  s.abort = &abort;
  s.whileSending = [](THTTPSend& http) {
    std::this_thread::sleep_for(milliseconds(300));
    http.Abort();
  };
  std::thread flag;
  if (GetParam() == TWay::Request)
    flag = std::thread([&abort] {
      std::this_thread::sleep_for(milliseconds(300));
      abort = true;
    });
  const TOutcome o = Send(GetParam(), server.Base(), s);
  if (flag.joinable()) flag.join();
  EXPECT_EQ(o.failure, hfAborted);
  EXPECT_LT(o.took, Generous);
}

INSTANTIATE_TEST_SUITE_P(Ways, LeastPace, ::testing::Values(TWay::Request, TWay::Object, TWay::Redirected),
                         WayName);

namespace {

// The most a connection may hold unsent (the largest send buffer), so that
// a body larger than it goes out only as the server takes it in.
std::size_t LargestSendBuffer() {
  std::ifstream f("/proc/sys/net/ipv4/tcp_wmem");
  std::size_t least = 0, usual = 0, most = 0;
  if (f >> least >> usual >> most && most > 0) return most;
  return 4u << 20;
}

}  // namespace

// A body that the server takes in slowly, for longer than the pace window
// and with no reply byte yet, counts as progress.
TEST(LeastPaceUpload, ABodySentSlowlyCountsAsProgress) {
  TMiniHttpServer server(
      [](const std::string&) {
        TMiniReply r;
        r.Body = "stored";
        r.ReadBytes = 16384;  // about 1.6 MB a second
        r.ReadMs = 10;
        return r;
      },
      16384);
  ASSERT_TRUE(server.Started());
  const std::string body(LargestSendBuffer() + (4u << 20), 'd');
  for (const TWay way : {TWay::Request, TWay::Object}) {
    SCOPED_TRACE(way == TWay::Request ? "one request of the client" : "the request object");
    THttpRequest r;
    r.Method = "POST";
    r.Url = server.Base() + "/upload";
    r.Body = body;
    r.ConnectTimeoutMs = 30000;
    r.LowSpeedTimeSec = 30;
    r.Limit = hlPace;
    r.Pace = TestPace;
    // When the last byte of the body was handed over: the sending must
    // have lasted longer than the window for this case to mean anything.
    const auto t0 = Clock::now();
    Clock::time_point allSent{};
    auto watch = [&](std::int64_t upNow) {
      if (upNow >= static_cast<std::int64_t>(body.size()) && allSent == Clock::time_point{})
        allSent = Clock::now();
    };
    bool ok = false;
    int status = -1;
    std::string text;
    if (way == TWay::Request) {
      r.OnProgress = [&](const THttpProgress& p) {
        watch(p.UploadNow);
        return true;
      };
      const THttpResponse resp = HttpSend(r);
      ok = resp.Received();
      status = resp.Status;
      text = resp.ErrorText;
    } else {
      THTTPSend http;
      http.Timeout = 30000;
      http.Limit = hlPace;
      http.Pace = TestPace;
      http.Document = body;
      std::int64_t up = 0;
      http.OnStatus = [&](THTTPSend&, THookSocketReason, const std::string& v) {
        up += std::stoll(v);
        watch(up);
      };
      ok = http.HTTPMethod("POST", r.Url);
      status = http.ResultCode;
      text = http.ResultString;
    }
    EXPECT_TRUE(ok) << text;
    EXPECT_EQ(status, 200);
    ASSERT_NE(allSent, Clock::time_point{});
    EXPECT_GT(allSent - t0, milliseconds(TestPace.WindowMs)) << "the body went out at once";
    ASSERT_FALSE(server.BodySizes().empty());
    EXPECT_EQ(server.BodySizes().back(), body.size());
  }
}

// Between the last byte sent and the first byte of the reply nothing is
// under way: the server at work longer than the pace window is no failure.
// Only the step time-out bounds that wait.
TEST(LeastPaceUpload, TheServerAtWorkIsLeftToTheStepTimeOut) {
  struct Case {
    const char* name;
    std::string method;
    std::string body;
    int workMs;
    long stepMs;
    bool received;
    THttpFailure failure;
  } cases[] = {
      {"a query, the server at work for 3 s", "GET", "", 3000, 30000, true, hfNone},
      {"a small body, the server at work for 3 s", "POST", std::string(1000, 'b'), 3000, 30000, true, hfNone},
      {"the server at work longer than the step", "GET", "", 4000, 1000, false, hfTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMiniHttpServer server([&c](const std::string&) {
      TMiniReply r;
      r.Body = "done";
      r.StallMs = c.workMs;
      return r;
    });
    ASSERT_TRUE(server.Started());
    THttpRequest r;
    r.Method = c.method;
    r.Url = server.Base() + "/work";
    r.Body = c.body;
    r.ConnectTimeoutMs = c.stepMs;
    r.LowSpeedTimeSec = c.stepMs / 1000;
    r.Limit = hlPace;
    r.Pace = {200, 1000};
    const THttpResponse resp = HttpSend(r);
    EXPECT_EQ(resp.Received(), c.received) << resp.ErrorText;
    EXPECT_EQ(resp.Failure, c.failure);
    if (c.received) {
      EXPECT_EQ(resp.Body, "done");
    }
  }
}

// The failure text names the pace and the window in the units they were
// given in.
TEST(LeastPaceText, NamesThePaceAndTheWindow) {
  const std::pair<THttpPace, const char*> cases[] = {
      {{1024, 60000}, "Transfer too slow - less than 1 KB/s over 60 s"},
      {{3072, 90000}, "Transfer too slow - less than 3 KB/s over 90 s"},
      {{200, 2000}, "Transfer too slow - less than 200 bytes/s over 2 s"},
      {{1500, 60000}, "Transfer too slow - less than 1500 bytes/s over 60 s"},
      {{1, 500}, "Transfer too slow - less than 1 byte/s over 500 ms"},
  };
  for (const auto& [pace, text] : cases) EXPECT_EQ(PaceLimitText(pace), text);
  // A request bounds its whole duration unless it asks for a pace.
  EXPECT_EQ(THttpRequest{}.Limit, hlWhole);
  EXPECT_EQ(THTTPSend{}.Limit, hlWhole);
  EXPECT_EQ(PaceLimitText(THttpPace{}), "Transfer too slow - less than 1 KB/s over 60 s");
}
