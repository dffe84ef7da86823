#include "app/ui/inputquery.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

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

}  // namespace

int TQtMessagePresenter::ShowMessage(const std::string& text, TMsgDlgType type,
                                     TMsgDlgButtons buttons, int, int x, int y) {
  QMessageBox box;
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
