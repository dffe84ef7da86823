#pragma once
// Resident window: created at start, shown when its feature needs it.
#include <QDialog>

class TFHistory : public QDialog {
  Q_OBJECT
 public:
  explicit TFHistory(QWidget* owner = nullptr);
};
extern TFHistory* FHistory;
