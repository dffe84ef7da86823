#pragma once
// Resident window: created at start, shown when its feature needs it.
#include <QDialog>

class TFBookmark : public QDialog {
  Q_OBJECT
 public:
  explicit TFBookmark(QWidget* owner = nullptr);
};
extern TFBookmark* FBookmark;
