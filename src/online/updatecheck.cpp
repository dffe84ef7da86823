/*
 * Reads the update page from the user's settings, refuses a page that is not https, builds the
 * query address and runs one blocking GET that follows redirections. It then takes the first item
 * of the reply and splits it into a version and a link. The functions fit together in this order:
 * UpdatesPage, UpdateCheckUrl, RunUpdateCheck, then ParseUpdateAnswer on Answer and
 * IsOpenableWebAddress on the offered link.
 */
#include "online/updatecheck.h"

#include <QUrl>

#include "core/net/httpredirect.h"
#include "core/net/servername.h"
#include "core/settingsstore.h"

std::string UpdatesPage() {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  // A missing key, a missing value and an empty value all give "", the "not set" case.
  if (reg.OpenKeyReadOnly(QVRegistryKey) && reg.ValueExists(UpdatesPageSetting)) {
    const std::string page = reg.ReadString(UpdatesPageSetting);
    if (!page.empty()) return page;
  }
  return {};
}

std::string UpdatesPageNotSetText() {
  return "Update page not set.|" + ServerNotNamedText(UpdatesPageSetting);
}

std::string UpdatesPageRefusal(const std::string& Page) {
  // The refusal is empty exactly when IsHttpsAddress accepts the page, which RunUpdateCheck relies
  // on.
  if (IsHttpsAddress(Page)) return {};
  return "Update page not usable.|The update check sends nothing: \"" + std::string(UpdatesPageSetting) +
         "\" is \"" + Page + "\", but it must be an https address. Set it with divetool settings set " + UpdatesPageSetting +
         " https://...";
}

std::string UpdateCheckUrl(const std::string& Page, const std::string& Version) {
  // For example, page P and version "3.14.0" give "P?version=3.14.0&os=osx".
  return Page + "?version=" + Version + "&os=osx";
}

std::string FirstReplyItem(const std::string& Body) {
  std::size_t i = 0;
  const std::size_t n = Body.size();
  // Every byte up to the space counts, so tab, CR and LF separate items; bytes of 0x80 and above
  // do not, so UTF-8 text stays inside an item.
  auto separator = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (i < n && separator(Body[i])) ++i;
  if (i >= n) return {};
  std::string item;
  if (Body[i] == '"') {
    ++i;
    while (i < n) {
      if (Body[i] == '"') {
        // A doubled quote stands for one: the body "a""b" (quoted) gives a"b; an unclosed quote
        // gives the rest of the body.
        if (i + 1 < n && Body[i + 1] == '"') {
          item += '"';
          i += 2;
          continue;
        }
        break;
      }
      item += Body[i++];
    }
    return item;
  }
  while (i < n && !separator(Body[i])) item += Body[i++];
  return item;
}

TUpdateOffer ParseUpdateAnswer(const std::string& Answer) {
  TUpdateOffer offer;
  std::size_t b = 0, e = Answer.size();
  while (b < e && static_cast<unsigned char>(Answer[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(Answer[e - 1]) <= ' ') --e;
  const std::string a = Answer.substr(b, e - b);
  const auto comma = a.find(',');
  if (comma == std::string::npos) return offer;
  offer.NewVersion = true;
  offer.Version = a.substr(0, comma);
  offer.Link = a.substr(comma + 1, 100);
  // "http" may appear anywhere, not only at the start.
  if (offer.Link.find("http") == std::string::npos) offer.Link = "http://" + offer.Link;
  return offer;
}

bool IsOpenableWebAddress(const std::string& Link) {
  for (char c : Link)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  const QUrl url(QString::fromStdString(Link), QUrl::StrictMode);
  // A link without a scheme is relative and refused.
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

TUpdateCheckResult RunUpdateCheck(const std::string& Url, int StepTimeoutMs) {
  TUpdateCheckResult r;
  r.Refused = UpdatesPageRefusal(Url);
  if (!r.Refused.empty()) return r;
  THTTPSend http;
  http.HttpsOnly = true;
  http.Tag = 2;
  http.Timeout = StepTimeoutMs;
  // The reply body is limited to 64 KiB.
  http.MaxReplyBytes = 64 * 1024;
  HTTPMethodRedirected(http, "GET", Url);
  r.Status = http.ResultCode;
  // Failure and status are set separately, so a non-200 reply can leave FailureText empty.
  if (http.Failure != hfNone) r.FailureText = http.ResultString;
  if (http.ResultCode == 200) {
    r.Ok = true;
    r.Answer = FirstReplyItem(http.Document);
  }
  return r;
}
