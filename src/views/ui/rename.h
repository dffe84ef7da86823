#pragma once
// Resident window: created at start, shown when its feature needs it.
#include <QDialog>

class TFRename : public QDialog {
  Q_OBJECT
 public:
  explicit TFRename(QWidget* owner = nullptr);
};
extern TFRename* FRename;
