// The "Retrieve dives" tab: checks for the X1's driver and serial device,
// starts and aborts the X1 transfer, and the handling the X1 and DR5 paths
// share: the start and abort steps, status lines, states and byte progress,
// and the processing after a transfer has closed.
#include "devices/ui/downloadcontrol.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/ui/controls.h"
#include "core/ui/shellutils.h"
#include "core/qt/workers.h"
#include "core/bytes.h"
#include "data/devicelayouts.h"
#include "data/bookmarks.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/settingspages.h"
#include "devices/downloadstatus.h"
#include "devices/driverinstall.h"
#include "devices/dr5transfer.h"
#include "devices/transferthread.h"
#include "devices/x1transfer.h"

// Set by the check-list window; read only when CheckListUploadPending is set and the hook is not
// empty.
std::function<std::optional<std::array<std::uint8_t, 528>>()> CheckListUploadPageHook;

const char* const X1DriverDownloadAddress = "https://www.quorvanta.example/scripts/silabs_osx_dmg";
const char* const X1AttachmentUpdateAddress = "https://www.quorvanta.example/usb_update.html";

// The fields are read by the helpers below as X1, Thread, NewDives, LastSerial, LastFirmware,
// ClosedParam and ProcDivesMessage; ClosedParam (0 for X1, 1 for DR5) goes as the WPARAM of every
// message posted when a transfer closes.
const TTransferFamily X1TransferFamily{true, &TDownloadControl::X1Thread, &NewX1Dives, &TDownloadControl::LastX1Serial,
                                       &TDownloadControl::LastX1Firmware, 0, LM_PROCX1DIVES};
const TTransferFamily DR5TransferFamily{false, &TDownloadControl::DR5Thread, &NewDR5Dives, &TDownloadControl::LastDR5Serial,
                                        &TDownloadControl::LastDR5Firmware, 1, LM_PROCDR5DIVES};

namespace {

// Strips blanks, tabs and line ends from both sides: " a b \n" gives "a b", and an all-blank text
// gives an empty one.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Paints at once rather than waiting for the event loop, so the button changes show before the
// checks that follow in the same handler.
void Repaint(QWidget* w) {
  if (w) w->repaint();
}

// Null when the family's thread member holds nothing, or holds an object that is not a
// TTransferThread.
TTransferThread* RunningTransferThread(TDownloadControl& w, const TTransferFamily& f) {
  return dynamic_cast<TTransferThread*>((w.*f.Thread).data());
}

// Waits for a thread that has ended or been asked to end, takes its result
// and frees it. The serial is this transfer's own, also after an abort (empty
// when it read none): its pages and bookmarks are filed under it, never under
// an earlier device of the run.
void FinishTransferThread(TDownloadControl& w, const TTransferFamily& f, TTransferThread* t) {
  // The wait comes first because Result is only valid once the thread has ended; the member is
  // cleared after the delete so no later handler reaches the freed thread.
  t->wait();
  UnregisterWorkerThread(t);
  w.*f.LastSerial = t->Result().SerialText;
  w.*f.LastFirmware = t->Result().FirmwareText;
  ApplyTransferResult(w, t->Result(), *f.NewDives, f.X1);
  delete t;
  w.*f.Thread = nullptr;
}

// The attachment is there but this user may not read and write it: on
// Linux serial devices belong to a group (usually "dialout") that the user
// must join; the transfer would only fail with a bare error number.
void ReportPortWithoutPermission(TDownloadControl& w, const std::string& port) {
  // The start button was disabled by BeginTransferReset, so every exit that does not start a
  // transfer must enable it again, as the last line here does.
  QApplication::beep();
  TransferLogInsertTop(w, "X1 attachment found at " + port + ", but this user may not open it.");
  TransferLogInsertTop(w, "Cannot proceed.");
  MessageDlgPosEx("X1 - No permission to use the attachment|The X1 attachment " + port +
                      " was found, but this user may not read and write it.\n\nAdd the user to the "
                      "group that owns the device (usually dialout), for example with\n"
                      "    sudo usermod -aG dialout $USER\nthen log out and in again.",
                  mtInformation, MsgBtns({mbOK}), 0, w.WindowLeft() + 10, w.WindowTop() + 60);
  w.ButtonBegin->setEnabled(true);
}

// X1PortPathValue is the settings name that the command line shown in the message changes.
std::string X1NotFoundMessage(const std::string& port) {
  // The port the program looked at, and how to name another: without them a
  // user whose attachment sits elsewhere has nothing to go on.
  return "X1 - TTY device not found|The X1 attachment was not found - plug in the USB cable.\n\n"
         "Port tried: " + port + "\n"
         "To use another port, name it with: build/divetool settings set " + X1PortPathValue +
         " /dev/ttyUSB1";
}

}  // namespace

int TDownloadControl::WindowLeft() { return HostWindow()->x(); }
int TDownloadControl::WindowTop() { return HostWindow()->y(); }

// Order of checks: reset the log, find the driver, then look for the serial device; each path that
// starts no transfer either enables the start button again or swaps it for the driver button.
void TDownloadControl::ButtonBeginDorivivevaz() {
  TDownloadControl& w = *this;
  // A fresh transfer log and a disabled start button.
  BeginTransferReset(w, X1TransferFamily, "Checking for X1 attachment drivers");

  // The driver.
  DiscoverX1InstalledDrivers();
  // Without X1_USB_EA61 after discovery the driver is taken as missing; extracting the bundled
  // driver files is tried before offering the download.
  if (!X1_USB_EA61) {
    QApplication::beep();
    if (ExtractX1Driver()) {
      w.ButtonBegin->setVisible(false);
      w.ButtonDrivers->setVisible(true);
      // Each line goes on top of the log, so they read in reverse and "Press Install driver
      // button." ends up first.
      for (const char* l : {"X1 drivers NOT found.", "Driver files extracted.", "..", "Press Install driver button."})
        TransferLogInsertTop(w, l);
      const int r = MessageDlgPosEx(
          "X1 - USB driver needs to be be installed|The driver files for the X1 multifuntion attachment "
          "needs to be installed.\n\nPress OK to commence install of drivers, and then double click the "
          "\"Silicon Labs VCP Driver Installer.mpkg\" file.",
          mtInformation, MsgBtns({mbOK, mbCancel}), 0, w.WindowLeft() - 10, w.WindowTop() + 50);
      if (r == mrOk) {
        Installing_Driver = true;
        try {
          // A failure to open the installer is ignored so the host window still closes as the
          // diver confirmed.
          ShellExecOpen(true, "", USB_Drivers, "");
        } catch (const std::exception&) {
        }
        w.HostWindow()->close();
      }
      return;
    }
    // Extraction failed: the diver is offered the download page instead, and the start button
    // comes back.
    TransferLogInsertTop(w, "X1 drivers NOT found.");
    TransferLogInsertTop(w, "Cannot proceed.");
    const int r = MessageDlgPosEx(
        "X1 - A driver file needs to be be installed|The driver files for the X1 multifuntion attachment "
        "need to be installed.\n\nPress OK to download the driver package.",
        mtInformation, MsgBtns({mbOK, mbCancel}), 0, w.WindowLeft() - 10, w.WindowTop() + 50);
    w.ButtonBegin->setEnabled(true);
    if (r == mrOk) {
      try {
        ShellExecOpen(true, "", X1DriverDownloadAddress, "");
      } catch (const std::exception&) {
      }
    }
    return;
  }

  // Driver and serial device present: start the transfer.
  const std::string port = X1PortPath();
  if (TestForX1USBAttached()) {
    // Only a permission error gets its own report; any other open error is left for the transfer
    // thread to meet.
    const int err = X1PortOpenError(port);
    if (err == EACCES || err == EPERM) {
      ReportPortWithoutPermission(w, port);
      return;
    }
    // A found attachment sets the counter to -2, so the ">= 0" guards stop counting misses and the
    // conversion hint never shows again; from 0, two misses in a row reach 2 and show it.
    if (w.ConvertAttachState >= 0) w.ConvertAttachState = -2;
    TransferLogInsertTop(w, "drivers located.");
    PrepareTransferStart(w, X1TransferFamily, "Starting connection to X1...");
    auto* t = new TX1LiveThread();
    t->PortPath = port;
    // The page is taken only for this start; ButtonBeginClick clears CheckListUploadPending
    // afterwards, whichever way this call ended.
    if (w.CheckListUploadPending && CheckListUploadPageHook) t->UploadPage = CheckListUploadPageHook();
    StartTransferThread(w, X1TransferFamily, t);
    return;
  }

  // No serial device.
  QApplication::beep();
  if (w.ConvertAttachState >= 0) ++w.ConvertAttachState;
  TransferLogInsertTop(w, "X1 attachment not found.... plug in USB cable now.");
  TransferLogInsertTop(w, "Cannot proceed.");
  MessageDlgPosEx(X1NotFoundMessage(port), mtInformation, MsgBtns({mbOK}), 0, w.WindowLeft() + 10,
                  w.WindowTop() + 60);
  // Shown from the second miss on (counter 2 and above), pointing at the conversion tool for older
  // attachments.
  if (w.ConvertAttachState > 1) {
    QApplication::beep();
    const int r = MessageDlgPosEx(
        std::string("Attention first time users|The older X1 attachment needs to be updated to be used on "
                    "the Mac OSX.\rYou can downlaod a tool to convert the attachment from here:\n\n") +
            X1AttachmentUpdateAddress,
        mtWarning, MsgBtns({mbOK, mbCancel}), 0, w.WindowLeft() + 15, w.WindowTop() + 80);
    if (r == mrOk) {
      try {
        ShellExecOpen(true, "", X1AttachmentUpdateAddress, "");
      } catch (const std::exception&) {
      }
    }
  }
  w.ButtonBegin->setEnabled(true);
}

// Lines are trimmed and put at the start, so the newest line is on top: "A", then "B" gives
// "B\nA". An empty log takes the first line whole, so no stray newline ends it.
void TransferLogInsertTop(TDownloadControl& w, const std::string& text) {
  const QString line = QString::fromStdString(Trim(text));
  QPlainTextEdit* m = w.MemoTransfer;
  if (m->document()->isEmpty()) {
    m->setPlainText(line);
  } else {
    QTextCursor c(m->document());
    c.movePosition(QTextCursor::Start);
    c.insertText(line + "\n");
  }
}

void BeginTransferReset(TDownloadControl& w, const TTransferFamily& f, const std::string& checkingLine) {
  // The family's new-dive list is emptied first so a failed or aborted start leaves no dives from
  // an earlier transfer to process.
  f.NewDives->clear();
  w.LabelBytesDorivivevaz->clear();
  w.ProgressBarDorivivevaz->setValue(0);
  w.MemoTransfer->clear();
  TransferLogInsertTop(w, "Starting Quorvanta data transfer");
  w.ButtonDrivers->setVisible(false);
  w.ButtonBegin->setEnabled(false);
  Repaint(w.ButtonDrivers);
  Repaint(w.ButtonBegin);
  TransferLogInsertTop(w, checkingLine);
}

void PrepareTransferStart(TDownloadControl& w, const TTransferFamily& f, const std::string& startingLine) {
  w.ButtonStopDorivivevaz->setEnabled(true);
  TransferLogInsertTop(w, startingLine);
  // Only the first 4 bytes are zeroed: they hold the value ProcessNewDives compares with
  // DeviceBookmarkMarker, so a page left from an earlier transfer is skipped unless this one reads
  // a new page.
  std::memset(w.DeviceBookmarkPage.data(), 0, 4);
  // ApplyTransferResult copies a calibration page back only when its marker word matches, and the
  // closing step posts LM_PROCPO2DATA on the same test.
  w.PO2CalPageA.fill(0xFF);
  w.PO2CalPageB.fill(0xFF);
  ClearUserSettingsImages();
  // An earlier thread of the same family is stopped and freed without taking its result.
  if (TTransferThread* old = RunningTransferThread(w, f)) {
    old->requestInterruption();
    old->wait();
    UnregisterWorkerThread(old);
    delete old;
  }
  w.*f.Thread = nullptr;
}

void StartTransferThread(TDownloadControl& w, const TTransferFamily& f, TTransferThread* t) {
  t->FormHandle = w.HostWindow();
  // The range 0 to 2147483647 asks for every dive; PinOverride is SpecialUsePin, which only
  // Ctrl+Alt+P changes. The thread is registered before start() so it is known from its first
  // step.
  t->FirstDive = 0;
  t->LastDive = 2147483647;
  t->PinOverride = w.SpecialUsePin;
  t->SaveIdentitiesFlag = true;
  w.*f.Thread = t;
  RegisterWorkerThread(t);
  t->start();
  w.TransferBusy = true;
}

void StopTransfer(TDownloadControl& w, const TTransferFamily& f) {
  // Unlike PrepareTransferStart, stopping still takes the thread's result, so dives read before
  // the stop are listed and processed.
  if (TTransferThread* t = RunningTransferThread(w, f)) {
    t->requestInterruption();
    FinishTransferThread(w, f, t);
  }
}

void TransferStatusMessage(TDownloadControl& w, const TTransferFamily& f, WPARAM, LPARAM lparam,
                           const std::optional<std::string>& line) {
  const int state = static_cast<int>(lparam);
  // Lines sent with tsNewDiveDownload are not added to the log.
  if (line && state != tsNewDiveDownload) TransferLogInsertTop(w, *line);
  // On closing: the bar is filled, the thread is waited for and its result taken, the buttons
  // return, and then up to three messages are posted in this order: calibration data when either
  // page has its marker word, the new dives when there are any, and the dive configuration every
  // time.
  if (state == tsClosed) {
    w.ProgressBarDorivivevaz->setValue(w.ProgressBarDorivivevaz->maximum());
    w.LabelBytesDorivivevaz->clear();
    if (TTransferThread* t = RunningTransferThread(w, f)) {
      t->wait();
      w.*f.LastSerial = t->SerialText;
      w.*f.LastFirmware = t->FirmwareText;
      FinishTransferThread(w, f, t);
    }
    // Cleared also when no thread was found, so the family never keeps a stale pointer after
    // closing.
    w.*f.Thread = nullptr;
    w.TransferBusy = false;
    w.ButtonBegin->setEnabled(true);
    w.ButtonStopDorivivevaz->setEnabled(false);
    w.LabelX1USBState->setText("Closed Connection");
    if (LE16(w.PO2CalPageA.data() + PO2CalMarkerOffset) == PO2CalPageMarkerWord ||
        LE16(w.PO2CalPageB.data() + PO2CalMarkerOffset) == PO2CalPageMarkerWord)
      PostMessage(w.HostWindow(), LM_PROCPO2DATA, f.ClosedParam, 0);
    if (!f.NewDives->empty()) PostMessage(w.HostWindow(), f.ProcDivesMessage, f.ClosedParam, 0);
    PostMessage(w.HostWindow(), LM_PROCDIVECONFIG, f.ClosedParam, 0);
    return;
  }
  switch (state) {
    case tsGettingDive: w.LabelX1USBState->setText("Getting dives..."); break;
    case tsGettingData: w.LabelX1USBState->setText("Getting data"); break;
    case tsHandshaking: w.LabelX1USBState->setText("Performing handshake"); break;
    case tsOpen: w.LabelX1USBState->setText("Connection Open"); break;
    case tsStarted: w.LabelX1USBState->setText("Started process"); break;
    default: break;
  }
}

void ApplyTransferResult(TDownloadControl& w, const TTransferResult& result,
                         std::vector<TNewDiveUpload>& newDives, bool x1) {
  // The list is replaced whole, also by an empty one.
  newDives = result.NewDives;
  // Without a page read the bookmark page keeps the zeroed first bytes set at start, so
  // ProcessNewDives skips device bookmarks.
  if (result.BookmarkPageRead)
    std::copy(result.BookmarkPage.begin(), result.BookmarkPage.end(), w.DeviceBookmarkPage.begin());
  if (LE16(result.PO2CalPageA.data() + PO2CalMarkerOffset) == PO2CalPageMarkerWord)
    w.PO2CalPageA = result.PO2CalPageA;
  if (LE16(result.PO2CalPageB.data() + PO2CalMarkerOffset) == PO2CalPageMarkerWord)
    w.PO2CalPageB = result.PO2CalPageB;
  if (result.SettingsPageRead) {
    if (x1) CopyX1SettingsPage(result.SettingsPage);
    else CopyDR5SettingsPage(result.SettingsPage);
  }
  // A zero flash-chip value leaves Flash_Chip as it was.
  if (result.FlashChip != 0) Flash_Chip = result.FlashChip;
}

// ---------------------------------------------------------------------------
// Handlers

void TDownloadControl::RadioGroupDiveCompClick() {
  static const char* const hints[] = {
      "Prepare X1: Plug in power, USB cable, Select History, PC data upload, left tap.",
      "Prepare DR5: Plug in USB cable, Start file system.",
      "Internet connection required to retrieve dives from the cloud server."};
  // Index 0 is the X1, 1 the DR5 and 2 the cloud; any other index, such as -1 with nothing chosen,
  // leaves the label alone.
  const int i = RadioGroupDiveComp->ItemIndex();
  if (i >= 0 && i < 3) LabelX1USBState->setText(hints[i]);
}

void TDownloadControl::ButtonBeginClick() {
  // The host is told before any of the three paths runs, including ones that end without a
  // transfer.
  host_.DiveFilesChanging();
  switch (RadioGroupDiveComp->ItemIndex()) {
    case 0: ButtonBeginDorivivevaz(); break;
    case 1: ButtonBeginDR5(); break;
    case 2: ButtonBeginTDC(); break;
    default: break;
  }
  // Cleared after every start attempt, so a pending check-list page is offered to one attempt at
  // most.
  CheckListUploadPending = false;
}

void TDownloadControl::MsgX1USB(WPARAM wparam, LPARAM lparam, const std::optional<std::string>& line) {
  TransferStatusMessage(*this, X1TransferFamily, wparam, lparam, line);
}

void TDownloadControl::MsgUSBBytes(WPARAM wparam, LPARAM lparam) {
  QProgressBar* bar = ProgressBarDorivivevaz;
  // A non-zero WPARAM sets the expected total; LPARAM is added to the bar's current value. With
  // maximum 1000, value 900 and LPARAM 200, pos is 1100, so the maximum grows to 1100 and the
  // label reads "Uploaded 1100 of about 1100 bytes".
  if (wparam > 0) bar->setMaximum(static_cast<int>(std::min<WPARAM>(wparam, INT32_MAX)));
  const std::int64_t pos = static_cast<std::int64_t>(bar->value() < 0 ? 0 : bar->value()) + lparam;
  if (pos > bar->maximum()) bar->setMaximum(static_cast<int>(std::min<std::int64_t>(pos, INT32_MAX)));
  bar->setValue(static_cast<int>(std::min<std::int64_t>(pos, INT32_MAX)));
  if (pos > 0)
    LabelBytesDorivivevaz->setText(QString::fromStdString(
        FormatText("Uploaded %d of about %d bytes", static_cast<int>(pos), bar->maximum())));
}

void TDownloadControl::ButtonStopDorivivevazClick() {
  // The cloud choice (index 2) is not stopped here.
  if (RadioGroupDiveComp->ItemIndex() == 0) StopTransfer(*this, X1TransferFamily);
  if (RadioGroupDiveComp->ItemIndex() == 1) ButtonStopDR5Click();
}

void TDownloadControl::ButtonDriversClick() {
  if (ExtractX1Driver()) {
    Installing_Driver = true;
    try {
      ShellExecOpen(true, "", USB_Drivers, "");
    } catch (const std::exception&) {
    }
  }
}

void TDownloadControl::FormKeyUp(QKeyEvent* event) {
  const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                          Qt::MetaModifier);
  // Exactly Ctrl and Alt must be held; an added Shift or Meta stops the shortcut.
  if (mods != (Qt::ControlModifier | Qt::AltModifier)) return;
  if (event->key() == Qt::Key_P) {
    QApplication::beep();
    std::string value = std::to_string(SpecialUsePin);
    if (InputQueryPos("Special use PIN number", "Enter PIN number", value, WindowLeft() + 20, WindowTop() + 120)) {
      long long n = 0;
      try {
        std::size_t used = 0;
        // The whole trimmed text must be a number, else the PIN becomes 0: "12a" uses 2 of 3
        // characters and gives 0. Cancelling the query keeps the old PIN.
        n = std::stoll(Trim(value), &used);
        if (used != Trim(value).size()) n = 0;
      } catch (const std::exception&) {
        n = 0;
      }
      // Only the low 16 bits are kept: 70000 becomes 4464 and -1 becomes 65535.
      SpecialUsePin = static_cast<std::uint16_t>(static_cast<unsigned long long>(n) & 0xFFFFu);
    }
  } else if (event->key() == Qt::Key_D) {
    QApplication::beep();
    // Extraction runs only after the diver pressed OK.
    if (MessageDlgPosEx("Forced driver install - Continue?", mtWarning, MsgBtns({mbOK, mbCancel}), 0,
                        WindowLeft() + 20, WindowTop() + 120) == mrOk &&
        ExtractX1Driver()) {
      LabelX1USBState->setText(QString::fromStdString("Drivers located at:   " + USB_Drivers));
      LabelX1USBState->repaint();
      Installing_Driver = true;
      try {
        ShellExecOpen(true, "", USB_Drivers, "");
      } catch (const std::exception&) {
      }
    }
  }
}

void TDownloadControl::ProcX1Dives(WPARAM, LPARAM) { ProcessNewDives(*this, NewX1Dives, true, LastX1Serial); }

// ---------------------------------------------------------------------------
// Processing of new dives

void ProcessNewDives(TDownloadControl& w, const std::vector<TNewDiveUpload>& newDives, bool x1,
                     const std::string& lastSerial) {
  // The list text: display names, or the dive numbers.
  const std::optional<std::string> aliases = w.Host().MakeNewUploadAliases(newDives);
  std::string text;
  if (aliases) {
    text = *aliases;
  } else {
    // Without display names the list is the dive numbers, each followed by ", " ("12, 13, ").
    for (const auto& d : newDives) text += std::to_string(d.DiveNumber) + ", ";
  }
  // Which dives were copied.
  QApplication::beep();
  MessageDlgPosEx(std::string("Dive data transfer status|The following dive numbers were copied from the ") +
                      (x1 ? "X1" : "DR5") + " and Quorvanta:\n\n" + text,
                  mtInformation, MsgBtns({mbOK}), 0, w.WindowLeft() + 50, w.WindowTop() + 100);
  // The dive list is rebuilt from the data folder when its tab shows.
  w.Host().ShowNewDives();
  // DAN submission bookkeeping, for X1 dives only.
  if (x1 && !lastSerial.empty()) w.Host().NewX1DivesSaved(newDives);
  // The online-database upload the diver chose.
  w.Host().QueueOnlineUpload();
  // Device bookmarks onto the new dive files.
  if (LE32(w.DeviceBookmarkPage.data()) == DeviceBookmarkMarker) {
    const std::vector<std::string> listed = w.Host().ListedDiveFiles();
    const auto marks = DeviceBookmarksToImport(w.DeviceBookmarkPage, newDives, lastSerial, listed);
    if (!marks.empty()) {
      TNotDurable notDurable;
      if (!StoreDeviceBookmarks(marks, &notDurable))
        MessageDlgPosEx("Bookmarks|The device bookmarks could not be saved in the bookmark file.", mtError,
                        MsgBtns({mbOK}), 0, w.WindowLeft() + 50, w.WindowTop() + 100);
      else if (notDurable)
        MessageDlgPosEx(BookmarksNotDurableMessage(notDurable), mtWarning, MsgBtns({mbOK}), 0,
                        w.WindowLeft() + 50, w.WindowTop() + 100);
    }
    w.Host().LoadBookmarkStore();
  }
}

std::vector<TDeviceBookmarkImport> DeviceBookmarksToImport(
    const std::array<std::uint8_t, DeviceBookmarkPageSize>& page,
    const std::vector<TNewDiveUpload>& newDives, const std::string& serial,
    const std::vector<std::string>& listed) {
  std::vector<TDeviceBookmarkImport> out;
  if (LE32(page.data()) != DeviceBookmarkMarker) return out;
  // The page holds 20 entries of 22 bytes from offset 4: entry k starts at 4 + 22k, so the last
  // one spans bytes 422 to 443. In an entry, bytes 0-3 give Time (a stored 400 becomes 100), bytes
  // 4-5 the dive number (0 marks an empty slot) and bytes 6-21 the text.
  for (int k = 0; k < 20; ++k) {
    const std::uint8_t* e = page.data() + 4 + 22 * k;
    const std::uint16_t dive = LE16(e + 4);
    // Bookmarks of dives not among the new ones are skipped, so only the dives just copied get
    // bookmarks.
    if (dive == 0) continue;
    const bool isNew = std::any_of(newDives.begin(), newDives.end(),
                                   [dive](const TNewDiveUpload& d) { return d.DiveNumber == dive; });
    if (!isNew) continue;
    TDeviceBookmarkImport b;
    b.Location = 1;
    b.Time = static_cast<std::int32_t>(LE32(e) / 4);
    const char* t = reinterpret_cast<const char*>(e + 6);
    // strnlen stops at 16 bytes, so a text filling its field without a terminating zero is still
    // read within the entry.
    b.Text = Trim(std::string(t, strnlen(t, 16)));
    if (b.Text.size() > 24) b.Text.resize(24);
    const std::string key = Serial8(serial) + "_" + NNN(dive);
    // The last listed line containing the key wins, cut to 32 characters; a dive with no listed
    // file gets no bookmark.
    for (const auto& line : listed)
      if (line.find(key) != std::string::npos) b.DiveName = line.substr(0, 32);
    if (!b.DiveName.empty()) out.push_back(b);
  }
  return out;
}

std::string BookmarksNotDurableMessage(const TNotDurable& why) {
  return "Bookmarks|The bookmark file " + BookmarkFileName() + " with the device bookmarks " +
         NotDurableWords(why.Errno) + ".";
}

bool StoreDeviceBookmarks(const std::vector<TDeviceBookmarkImport>& marks, TNotDurable* notDurable) {
  // A bookmark replaces a stored one of the same dive name and time, so a
  // dive downloaded again does not get its device bookmarks twice.
  // The store is changed in memory and written once (the save cuts the
  // texts to their fields, as adding one bookmark would).
  try {
    // The file is loaded before the changes so the store holds every stored bookmark, and loaded
    // again after the single save so memory matches what was written.
    LoadBookmarkFile();
    for (const auto& m : marks) {
      TBookMark b;
      b.Location = m.Location;
      b.Time = m.Time;
      b.Text = m.Text;
      b.DiveName = m.DiveName;
      // The match is removed using the dive name as listed, then the bookmark is added under
      // BookmarkDiveName of that name.
      DeleteBookmark(b);
      b.DiveName = BookmarkDiveName(m.DiveName);
      BookmarksAll.push_back(b);
    }
    SaveBookmarks(notDurable);
    LoadBookmarkFile();
    return true;
  } catch (const std::exception&) {
    // Any exception from loading, deleting or saving ends the store with false.
    return false;
  }
}
