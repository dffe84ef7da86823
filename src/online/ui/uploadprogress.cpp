#include "online/ui/uploadprogress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

TFUploadProgress* FUploadProgress = nullptr;

TFUploadProgress::TFUploadProgress(QWidget* owner) : QDialog(owner) {
  FUploadProgress = this;
  setWindowTitle("Upload progress");
  // A title bar without a close box, above the other windows.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  setFixedSize(364, 128);
  setModal(false);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 8, 8, 0);
  LabelInfo = new QLabel(this);
  LabelInfo->setWordWrap(true);
  LabelInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  LabelInfo->setFixedSize(348, 40);
  v->addWidget(LabelInfo);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  v->addWidget(ProgressBar);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonCancel->setAutoDefault(false);
  row->addWidget(ButtonCancel);
  v->addLayout(row);
  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(false);
  v->addWidget(StatusBar);
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
}

void TFUploadProgress::Status(const std::string& text) {
  LabelInfo->setText(QString::fromStdString(text));
  // A long line must stay readable: the label grows to the height the
  // wrapped text needs instead of cutting it.
  const int need = LabelInfo->heightForWidth(LabelInfo->width());
  if (need > LabelInfo->height()) {
    LabelInfo->setFixedHeight(need);
    setFixedHeight(std::max(128, sizeHint().height()));
  }
  if (isVisible()) repaint();
}

void TFUploadProgress::Setup(int Left, int Top) {
  move(Left, Top);
  ProgressBar->setValue(10);
  LabelInfo->clear();
  StatusBar->clearMessage();
  show();
  repaint();
}

void TFUploadProgress::UploadProgressPos(WPARAM wparam, LPARAM) {
  // A bar ignores values outside its range, which would leave a stale
  // position: out-of-range percentages show as empty or full.
  ProgressBar->setValue(static_cast<int>(std::clamp<WPARAM>(wparam, 0, 100)));
}

void TFUploadProgress::UploadCloseWin(WPARAM, LPARAM) {
  if (!isVisible()) return;
  closingByMessage_ = true;
  hide();
  closingByMessage_ = false;
}

void TFUploadProgress::ButtonCancelClick() {
  if (OnCancel) OnCancel();
}

bool TFUploadProgress::event(QEvent* e) {
  if (e->type() == TLMessageEvent::EventType()) {
    auto* m = static_cast<TLMessageEvent*>(e);
    if (m->Msg == LM_UPLOADPROGRESSPOS) UploadProgressPos(m->WParam, m->LParam);
    if (m->Msg == LM_UPLOADCLOSEWIN) UploadCloseWin(m->WParam, m->LParam);
    return true;
  }
  return QDialog::event(e);
}

// Escape and the window manager's close request do not close the window:
// only the upload thread does.
void TFUploadProgress::reject() {}

void TFUploadProgress::closeEvent(QCloseEvent* e) {
  if (closingByMessage_) {
    QDialog::closeEvent(e);
    return;
  }
  e->ignore();
}
