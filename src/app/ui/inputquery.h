#pragma once
// The one-line input dialog, reused for every query, and the presenter that
// shows message boxes and the input dialog as real windows.
#include <QDialog>

#include "core/msgdlg.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TFInputQuery : public QDialog {
  Q_OBJECT
 public:
  explicit TFInputQuery(QWidget* owner = nullptr);
  QLabel* LabelPrompt;
  QLineEdit* Edit;
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;
};
extern TFInputQuery* FInputQuery;

// Shows message boxes and the input dialog with Qt at the given position.
class TQtMessagePresenter : public TMessagePresenter {
 public:
  int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx,
                  int x, int y) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                  int x, int y) override;
};
