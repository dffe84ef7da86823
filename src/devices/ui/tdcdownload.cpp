// The VAZ-3 start of the "Retrieve dives" tab and the main window's handler
// of the cloud retrieval's status lines.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "core/folders.h"
#include "core/net/servername.h"
#include "devices/tdcaccess.h"
#include "devices/tdcimport.h"
#include "devices/tdclogthread.h"
#include "devices/ui/downloadcontrol.h"
#include "devices/ui/tdclogs.h"

void TDownloadControl::MsgTDCDownload(WPARAM wparam, LPARAM lparam) {
  switch (lparam) {
    case tdcText:
      if (FTDCLogs && wparam >= 0 && static_cast<std::size_t>(wparam) < FTDCLogs->StatusLines.size())
        TransferLogInsertTop(*this, FTDCLogs->StatusLines[static_cast<std::size_t>(wparam)]);
      break;
    case tdcClosed:
      LabelBytesDorivivevaz->clear();
      TransferBusy = false;
      ButtonBegin->setEnabled(true);
      ButtonStopDorivivevaz->setEnabled(false);
      LabelX1USBState->setText("Closed Connection");
      break;
    case tdcGettingDive: LabelX1USBState->setText("Getting dives..."); break;
    case tdcGettingData: LabelX1USBState->setText("Getting data"); break;
    case tdcHandshaking: LabelX1USBState->setText("Performing handshake"); break;
    case tdcOpen: LabelX1USBState->setText("Connection Open"); break;
    case tdcStarted: LabelX1USBState->setText("Started process"); break;
    default: break;
  }
}

void TDownloadControl::ButtonBeginTDC() {
  if (!FTDCLogs) return;
  LabelX1USBState->clear();
  // Serial numbers and owner names go nowhere until the diver names the
  // service.
  if (!TDCLogSubmitPageNamed()) {
    FTDCLogs->StatusLines.clear();
    FTDCLogs->StatusLines.push_back("Error:  " + ServerNotNamedText("TDCLog_SubmitPage"));
    MsgTDCDownload(0, tdcText);
    return;
  }
  FTDCLogs->move(WindowLeft() + 50, WindowTop() + 100);
  if (FTDCLogs->exec() != QDialog::Accepted) return;

  // The thread gets copies of everything it needs now.
  TTDCLogParams p;
  p.SubmitPage = TDCLogSubmitPage();
  p.DataFolder = DiveData;
  if (FTDCLogs->RegisterMode) {
    p.RegisterMode = true;
    p.RegisterQuery = TDCRegisterQuery(FTDCLogs->TDCSerials, FTDCLogs->TDCOwnerNames);
    p.RegisterSerials = FTDCLogs->TDCSerials;
  } else {
    p.LogToken = TDC3RodiRivAcess(false, "", p.TDCSerials);
    // Nothing stored: the retrieval ends at once without a line.
    if (p.LogToken.empty()) return;
  }
  FTDCLogs->StatusLines.clear();

  // The control lives as long as its window.
  QPointer<QWidget> window(HostWindow());
  TTDCStatusSink sink;
  sink.Line = [window, this](const std::string& line, int state) {
    if (!FTDCLogs || !window) return;
    FTDCLogs->StatusLines.push_back(line);
    MsgTDCDownload(static_cast<WPARAM>(FTDCLogs->StatusLines.size() - 1), state);
  };
  sink.Beep = [] { QApplication::beep(); };

  // Frees itself when done; nothing is locked.
  auto* thread = new TTDCLogThread(std::move(p), std::move(sink), true);
  TDCThread = thread;
  thread->StartRetrieval();
}
