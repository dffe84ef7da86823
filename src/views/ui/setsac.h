#pragma once
// Resident window: created at start, shown when its feature needs it.
#include <QDialog>

class TFSetSAC : public QDialog {
  Q_OBJECT
 public:
  explicit TFSetSAC(QWidget* owner = nullptr);
};
extern TFSetSAC* FSetSAC;
