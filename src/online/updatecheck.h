#pragma once
// The program update check: one request to the maker's update page with the
// program version, answered with the newest version and its download address
// when a newer one exists ("3.14.0,https://.../get"), or with any text
// without a comma when the program is current.
#include <string>

// The maker's update page: a placeholder on a reserved name. The check asks
// only the page the diver named in the settings value "UpdatesPage".
inline constexpr const char* SUPDATESPAGE = "https://www.quorvanta.example/updates.php";
inline constexpr const char* UpdatesPageSetting = "UpdatesPage";

inline constexpr const char* SNETACCERR =
    "Network access error - cannot connect to server due to...?  1/ no connection 2/ firewall "
    "3/ proxy";
inline constexpr const char* SNETTRYBROWSER = "Try to access web page using your Internet Browser?";
inline constexpr const char* SDOWNLOADNEW = "Download new version now...";
inline constexpr const char* SNOUPDATENOW = "This is the current version.";

// The update page from the settings store; "" when the diver named none
// (nothing is then sent: UpdatesPageNotSetText says what to set).
std::string UpdatesPage();
// The message box text shown instead of a check while no page is named.
std::string UpdatesPageNotSetText();
// The check acts on the page's reply (a new version and where to get it),
// so it asks only an https page. Why Page is not asked, naming the settings
// value; "" when it is an https address.
std::string UpdatesPageRefusal(const std::string& Page);
// Page + "?version=" + Version + "&os=osx".
std::string UpdateCheckUrl(const std::string& Page, const std::string& Version);

// The first item of a reply body: items are separated by line feeds, blanks
// and control characters; an item may be enclosed in double quotes (two
// quotes inside stand for one). Empty when there is none.
std::string FirstReplyItem(const std::string& Body);

// What an answer offers.
struct TUpdateOffer {
  bool NewVersion = false;  // the answer holds a comma
  std::string Version;      // text before the first comma
  std::string Link;         // up to 100 characters after it, "http://" put in
                            // front when it does not contain "http"
};
TUpdateOffer ParseUpdateAnswer(const std::string& Answer);

// True when Link is an absolute http or https address with a host and no
// blanks or control characters: the only kind handed to the desktop.
bool IsOpenableWebAddress(const std::string& Link);

// Time allowed for each network step of the check; the whole check, its
// redirections included, gets WholeRequestFactor times as long.
inline constexpr int UpdateCheckStepTimeoutMs = 10000;

// Runs the request (redirections followed, https only). Ok is true when
// the final reply had status 200; Answer is then its first item. Otherwise
// Status is the reply's status, or FailureText says why no reply arrived.
// An address that is not https is not asked at all: Refused says why
// (UpdatesPageRefusal). It blocks: the window runs it on a worker thread of
// its own.
struct TUpdateCheckResult {
  bool Ok = false;
  std::string Answer;
  int Status = 0;
  std::string FailureText;
  std::string Refused;
};
TUpdateCheckResult RunUpdateCheck(const std::string& Url,
                                  int StepTimeoutMs = UpdateCheckStepTimeoutMs);
