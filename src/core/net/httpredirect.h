#pragma once
// A request object over the HTTP(S) client (httpclient.h) that keeps its
// request and reply between calls, and the request that follows "moved"
// replies.
//
// THTTPSend: set Timeout, Headers (request lines), MimeType and Document
// (request body), call HTTPMethod; afterwards ResultCode, ResultString,
// Headers (response lines) and Document (response body) hold the reply.
// One object is used by one thread at a time; Abort may be called from any
// other thread.
//
// HTTPMethodRedirected follows 301 and 302 replies to the address of their
// Location header line, at most HTTPMaxRedirects times, repeating the
// caller's request header lines. Only http and https addresses are ever
// requested (a redirection elsewhere fails), and a request made over https
// is never followed to an http address; certificates are always checked;
// no proxy from the environment is used.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "core/net/httpclient.h"

// Why the status hook is called. Only the count of request body bytes just
// written is reported.
enum THookSocketReason { HR_WriteCount };

class THTTPSend {
 public:
  THTTPSend() = default;
  THTTPSend(const THTTPSend&) = delete;
  THTTPSend& operator=(const THTTPSend&) = delete;

  // Time allowed for each network step in milliseconds: to connect, and for
  // any stretch of the transfer in which no byte moves.
  int Timeout = 90000;
  // How a request is bounded beyond Timeout (httpclient.h): hlWhole for a
  // short request someone waits on, hlPace for one that moves data.
  THttpLimit Limit = hlWhole;
  // hlWhole: time allowed for a whole request in milliseconds, all its
  // redirections together when HTTPMethodRedirected follows them; 0:
  // WholeRequestFactor times Timeout. A server that keeps sending a byte now
  // and then never runs into Timeout, but into this.
  int TotalTimeout = 0;
  // hlPace: the least pace of each request (each redirection on its own).
  THttpPace Pace;
  // Before a request: extra request header lines ("Name: value"). After it:
  // the response header lines (without the status line).
  std::vector<std::string> Headers;
  // Before a request: the body sent with any method but GET and HEAD.
  // After it: the response body.
  std::string Document;
  // Content type of the request body (sent with any method but GET and HEAD).
  std::string MimeType = "text/html";
  // Status of the last response; 500 while no response arrived.
  int ResultCode = 0;
  // Reason phrase of the last response ("Not Found"), or a short text saying
  // why no response arrived ("Couldn't connect to server") or why a
  // redirection was not followed (RedirectNotHttpsText).
  std::string ResultString;
  // Why the last request gave no response (hfNone when one arrived), or
  // hfBadAddress for a redirection HTTPMethodRedirected did not follow.
  THttpFailure Failure = hfNone;
  // A label the caller may set.
  int Tag = 0;
  // Only https addresses are requested, redirections included: any other
  // fails the request before anything is sent (Failure hfBadAddress). For
  // requests that carry the diver's data or whose reply is acted on.
  bool HttpsOnly = false;
  // Largest response body accepted; a longer one fails the request.
  std::int64_t MaxReplyBytes = 16 * 1024 * 1024;
  // Called in the requesting thread while the body is sent: HR_WriteCount
  // with the decimal number of bytes just written.
  std::function<void(THTTPSend& Sender, THookSocketReason Reason, const std::string& Value)>
      OnStatus;

  // Sends one request with the current Headers, MimeType and Document. True
  // when a response arrived (any status).
  bool HTTPMethod(const std::string& Method, const std::string& URL);
  // Empties Document and Headers; MimeType becomes "text/html".
  void Clear();
  // Stops a transfer in progress and every later request of this object
  // (they fail at once). Safe from any thread.
  void Abort() { aborted_.store(true); }
  bool Aborted() const { return aborted_.load(); }

 private:
  friend std::string HTTPMethodRedirected(THTTPSend&, const std::string&, const std::string&, bool);
  // The limit on the whole request, and while redirections are followed
  // the moment by which all of them must be over.
  long WholeLimitMs() const;
  std::optional<std::chrono::steady_clock::time_point> chainDeadline_;
  std::atomic<bool> aborted_{false};
};

inline constexpr int HTTPMaxRedirects = 10;

// Sends Method to URL and follows 301/302 replies: each repeated request goes
// to the address of the reply's first header line named Location (the name
// in any letter case, as HTTP/2 sends it in lower case; blanks around the
// address dropped), with the same method, the caller's request header
// lines, MimeType "text/html" and an empty body (ResendBody: the caller's
// body and MimeType again). A relative address is taken relative to the
// address that answered. Returns the address of the last redirection
// followed, "" when the first reply was no redirection, or "ERROR" when a
// request failed, a redirection named no address, or a redirection from an
// https address named one that is not https (nothing is sent there; the
// redirecting reply stays in Http, with Failure hfBadAddress and
// ResultString RedirectNotHttpsText). The final reply stays in Http.
std::string HTTPMethodRedirected(THTTPSend& Http, const std::string& Method, const std::string& URL,
                                 bool ResendBody = false);

// Why a redirection from https was not followed.
inline constexpr const char* RedirectNotHttpsText =
    "The server sent the request on to an address that is not https; nothing was sent there";
