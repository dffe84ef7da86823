/*
 * Resolves the focused widget to the line, rich or plain text control behind it, then decides
 * whether Cut, Copy, Paste or Select All can act on that control and, if so, carries it out.
 * EditCommandAvailable is the gate: RunEditCommand asks it first and then resolves the target
 * again on its own, so the two never share state.
 */
#include "core/ui/editcommands.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// The text control behind Target: a line edit inside a combo or spin box
// counts as that box's own.
struct TTextTarget {
  QLineEdit* Line = nullptr;
  QTextEdit* Rich = nullptr;
  QPlainTextEdit* Plain = nullptr;
};

// A combo box without an editable line gives no line edit, so the target comes back empty; a spin
// box's line edit is found as its child.
TTextTarget TextTarget(QWidget* w) {
  TTextTarget t;
  if (!w) return t;
  if (auto* combo = qobject_cast<QComboBox*>(w)) w = combo->lineEdit();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) w = spin->findChild<QLineEdit*>();
  if (!w) return t;
  t.Line = qobject_cast<QLineEdit*>(w);
  t.Rich = qobject_cast<QTextEdit*>(w);
  t.Plain = qobject_cast<QPlainTextEdit*>(w);
  return t;
}

bool ClipboardHasText() {
  const QClipboard* c = QApplication::clipboard();
  return c && !c->text().isEmpty();
}

}  // namespace

bool EditCommandAvailable(QWidget* Target, TEditCommand Command, QString* Why) {
  const TTextTarget t = TextTarget(Target);
  auto no = [&](const char* reason) {
    if (Why) *Why = QString::fromUtf8(reason);
    return false;
  };
  if (!t.Line && !t.Rich && !t.Plain) return no("No text box has the focus.");
  // Here at least one pointer is set, so Plain is reached only when Line and Rich are both null.
  const bool readOnly = t.Line ? t.Line->isReadOnly() : t.Rich ? t.Rich->isReadOnly() : t.Plain->isReadOnly();
  const bool selection = t.Line    ? t.Line->hasSelectedText()
                         : t.Rich  ? t.Rich->textCursor().hasSelection()
                                   : t.Plain->textCursor().hasSelection();
  const bool empty = t.Line ? t.Line->text().isEmpty() : t.Rich ? t.Rich->document()->isEmpty()
                                                                : t.Plain->document()->isEmpty();
  switch (Command) {
    case TEditCommand::Cut:
      if (readOnly) return no("The text here cannot be changed.");
      if (!selection) return no("No text is selected.");
      break;
    case TEditCommand::Copy:
      if (!selection) return no("No text is selected.");
      break;
    case TEditCommand::Paste:
      if (readOnly) return no("The text here cannot be changed.");
      // Text on the clipboard is required, since an empty text would leave nothing to paste.
      if (!ClipboardHasText()) return no("The clipboard holds no text.");
      break;
    case TEditCommand::SelectAll:
      if (empty) return no("The text box is empty.");
      break;
  }
  if (Why) Why->clear();
  return true;
}

bool RunEditCommand(QWidget* Target, TEditCommand Command) {
  // With the check done first, nothing runs and false is returned when the command does not apply.
  if (!EditCommandAvailable(Target, Command)) return false;
  const TTextTarget t = TextTarget(Target);
  // One generic lambda serves all three control types, as each has cut, copy, paste and selectAll.
  auto run = [&](auto* edit) {
    switch (Command) {
      case TEditCommand::Cut: edit->cut(); break;
      case TEditCommand::Copy: edit->copy(); break;
      case TEditCommand::Paste: edit->paste(); break;
      case TEditCommand::SelectAll: edit->selectAll(); break;
    }
  };
  if (t.Line)
    run(t.Line);
  else if (t.Rich)
    run(t.Rich);
  else
    run(t.Plain);
  return true;
}
