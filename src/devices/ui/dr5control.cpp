// The DR5 path of the "Retrieve dives" tab: volume checks and start, status
// lines and states of the DR5 transfer, abort, and the processing of the new
// DR5 dives after the transfer has closed.
#include "devices/ui/dr5control.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/ui/controls.h"
#include "app/ui/mainwindow.h"
#include "app/workers.h"
#include "data/devicelayouts.h"
#include "data/folders.h"
#include "data/msgdlg.h"
#include "data/settingspages.h"
#include "devices/downloadstatus.h"
#include "devices/dr5scramble.h"
#include "devices/dr5transfer.h"
#include "devices/dr5volume.h"
#include "devices/ui/downloadcontrol.h"

namespace {

constexpr int DR5RadioIndex = 1;

std::uint16_t Rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

TDR5Thread* RunningDR5Thread(TFDLManager& w) { return dynamic_cast<TDR5Thread*>(w.DR5Thread.data()); }

// Waits for a DR5 thread that has ended or been asked to end, takes its
// result and frees it.
void FinishDR5Thread(TFDLManager& w, TDR5Thread* t) {
  t->wait();
  UnregisterWorkerThread(t);
  ApplyDR5TransferResult(w, t->Result());
  delete t;
  w.DR5Thread = nullptr;
}


}  // namespace

void ButtonBeginDR5(TFDLManager& w) {
  // 1.
  NewDR5Dives.clear();
  w.LabelBytesDorivivevaz->clear();
  w.ProgressBarDorivivevaz->setValue(0);
  w.MemoTransfer->clear();
  TransferLogInsertTop(w, "Starting Quorvanta data transfer");
  w.ButtonDrivers->setVisible(false);
  w.ButtonBegin->setEnabled(false);
  w.ButtonDrivers->repaint();
  w.ButtonBegin->repaint();
  TransferLogInsertTop(w, "Checking for DR5 file Volume");

  // 2. The volume.
  DiscoverDR5InstalledVolume();
  if (!TestForDR5USBAttached()) {
    QApplication::beep();
    TransferLogInsertTop(w, "DR5 Volume not found.... plug in USB cable, start now.");
    TransferLogInsertTop(w, "Cannot proceed.");
    MessageDlgPosEx(
        "DR5 - USB device not found|The DR5 file Volume was not found - plug in the USB cable and start "
        "the file system.",
        mtInformation, MsgBtns({mbOK}), 0, w.x() + 10, w.y() + 60);
    w.ButtonBegin->setEnabled(true);
    return;
  }
  // 3. Its log files.
  if (!TestForDR5LogFiles()) {
    QApplication::beep();
    TransferLogInsertTop(w, "DR5 Dive log data files not found.");
    TransferLogInsertTop(w, "Cannot proceed.");
    MessageDlgPosEx("DR5 - Log data files not found|The DR5 file Log data files were not found on this DR5.",
                    mtInformation, MsgBtns({mbOK}), 0, w.x() + 10, w.y() + 60);
    w.ButtonBegin->setEnabled(true);
    return;
  }

  // 4. Start the transfer.
  TransferLogInsertTop(w, "Log data files located.");
  std::error_code ec;
  std::filesystem::create_directories(DiveData, ec);
  w.ButtonStopDorivivevaz->setEnabled(true);
  TransferLogInsertTop(w, "Starting connection to DR5...");
  std::memset(w.DeviceBookmarkPage.data(), 0, 4);
  w.PO2CalPageA.fill(0xFF);
  w.PO2CalPageB.fill(0xFF);
  ClearUserSettingsImages();
  if (TDR5Thread* old = RunningDR5Thread(w)) {
    old->requestInterruption();
    old->wait();
    UnregisterWorkerThread(old);
    delete old;
  }
  w.DR5Thread = nullptr;
  auto* t = new TDR5Thread();
  t->DataFolder = DiveData;
  t->FormHandle = &w;
  t->FirstDive = 0;
  t->LastDive = 2147483647;
  t->PinOverride = w.SpecialUsePin;
  t->SaveIdentitiesFlag = true;
  t->VolumePath = DR5VolumePath();
  t->Format = ReadDR5Format();
  w.DR5Thread = t;
  RegisterWorkerThread(t);
  t->start();
  w.TransferBusy = true;
}

void ButtonStopDR5Click(TFDLManager& w) {
  if (w.RadioGroupDiveComp->ItemIndex() != DR5RadioIndex) return;
  if (TDR5Thread* t = RunningDR5Thread(w)) {
    t->requestInterruption();
    FinishDR5Thread(w, t);
  }
}

void ApplyDR5TransferResult(TFDLManager& w, const TTransferResult& result) {
  NewDR5Dives = result.NewDives;
  if (result.BookmarkPageRead)
    std::copy(result.BookmarkPage.begin(), result.BookmarkPage.end(), w.DeviceBookmarkPage.begin());
  if (Rd16(result.PO2CalPageA.data() + PO2CalMarkerOffset) == PO2CalPageMarkerWord)
    w.PO2CalPageA = result.PO2CalPageA;
  if (Rd16(result.PO2CalPageB.data() + PO2CalMarkerOffset) == PO2CalPageMarkerWord)
    w.PO2CalPageB = result.PO2CalPageB;
  if (result.SettingsPageRead) CopyDR5SettingsPage(result.SettingsPage);
  if (result.FlashChip != 0) Flash_Chip = result.FlashChip;
}

// ---------------------------------------------------------------------------
// Window messages

void TFDLManager::MsgDR5USB(WPARAM wparam, LPARAM lparam) {
  const int state = static_cast<int>(lparam);
  if (wparam) {
    if (state != dr5NewDiveDownload) TransferLogInsertTop(*this, StatusBlockText(wparam));
    ReleaseStatusBlock(wparam);
  }
  if (state == dr5Closed) {
    ProgressBarDorivivevaz->setValue(ProgressBarDorivivevaz->maximum());
    LabelBytesDorivivevaz->clear();
    if (TDR5Thread* t = RunningDR5Thread(*this)) {
      t->wait();
      LastDR5Serial = t->SerialText;
      LastDR5Firmware = t->FirmwareText;
      FinishDR5Thread(*this, t);
    }
    DR5Thread = nullptr;
    TransferBusy = false;
    ButtonBegin->setEnabled(true);
    ButtonStopDorivivevaz->setEnabled(false);
    LabelX1USBState->setText("Closed Connection");
    if (Rd16(PO2CalPageA.data() + PO2CalMarkerOffset) == PO2CalPageMarkerWord ||
        Rd16(PO2CalPageB.data() + PO2CalMarkerOffset) == PO2CalPageMarkerWord)
      PostMessage(this, LM_PROCPO2DATA, 1, 0);
    if (!NewDR5Dives.empty()) PostMessage(this, LM_PROCDR5DIVES, 1, 0);
    PostMessage(this, LM_PROCDIVECONFIG, 1, 0);
    return;
  }
  switch (state) {
    case dr5GettingDive: LabelX1USBState->setText("Getting dives..."); break;
    case dr5GettingData: LabelX1USBState->setText("Getting data"); break;
    case dr5Handshaking: LabelX1USBState->setText("Performing handshake"); break;
    case dr5Open: LabelX1USBState->setText("Connection Open"); break;
    case dr5Started: LabelX1USBState->setText("Started process"); break;
    default: break;
  }
}

// DR5 dives get no DAN bookkeeping (x1 false).
void TFDLManager::ProcDR5Dives(WPARAM, LPARAM) { ProcessNewDives(*this, NewDR5Dives, false, LastDR5Serial); }
