/*
 * Builds the rename dialog, which has two parts. AskAlias shows one dive's file name and display
 * name and returns the edited name on OK. The lower part edits the default naming scheme for new
 * dives: it is read from the settings during construction, kept in the controls, and written back
 * only by Save. Scheme() reads that scheme from the controls at any time. The read-only example
 * box is rebuilt when the scheme choice or one of its fields changes.
 */
#include "views/ui/rename.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/numformat.h"
#include "core/settingsstore.h"

TFRename* FRename = nullptr;

namespace {
// These convert between std::string and QString in UTF-8, in both directions.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& q) { return q.toUtf8().toStdString(); }
// A null widget gives -1, which matches no radio button's tag.
int TagOf(QWidget* w) { return w ? w->property("Tag").toInt() : -1; }
}  // namespace

TFRename::TFRename(QWidget* owner) : QDialog(owner) {
  FRename = this;
  setWindowTitle("Rename a file ");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  Today = [] { return static_cast<double>(TodayDayNumber()); };

  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel("The selected file - Enter or edit the Display name.", this));
  auto* names = new QGridLayout;
  EditFilename = new QLineEdit(this);
  EditFilename->setReadOnly(true);
  EditAlias = new QLineEdit(this);
  names->addWidget(new QLabel("Disk file name:", this), 0, 0);
  names->addWidget(EditFilename, 0, 1);
  names->addWidget(new QLabel("Display name:", this), 1, 0);
  names->addWidget(EditAlias, 1, 1);
  top->addLayout(names);
  auto* okRow = new QHBoxLayout;
  ButtonOK = new QPushButton("OK", this);
  ButtonCancel = new QPushButton("Cancel", this);
  okRow->addStretch();
  okRow->addWidget(ButtonOK);
  okRow->addWidget(ButtonCancel);
  top->addLayout(okRow);

  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  top->addWidget(rule);
  top->addWidget(new QLabel("All future dive uploads - Set a default alias naming scheme.", this));
  auto* scheme = new QGridLayout;
  RadioBtnOff = new QRadioButton("  Use the s/n, dive number and date.", this);
  RadioBtnDiveN = new QRadioButton(this);
  RadioBtnDate = new QRadioButton(this);
  CheckBoxAddSub = new QCheckBox("Add / subtract from dive number.", this);
  EditAlias1 = new QLineEdit("My dive", this);
  EditAlias2 = new QLineEdit("Zorp", this);
  EditExtraNum = new QLineEdit("12", this);
  // This design text stays until LoadConfig finds the settings key or a scheme control changes.
  EditDefaultAlias = new QLineEdit(" 186 05-Jan-2024", this);
  EditDefaultAlias->setReadOnly(true);
  RadioBtnOff->setProperty("Tag", 0);
  RadioBtnDiveN->setProperty("Tag", 1);
  RadioBtnDate->setProperty("Tag", 2);
  // The check box carries scheme 1's tag, so clicking it goes through RadioBtnDefaultClick and
  // keeps scheme 1's fields enabled.
  CheckBoxAddSub->setProperty("Tag", 1);
  scheme->addWidget(RadioBtnOff, 0, 0, 1, 3);
  scheme->addWidget(RadioBtnDiveN, 1, 0);
  scheme->addWidget(EditAlias1, 1, 1);
  scheme->addWidget(new QLabel("+ dive number", this), 1, 2);
  scheme->addWidget(CheckBoxAddSub, 2, 1);
  scheme->addWidget(EditExtraNum, 2, 2);
  scheme->addWidget(RadioBtnDate, 3, 0);
  scheme->addWidget(EditAlias2, 3, 1);
  scheme->addWidget(new QLabel("+ date", this), 3, 2);
  scheme->addWidget(new QLabel("Example:", this), 4, 0);
  scheme->addWidget(EditDefaultAlias, 4, 1, 1, 2);
  top->addLayout(scheme);
  auto* saveRow = new QHBoxLayout;
  ButtonSave = new QPushButton("Save", this);
  ButtonSchemeCancel = new QPushButton("Cancel", this);
  saveRow->addStretch();
  saveRow->addWidget(ButtonSave);
  saveRow->addWidget(ButtonSchemeCancel);
  top->addLayout(saveRow);

  // Design state: scheme off, only the chosen scheme's edits enabled.
  RadioBtnOff->setChecked(true);
  // Scheme 0 disables both sets of scheme fields until the settings or a click choose another
  // scheme.
  EnableSchemeFields(0);
  // With autoDefault off, a focused button does not become the Enter target; only OK stays the
  // default.
  for (QPushButton* b : {ButtonOK, ButtonCancel, ButtonSave, ButtonSchemeCancel}) b->setAutoDefault(false);
  ButtonOK->setDefault(true);

  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ButtonSchemeCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
  for (QRadioButton* r : {RadioBtnOff, RadioBtnDiveN, RadioBtnDate})
    connect(r, &QRadioButton::clicked, this, [this, r] { RadioBtnDefaultClick(r); });
  connect(CheckBoxAddSub, &QCheckBox::clicked, this, [this] { RadioBtnDefaultClick(CheckBoxAddSub); });
  // textEdited fires only for user typing, not for setText, so LoadConfig filling the fields does
  // not trigger it.
  for (QLineEdit* e : {EditAlias1, EditAlias2, EditExtraNum})
    connect(e, &QLineEdit::textEdited, this, [this] { SetEditDefaultAliasText(); });
  EditAlias->installEventFilter(this);

  FormCreate();
}

void TFRename::FormCreate() { LoadConfig(); }

void TFRename::LoadConfig() {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  // Without the key nothing is read: Off stays checked and the example keeps its design text.
  if (!reg.OpenKeyReadOnly(QVRegistryKey)) return;
  // A missing value gives -1, which matches no radio button, so Off stays checked.
  const int tag = reg.ValueExists("FilenameAlias") ? reg.ReadInteger("FilenameAlias") : -1;
  for (QRadioButton* r : {RadioBtnOff, RadioBtnDiveN, RadioBtnDate})
    if (TagOf(r) == tag) {
      r->setChecked(true);
      // setChecked does not emit clicked, so the enabling and the example are applied here by
      // hand.
      RadioBtnDefaultClick(r);
    }
  if (reg.ValueExists("FilenameAliasAddSub")) CheckBoxAddSub->setChecked(reg.ReadBool("FilenameAliasAddSub"));
  if (reg.ValueExists("FilenameAliasNum")) EditAlias1->setText(Q(reg.ReadString("FilenameAliasNum")));
  if (reg.ValueExists("FilenameAliasDate")) EditAlias2->setText(Q(reg.ReadString("FilenameAliasDate")));
  if (reg.ValueExists("FilenameAliasExtraNum"))
    EditExtraNum->setText(Q(reg.ReadString("FilenameAliasExtraNum")));
  reg.CloseKey();
  SetEditDefaultAliasText();
}

void TFRename::SaveConfig() {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  if (!reg.OpenKey(QVRegistryKey, true)) return;
  int tag = 0;
  for (QRadioButton* r : {RadioBtnOff, RadioBtnDiveN, RadioBtnDate})
    if (r->isChecked()) tag = TagOf(r);
  reg.WriteInteger("FilenameAlias", tag);
  reg.WriteBool("FilenameAliasAddSub", CheckBoxAddSub->isChecked());
  reg.WriteString("FilenameAliasNum", S(EditAlias1->text()));
  reg.WriteString("FilenameAliasDate", S(EditAlias2->text()));
  reg.WriteString("FilenameAliasExtraNum", S(EditExtraNum->text()));
  reg.CloseKey();
}

void TFRename::ButtonSaveClick() {
  SaveConfig();
  reject();  // not an OK: no rename is applied
}

void TFRename::RadioBtnDefaultClick(QWidget* Sender) {
  // The sender's tag picks the scheme: 0 disables both sets of fields, 1 enables the dive number
  // fields, and 2 enables the date name.
  EnableSchemeFields(TagOf(Sender));
  SetEditDefaultAliasText();
}

// Only the chosen scheme's fields can be changed; the others say which
// scheme they belong to.
void TFRename::EnableSchemeFields(int Scheme) {
  const QString byNumber = "Choose the names by dive number above to change this.";
  const QString byDate = "Choose the names by date above to change this.";
  for (QWidget* w : std::initializer_list<QWidget*>{EditAlias1, EditExtraNum, CheckBoxAddSub}) {
    w->setEnabled(Scheme == 1);
    w->setToolTip(Scheme == 1 ? QString() : byNumber);
  }
  EditAlias2->setEnabled(Scheme == 2);
  EditAlias2->setToolTip(Scheme == 2 ? QString() : byDate);
}

void TFRename::SetEditDefaultAliasText() {
  // If Today is unset, the date value is 0.
  const double today = Today ? Today() : 0;
  // Because the text starts from what is shown, the example stays unchanged when no radio button
  // is checked.
  std::string text = EditDefaultAlias->text().toStdString();
  if (RadioBtnOff->isChecked()) text = " 186 " + FormatDateTime("dd-mmm-yyyy", today);
  if (RadioBtnDiveN->isChecked()) {
    std::int64_t n = 225;
    // The extra number is added only while the check box is ticked. A leading space and single
    // spaces join the name and the number.
    if (CheckBoxAddSub->isChecked()) n += AliasExtraNumber(S(EditExtraNum->text()));
    text = " " + S(EditAlias1->text()) + " " + std::to_string(n);
  }
  if (RadioBtnDate->isChecked()) text = " " + S(EditAlias2->text()) + " " + FormatShortDate(today);
  EditDefaultAlias->setText(Q(text));
}

TAliasScheme TFRename::Scheme() const {
  TAliasScheme s;
  // Date takes precedence over dive number, and Off results when neither is checked.
  s.Mode = RadioBtnDate->isChecked()    ? AliasSchemeDate
           : RadioBtnDiveN->isChecked() ? AliasSchemeDiveNumber
                                        : AliasSchemeOff;
  s.Name1 = S(EditAlias1->text());
  s.Name2 = S(EditAlias2->text());
  s.AddSub = CheckBoxAddSub->isChecked();
  s.ExtraNum = S(EditExtraNum->text());
  return s;
}

std::optional<std::string> TFRename::AskAlias(const std::string& FileName, const std::string& Alias) {
  EditFilename->setText(Q(FileName));
  EditAlias->setText(Q(Alias));
  EditAlias->setFocus();
  // Any close other than OK gives nullopt, including Save, Escape and both Cancel buttons.
  if (exec() != QDialog::Accepted) return std::nullopt;
  return S(EditAlias->text());
}

bool TFRename::eventFilter(QObject* watched, QEvent* e) {
  // Enter in the display name moves on to the next control.
  if (watched == EditAlias && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      focusNextPrevChild(true);
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TFRename::keyPressEvent(QKeyEvent* e) {
  // Escape closes the dialog as a rejection, so AskAlias returns nothing.
  if (e->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(e);
}

TFRename::~TFRename() {
  // The global is cleared only if it still points here, so destroying an older dialog leaves a
  // newer one registered.
  if (FRename == this) FRename = nullptr;
}
