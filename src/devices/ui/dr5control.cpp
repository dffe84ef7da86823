// The DR5 path of the "Retrieve dives" tab: volume checks and start, status
// lines and states of the DR5 transfer, abort, and the processing of the new
// DR5 dives after the transfer has closed.
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVariant>
#include <algorithm>

#include "core/ui/controls.h"
#include "data/devicelayouts.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/settingspages.h"
#include "devices/downloadstatus.h"
#include "devices/dr5scramble.h"
#include "devices/dr5transfer.h"
#include "devices/dr5volume.h"
#include "devices/ui/downloadcontrol.h"

namespace {

constexpr int DR5RadioIndex = 1;

}  // namespace

void TDownloadControl::ButtonBeginDR5() {
  TDownloadControl& w = *this;
  // A fresh transfer log and a disabled start button.
  BeginTransferReset(w, DR5TransferFamily, "Checking for DR5 file Volume");

  // The volume.
  DiscoverDR5InstalledVolume();
  if (!TestForDR5USBAttached()) {
    QApplication::beep();
    TransferLogInsertTop(w, "DR5 Volume not found.... plug in USB cable, start now.");
    TransferLogInsertTop(w, "Cannot proceed.");
    MessageDlgPosEx(
        "DR5 - USB device not found|The DR5 file Volume was not found - plug in the USB cable and start "
        "the file system.",
        mtInformation, MsgBtns({mbOK}), 0, w.WindowLeft() + 10, w.WindowTop() + 60);
    w.ButtonBegin->setEnabled(true);
    return;
  }
  // Its log files.
  if (!TestForDR5LogFiles()) {
    QApplication::beep();
    TransferLogInsertTop(w, "DR5 Dive log data files not found.");
    TransferLogInsertTop(w, "Cannot proceed.");
    MessageDlgPosEx("DR5 - Log data files not found|The DR5 file Log data files were not found on this DR5.",
                    mtInformation, MsgBtns({mbOK}), 0, w.WindowLeft() + 10, w.WindowTop() + 60);
    w.ButtonBegin->setEnabled(true);
    return;
  }

  // Start the transfer.
  TransferLogInsertTop(w, "Log data files located.");
  ForceDirectories(DiveData);
  PrepareTransferStart(w, DR5TransferFamily, "Starting connection to DR5...");
  auto* t = new TDR5Thread();
  t->DataFolder = DiveData;
  t->VolumePath = DR5VolumePath();
  t->Format = ReadDR5Format();
  StartTransferThread(w, DR5TransferFamily, t);
}

void TDownloadControl::ButtonStopDR5Click() {
  if (RadioGroupDiveComp->ItemIndex() != DR5RadioIndex) return;
  StopTransfer(*this, DR5TransferFamily);
}

// ---------------------------------------------------------------------------
// Window messages

void TDownloadControl::MsgDR5USB(WPARAM wparam, LPARAM lparam, const std::optional<std::string>& line) {
  TransferStatusMessage(*this, DR5TransferFamily, wparam, lparam, line);
}

// DR5 dives get no DAN bookkeeping (x1 false).
void TDownloadControl::ProcDR5Dives(WPARAM, LPARAM) { ProcessNewDives(*this, NewDR5Dives, false, LastDR5Serial); }
