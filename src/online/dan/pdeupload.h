#pragma once
// The DAN PDE upload: every dive that is ready (survey answered, or an
// earlier attempt failed) is posted as its DL7 text to the project's submit
// page, one multipart POST per dive; after DAN accepts it, a copy without
// the diver's personal segments goes to the maker's backup script. Each
// dive's outcome is written into its submission state.
//
// The thread reaches the windows only through posted messages
// (LM_UPLOADPROGRESSPOS, LM_UPLOADCLOSEWIN, LM_FILLHISTORY) and its
// reporter, whose calls the reporter itself queues to the window thread.
#include <QPointer>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "core/net/httpclient.h"

class THTTPSend;

// The multipart body of one dive for boundary B.
std::string PDEMultipartBody(const std::string& Boundary, const std::string& DL7Text);
// 8 "-" and 15 decimal digits drawn from Gen.
std::string PDEMakeBoundary(std::mt19937& Gen);
// The text without its ZPD, ZPA and ZAR segments (whole segments, so a
// detail that happens to hold a segment tag cannot stop the cut early).
std::string PDEWithoutPersonalSegments(const std::string& DL7Text);
// The number in a submit page reply: every character but the digits removed;
// -1 when none is left or it is too large.
std::int64_t PDEReplyNumber(const std::string& Body);
// A reply passes unless it names a byte count other than the text's size
// and that size + 2.
bool PDEReplySizeAccepted(const std::string& Body, std::size_t TextSize);

// The dive text carries the diver's name, birth date, phone and e-mail, and
// the copy goes on from DAN's reply, so both go only to https addresses.
// Why the run sends nothing: the [Details] value of Folder's PDE_data.ini
// ("PDE_submitpage", then "PDE_backuppage") that is not an https address,
// and that it must be one; "" when both are https.
std::string PDEAddressRefusal(const std::string& Folder);

// What the thread tells the windows. Each call is made in the upload thread.
class TPDEUploadReporter {
 public:
  virtual ~TPDEUploadReporter() = default;
  virtual void SetupProgressDialog() {}
  virtual void ProgressStatus(const std::string& /*Text*/) {}
  virtual void Beep() {}
  virtual void BusyCursor(bool /*On*/) {}
};

struct TPDEUploadSetup {
  std::string Folder;      // holds "PDE_data.ini"
  std::string DiveFolder;  // holds the dive files
  QPointer<QObject> ProgressWindow;
  QPointer<QObject> HistoryWindow;
  std::shared_ptr<TPDEUploadReporter> Reporter;
  // The boundary of each dive; random by default.
  std::function<std::string()> MakeBoundary;
  int FailurePauseMs = 4000;  // the failure stays readable this long
  long RequestTimeoutMs = 300000;  // to connect, and for a stretch in which no byte moves
  // The least pace of each post: a dive and its copy end when their
  // transfer falls below it, not after a fixed time.
  THttpPace Pace;
};

class TPDEThread : public QThread {
 public:
  explicit TPDEThread(TPDEUploadSetup Setup, QObject* Parent = nullptr);
  // Aborts the transfer under way; with requestInterruption the run ends
  // before the next dive.
  void DoHTTPAbort();
  // Stops the upload: aborts the transfer and ends the run; the dive whose
  // transfer was cut keeps its state.
  void Cancel();

 protected:
  void run() override;

 private:
  void SendData();
  void Status(const std::string& text);
  void PostPosition(double percent);
  void Pause(int ms);

  TPDEUploadSetup setup_;
  std::atomic<bool> abort_{false};
  std::atomic<bool> cancelled_{false};
  std::mutex clientLock_;
  THTTPSend* backupClient_ = nullptr;  // while the backup copy is sent
  std::int64_t expectedTotal_ = 0;
  std::int64_t bytesSent_ = 0;
};
