/*
 * The check-list dialog: each time it is shown it reloads the diver's list from the data folder
 * into a plain-text memo, and "Upload to X1" turns the memo lines into Page with
 * BuildCheckListPage, measuring widths in a bundled 12-pixel font, then saves the text and closes.
 * Page starts as all 0xFF bytes, and the constructor installs CheckListUploadPageHook so that the
 * next X1 transfer reads Page from this window.
 */
#include "devices/ui/checklist.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "core/folders.h"
#include "core/msgdlg.h"
#include "devices/ui/downloadcontrol.h"

// Set by the constructor, so it points at the last window built.
TFCheckList* FCheckList = nullptr;

namespace {

// The list's font: loaded once from the program's resources.
const QFont& ListFont() {
  // A function-local static, built once on the first call; when the font resource yields no family
  // the default font is kept, still at 12 pixels.
  static const QFont font = [] {
    QFont f;
    const int id = QFontDatabase::addApplicationFont(":/fonts/DejaVuSansCondensed.ttf");
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) f = QFont(families.first());
    f.setPixelSize(12);
    return f;
  }();
  return font;
}

}  // namespace

TFCheckList::TFCheckList(QWidget* owner) : QDialog(owner) {
  FCheckList = this;
  setWindowTitle("Check List");
  auto* v = new QVBoxLayout(this);
  Label1 = new QLabel(
      "Enter or edit the check list items below.  Upload to the X1.  Note: Max 24 lines with up to 18 "
      "characters per line.",
      this);
  Label1->setWordWrap(true);
  v->addWidget(Label1);
  Memo = new QPlainTextEdit(this);
  Memo->setFont(ListFont());
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  v->addWidget(Memo, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  ButtonUpload = new QPushButton("Upload to X1", this);
  ButtonCancel = new QPushButton("Cancel", this);
  buttons->addWidget(ButtonUpload);
  buttons->addWidget(ButtonCancel);
  v->addLayout(buttons);
  resize(300, 420);
  connect(ButtonUpload, &QPushButton::clicked, this, [this] { ButtonUploadClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The hook installed next captures this window and returns Page as it is when the transfer calls
  // it, not as it is now.
  Page.fill(0xFF);
  // The next X1 transfer takes the page from here while an upload is pending.
  CheckListUploadPageHook = [this]() -> std::optional<std::array<std::uint8_t, 528>> { return Page; };
}

void TFCheckList::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Runs on every show, so the file name follows DiveData and the memo is reloaded each time the
// dialog opens.
void TFCheckList::FormShow() {
  FileName = DiveData + "CheckList.txt";
  LoadCheckList();
}

void TFCheckList::LoadCheckList() {
  std::string text;
  if (!ReadFileBytes(FileName, text)) return;  // no list yet: the memo stays
  // SaveCheckList ends every line with a newline, so one is dropped here: a file "a\nb\n" shows as
  // two lines with no empty third.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  Memo->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::vector<std::string> TFCheckList::MemoLines() const {
  const QString text = Memo->toPlainText();
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  QStringList parts = text.split('\n');
  // Splitting "a\nb\n" gives "a", "b" and an empty part; that empty last part is dropped so a
  // final newline adds no line.
  if (text.endsWith('\n')) parts.removeLast();
  for (const QString& l : parts) lines.push_back(l.toStdString());
  return lines;
}

bool TFCheckList::SaveCheckList() {
  const std::vector<std::string> lines = MemoLines();
  // An empty memo deletes the file; a file that was not there counts as done.
  if (lines.empty()) return std::remove(FileName.c_str()) == 0 || errno == ENOENT;
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  std::string err;
  TNotDurable notDurable;
  if (!WriteFileAtomic(FileName, text, -1, &err, &notDurable)) {
    MessageDlgPosEx("The check list could not be saved.|" + err, mtError, MsgBtns({mbOK}), 0, x() + 10, y() + 30);
    return false;
  }
  if (notDurable)
    MessageDlgPosEx("Check list|The check list file " + FileName + " " + NotDurableWords(notDurable.Errno) + ".",
                    mtWarning, MsgBtns({mbOK}), 0, x() + 10, y() + 30);
  return true;
}

int TFCheckList::MeasureLine(const std::string& Latin1) {
  return QFontMetrics(ListFont()).horizontalAdvance(
      QString::fromLatin1(Latin1.data(), static_cast<qsizetype>(Latin1.size())));
}

bool TFCheckList::SetCheckListData() {
  const std::vector<std::string> lines = MemoLines();
  if (lines.empty()) {
    QApplication::beep();
    if (MessageDlgPosEx("Confirm|Erase existing check list?", mtConfirmation, MsgBtns({mbOK, mbCancel}), 0,
                        x() - 10, y() + 30) != mrOk)
      return false;
    Page.fill(0xFF);
    return true;
  }
  // A list with lines needs the device's header value; without it nothing
  // is queued and the page keeps what it held.
  const std::optional<std::uint32_t> marker = CheckListMarker();
  if (!marker) {
    MessageDlgPosEx(CheckListMarkerProblemText(), mtWarning, MsgBtns({mbOK}), 0, x() - 10, y() + 30);
    return false;
  }
  // MeasureLine is passed as the width function, so line widths come from the same font the memo
  // uses.
  const TCheckListBuild b = BuildCheckListPage(lines, MeasureLine, *marker);
  Page = b.Page;
  // The memo shows the lines as they went to the page.
  QStringList shown;
  for (const auto& l : b.Lines) shown.append(QString::fromStdString(l));
  // The memo then holds exactly the lines the page was built from, which is also what
  // SaveCheckList writes next.
  Memo->setPlainText(shown.join('\n'));
  return true;
}

void TFCheckList::ButtonUploadClick() {
  // The page is built first so the text saved is the rebuilt one; the file is saved even when the
  // erase was cancelled or the marker was missing, and only a built page accepts the dialog.
  const bool upload = SetCheckListData();
  SaveCheckList();
  if (upload)
    accept();
  else
    reject();
}
