#pragma once
// "PO2 Calibration records": every stored oxygen-cell calibration of every
// device, devices by descending serial and each device's calibrations
// newest first, optionally only the passed or only the failed ones.
#include <QDialog>
#include <QIcon>
#include <vector>

#include "data/calibrations.h"

class QPushButton;
class QRadioButton;
class QTreeWidget;

class TFPO2CalView : public QDialog {
  Q_OBJECT
 public:
  explicit TFPO2CalView(QWidget* owner = nullptr);

  QRadioButton* RadioBtnGood = nullptr;  // "Good"
  QRadioButton* RadioBtnFail = nullptr;  // "Failed"
  QRadioButton* RadioButton3 = nullptr;  // "Both"
  QTreeWidget* ListView = nullptr;
  QPushButton* ButtonCancel = nullptr;   // "Close"
  std::vector<QIcon> ImageList;          // [1] passed, [2] failed

  std::vector<TPO2Calibration> Calibrations;

  void PopulatePO2List();
  void FillListView();
  void FormClose();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;
};
extern TFPO2CalView* FPO2CalView;
