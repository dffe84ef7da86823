// The main window's part of the online services: the online dive database
// upload (Dive database tab, start-up and post-download requests, Cancel of
// the progress window) and the program update check (Settings tab and the
// start-up reminder).
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "core/ui/controls.h"
#include "app/ui/mainwindow.h"
#include "core/ui/shellutils.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/qt/workers.h"
#include "core/webaddress.h"
#include "online/ui/uploadprogress.h"
#include "online/updatecheck.h"
#include "online/wdbupload.h"

namespace {

bool UploadTablesSet() {
  TWDBScramble tables;
  return WDBScrambleTablesFromSettings(tables);
}

}  // namespace

// ---------------------------------------------------------------------------
// Dive database tab

void TFDLManager::AddDataBaseLink(QBoxLayout* layout) {
  Label33 = new TLinkLabel("Quorvanta Database website", TabSheetDataBase);
  Label33->setStyleSheet("color: #0000FF; text-decoration: underline;");
  Label33->setCursor(Qt::PointingHandCursor);
  Label33->OnClick = [this](TLinkLabel*) { Label33Click(); };
  layout->addWidget(Label33);
}

// "Upload dives now" works only with the scrambling tables in the settings.
void TFDLManager::RefreshDataBaseTab() {
  const bool offered = UploadTablesSet();
  BtnDataBase->setEnabled(offered);
  BtnDataBase->setToolTip(offered ? QString()
                                  : QString("Uploads need the database's scrambling tables "
                                            "(settings value \"%1\").")
                                        .arg(WDBScrambleSetting));
}

void TFDLManager::Label33Click() {
  Label33->setStyleSheet("color: #800080; text-decoration: underline;");
  Label33->repaint();
  ShellExecOpen(true, "", DB_HOMEPAGE, "");
}

// Starts an upload run in the given mode (1 automatic, 2 manual) unless one
// runs. Without the scrambling tables the database could not read the
// records, so nothing is sent at all; without an upload address the diver
// named nothing is sent either, and a manual run says which value to set.
void TFDLManager::StartWDBUpload(std::int32_t mode) {
  if (WDBUploadMode != 0) return;
  TWDBScramble tables;
  if (!WDBScrambleTablesFromSettings(tables)) return;
  if (WDBNamedSubmitPage(DiveData).empty()) {
    if (mode == 2)
      MessageDlgPosEx("Upload address not set.|" + WDBSubmitPageNotSetText(DiveData), mtWarning,
                      MsgBtns({mbOK}), 0, x() + 10, y() + 50);
    return;
  }

  TUploadProgressLink link;
  link.Window = FUploadProgress;
  link.Setup = [this] {
    if (FUploadProgress && !FUploadProgress->isVisible()) FUploadProgress->Setup(x() + 50, y() + 250);
  };
  link.Status = [](const std::string& text) {
    if (FUploadProgress) FUploadProgress->Status(text);
  };
  link.Beep = [] { QApplication::beep(); };
  if (FUploadProgress) FUploadProgress->OnCancel = [this] { StopWDBUpload(); };

  auto* thread = new TWDBThread(mode, tables, DiveData, link);
  WDBUploadMode = mode;
  WDBThread = thread;
  connect(thread, &QThread::finished, this, [this, thread] {
    if (WDBThread == thread) WDBThread = nullptr;
    WDBUploadMode = 0;
    thread->deleteLater();
  });
  thread->start(QThread::LowPriority);
}

void TFDLManager::SendWDBData(WPARAM, LPARAM) { StartWDBUpload(1); }

void TFDLManager::PromptWDBData(WPARAM w, LPARAM) {
  if (!UploadTablesSet()) return;
  // No question that could lead nowhere: the run would only say the address
  // is missing or not https.
  if (!IsHttpsAddress(WDBNamedSubmitPage(DiveData))) return StartWDBUpload(2);
  QApplication::beep();
  const std::string what = w == 1 ? "This dive" : "These dives";
  const int answer = MessageDlgPosEx(
      "Database upload requested|" + what + " should be added to the database.  Continue?",
      mtConfirmation, MsgBtns({mbOK, mbCancel}), 0, x() + 10, y() + 50);
  if (answer == mrOk) StartWDBUpload(2);
}

void TFDLManager::BtnDataBaseClick() { StartWDBUpload(2); }

void TFDLManager::StopWDBUpload() {
  auto* thread = qobject_cast<TWDBThread*>(WDBThread.data());
  if (!thread || !thread->isRunning()) return;
  thread->DoHTTPAbort();
  thread->requestInterruption();
}

// ---------------------------------------------------------------------------
// Update check

void TFDLManager::AddUpdateControls(QBoxLayout* layout) {
  auto* row = new QHBoxLayout();
  ButtonUpdates = new QPushButton("Check for updates", TabSheetUtils);
  row->addWidget(ButtonUpdates);
  LabelUpdates = new QLabel(TabSheetUtils);
  row->addWidget(LabelUpdates, 1);
  ButtonNewDownload = new QPushButton("Download now", TabSheetUtils);
  ButtonNewDownload->setVisible(false);
  row->addWidget(ButtonNewDownload);
  layout->addLayout(row);

  auto* proxyRow = new QHBoxLayout();
  ButtonProxy = new QPushButton("Proxy settings", TabSheetUtils);
  // No request uses a proxy, so the button stays disabled.
  ButtonProxy->setEnabled(false);
  ButtonProxy->setToolTip("This version connects directly and uses no proxy, so there is nothing to set.");
  proxyRow->addWidget(ButtonProxy);
  proxyRow->addWidget(new QLabel("For a network with net access via a proxy.", TabSheetUtils), 1);
  layout->addLayout(proxyRow);

  connect(ButtonUpdates, &QPushButton::clicked, this, [this] { ButtonUpdatesClick(); });
  connect(ButtonNewDownload, &QPushButton::clicked, this, [this] { ButtonNewDownloadClick(); });
}

void TFDLManager::VersionCheck(WPARAM, LPARAM) {
  QApplication::beep();
  if (MessageDlgPosEx("Monthly program checks.|Check now for updated program version?",
                      mtConfirmation, MsgBtns({mbYes, mbNo}), 0, x() + 100, y() + 75) != mrYes)
    return;
  PageControl->setCurrentWidget(TabSheetUtils);
  ButtonUpdatesClick();
}

void TFDLManager::ButtonUpdatesClick() {
  // One check at a time; the button is disabled while one runs.
  if (UpdateCheckRunning()) return;
  const std::string page = UpdatesPage();
  if (page.empty()) {
    MessageDlgPosEx(UpdatesPageNotSetText(), mtInformation, MsgBtns({mbOK}), 0, x() + 20, y() + 150);
    return;
  }
  // A page that is not https is not asked: the check's result says why.
  if (std::string refused = UpdatesPageRefusal(page); !refused.empty()) {
    TUpdateCheckResult result;
    result.Refused = std::move(refused);
    ShowUpdateCheckResult(result, page);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QFont f = LabelUpdates->font();
  f.setBold(false);
  LabelUpdates->setFont(f);
  ButtonUpdates->setEnabled(false);
  ButtonUpdates->setToolTip("An update check is under way.");

  // The request runs on a worker thread, bounded as a whole; its result is
  // read here once the thread has ended.
  auto result = std::make_shared<TUpdateCheckResult>();
  const std::string url = UpdateCheckUrl(page, ProgramVersion);
  const int timeoutMs = UpdateCheckTimeoutMs;
  QThread* t = QThread::create([result, url, timeoutMs] {
    try {
      *result = RunUpdateCheck(url, timeoutMs);
    } catch (const std::exception&) {
      *result = TUpdateCheckResult{};
    }
  });
  connect(t, &QThread::finished, t, &QObject::deleteLater);
  connect(t, &QThread::finished, this, [this, guard = QPointer<QThread>(t), result, page] {
    if (guard) {
      guard->wait();
      UnregisterWorkerThread(guard);
    }
    // The window's close has already ended the check.
    if (!updateCheckBusy_) return;
    QApplication::restoreOverrideCursor();
    ButtonUpdates->setEnabled(true);
    ButtonUpdates->setToolTip(QString());
    // A window on its way out shows nothing more.
    if (!destroyed_) ShowUpdateCheckResult(*result, page);
    updateCheckBusy_ = false;
  });
  updateCheckBusy_ = true;
  UpdateCheckThread = t;
  RegisterWorkerThread(t);
  t->start();
}

bool TFDLManager::UpdateCheckRunning() const { return updateCheckBusy_; }

void TFDLManager::ShowUpdateCheckResult(const TUpdateCheckResult& result, const std::string& page) {
  QFont f = LabelUpdates->font();
  if (!result.Refused.empty()) {
    // Nothing was asked: no offer to try the page in the browser either.
    LabelUpdates->clear();
    MessageDlgPosEx(result.Refused, mtWarning, MsgBtns({mbOK}), 0, x() + 20, y() + 150);
    return;
  }
  if (!result.Ok) {
    const int answer = MessageDlgPosEx("Unable to make a network connection to the server.|" +
                                           std::string(SNETACCERR) + "\n\n" + SNETTRYBROWSER,
                                       mtConfirmation, MsgBtns({mbYes, mbNo}), 0, x() + 20,
                                       y() + 150);
    // Yes: the update page in the desktop's browser.
    if (answer == mrYes && IsOpenableWebAddress(page)) ShellExecOpen(true, "", page, "");
  }
  LabelUpdates->clear();
  f.setBold(true);
  LabelUpdates->setFont(f);
  if (result.Answer.empty()) return;

  const TUpdateOffer offer = ParseUpdateAnswer(result.Answer);
  if (!offer.NewVersion) {
    LabelUpdates->setText(SNOUPDATENOW);
    return;
  }
  LabelUpdates->setText(SDOWNLOADNEW);
  NewVersionLink = offer.Link;
  ButtonNewDownload->setVisible(true);
  QApplication::beep();
  if (MessageDlgPosEx("Program updates available.|New program version v" + offer.Version +
                          " is available now.  Download it now?",
                      mtInformation, MsgBtns({mbOK, mbCancel}), 0, x() + 20, y() + 150) == mrOk)
    ButtonNewDownloadClick();
}

void TFDLManager::ButtonNewDownloadClick() {
  // The address comes from the network: only a plain web address is handed
  // to the desktop, and the program ends only when it was.
  if (!IsOpenableWebAddress(NewVersionLink)) {
    MessageDlgPosEx("Download address not usable|The update server named no web address to "
                    "download from: \"" + NewVersionLink + "\"",
                    mtWarning, MsgBtns({mbOK}), 0, x() + 20, y() + 150);
    return;
  }
  ShellExecOpen(true, "", NewVersionLink, "");
  close();
}
