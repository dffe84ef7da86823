// The main window's side of the DAN PDE participation: the "DAN upload" tab,
// the submission bookkeeping after X1 downloads and for old dives, the
// survey reminder and the start of the PDE upload.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/qt/workers.h"
#include "core/settingsstore.h"
#include "online/dan/pdedata.h"
#include "online/dan/pdeupload.h"
#include "online/ui/dantab.h"
#include "online/ui/history.h"
#include "online/ui/uploadprogress.h"

void TFDLManager::BuildDANTab() {
  TabSheetDAN = new QWidget();
  PageControl->addTab(TabSheetDAN, "DAN upload");
  auto* v = new QVBoxLayout(TabSheetDAN);
  v->setContentsMargins(4, 4, 4, 4);  // the form is the widest page
  DANPanel = new TDANPanel(DiveData, TabSheetDAN);
  v->addWidget(DANPanel);
  ComboBoxDay = DANPanel->ComboBoxDay;
  ComboBoxMonth = DANPanel->ComboBoxMonth;
  ComboBoxYear = DANPanel->ComboBoxYear;

  TimerDAN = new QTimer(this);
  TimerDAN->setInterval(1000);
  connect(TimerDAN, &QTimer::timeout, this, [this] { TimerDANTimer(); });
}

void TFDLManager::TabSheetDANSetConfig() {
  PDEFormLoading = true;
  DANPanel->TabSheetDANSetConfig();
  PDEFormLoading = false;
}

void TFDLManager::DoDANSurveyInitializeX1Dive(const std::vector<TNewDiveUpload>& Dives) {
  TimerDANTag = 0;
  std::vector<TPDENewDive> dives;
  for (const TNewDiveUpload& d : Dives) dives.push_back({d.Serial, d.DiveNumber});
  PDEInitializeNewDives(dives, DiveData);
}

void TFDLManager::SearchOldDives() {
  OldDivesSearchedFlag = true;
  std::vector<std::string> names;
  for (const QString& n : DiveFileList) names.push_back(n.toStdString());
  PDESearchOldDives(names, DiveData);
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  if (reg.OpenKey(QVRegistryKey, false)) {
    reg.WriteBool("OldDivesSearched", true);
    reg.CloseKey();
  }
}

void TFDLManager::TimerDANTimer() {
  if (TimerDANTag == -1) return;
  const bool onLogs = PageControl->currentWidget() == TabSheetView;
  if (onLogs) ++TimerDANTag;
  if (TimerDANTag < 60 || !onLogs) return;
  TimerDANTag = -1;
  bool anySurvey = false, anyReady = false;
  PDESurveySubmitState(DiveData, anySurvey, anyReady);
  if (!anySurvey && !anyReady) return;
  QApplication::beep();
  const int answer = MessageDlgPosEx(
      "Dive survey required|A survey needs to be completed for each dive, and the data submitted to the DAN PDE "
      "program.",
      mtInformation, MsgBtns({mbOK, mbCancel}), 0, x() + 20, y() + 120);
  if (answer == mrCancel || !FHistory) return;
  FHistory->move(x() + 25, y() + 70);
  QApplication::beep();
  FHistory->AutoSurvey = anySurvey;
  FHistory->AutoSubmit = true;
  FHistory->exec();
}

namespace {

// The upload thread's reports, queued to the window thread in order with
// the thread's posted messages.
class TProgressWindowReporter : public TPDEUploadReporter {
 public:
  explicit TProgressWindowReporter(QPoint mainPos) : mainPos_(mainPos) {}
  void SetupProgressDialog() override {
    const QPoint pos = mainPos_;
    Queue([pos] {
      if (FUploadProgress) FUploadProgress->Setup(pos.x() + 50, pos.y() + 250);
    });
  }
  void ProgressStatus(const std::string& Text) override {
    Queue([Text] {
      if (FUploadProgress) FUploadProgress->Status(Text);
    });
  }
  void Beep() override {
    Queue([] { QApplication::beep(); });
  }
  void BusyCursor(bool On) override {
    Queue([On] {
      if (On)
        QApplication::setOverrideCursor(Qt::WaitCursor);
      else
        QApplication::restoreOverrideCursor();
    });
  }

 private:
  template <typename F>
  static void Queue(F f) {
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
  }
  QPoint mainPos_;
};

}  // namespace

void TFDLManager::SendDANData(WPARAM, LPARAM) {
  // One upload at a time: a second would send the same dives twice.
  if (PDEThread && PDEThread->isRunning()) return;
  TPDEUploadSetup s;
  s.Folder = s.DiveFolder = DiveData;
  s.ProgressWindow = FUploadProgress;
  s.HistoryWindow = FHistory;
  s.Reporter = std::make_shared<TProgressWindowReporter>(pos());
  auto* t = new TPDEThread(std::move(s));
  t->setStackSize(4 * 1024 * 1024);
  connect(t, &QThread::finished, t, &QObject::deleteLater);
  // The progress window's Cancel stops this upload too (besides what its
  // owner's OnCancel does for the online-database upload).
  if (FUploadProgress && FUploadProgress->ButtonCancel)
    connect(FUploadProgress->ButtonCancel, &QPushButton::clicked, t, [t] { t->Cancel(); });
  PDEThread = t;
  RegisterWorkerThread(t);
  t->start(QThread::LowPriority);
}
