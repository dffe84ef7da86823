#include "core/net/httpclient.h"

#include <curl/curl.h>

#include <QThread>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

namespace {

std::mutex g_caMutex;
std::string g_testCABundle;  // set only by the test harness

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Watches the least pace of a request: samples of the bytes moved so far,
// taken while data is under way, reaching back one window.
class TPaceWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TPaceWatch(const THttpPace& Pace)
      : bytesPerSec_(std::max(Pace.BytesPerSec, 0L)),
        window_(std::chrono::milliseconds(std::max(Pace.WindowMs, 1L))) {}

  // Moved: the bytes moved so far in either direction. Moving is false
  // while nothing is under way (connecting, or the server at work between
  // the last byte sent and the first byte of its reply): that stretch is
  // left to the step time-outs, and the window starts again afterwards.
  // False once the bytes moved over the last whole window fell short.
  bool Kept(Clock::time_point Now, std::int64_t Moved, bool Moving) {
    if (!Moving) {
      samples_.clear();
      return true;
    }
    if (samples_.empty()) {
      samples_.push_back({Now, Moved});
      return true;
    }
    // A sample each 64th of the window keeps the list short; the stretch
    // looked at is then at most that much longer than the window.
    if (Now - samples_.back().At >= window_ / 64) samples_.push_back({Now, Moved});
    if (Now - samples_.front().At < window_) return true;  // no whole window yet
    while (samples_.size() > 1 && samples_[1].At <= Now - window_) samples_.pop_front();
    const std::int64_t inWindow = Moved - samples_.front().Moved;
    return inWindow * 1000 >= static_cast<std::int64_t>(bytesPerSec_) * window_.count();
  }

 private:
  struct TSample {
    Clock::time_point At;
    std::int64_t Moved;
  };
  const long bytesPerSec_;
  const std::chrono::milliseconds window_;
  std::deque<TSample> samples_;
};

struct TTransfer {
  const THttpRequest* Request = nullptr;
  THttpResponse* Response = nullptr;
  bool TooLarge = false;
  bool Aborted = false;
  // The whole request must be over by then.
  std::chrono::steady_clock::time_point Deadline;
  bool OverTime = false;
  // hlPace: the bytes of the reply so far (header lines and body) and the
  // watch over the bytes moved.
  std::int64_t ReplyBytes = 0;
  std::unique_ptr<TPaceWatch> Pace;
  bool TooSlow = false;
  // The connection was made (for https: the handshake too) before the
  // request ended.
  bool Connected = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  t->ReplyBytes += static_cast<std::int64_t>(n);
  const std::int64_t cap = t->Request->MaxReplyBytes;
  if (cap > 0 && static_cast<std::int64_t>(t->Response->Body.size() + n) > cap) {
    t->TooLarge = true;
    return 0;  // makes the transfer fail
  }
  t->Response->Body.append(data, n);
  return n;
}

// The usual reason phrase of a status, for replies whose status line has
// none (HTTP/2 sends only the code).
std::string ReasonOf(long status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "HTTP status " + std::to_string(status);
  }
}

std::string TrimLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

size_t WriteHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  t->ReplyBytes += static_cast<std::int64_t>(n);
  std::string line = TrimLineEnd(std::string(data, n));
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response starts (after an interim 1xx one): keep only its lines.
    t->Response->Headers.clear();
    t->Response->StatusText.clear();
    // "HTTP/1.1 404 Not Found": the reason phrase follows the second blank.
    const auto sp1 = line.find(' ');
    if (sp1 != std::string::npos) {
      const auto sp2 = line.find(' ', sp1 + 1);
      if (sp2 != std::string::npos) t->Response->StatusText = line.substr(sp2 + 1);
    }
    return n;
  }
  if (!line.empty()) t->Response->Headers.push_back(line);
  return n;
}

int Progress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
             curl_off_t ulNow) {
  auto* t = static_cast<TTransfer*>(user);
  const THttpRequest& r = *t->Request;
  bool stop = false;
  const auto now = std::chrono::steady_clock::now();
  if (t->Pace) {
    // Data is under way while the body is being sent and once the reply
    // has begun.
    const std::int64_t body = static_cast<std::int64_t>(r.Body.size());
    const bool sending = ulNow > 0 && ulNow < body;
    if (!t->Pace->Kept(now, ulNow + t->ReplyBytes, sending || t->ReplyBytes > 0)) {
      t->TooSlow = true;
      return 1;
    }
  } else if (now >= t->Deadline) {
    t->OverTime = true;
    return 1;
  }
  if (QThread* th = QThread::currentThread(); th && th->isInterruptionRequested()) stop = true;
  if (r.AbortFlag && r.AbortFlag->load()) stop = true;
  if (!stop && r.OnProgress) {
    THttpProgress p;
    p.DownloadTotal = dlTotal;
    p.DownloadNow = dlNow;
    p.UploadTotal = ulTotal;
    p.UploadNow = ulNow;
    if (!r.OnProgress(p)) stop = true;
  }
  if (stop) t->Aborted = true;
  return stop ? 1 : 0;
}

THttpFailure Classify(CURLcode code, const TTransfer& t) {
  if (t.TooLarge) return hfTooLarge;
  if (t.OverTime) return hfTimeout;
  if (t.TooSlow) return hfTooSlow;
  if (t.Aborted) return hfAborted;
  switch (code) {
    case CURLE_OK:
      return hfNone;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return hfBadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return hfConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
      return hfTls;
    case CURLE_OPERATION_TIMEDOUT:
      return hfTimeout;
    case CURLE_ABORTED_BY_CALLBACK:
      return hfAborted;
    case CURLE_FILESIZE_EXCEEDED:
      return hfTooLarge;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return hfTransfer;
    default:
      return hfOther;
  }
}

// A step time-out in whole seconds (at least one), as the diver reads it.
long WholeSeconds(long ms) { return std::max(1L, (ms + 500) / 1000); }

std::string FailureText(THttpFailure f, CURLcode code, const TTransfer& t) {
  if (t.OverTime) return WholeLimitText;
  if (t.TooSlow) return PaceLimitText(t.Request->Pace);
  if (f == hfTimeout) {
    // A step time-out ran out: the one for connecting (the TLS handshake
    // included) while the connection was not made yet, else the one for a
    // stretch in which no byte moved.
    const long ms = t.Connected ? t.Request->LowSpeedTimeSec * 1000 : t.Request->ConnectTimeoutMs;
    return StepLimitText(WholeSeconds(ms));
  }
  switch (f) {
    case hfTooLarge: return "Reply too large";
    case hfAborted: return "Request aborted";
    case hfBadAddress: return "Address not usable";
    default:
      // curl's own short text names the kind of failure, never the address.
      return curl_easy_strerror(code);
  }
}

struct TCurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string THttpResponse::Header(const std::string& name) const {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  const std::string want = lower(name);
  for (const auto& line : Headers) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (lower(line.substr(0, colon)) != want) continue;
    std::string v = line.substr(colon + 1);
    const auto b = v.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : v.substr(b);
  }
  return {};
}

long WholeRequestLimitMs(const THttpRequest& request) {
  if (request.TotalTimeoutMs > 0) return request.TotalTimeoutMs;
  const long step = std::max({request.ConnectTimeoutMs, request.LowSpeedTimeSec * 1000, 1000L});
  return WholeRequestFactor * step;
}

std::string PaceLimitText(const THttpPace& Pace) {
  const long rate = Pace.BytesPerSec;
  const std::string perSecond = rate > 0 && rate % 1024 == 0
                                    ? std::to_string(rate / 1024) + " KB/s"
                                    : std::to_string(rate) + (rate == 1 ? " byte/s" : " bytes/s");
  const long ms = Pace.WindowMs;
  const std::string window = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  return "Transfer too slow - less than " + perSecond + " over " + window;
}

std::string StepLimitText(long Seconds) {
  return "The server did not answer within " + std::to_string(Seconds) + " s.";
}

void HttpSetTestCABundle(const std::string& pemFile) {
  std::lock_guard<std::mutex> lock(g_caMutex);
  g_testCABundle = pemFile;
}

THttpResponse HttpSend(const THttpRequest& request) {
  GlobalInitOnce();
  THttpResponse response;
  TTransfer t;
  t.Request = &request;
  t.Response = &response;

  std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
  if (!curl) {
    response.ErrorText = "HTTP client not available";
    return response;
  }
  CURL* c = curl.get();

  // Only http and https, or only https; the same for any redirection.
  const char* protocols = request.HttpsOnly ? "https" : "http,https";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_URL, request.Url.c_str());

  // Verification is always on.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  std::string caBundle;
  {
    std::lock_guard<std::mutex> lock(g_caMutex);
    caBundle = g_testCABundle;
  }
  if (!caBundle.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, caBundle.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }

  // No proxy from the environment; a worker thread must not get signals.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.ConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.LowSpeedLimit);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.LowSpeedTimeSec);
  // The whole limit and the least pace are watched by the progress
  // callback, which tells them apart from the step time-outs (curl calls it
  // at least once a second, also while nothing moves). curl's own limit a
  // little after the whole limit only backs it up.
  if (request.Limit == hlPace) {
    t.Pace = std::make_unique<TPaceWatch>(request.Pace);
  } else {
    const long wholeMs = WholeRequestLimitMs(request);
    t.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wholeMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, wholeMs + 1000L);
  }
  if (request.MaxReplyBytes > 0)
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.MaxReplyBytes));
  if (request.Http10) curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));

  if (request.Method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.Method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    if (request.Method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.data());
  }

  std::unique_ptr<curl_slist, TSListDeleter> headers;
  auto addHeader = [&](const std::string& line) {
    curl_slist* l = curl_slist_append(headers.get(), line.c_str());
    if (l) {
      (void)headers.release();
      headers.reset(l);
    }
  };
  for (const auto& h : request.Headers) addHeader(h);
  if (!request.MimeType.empty()) addHeader("Content-Type: " + request.MimeType);
  // No "Expect: 100-continue" round trip for bodies.
  if (request.Method != "GET" && request.Method != "HEAD") addHeader("Expect:");
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, WriteHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OPERATION_TIMEDOUT && !t.Pace && std::chrono::steady_clock::now() >= t.Deadline)
    t.OverTime = true;
  // The transfer begins once connecting (and the handshake) is over; curl
  // leaves this time at 0 for a request that never got there.
  curl_off_t pretransfer = 0;
  if (curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK) t.Connected = pretransfer > 0;
  response.Failure = Classify(code, t);
  if (response.Failure == hfNone) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.Status = static_cast<int>(status);
    if (response.StatusText.empty()) response.StatusText = ReasonOf(status);
  } else {
    response.Status = -1;
    response.ErrorText = FailureText(response.Failure, code, t);
  }
  return response;
}
