/*
 * Shows the DAN PDE participant's details from the [Details] section of PDE_data.ini in a fixed
 * form, now disabled because the project has finished. TabSheetDANSetConfig fills the widgets from
 * the stored texts, with PDEFormLoading keeping the change handlers quiet while it does. The
 * change handlers keep the "details missing" notice current and enable Save. ButtonPDESaveClick
 * writes the same texts back in one write. The formats of Name, dob, morf and phone are shared
 * between loading and saving, so a change to one side must follow the other.
 */
#include "online/ui/dantab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/numformat.h"
#include "online/dan/pdedata.h"
#include "online/ui/history.h"
#include "online/ui/weblink.h"

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& q) { return q.toUtf8().toStdString(); }

// The parts of a "^"-separated text, the text after the last "^" included.
QStringList Parts(const std::string& text) { return Q(text).split('^'); }

// An index past the end gives an empty text, so short stored texts leave fields blank.
QString Part(const QStringList& parts, int i) { return i < parts.size() ? parts[i] : QString(); }

// A number of 1 or more digits, or -1.
int SmallNumber(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok);
  if (!ok || text.isEmpty()) return -1;
  for (QChar c : text)
    if (!c.isDigit()) return -1;
  return v;
}

// A negative index or one past the list's end leaves nothing chosen.
void SelectIndex(QComboBox* box, int index) { box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1); }

// Why the participant's details stay disabled.
const char* const kProjectFinished =
    "The DAN PDE project has finished: the stored details are kept and shown, and can no longer be changed.";

QLabel* Caption(const char* text, QWidget* parent) { return new QLabel(QString::fromUtf8(text), parent); }

}  // namespace

TDANPanel::TDANPanel(const std::string& Folder, QWidget* Parent) : QWidget(Parent), folder_(Folder) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  // The header supplies the image, title, note and link that the Label10Click handler and the
  // layout use.
  const TProjectHeader h = AddProjectHeader(
      this, v,
      "The DAN Project Explore has now finished, and should publish its results soon.  DAN is said to be "
      "working on a new more comprehensive reporting system to be introduced later.",
      true, 16, false, folder_);
  ImageDAN = h.Image;
  Label7 = h.Title;
  Label9 = h.Note;
  Label10 = h.Link;

  GroupBoxDAN = new QGroupBox(this);
  auto* g = new QGridLayout(GroupBoxDAN);
  // Nine rows of details share the fixed window's height with the project's
  // note, also when a window manager takes its title bar from that height.
  g->setVerticalSpacing(2);
  g->setContentsMargins(9, 4, 9, 4);
  QWidget* box = GroupBoxDAN;
  CheckBoxDAN = new QCheckBox("Participate in PDE", box);
  CheckBoxDAN->setEnabled(false);
  CheckBoxDAN->setToolTip(kProjectFinished);
  g->addWidget(CheckBoxDAN, 0, 0, 1, 2);
  auto* req = new QHBoxLayout();
  auto* star = Caption("*", box);
  QFont sf = star->font();
  sf.setBold(true);
  star->setFont(sf);
  req->addWidget(star);
  req->addWidget(Caption("= required field", box));
  req->addStretch(1);
  g->addLayout(req, 0, 2, 1, 4);

  g->addWidget(Caption("Title", box), 1, 0);
  g->addWidget(Caption("First name *", box), 1, 1);
  g->addWidget(Caption("Surname *", box), 1, 2);
  g->addWidget(Caption("suffix", box), 1, 3);
  ComboBoxTitle = new QComboBox(box);
  ComboBoxTitle->addItems({"Mr", "Mrs", "Ms", "Dr", "Sir"});
  ComboBoxTitle->setCurrentIndex(0);
  g->addWidget(ComboBoxTitle, 2, 0);
  EditFirstName = new QLineEdit(box);
  g->addWidget(EditFirstName, 2, 1);
  EditSurName = new QLineEdit(box);
  g->addWidget(EditSurName, 2, 2);
  EditSuffix = new QLineEdit(box);
  g->addWidget(EditSuffix, 2, 3);

  g->addWidget(Caption("email  *", box), 3, 0);
  EditEmail = new QLineEdit(box);
  g->addWidget(EditEmail, 3, 1, 1, 3);

  g->addWidget(Caption("Date of birth  *", box), 4, 0);
  auto* dob = new QHBoxLayout();
  ComboBoxDay = new QComboBox(box);
  ComboBoxMonth = new QComboBox(box);
  ComboBoxYear = new QComboBox(box);
  // As wide as their longest entry with the font in use, no wider.
  for (QComboBox* c : {ComboBoxDay, ComboBoxMonth, ComboBoxYear}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    dob->addWidget(c);
  }
  dob->addSpacing(12);
  dob->addWidget(Caption("Sex  *", box));
  RadioButtonMale = new QRadioButton("M", box);
  RadioButtonFemale = new QRadioButton("F", box);
  dob->addWidget(RadioButtonMale);
  dob->addWidget(RadioButtonFemale);
  dob->addStretch(1);
  g->addLayout(dob, 4, 1, 1, 3);

  // The longer captions and the notice may take two lines, so that the
  // form keeps the tab's width with a large font.
  QLabel* phoneCaption = Caption("IDD*  area* ... phone * ...", box);
  phoneCaption->setWordWrap(true);
  g->addWidget(phoneCaption, 5, 0);
  auto* phone = new QHBoxLayout();
  // These placeholder texts are the ones DetailsComplete treats as not filled in.
  EditIDD = new QLineEdit("1", box);
  EditAreaCode = new QLineEdit("000", box);
  EditPhone = new QLineEdit("000-0000", box);
  EditExt = new QLineEdit(box);
  phone->addWidget(EditIDD);
  phone->addWidget(EditAreaCode);
  phone->addWidget(EditPhone);
  phone->addWidget(Caption("ext", box));
  phone->addWidget(EditExt);
  g->addLayout(phone, 5, 1, 1, 3);

  g->addWidget(Caption("PDE number", box), 6, 0);
  EditPDEnum = new QLineEdit(box);
  g->addWidget(EditPDEnum, 6, 1);
  g->addWidget(Caption("(if known)", box), 6, 2);
  QLabel* memberCaption = Caption("DAN member number", box);
  memberCaption->setWordWrap(true);
  g->addWidget(memberCaption, 7, 0);
  EditDANnum = new QLineEdit(box);
  g->addWidget(EditDANnum, 7, 1);
  g->addWidget(Caption("(if member)", box), 7, 2);

  ButtonPDESave = new QPushButton("Save settings", box);
  ButtonPDESave->setEnabled(false);
  ButtonPDESave->setToolTip("Saves changed details; the details can no longer be changed, as the DAN PDE "
                            "project has finished.");
  ButtonPDEHist = new QPushButton("Upload history", box);
  LabelPDEMissing = new QLabel("Some details missing from above", box);
  LabelPDEMissing->setVisible(false);
  LabelPDEMissing->setWordWrap(true);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(ButtonPDESave);
  buttons->addWidget(ButtonPDEHist);
  buttons->addWidget(LabelPDEMissing, 1);
  g->addLayout(buttons, 8, 0, 1, 4);
  v->addWidget(GroupBoxDAN);
  v->addStretch(1);

  // The e-mail address is typed in lower case.
  connect(EditEmail, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (t != t.toLower()) {
      const int pos = EditEmail->cursorPosition();
      EditEmail->setText(t.toLower());
      EditEmail->setCursorPosition(pos);
    }
  });
  // Required fields refresh the missing notice and enable Save; the optional ones below only
  // enable Save.
  for (QLineEdit* e : {EditFirstName, EditSurName, EditEmail, EditIDD, EditAreaCode, EditPhone})
    connect(e, &QLineEdit::textChanged, this, [this, e] { EditPDEReqdChange(e); });
  for (QLineEdit* e : {EditSuffix, EditExt, EditPDEnum, EditDANnum})
    connect(e, &QLineEdit::textChanged, this, [this] { EditDANnumChange(); });
  for (QRadioButton* r : {RadioButtonMale, RadioButtonFemale})
    connect(r, &QRadioButton::clicked, this, [this, r] { EditPDEReqdChange(r); });
  // The four combo boxes report losing focus through eventFilter; the event is passed on, not
  // consumed.
  for (QComboBox* c : {ComboBoxTitle, ComboBoxDay, ComboBoxMonth, ComboBoxYear}) c->installEventFilter(this);
  connect(CheckBoxDAN, &QCheckBox::clicked, this, [this] { CheckBoxDANClick(); });
  connect(ButtonPDESave, &QPushButton::clicked, this, [this] { ButtonPDESaveClick(); });
  connect(ButtonPDEHist, &QPushButton::clicked, this, [this] { ButtonPDEHistClick(); });
}

bool TDANPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut)
    if (auto* c = qobject_cast<QComboBox*>(watched)) ComboBoxTitleExit(c);
  return QWidget::eventFilter(watched, event);
}

void TDANPanel::SetSex(int sex) {
  // Two exclusive buttons can only both be cleared with exclusivity off.
  RadioButtonMale->setAutoExclusive(false);
  RadioButtonFemale->setAutoExclusive(false);
  // A stored morf of "2" is male and "1" is female; anything else checks neither.
  RadioButtonMale->setChecked(sex == 2);
  RadioButtonFemale->setChecked(sex == 1);
  RadioButtonMale->setAutoExclusive(true);
  RadioButtonFemale->setAutoExclusive(true);
}

void TDANPanel::TabSheetDANSetConfig() {
  ButtonPDESave->setEnabled(false);
  // While this flag is set, the change handlers neither enable Save nor update the notice.
  PDEFormLoading = true;
  // The date lists start with nothing chosen; a stored date chooses below.
  for (QComboBox* c : {ComboBoxDay, ComboBoxMonth, ComboBoxYear}) c->setCurrentIndex(-1);
  const char* const d = PDEDetailsSection;
  // Name: surname ^ first name ^ (middle) ^ suffix ^ title ^
  const std::string name = PDEReadString(folder_, d, "Name", "^^^^^");
  // Only a text longer than the empty default "^^^^^" is split. Part 2, the middle name, is not
  // shown. A title not in the list selects nothing.
  if (name.size() > 5) {
    const QStringList p = Parts(name);
    EditSurName->setText(Part(p, 0));
    EditFirstName->setText(Part(p, 1));
    EditSuffix->setText(Part(p, 3));
    ComboBoxTitle->setCurrentIndex(ComboBoxTitle->findText(Part(p, 4), Qt::MatchExactly));
  }
  // Birth date yyyymmdd; a part that is no number leaves its box unselected.
  const QString dob = Q(PDEReadString(folder_, d, "dob", ""));
  // For "19800315", the year box gets the item "1980", the month index 2 and the day index 14.
  if (dob.size() == 8) {
    ComboBoxYear->setCurrentIndex(ComboBoxYear->findText(dob.left(4), Qt::MatchExactly));
    const int month = SmallNumber(dob.mid(4, 2));
    const int day = SmallNumber(dob.mid(6, 2));
    SelectIndex(ComboBoxMonth, month < 0 ? -1 : month - 1);
    SelectIndex(ComboBoxDay, day < 0 ? -1 : day - 1);
  }
  const std::string morf = PDEReadString(folder_, d, "morf", "0");
  SetSex(morf == "1" ? 1 : morf == "2" ? 2 : 0);
  // Phone: dialling code ^ area ^ number ^ extension ^
  const std::string phone = PDEReadString(folder_, d, "phone", "^^^^");
  // The placeholder phone text is not loaded, so the form keeps its own placeholders. A number of
  // 6 to 8 digits gets "-" before its last four, as Save removed it: "5551234" shows as
  // "555-1234".
  if (phone.size() > 4 && phone != "1^000^0000000^") {
    const QStringList p = Parts(phone);
    EditIDD->setText(Part(p, 0));
    EditAreaCode->setText(Part(p, 1));
    QString number = Part(p, 2);
    if (number.size() >= 6 && number.size() <= 8) number.insert(number.size() - 4, '-');
    EditPhone->setText(number);
    EditExt->setText(Part(p, 3));
  }
  EditEmail->setText(Q(PDEReadString(folder_, d, "email", "")));
  EditPDEnum->setText(Q(PDEReadString(folder_, d, "PDE_number", "")));
  EditDANnum->setText(Q(PDEReadString(folder_, d, "DAN_number", "")));
  SetEnablePDEComponents(CheckBoxDAN->isChecked());
  PDEFormLoading = false;
  // Called with nullptr after loading, so only the notice is updated and Save stays disabled.
  EditPDEReqdChange(nullptr);
}

bool TDANPanel::DetailsComplete() const {
  auto filled = [](const QLineEdit* e) { return !e->text().isEmpty(); };
  return filled(EditFirstName) && filled(EditSurName) && filled(EditIDD) && filled(EditAreaCode) &&
         filled(EditPhone) && filled(EditEmail) && EditAreaCode->text() != "000" &&
         EditPhone->text() != "000-0000" && ComboBoxDay->currentIndex() >= 0 &&
         ComboBoxMonth->currentIndex() >= 0 && ComboBoxYear->currentIndex() >= 0 &&
         (RadioButtonMale->isChecked() || RadioButtonFemale->isChecked());
}

void TDANPanel::EditPDEReqdChange(QWidget* Sender) {
  if (PDEFormLoading) return;
  LabelPDEMissing->setVisible(!DetailsComplete());
  // Only line edits and combo boxes enable Save; a radio button or nullptr only refreshes the
  // notice.
  if (qobject_cast<QLineEdit*>(Sender) || qobject_cast<QComboBox*>(Sender)) ButtonPDESave->setEnabled(true);
}

void TDANPanel::EditDANnumChange() {
  if (!PDEFormLoading) ButtonPDESave->setEnabled(true);
}

void TDANPanel::ComboBoxTitleExit(QComboBox* Sender) {
  // Text typed into the box that matches an item exactly selects that item; otherwise an editable
  // box is emptied. Every focus-out then enables Save unless the form is loading.
  if (Sender && Sender->currentIndex() < 0 && !Sender->currentText().isEmpty()) {
    const int i = Sender->findText(Sender->currentText(), Qt::MatchExactly);
    if (i >= 0)
      Sender->setCurrentIndex(i);
    else if (Sender->isEditable())
      Sender->setEditText(QString());
  }
  EditPDEReqdChange(Sender);
}

void TDANPanel::ButtonPDESaveClick() {
  auto t = [](const QLineEdit* e) { return S(e->text().trimmed()); };
  // A title that is not in the list (none selected) is written empty.
  const std::string title = ComboBoxTitle->currentIndex() >= 0 ? S(ComboBoxTitle->currentText().trimmed()) : "";
  const std::string name =
      t(EditSurName) + "^" + t(EditFirstName) + "^^" + t(EditSuffix) + "^" + title + "^";
  std::string dob;
  // The birth date is written only when all three parts are chosen, otherwise as "". Year "1980",
  // month index 2 and day index 14 give "19800315".
  if (ComboBoxDay->currentIndex() >= 0 && ComboBoxMonth->currentIndex() >= 0 && ComboBoxYear->currentIndex() >= 0)
    dob = S(ComboBoxYear->currentText()) + FormatTwoDigits(ComboBoxMonth->currentIndex() + 1) +
          FormatTwoDigits(ComboBoxDay->currentIndex() + 1);
  const std::string morf = RadioButtonMale->isChecked() ? "2" : RadioButtonFemale->isChecked() ? "1" : "0";
  std::string phone;
  for (const std::string& part : {t(EditIDD), t(EditAreaCode), t(EditPhone), t(EditExt)}) phone += part + "^";
  // Separators are taken out of the whole joined text: "1", "555", "555-1234" and "" give
  // "1^555^5551234^", the form the loader splits again.
  std::erase_if(phone, [](char c) { return c == ' ' || c == '-' || c == '.' || c == ','; });
  // All seven values go out in one write. The result is not checked, and Save is disabled either
  // way.
  PDEWriteValues(folder_, PDEDetailsSection,
                 {{"Name", name},
                  {"dob", dob},
                  {"morf", morf},
                  {"phone", phone},
                  {"email", t(EditEmail)},
                  {"PDE_number", t(EditPDEnum)},
                  {"DAN_number", t(EditDANnum)}});
  ButtonPDESave->setEnabled(false);
}

void TDANPanel::CheckBoxDANClick() {
  if (PDEFormLoading) return;
  PDEWriteValues(folder_, PDEDetailsSection, {{"Active", CheckBoxDAN->isChecked() ? "1" : "0"}});
  SetEnablePDEComponents(CheckBoxDAN->isChecked());
}

void TDANPanel::SetEnablePDEComponents(bool Enable) {
  // Only direct children are visited; every form widget was created with the group box as parent.
  // The check box and the two buttons are excluded, and Save is disabled again afterwards.
  for (QWidget* w : GroupBoxDAN->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
        qobject_cast<QRadioButton*>(w)) {
      w->setEnabled(Enable);
      if (!qobject_cast<QLabel*>(w)) w->setToolTip(Enable ? QString() : QString(kProjectFinished));
    }
  }
  ButtonPDESave->setEnabled(false);
}

void TDANPanel::Label10Click() { OpenProjectHomePage(Label10, folder_); }

void TDANPanel::ButtonPDEHistClick() {
  // The window is placed 25 and 70 pixels from the main window's corner, and opened without the
  // automatic survey or submit.
  if (!FHistory) return;
  QWidget* main = window();
  FHistory->move(main->x() + 25, main->y() + 70);
  FHistory->AutoSurvey = false;
  FHistory->AutoSubmit = false;
  FHistory->exec();
}
