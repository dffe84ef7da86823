#pragma once
// Resident window: created at start, shown when its feature needs it.
#include <QDialog>

class TFUploadProgress : public QDialog {
  Q_OBJECT
 public:
  explicit TFUploadProgress(QWidget* owner = nullptr);
};
extern TFUploadProgress* FUploadProgress;
