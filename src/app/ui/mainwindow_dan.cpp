// The main window's side of the DAN PDE participation: the "DAN upload" tab,
// the submission bookkeeping after X1 downloads and for old dives, the
// survey reminder and the start of the PDE upload.
#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/settingsstore.h"
#include "devices/downloadengine.h"
#include "devices/ui/downloadcontrol.h"
#include "online/dan/pdedata.h"
#include "online/ui/dantab.h"
#include "online/ui/history.h"

void TFDLManager::BuildDANTab() {
  TabSheetDAN = new QWidget();
  PageControl->addTab(TabSheetDAN, "DAN upload");
  auto* v = new QVBoxLayout(TabSheetDAN);
  DANPanel = new TDANPanel(DiveData, TabSheetDAN);
  v->addWidget(DANPanel);
  ComboBoxDay = DANPanel->ComboBoxDay;
  ComboBoxMonth = DANPanel->ComboBoxMonth;
  ComboBoxYear = DANPanel->ComboBoxYear;

  TimerDAN = new QTimer(this);
  TimerDAN->setInterval(1000);
  connect(TimerDAN, &QTimer::timeout, this, [this] { TimerDANTimer(); });

  // New X1 dives enter the submission bookkeeping.
  DANSurveyInitializeX1Hook = [](const std::vector<TNewDiveUpload>& dives) {
    if (FDLManager) FDLManager->DoDANSurveyInitializeX1Dive(dives);
  };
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
