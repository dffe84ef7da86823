#pragma once
// The "Retrieve dives" tab's download control and the processing after an
// X1 or DR5 transfer: the tab's controls, the state shared with the transfer
// threads and the handlers. The shell builds the tab's controls into it and
// gives it a TDownloadHost for what only the shell knows; this header also
// offers what the other families and the later features plug into.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QThread>

#include "core/qt/messages.h"
#include "devices/downloadengine.h"

class QGroupBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class TRadioGroup;
class TTransferThread;

// What the download control needs of the window it sits in.
class TDownloadHost {
 public:
  // The window: messages are posted to it, message boxes are placed beside
  // it, and it is closed when the driver installation takes over.
  virtual QWidget* HostWindow() = 0;
  // A transfer is about to add dive files: the details list is hidden and
  // the dive summary is marked for a rebuild.
  virtual void DiveFilesChanging() = 0;
  // New dives were saved: the dive list is shown, read anew from the data
  // folder.
  virtual void ShowNewDives() = 0;
  // After new dives: the online-database upload the diver chose (automatic
  // or with a prompt), when none runs.
  virtual void QueueOnlineUpload() = 0;
  // Base names of the listed dive files, in list order.
  virtual std::vector<std::string> ListedDiveFiles() = 0;
  // The bookmark store changed on disk: read it again.
  virtual void LoadBookmarkStore() = 0;
  // New dives were saved: gives them the default display names of the
  // diver's naming scheme and returns the text that lists them, or nothing
  // when the scheme is off (the dive numbers are listed then).
  virtual std::optional<std::string> MakeNewUploadAliases(const std::vector<TNewDiveUpload>&) {
    return std::nullopt;
  }
  // New X1 dives were saved: they enter the DAN submission bookkeeping.
  virtual void NewX1DivesSaved(const std::vector<TNewDiveUpload>& /*Dives*/) {}

 protected:
  ~TDownloadHost() = default;
};

// The "Retrieve dives" tab (and the Config tab's report memo) with its
// handlers and the state the transfer threads share with it.
class TDownloadControl {
 public:
  explicit TDownloadControl(TDownloadHost& host) : host_(host) {}
  TDownloadControl(const TDownloadControl&) = delete;
  TDownloadControl& operator=(const TDownloadControl&) = delete;

  TDownloadHost& Host() { return host_; }
  QWidget* HostWindow() { return host_.HostWindow(); }
  // The host window's left and top edge (message boxes are placed from them).
  int WindowLeft();
  int WindowTop();

  // ---- state shared with the transfer threads ----
  bool TransferBusy = false;
  bool CheckListUploadPending = false;
  std::string LastX1Serial, LastX1Firmware, LastDR5Serial, LastDR5Firmware;
  std::uint16_t SpecialUsePin = 0;
  QPointer<QThread> X1Thread, DR5Thread, TDCThread;
  std::int32_t ConvertAttachState = 0;
  std::array<std::uint8_t, DeviceBookmarkPageSize> DeviceBookmarkPage{};  // device bookmark page copy
  std::array<std::uint8_t, PO2CalPageSize> PO2CalPageA{}, PO2CalPageB{};

  // ---- controls (built by the shell) ----
  TRadioGroup* RadioGroupDiveComp = nullptr;
  QPushButton* ButtonBegin = nullptr;
  QPushButton* ButtonDrivers = nullptr;
  QGroupBox* GroupBoxTransferDorivivevaz = nullptr;
  QPlainTextEdit* MemoTransfer = nullptr;
  QProgressBar* ProgressBarDorivivevaz = nullptr;
  QLabel* LabelBytesDorivivevaz = nullptr;
  QLabel* LabelX1USBState = nullptr;
  QPushButton* ButtonStopDorivivevaz = nullptr;
  QMenu* PopupMenuTransfer = nullptr;
  QAction* MenuItemRetrieveCut = nullptr;
  QAction* MenuItemRetrieveCopy = nullptr;
  QAction* MenuItemRetrievePaste = nullptr;
  QAction* MenuItemRetrieveAll = nullptr;
  QPlainTextEdit* MemoDiveConfig = nullptr;  // Config tab

  // ---- handlers ----
  void RadioGroupDiveCompClick();
  void ButtonBeginClick();
  void ButtonStopDorivivevazClick();
  void ButtonDriversClick();
  void FormKeyUp(QKeyEvent* event);

  // ---- window messages ----
  // line: the status line the message carries, if any.
  void MsgX1USB(WPARAM wparam, LPARAM lparam, const std::optional<std::string>& line = std::nullopt);
  void MsgTDCDownload(WPARAM wparam, LPARAM lparam);
  void ProcX1Dives(WPARAM wparam, LPARAM lparam);
  void ProcDiveConfig(WPARAM wparam, LPARAM lparam);
  void MsgUSBBytes(WPARAM wparam, LPARAM lparam);
  void ProcDR5Dives(WPARAM wparam, LPARAM lparam);
  void MsgDR5USB(WPARAM wparam, LPARAM lparam, const std::optional<std::string>& line = std::nullopt);

  // ---- the three families' starts (dr5control.cpp, tdcdownload.cpp) ----
  // "Start transfer" with the X1 chosen: driver and serial device checks,
  // then a TX1LiveThread.
  void ButtonBeginDorivivevaz();
  // "Start transfer" with the DR5 chosen (radio index 1): finds the DR5's
  // volume and its log files, reports what is missing, or starts a TDR5Thread.
  void ButtonBeginDR5();
  // "Abort" with the DR5 chosen: asks a running DR5 transfer to end, waits
  // for it, takes its result and frees it (StopTransfer of the DR5 family).
  void ButtonStopDR5Click();
  // The VAZ-3 start: shows the "VAZ-3 Logs" dialog at the window's Left + 50,
  // Top + 100 and, unless it is cancelled, starts a retrieval thread (kept in
  // TDCThread). Locks nothing.
  void ButtonBeginTDC();

 private:
  TDownloadHost& host_;
};

// The check-list page to write on the next X1 transfer (check-list window).
extern std::function<std::optional<std::array<std::uint8_t, 528>>()> CheckListUploadPageHook;

// Web addresses the start offers when no driver image can be written and
// when an older attachment needs its update.
extern const char* const X1DriverDownloadAddress;
extern const char* const X1AttachmentUpdateAddress;

// Inserts text (trimmed) as the top line of the transfer log.
void TransferLogInsertTop(TDownloadControl& w, const std::string& text);

// Takes a finished transfer's result into the main window's copies: the
// new-dive list, the bookmark and calibration pages, the settings image and
// the flash layout. Called after the thread has been waited for.
// x1: the settings page goes into X1UserSettings, otherwise into
// DR5UserSettings.
void ApplyTransferResult(TDownloadControl& w, const TTransferResult& result,
                         std::vector<TNewDiveUpload>& newDives, bool x1 = true);

// What the handling shared by the X1 and DR5 transfers needs to know about
// a family: its thread slot, new-dive list and last device texts in the main
// window, and the messages it posts once the transfer has closed.
struct TTransferFamily {
  bool X1;  // X1: settings page into X1UserSettings, X1 texts, DAN bookkeeping
  QPointer<QThread> TDownloadControl::*Thread;
  std::vector<TNewDiveUpload>* NewDives;  // NewX1Dives / NewDR5Dives
  std::string TDownloadControl::*LastSerial;
  std::string TDownloadControl::*LastFirmware;
  WPARAM ClosedParam;     // first argument of the messages posted after the close
  int ProcDivesMessage;   // LM_PROCX1DIVES / LM_PROCDR5DIVES
};
extern const TTransferFamily X1TransferFamily;
extern const TTransferFamily DR5TransferFamily;

// First step of a start: clears the family's new-dive list, the progress and
// the transfer log, writes the opening lines and disables the start button.
void BeginTransferReset(TDownloadControl& w, const TTransferFamily& f, const std::string& checkingLine);
// Before a new transfer thread: enables abort, logs startingLine, clears the
// copies of the bookmark, calibration and settings pages, and ends and frees
// a thread of the family that is still there.
void PrepareTransferStart(TDownloadControl& w, const TTransferFamily& f, const std::string& startingLine);
// Sets the inputs every transfer thread shares, keeps t in the family's slot
// and starts it.
void StartTransferThread(TDownloadControl& w, const TTransferFamily& f, TTransferThread* t);
// Asks the family's running thread to end, waits for it, takes its result
// and frees it.
void StopTransfer(TDownloadControl& w, const TTransferFamily& f);
// A status line and/or state from the family's thread (LM_X1USB / LM_DR5USB);
// the closed state finishes the thread and posts the processing after it.
void TransferStatusMessage(TDownloadControl& w, const TTransferFamily& f, WPARAM wparam, LPARAM lparam,
                           const std::optional<std::string>& line);

// The processing of new dives after a transfer (x1: the X1 texts and the DAN
// bookkeeping; otherwise the DR5 texts). lastSerial names the device whose
// bookmarks are imported.
void ProcessNewDives(TDownloadControl& w, const std::vector<TNewDiveUpload>& newDives, bool x1,
                     const std::string& lastSerial);

// One device bookmark moved onto a new dive file.
struct TDeviceBookmarkImport {
  std::int32_t Location = 1;
  std::int32_t Time = 0;  // seconds
  std::string Text;       // at most 24 characters
  std::string DiveName;   // at most 32 characters
};
// The device bookmarks of page that belong to newly downloaded dives and
// whose dive file is listed (listed: the dive list's base names).
std::vector<TDeviceBookmarkImport> DeviceBookmarksToImport(
    const std::array<std::uint8_t, DeviceBookmarkPageSize>& page,
    const std::vector<TNewDiveUpload>& newDives, const std::string& serial,
    const std::vector<std::string>& listed);
// Adds them to the bookmark store file (Bookmarks.dat in the data folder),
// each replacing a stored bookmark with the same dive name and time. The file
// is rewritten through a temporary file. False when it could not be written.
// *notDurable (when given) says when the file took its place but its folder
// could not be flushed after it.
bool StoreDeviceBookmarks(const std::vector<TDeviceBookmarkImport>& marks, TNotDurable* notDurable = nullptr);
// The message about the bookmark store rewritten while its folder could not
// be flushed: it is in place but may not survive a power cut.
std::string BookmarksNotDurableMessage(const TNotDurable& why);
