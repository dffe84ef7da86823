/*
 * Uploads each dive waiting for submission to the DAN submit page and then sends a copy without
 * the personal segments to the backup page, one dive at a time in the upload thread. SendData
 * reads the waiting keys from PDE_data.ini and refuses the whole run unless both pages are https.
 * For each dive it builds the DL7 text, posts it as a multipart body and checks the reply's status
 * and echoed size before sending the copy. A failure marks the dive ssSubmitError and ends the
 * run; a success bumps the submit count and marks it ssSubmitComplete. DoHTTPAbort and Cancel
 * reach into the running transfers through abort_ and the registered backup client.
 */
#include "online/dan/pdeupload.h"

#include <cmath>

#include "core/net/httpredirect.h"
#include "core/net/servername.h"
#include "core/numformat.h"
#include "core/qt/messages.h"
#include "core/qt/workers.h"
#include "online/dan/dl7.h"
#include "online/dan/pdedata.h"

namespace {

const char* const kCRLF = "\r\n";
const char* const kAccept = "Accept: text/html, */*";
const char* const kUserAgent = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";

// Strips spaces, tabs, CR and LF from both ends; text made only of these gives "".
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

// The first part is the form field sFileAction with the value "PDE_Dive_Log"; the second is the
// file field PDEFile. The CRLF before the closing delimiter belongs to that delimiter, so the file
// part holds the text plus one CRLF, two bytes more than the text.
std::string PDEMultipartBody(const std::string& Boundary, const std::string& DL7Text) {
  std::string b;
  b += "--" + Boundary + kCRLF;
  b += std::string("Content-Disposition: form-data; name=\"sFileAction\"") + kCRLF;
  b += kCRLF;
  b += std::string("PDE_Dive_Log") + kCRLF;
  b += "--" + Boundary + kCRLF;
  b += std::string("Content-Disposition: form-data; name=\"PDEFile\"; filename=\"PDEfile.zxl\"") + kCRLF;
  b += std::string("Content-Type: text/plain") + kCRLF;
  b += kCRLF;
  b += DL7Text;
  b += std::string(kCRLF) + kCRLF + "--" + Boundary + "--" + kCRLF;
  return b;
}

// Each draw adds 1 to 10 digits, so the loop ends after at most 15 draws. For example, draws 7,
// 123456 and 98765432 give "712345698765432", and the boundary is "--------712345698765432".
std::string PDEMakeBoundary(std::mt19937& Gen) {
  std::uniform_int_distribution<std::int64_t> draw(0, 2147483646);
  std::string digits;
  while (digits.size() < 15) digits += std::to_string(draw(Gen));
  return std::string(8, '-') + digits.substr(0, 15);
}

// Splits the text after each '\r', which stays with its segment; a last piece without '\r' is a
// segment too. Only the first four characters of a segment are compared, so a segment shorter than
// four is kept. For example, "ZPD|x\rZDD|y\r" gives "ZDD|y\r".
std::string PDEWithoutPersonalSegments(const std::string& DL7Text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < DL7Text.size()) {
    auto end = DL7Text.find('\r', pos);
    end = end == std::string::npos ? DL7Text.size() : end + 1;
    const std::string seg = DL7Text.substr(pos, end - pos);
    const std::string tag = seg.substr(0, 4);
    if (tag != "ZPD|" && tag != "ZPA|" && tag != "ZAR{") out += seg;
    pos = end;
  }
  return out;
}

// Digits are collected from the whole trimmed reply, wherever they stand, so " 1,234 bytes" gives
// 1234. The limit of 18 digits keeps stoll below the int64 range.
std::int64_t PDEReplyNumber(const std::string& Body) {
  std::string digits;
  for (char c : Trim(Body))
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty() || digits.size() > 18) return -1;
  return std::stoll(digits);
}

// A reply without a number (-1) passes. With a 1000-byte text, a reply of 1000 or 1002 passes and
// 1001 fails; 1002 is the file part's length as PDEMultipartBody builds it.
bool PDEReplySizeAccepted(const std::string& Body, std::size_t TextSize) {
  const std::int64_t n = PDEReplyNumber(Body);
  const auto size = static_cast<std::int64_t>(TextSize);
  return n < 0 || n == size || n == size + 2;
}

// The submit page is checked before the backup page, and only the first page that fails is named.
// The path in the message is Folder and the file name joined as they stand.
std::string PDEAddressRefusal(const std::string& Folder) {
  const std::pair<const char*, std::string> pages[] = {{"PDE_submitpage", PDESubmitPage(Folder)},
                                                       {"PDE_backuppage", PDEBackupPage(Folder)}};
  for (const auto& [name, page] : pages) {
    if (IsHttpsAddress(page)) continue;
    return std::string("The upload sends nothing: ") + name + " in the [" + PDEDetailsSection + "] section of " +
           Folder + PDEDataFileName + " is \"" + page + "\", but it must be an https address (" + name +
           "=https://...)";
  }
  return {};
}

// With no reporter given, the base reporter is used and its calls do nothing. The default boundary
// maker keeps one generator, seeded once, in a shared_ptr, so copies of the function all draw from
// the same sequence.
TPDEThread::TPDEThread(TPDEUploadSetup Setup, QObject* Parent) : QThread(Parent), setup_(std::move(Setup)) {
  if (!setup_.Reporter) setup_.Reporter = std::make_shared<TPDEUploadReporter>();
  if (!setup_.MakeBoundary) {
    auto gen = std::make_shared<std::mt19937>(std::random_device{}());
    setup_.MakeBoundary = [gen] { return PDEMakeBoundary(*gen); };
  }
}

// The flag is set before the lock is taken, so a backup client registered afterwards still sees it
// when it is registered. The lock keeps backupClient_ from being cleared while Abort is called on
// it.
void TPDEThread::DoHTTPAbort() {
  abort_ = true;
  std::lock_guard<std::mutex> g(clientLock_);
  if (backupClient_) backupClient_->Abort();
}

void TPDEThread::Cancel() {
  cancelled_ = true;
  requestInterruption();
  DoHTTPAbort();
}

// Any exception is caught here so that UnregisterWorkerThread always runs. The Closing guard in
// SendData has already posted its closing messages during the unwinding.
void TPDEThread::run() {
  try {
    SendData();
  } catch (...) {
    // The closing steps below still run; no state is written for the dive.
  }
  UnregisterWorkerThread(this);
}

void TPDEThread::Status(const std::string& text) { setup_.Reporter->ProgressStatus(text); }

// The percentage goes out as an integer, rounded half to even, in WPARAM.
void TPDEThread::PostPosition(double percent) {
  PostMessage(setup_.ProgressWindow, LM_UPLOADPROGRESSPOS, static_cast<WPARAM>(RoundHalfEven(percent)), 0);
}

// Waits in 20 ms steps and returns early after Cancel or an interruption request; 4000 ms is 200
// steps.
void TPDEThread::Pause(int ms) {
  for (int waited = 0; waited < ms && !cancelled_ && !isInterruptionRequested(); waited += 20) msleep(20);
}

void TPDEThread::SendData() {
  TPDEUploadReporter& rep = *setup_.Reporter;
  rep.BusyCursor(true);
  // Its destructor closes the progress window, refills the history and clears the busy cursor on
  // every exit from SendData, including returns and exceptions.
  struct Closing {
    TPDEThread* t;
    ~Closing() {
      PostMessage(t->setup_.ProgressWindow, LM_UPLOADCLOSEWIN, 0, 0);
      PostMessage(t->setup_.HistoryWindow, LM_FILLHISTORY, 0, 1);
      t->setup_.Reporter->BusyCursor(false);
    }
  } closing{this};
  rep.SetupProgressDialog();

  std::vector<std::string> keys;
  PDE_DivesToSubmit(keys, setup_.Folder);
  // Nothing goes out unless both addresses are https; no dive's state
  // changes, so the next run offers them all again.
  if (!keys.empty()) {
    if (const std::string why = PDEAddressRefusal(setup_.Folder); !why.empty()) {
      Status("Error:  " + why);
      rep.Beep();
      Pause(setup_.FailurePauseMs);
      return;
    }
  }
  // With no keys the loop never runs, so K is never 0 in a division. With four dives, the third (i
  // = 2) shows 50% while it is prepared and 75% once it is uploaded.
  const double K = static_cast<double>(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    const std::string file = PDE_NameToFileName(key, setup_.DiveFolder);
    // A key without a dive file, or with a dive that cannot be processed, is skipped without a
    // state change, so the next run offers it again.
    if (file.empty()) continue;
    Status("Preparing dive " + key);
    PostPosition(static_cast<double>(i) / K * 100.0);
    std::string text;
    if (!PDEProcDive(text, setup_.Folder, file, setup_.DiveFolder)) continue;
    const std::string copy = PDEWithoutPersonalSegments(text);
    // The run stops before connecting, and the dive's state stays unchanged.
    if (cancelled_ || isInterruptionRequested()) return;
    Status("Connecting to DAN web site....");

    std::string failure;
    bool connectFailed = false;
    {
      const std::string boundary = setup_.MakeBoundary();
      THttpRequest req;
      req.Method = "POST";
      req.Url = PDESubmitPage(setup_.Folder);
      req.HttpsOnly = true;
      req.Body = PDEMultipartBody(boundary, text);
      req.MimeType = "multipart/form-data; boundary=" + boundary;
      req.Headers = {kAccept, kUserAgent, "Connection: keep-alive"};
      req.Limit = hlPace;
      req.Pace = setup_.Pace;
      // The connect timeout never exceeds 300000 ms. The low-speed window is the timeout in whole
      // seconds, so 300000 ms gives 300 s.
      req.ConnectTimeoutMs = std::min<long>(setup_.RequestTimeoutMs, 300000);
      req.LowSpeedTimeSec = static_cast<long>(setup_.RequestTimeoutMs / 1000);
      req.AbortFlag = &abort_;
      expectedTotal_ = static_cast<std::int64_t>(req.Body.size());
      // lastNow belongs to this one request. Only the growth of UploadNow since the previous
      // callback is added to bytesSent_.
      auto lastNow = std::make_shared<std::int64_t>(0);
      req.OnProgress = [this, lastNow](const THttpProgress& p) {
        const std::int64_t n = p.UploadNow - *lastNow;
        if (n > 0) {
          *lastNow = p.UploadNow;
          bytesSent_ += n;
          if (expectedTotal_ > 0)
            PostPosition(static_cast<double>(bytesSent_) / static_cast<double>(expectedTotal_) * 100.0);
        }
        return true;
      };
      const THttpResponse r = HttpSend(req);
      // The checks run in order: too slow, no response, a status other than 200, a bad echoed
      // size. The copy is sent only when all of them pass.
      if (r.Failure == hfTooSlow) {
        // Connected, but too slow: saying it could not connect would mislead.
        failure = "Error: " + r.ErrorText;
      } else if (!r.Received()) {
        connectFailed = true;
      } else if (r.Status != 200) {
        failure = "Error: " + std::to_string(r.Status) + " " + r.StatusText;
      } else if (!PDEReplySizeAccepted(r.Body, text.size())) {
        failure = "Error:  Server advises invalid transfer size - try again";
      } else {
        // The copy follows redirections, its body sent again each time.
        THTTPSend backup;
        backup.Timeout = static_cast<int>(setup_.RequestTimeoutMs);
        backup.Limit = hlPace;
        backup.Pace = setup_.Pace;
        backup.Tag = 1;
        backup.HttpsOnly = true;
        backup.Headers = {kAccept, kUserAgent};
        backup.Document = copy;
        {
          std::lock_guard<std::mutex> g(clientLock_);
          backupClient_ = &backup;
          if (abort_) backup.Abort();
        }
        const std::string where = HTTPMethodRedirected(backup, "POST", PDEBackupPage(setup_.Folder), true);
        {
          std::lock_guard<std::mutex> g(clientLock_);
          backupClient_ = nullptr;
        }
        if (backup.Failure == hfTooSlow || backup.Failure == hfBadAddress)
          failure = "Error: " + backup.ResultString;
        else if (where == "ERROR" && backup.Failure != hfNone)
          connectFailed = true;
        else if (backup.ResultCode != 200)
          failure = "Error: " + backup.ResultString;
      }
    }
    // This check comes before any state write, so a dive whose transfer was cut keeps its state.
    if (cancelled_ || isInterruptionRequested()) return;  // stopped by the user or at shutdown
    if (connectFailed) failure = "Unable to make a network connection to the PDE server.";
    // The failed dive becomes ssSubmitError and the remaining dives are left untouched. Because
    // PDE_DivesToSubmit returns ssSubmitError keys, all of them are offered again next run.
    if (!failure.empty()) {
      PDEUpdateState(setup_.Folder, key, ssSubmitError);
      Status(failure);
      rep.Beep();
      Pause(setup_.FailurePauseMs);
      PostMessage(setup_.ProgressWindow, LM_UPLOADCLOSEWIN, 0, 0);
      return;
    }
    Status("Dive " + key + " uploaded to DAN");
    PostPosition((static_cast<double>(i) + 1) / K * 100.0);
    // The submit count is raised before the dive is marked ssSubmitComplete.
    PDEIncSubmit(setup_.Folder);
    PDEUpdateState(setup_.Folder, key, ssSubmitComplete);
  }
}
