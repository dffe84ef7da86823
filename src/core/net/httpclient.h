#pragma once
// A small HTTP(S) client: one request per call, the reply's status, header
// lines and body captured in memory.
//
// Certificates and host names are always verified for https; nothing turns
// that off. Proxies from the environment are not used. Redirections are not
// followed here: callers that want them follow the location themselves.
//
// A request can be stopped three ways: the calling QThread's interruption
// request, the caller's abort flag (set from any thread), or the progress
// callback returning false.
//
// Step time-outs bound every request: to connect, and for a stretch in
// which no byte moves. They never fire against a server that keeps sending
// a byte now and then, so each request also has one of two limits:
// - a limit on its whole duration (the default), for short requests that
//   someone waits on;
// - a least pace, for requests that move data: while the request body is
//   being sent and while the reply arrives, the bytes moved in either
//   direction over every stretch of the pace window must reach the pace.
//   A steady slow transfer then completes however long it takes, and one
//   that trickles ends shortly after the window. The wait between the last
//   byte sent and the first byte of the reply (the server at work) is bound
//   by the step time-out alone.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A request without a limit of its own on its whole duration gets this many
// times its longer step time-out.
inline constexpr long WholeRequestFactor = 3;

// How a request is bounded beyond its step time-outs.
enum THttpLimit {
  hlWhole,  // within WholeRequestLimitMs from start to end
  hlPace,   // at least its least pace while data moves; no limit on the whole
};

// The least pace of a request that moves data: on average at least
// BytesPerSec over every stretch of WindowMs in which data is under way.
struct THttpPace {
  long BytesPerSec = 1024;
  long WindowMs = 60000;
};

// Why a request produced no usable reply.
enum THttpFailure {
  hfNone,        // a response arrived (any status)
  hfBadAddress,  // malformed address or a scheme that is not allowed
  hfConnect,     // name lookup or connection failed
  hfTls,         // TLS handshake or certificate check failed
  hfTimeout,     // connect time-out, no byte moved within the step time-out, or
                 // the whole request took longer than its limit
  hfTooSlow,     // the transfer fell below its least pace
  hfAborted,     // stopped by the caller
  hfTooLarge,    // the reply body exceeded MaxReplyBytes
  hfTransfer,    // the connection broke or the reply was cut short
  hfOther
};

struct THttpProgress {
  std::int64_t DownloadTotal = 0;  // 0 when not known
  std::int64_t DownloadNow = 0;
  std::int64_t UploadTotal = 0;
  std::int64_t UploadNow = 0;
};

struct THttpRequest {
  std::string Method = "GET";        // "GET", "POST", "HEAD", or any other verb
  std::string Url;
  std::vector<std::string> Headers;  // extra request header lines, "Name: value"
  std::string Body;                  // request body (sent for POST and other verbs)
  std::string MimeType;              // Content-Type of the body; empty: none sent
  bool HttpsOnly = false;            // refuse any scheme but https
  bool Http10 = false;               // speak HTTP/1.0 instead of 1.1

  long ConnectTimeoutMs = 20000;     // time allowed to connect (TLS handshake included)
  long LowSpeedLimit = 1;            // bytes per second below which ...
  long LowSpeedTimeSec = 30;         // ... for this many seconds the transfer is given up
  THttpLimit Limit = hlWhole;
  long TotalTimeoutMs = 0;           // hlWhole: the whole request; 0: WholeRequestFactor
                                     // times the longer of the two step time-outs above
  THttpPace Pace;                    // hlPace: the least pace
  std::int64_t MaxReplyBytes = 0;    // reply body cap; 0: no cap

  // Called during the transfer; returning false stops the request.
  std::function<bool(const THttpProgress&)> OnProgress;
  // Set from another thread to stop the request (may be null).
  const std::atomic<bool>* AbortFlag = nullptr;
};

struct THttpResponse {
  int Status = -1;                   // HTTP status code; -1 when no response arrived
  std::string StatusText;            // reason phrase of the status line, e.g. "Not Found"
                                     // (the usual one when the line has none, as in HTTP/2)
  std::vector<std::string> Headers;  // header lines of the final response, without CR LF
  std::string Body;
  THttpFailure Failure = hfOther;
  // A short description of the failure, empty when a response arrived. It
  // never contains the request address (queries may carry secrets).
  std::string ErrorText;

  bool Received() const { return Failure == hfNone; }
  // Value of the first header line with this name (case-insensitive), or "".
  std::string Header(const std::string& name) const;
};

// The limit on the whole duration of a request: its own TotalTimeoutMs, or
// WholeRequestFactor times the longer of its step time-outs.
long WholeRequestLimitMs(const THttpRequest& request);

// The failure text of a request that ran into its whole-duration limit.
inline constexpr const char* WholeLimitText = "No complete reply within the time allowed";

// The failure text of a request that fell below its least pace, e.g.
// "Transfer too slow - less than 1 KB/s over 60 s".
std::string PaceLimitText(const THttpPace& Pace);

// The failure text of a request that ran into a step time-out: nothing
// connected within its connect time-out, or no byte moved within its
// low-speed time (Seconds: that limit in whole seconds), e.g. "The server
// did not answer within 30 s."
std::string StepLimitText(long Seconds);

// Sends one request and waits for its reply. Safe to call from several
// threads at once (each call has its own connection).
THttpResponse HttpSend(const THttpRequest& request);

// Test harness only: trust the certificates in this PEM file instead of the
// system's (empty text: back to the system's). The program never calls it.
void HttpSetTestCABundle(const std::string& pemFile);
