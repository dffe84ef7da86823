#pragma once
// The "Retrieve dives" tab's download control and the processing after an
// X1 or DR5 transfer. The handlers are methods of TFDLManager (declared in
// app/ui/mainwindow.h); this header offers what the other families and the
// later features plug into.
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

class TFDLManager;
class TTransferThread;

// Default display names of new dives (display-name feature). Returns the
// text that lists them, or nothing when the display-name scheme is off (the
// dive numbers are listed then).
extern std::function<std::optional<std::string>(const std::vector<TNewDiveUpload>&)>
    MakeNewUploadAliasesHook;
// DAN submission bookkeeping for new X1 dives.
extern std::function<void(const std::vector<TNewDiveUpload>&)> DANSurveyInitializeX1Hook;
// The check-list page to write on the next X1 transfer (check-list window).
extern std::function<std::optional<std::array<std::uint8_t, 528>>()> CheckListUploadPageHook;

// Web addresses the start offers when no driver image can be written and
// when an older attachment needs its update.
extern const char* const X1DriverDownloadAddress;
extern const char* const X1AttachmentUpdateAddress;

// Inserts text (trimmed) as the top line of the transfer log.
void TransferLogInsertTop(TFDLManager& w, const std::string& text);

// Takes a finished transfer's result into the main window's copies: the
// new-dive list, the bookmark and calibration pages, the settings image and
// the flash layout. Called after the thread has been waited for.
// x1: the settings page goes into X1UserSettings, otherwise into
// DR5UserSettings.
void ApplyTransferResult(TFDLManager& w, const TTransferResult& result,
                         std::vector<TNewDiveUpload>& newDives, bool x1 = true);

// What the handling shared by the X1 and DR5 transfers needs to know about
// a family: its thread slot, new-dive list and last device texts in the main
// window, and the messages it posts once the transfer has closed.
struct TTransferFamily {
  bool X1;  // X1: settings page into X1UserSettings, X1 texts, DAN bookkeeping
  QPointer<QThread> TFDLManager::*Thread;
  std::vector<TNewDiveUpload>* NewDives;  // NewX1Dives / NewDR5Dives
  std::string TFDLManager::*LastSerial;
  std::string TFDLManager::*LastFirmware;
  WPARAM ClosedParam;     // first argument of the messages posted after the close
  int ProcDivesMessage;   // LM_PROCX1DIVES / LM_PROCDR5DIVES
};
extern const TTransferFamily X1TransferFamily;
extern const TTransferFamily DR5TransferFamily;

// First step of a start: clears the family's new-dive list, the progress and
// the transfer log, writes the opening lines and disables the start button.
void BeginTransferReset(TFDLManager& w, const TTransferFamily& f, const std::string& checkingLine);
// Before a new transfer thread: enables abort, logs startingLine, clears the
// copies of the bookmark, calibration and settings pages, and ends and frees
// a thread of the family that is still there.
void PrepareTransferStart(TFDLManager& w, const TTransferFamily& f, const std::string& startingLine);
// Sets the inputs every transfer thread shares, keeps t in the family's slot
// and starts it.
void StartTransferThread(TFDLManager& w, const TTransferFamily& f, TTransferThread* t);
// Asks the family's running thread to end, waits for it, takes its result
// and frees it.
void StopTransfer(TFDLManager& w, const TTransferFamily& f);
// A status line and/or state from the family's thread (LM_X1USB / LM_DR5USB);
// the closed state finishes the thread and posts the processing after it.
void TransferStatusMessage(TFDLManager& w, const TTransferFamily& f, WPARAM wparam, LPARAM lparam);

// The processing of new dives after a transfer (x1: the X1 texts and the DAN
// bookkeeping; otherwise the DR5 texts). lastSerial names the device whose
// bookmarks are imported.
void ProcessNewDives(TFDLManager& w, const std::vector<TNewDiveUpload>& newDives, bool x1,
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
bool StoreDeviceBookmarks(const std::vector<TDeviceBookmarkImport>& marks);
