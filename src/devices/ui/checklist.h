#pragma once
// Resident window: created at start, shown when its feature needs it.
#include <QDialog>

class TFCheckList : public QDialog {
  Q_OBJECT
 public:
  explicit TFCheckList(QWidget* owner = nullptr);
};
extern TFCheckList* FCheckList;
