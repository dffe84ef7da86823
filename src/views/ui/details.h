#pragma once
// Resident window: created at start, shown when its feature needs it.
#include <QDialog>

class TFDetails : public QDialog {
  Q_OBJECT
 public:
  explicit TFDetails(QWidget* owner = nullptr);
};
extern TFDetails* FDetails;
