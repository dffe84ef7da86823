#pragma once
// Resident window: created at start, shown when its feature needs it.
#include <QDialog>

class TFPO2CalView : public QDialog {
  Q_OBJECT
 public:
  explicit TFPO2CalView(QWidget* owner = nullptr);
};
extern TFPO2CalView* FPO2CalView;
