// The oxygen-cell calibration files after a transfer, the PO2 button, and
// the check-list window of the Config tab.
#include <QPushButton>
#include <QTabWidget>

#include "app/ui/mainwindow.h"
#include "core/msgdlg.h"
#include "data/calibrations.h"
#include "devices/ui/checklist.h"

void TFDLManager::ProcPO2Data(WPARAM wparam, LPARAM) {
  const std::string& serial = wparam == 0 ? LastX1Serial : LastDR5Serial;
  // A transfer that ended before the device told its serial leaves nothing
  // to file the pages under (and an earlier device's serial would be wrong).
  if (serial.empty()) return;
  const std::vector<std::string> errors = SaveTransferCalibrations(serial, PO2CalPageA, PO2CalPageB);
  for (const auto& e : errors) MessageDlgPosEx(e, mtError, MsgBtns({mbOK}), 0, x() + 50, y() + 100);
  UpdatePO2Button();
}

void TFDLManager::UpdatePO2Button() {
  std::vector<std::string> files;
  ButtonPO2->setVisible(GetLatestCalibFile(files, false));
}

void TFDLManager::ButtonCheckListClick() {
  if (!FCheckList) return;
  FCheckList->move(x() + 50, y() + 30);
  CheckListUploadPending = false;
  if (FCheckList->exec() != QDialog::Accepted) return;
  CheckListUploadPending = true;
  PageControl->setCurrentWidget(TabSheetUpload);
}
