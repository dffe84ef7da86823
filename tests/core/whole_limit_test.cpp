// Every request ends within a limit on its whole duration, also against a
// server that sends its reply a byte at a time, each byte well inside the
// step time-out (which such a server never runs into).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "core/net/httpclient.h"
#include "core/net/httpredirect.h"
#include "peers/minihttp.h"

namespace {

using Clock = std::chrono::steady_clock;

// A long reply, one byte every 50 ms: minutes in all, though never long
// without a byte. The step time-outs below are 40 times that gap, so that a
// server thread a loaded machine holds back for a while still stays well
// inside them and only the whole limit can end the request.
TMiniReply Trickle() {
  TMiniReply r;
  r.Body = std::string(4000, '0');
  r.TrickleMs = 50;
  return r;
}

// A bound far above the limits used here (a few seconds) and far below the
// time the whole trickled reply takes.
constexpr auto Generous = std::chrono::seconds(40);

}  // namespace

// Each way the program sends a request, each with step time-outs of two
// seconds and no whole limit of its own.
TEST(WholeRequestLimit, ATricklingServerCannotHoldARequest) {
  TMiniHttpServer server([](const std::string&) { return Trickle(); });
  ASSERT_TRUE(server.Started());
  const std::string url = server.Base() + "/updates.php?version=3.13.0&os=osx";

  struct Case {
    const char* name;
    std::function<std::pair<THttpFailure, std::string>()> send;
  };
  const Case cases[] = {
      {"one request of the client",
       [&] {
         THttpRequest r;
         r.Url = url;
         r.ConnectTimeoutMs = 2000;
         r.LowSpeedTimeSec = 2;
         const THttpResponse resp = HttpSend(r);
         EXPECT_EQ(resp.Status, -1);
         return std::make_pair(resp.Failure, resp.ErrorText);
       }},
      {"the request object",
       [&] {
         THTTPSend http;
         http.Timeout = 2000;
         EXPECT_FALSE(http.HTTPMethod("GET", url));
         EXPECT_EQ(http.ResultCode, 500);
         return std::make_pair(http.Failure, http.ResultString);
       }},
      {"a request that follows redirections",
       [&] {
         THTTPSend http;
         http.Timeout = 2000;
         EXPECT_EQ(HTTPMethodRedirected(http, "GET", url), "ERROR");
         EXPECT_EQ(http.ResultCode, 500);
         return std::make_pair(http.Failure, http.ResultString);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t0 = Clock::now();
    const auto [failure, text] = c.send();
    EXPECT_LT(Clock::now() - t0, Generous);
    EXPECT_EQ(failure, hfTimeout);
    EXPECT_EQ(text, WholeLimitText);
  }
}

// Redirections share the limit of one whole request: ten hops, each well
// inside the limit, cannot add up to ten times it.
TEST(WholeRequestLimit, RedirectionsShareOneLimit) {
  int hops = 0;
  TMiniHttpServer server([&](const std::string&) {
    TMiniReply r;
    r.Status = 302;
    r.Location = "/hop" + std::to_string(++hops);
    r.Body = std::string(10, 'x');
    r.TrickleMs = 50;  // about half a second for each reply
    return r;
  });
  ASSERT_TRUE(server.Started());
  THTTPSend http;
  http.Timeout = 2000;
  http.TotalTimeout = 3000;
  const auto t0 = Clock::now();
  EXPECT_EQ(HTTPMethodRedirected(http, "GET", server.Base() + "/start"), "ERROR");
  EXPECT_LT(Clock::now() - t0, Generous);
  EXPECT_EQ(http.Failure, hfTimeout);
  EXPECT_EQ(http.ResultString, WholeLimitText);
  EXPECT_LT(server.Targets().size(), std::size_t(HTTPMaxRedirects + 1));
}

// The limit a request gets when it sets none: three times its longer step.
TEST(WholeRequestLimit, DefaultIsAMultipleOfTheStepTimeOut) {
  THttpRequest r;
  r.ConnectTimeoutMs = 10000;
  r.LowSpeedTimeSec = 10;
  EXPECT_EQ(WholeRequestLimitMs(r), 30000);
  r.LowSpeedTimeSec = 60;
  EXPECT_EQ(WholeRequestLimitMs(r), 180000);
  r.TotalTimeoutMs = 5000;
  EXPECT_EQ(WholeRequestLimitMs(r), 5000);
}
