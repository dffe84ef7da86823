#pragma once
// The upload progress window: one status line, a progress bar and Cancel.
// Upload threads drive it: they prepare it (Setup) and write its line
// (Status) through calls queued to the GUI thread, and post
// LM_UPLOADPROGRESSPOS (bar position in WParam) and LM_UPLOADCLOSEWIN. The
// window never starts or ends an upload itself; Cancel asks its owner to
// stop the online-database upload (OnCancel), and the window stays open
// until the thread closes it. It has no close box and Escape does nothing.
#include <QDialog>
#include <functional>
#include <string>

#include "core/qt/messages.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

class TFUploadProgress : public QDialog {
  Q_OBJECT
 public:
  explicit TFUploadProgress(QWidget* owner = nullptr);

  QLabel* LabelInfo = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QStatusBar* StatusBar = nullptr;

  // What Cancel does (the main window stops its online-database upload).
  std::function<void()> OnCancel;

  // Shows the text as the status line at once.
  void Status(const std::string& text);
  // Prepares the window for an upload at (Left, Top) and shows it: bar at
  // 10, status line and status bar empty.
  void Setup(int Left, int Top);

  void UploadProgressPos(WPARAM wparam, LPARAM lparam);
  void UploadCloseWin(WPARAM wparam, LPARAM lparam);
  void ButtonCancelClick();

 protected:
  bool event(QEvent* e) override;
  void reject() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  bool closingByMessage_ = false;
};
extern TFUploadProgress* FUploadProgress;
