#include "core/net/httpredirect.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

bool HasBody(const std::string& method) { return method != "GET" && method != "HEAD"; }

// "http:", "https:", "file:" ...: an address that names its own scheme is
// used as it stands.
bool HasScheme(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(address[0]))) return false;
  return std::all_of(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                              c == '-' || c == '.';
                     });
}

// The scheme of an absolute address in lower case ("https"), "" when it
// names none.
std::string SchemeOf(const std::string& address) {
  if (!HasScheme(address)) return {};
  std::string s = address.substr(0, address.find(':'));
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The value of the first header line named Location, whatever the letter
// case of the name (HTTP/2 sends every name in lower case), trimmed of the
// blanks around it; "" when there is none.
std::string LocationOf(const std::vector<std::string>& lines) {
  static const std::string name = "location";
  for (const std::string& line : lines) {
    const auto colon = line.find(':');
    if (colon != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < colon && same; ++i)
      same = std::tolower(static_cast<unsigned char>(line[i])) == name[i];
    if (!same) continue;
    const auto b = line.find_first_not_of(" \t", colon + 1);
    if (b == std::string::npos) return {};
    const auto e = line.find_last_not_of(" \t");
    return line.substr(b, e - b + 1);
  }
  return {};
}

struct TUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// A relative location resolved against the address that sent it; "" when
// it cannot be resolved.
std::string Resolve(const std::string& base, const std::string& location) {
  if (HasScheme(location)) return location;
  std::unique_ptr<CURLU, TUrlDeleter> u(curl_url());
  if (!u) return {};
  if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return {};
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

}  // namespace

bool THTTPSend::HTTPMethod(const std::string& Method, const std::string& URL) {
  ResultCode = 500;
  ResultString.clear();

  THttpRequest r;
  r.Method = Method;
  r.Url = URL;
  r.Headers = Headers;
  r.HttpsOnly = HttpsOnly;
  if (HasBody(Method)) {
    r.Body = Document;
    r.MimeType = MimeType;
  }
  const long ms = std::max(Timeout, 1);
  r.ConnectTimeoutMs = ms;
  r.LowSpeedLimit = 1;
  r.LowSpeedTimeSec = std::max(1L, (ms + 999) / 1000);
  r.Limit = Limit;
  r.Pace = Pace;
  r.TotalTimeoutMs = WholeLimitMs();
  if (Limit == hlWhole && chainDeadline_) {
    // A redirection gets what is left of the time of the whole chain.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          *chainDeadline_ - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      Headers.clear();
      Document.clear();
      Failure = hfTimeout;
      ResultString = WholeLimitText;
      return false;
    }
    r.TotalTimeoutMs = std::min<long>(r.TotalTimeoutMs, static_cast<long>(left));
  }
  r.MaxReplyBytes = MaxReplyBytes;
  r.AbortFlag = &aborted_;
  std::int64_t written = 0;
  if (OnStatus) {
    r.OnProgress = [this, &written](const THttpProgress& p) {
      if (p.UploadNow > written) {
        const std::int64_t delta = p.UploadNow - written;
        written = p.UploadNow;
        OnStatus(*this, HR_WriteCount, std::to_string(delta));
      }
      return true;
    };
  }

  THttpResponse resp = HttpSend(r);
  Failure = resp.Failure;
  if (!resp.Received()) {
    // The request's own lines are gone; what is left describes no reply.
    Headers.clear();
    Document.clear();
    ResultString = resp.ErrorText;
    return false;
  }
  ResultCode = resp.Status;
  ResultString = std::move(resp.StatusText);
  Headers = std::move(resp.Headers);
  Document = std::move(resp.Body);
  return true;
}

long THTTPSend::WholeLimitMs() const {
  if (TotalTimeout > 0) return TotalTimeout;
  return WholeRequestFactor * std::max(Timeout, 1);
}

void THTTPSend::Clear() {
  Document.clear();
  Headers.clear();
  MimeType = "text/html";
}

std::string HTTPMethodRedirected(THTTPSend& Http, const std::string& Method, const std::string& URL,
                                 bool ResendBody) {
  // The redirections share the limit of one whole request.
  struct TChain {
    THTTPSend& http;
    explicit TChain(THTTPSend& h) : http(h) {
      http.chainDeadline_ =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(http.WholeLimitMs());
    }
    ~TChain() { http.chainDeadline_.reset(); }
  } chain(Http);
  const std::vector<std::string> saved = Http.Headers;
  const std::string body = Http.Document;
  const std::string mime = Http.MimeType;
  std::string current = URL;
  bool ok = Http.HTTPMethod(Method, URL);
  std::string location;
  int count = 0;
  while (ok && (Http.ResultCode == 301 || Http.ResultCode == 302) && count < HTTPMaxRedirects) {
    location = LocationOf(Http.Headers);
    if (!location.empty()) location = Resolve(current, location);
    // Once a request went over https, nothing follows it in clear text:
    // neither the repeated request's header lines nor (ResendBody) its
    // body go to an http address.
    if (location.empty()) {
      ok = false;
      break;
    }
    if ((SchemeOf(current) == "https" || Http.HttpsOnly) && SchemeOf(location) != "https") {
      // The redirecting reply stays; the text says why it went no further.
      Http.Failure = hfBadAddress;
      Http.ResultString = RedirectNotHttpsText;
      ok = false;
      break;
    }
    Http.Clear();
    Http.Headers = saved;
    if (ResendBody) {
      Http.Document = body;
      Http.MimeType = mime;
    }
    current = location;
    ok = Http.HTTPMethod(Method, location);
    ++count;
  }
  return ok ? location : std::string("ERROR");
}
