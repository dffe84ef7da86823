#include "app/ui/inputquery.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>
#include <algorithm>

TFInputQuery* FInputQuery = nullptr;

TFInputQuery::TFInputQuery(QWidget* owner) : QDialog(owner) {
  setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  setFixedSize(350, 106);
  LabelPrompt = new QLabel(this);
  LabelPrompt->setGeometry(27, 13, 300, 32);
  LabelPrompt->setWordWrap(true);
  Edit = new QLineEdit(this);
  Edit->setGeometry(27, 46, 296, Edit->sizeHint().height());
  ButtonOK = new QPushButton("OK", this);
  ButtonOK->setGeometry(85, 75, 75, 21);
  ButtonOK->setDefault(true);
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonCancel->setGeometry(179, 75, 75, 21);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  setTabOrder(Edit, ButtonOK);
  setTabOrder(ButtonOK, ButtonCancel);
}

namespace {

struct ButtonMap {
  TMsgDlgBtn btn;
  QMessageBox::StandardButton qt;
  int result;
};
const ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},          {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},             {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrNone},       {mbClose, QMessageBox::Close, mrClose},
};

// A message box that stands whole on the screen's work area. Qt sizes the
// box for its text as it shows; a text taller than the work area then
// scrolls inside the box, which takes the work area's height, so that its
// buttons stay in reach. The box stands where it was placed, moved up or
// left only as far as it must to stay on the work area.
class TScreenFitMessageBox : public QMessageBox {
 public:
  // The text's scroll area, when the text needed one.
  static constexpr const char* kScrollName = "messageTextScroll";

 protected:
  void showEvent(QShowEvent* e) override {
    QMessageBox::showEvent(e);
    FitToWorkArea();
  }
  bool event(QEvent* e) override {
    // Once the text scrolls, the box keeps the size given here; Qt would
    // size it for its whole text again.
    if (scrolls_ && e->type() == QEvent::LayoutRequest) return QDialog::event(e);
    return QMessageBox::event(e);
  }

 private:
  void FitToWorkArea() {
    QScreen* screen = QGuiApplication::screenAt(pos());
    if (!screen) screen = this->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const int roomHeight = area.height() - frame.top() - frame.bottom();
    const int roomWidth = area.width() - frame.left() - frame.right();
    if (!scrolls_ && height() > roomHeight) WrapTextInScrollArea(roomWidth, roomHeight);
    const int frameWidth = width() + frame.left() + frame.right();
    const int frameHeight = height() + frame.top() + frame.bottom();
    const QPoint at(std::max(area.left(), std::min(pos().x(), area.left() + area.width() - frameWidth)),
                    std::max(area.top(), std::min(pos().y(), area.top() + area.height() - frameHeight)));
    if (at != pos()) move(at);
  }

  void WrapTextInScrollArea(int roomWidth, int roomHeight) {
    auto* label = findChild<QLabel*>("qt_msgbox_label");
    if (!label || !layout()) return;
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(kScrollName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidgetResizable(true);
    delete layout()->replaceWidget(label, scroll);
    scroll->setWidget(label);
    scrolls_ = true;
    // The text keeps its width beside the scroll bar where the screen has
    // room for both.
    const int bar = scroll->verticalScrollBar()->sizeHint().width();
    setFixedSize(std::min(width() + bar, roomWidth), roomHeight);
  }

  bool scrolls_ = false;
};

}  // namespace

int TQtMessagePresenter::ShowMessage(const std::string& text, TMsgDlgType type,
                                     TMsgDlgButtons buttons, int, int x, int y) {
  TScreenFitMessageBox box;
  // The program's name stands in the title of every box, also of a start
  // that opened its display only to show this box.
  box.setWindowTitle(QGuiApplication::applicationDisplayName());
  switch (type) {
    case mtWarning: box.setIcon(QMessageBox::Warning); break;
    case mtError: box.setIcon(QMessageBox::Critical); break;
    case mtInformation: box.setIcon(QMessageBox::Information); break;
    case mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case mtCustom: box.setIcon(QMessageBox::NoIcon); break;
  }
  // Shown as written: a text that holds something tag-like (a file name, a
  // server's reply) is not to be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  QMessageBox::StandardButtons sb;
  for (const ButtonMap& m : kButtons)
    if (buttons & (1u << m.btn)) sb |= m.qt;
  if (sb == QMessageBox::NoButton) sb = QMessageBox::Ok;
  box.setStandardButtons(sb);
  box.move(x, y);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  const QMessageBox::StandardButton which = box.standardButton(clicked);
  for (const ButtonMap& m : kButtons)
    if (m.qt == which && (buttons & (1u << m.btn))) return m.result;
  return which == QMessageBox::Ok ? mrOk : mrCancel;
}

bool TQtMessagePresenter::InputQuery(const std::string& caption, const std::string& prompt,
                                     std::string& value, int x, int y) {
  if (!FInputQuery) FInputQuery = new TFInputQuery();
  TFInputQuery* q = FInputQuery;
  q->setWindowTitle(QString::fromStdString(caption));
  q->LabelPrompt->setText(QString::fromStdString(prompt));
  q->Edit->setText(QString::fromStdString(value));
  q->move(x, y);
  q->Edit->setFocus();
  if (q->exec() != QDialog::Accepted) return false;
  value = q->Edit->text().toStdString();
  return true;
}
