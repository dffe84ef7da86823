/*
 * The dialog keeps a vector of tank entries, read from the gas mix file when it is constructed,
 * and shows one list row per entry each time it is shown. Add and Delete change that vector, write
 * the whole of it back and rebuild the list; when the write fails, the vector is put back as it
 * was first, so row i stays Tanks[i]. The global FSetSAC points at the live instance: the
 * constructor sets it, the destructor clears it only if it still points there, and TankListDialog
 * makes one on demand. The Add and Delete buttons follow the list selection and the two edits,
 * while OK and Cancel only close.
 */
#include "views/ui/setsac.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <stdexcept>

#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/bookmarks.h"

// Set by the constructor and cleared by the destructor, but only while it still points to that
// dialog.
TFSetSAC* FSetSAC = nullptr;

TFSetSAC* TankListDialog() {
  // The constructor stores itself in FSetSAC, so the result of new needs no variable here; with a
  // null owner the dialog has no parent.
  if (!FSetSAC) new TFSetSAC(nullptr);
  return FSetSAC;
}

namespace {

// Uses the string's explicit byte count rather than a terminator, so every byte of the std::string
// is converted; S goes back through UTF-8 the same way.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& q) { return q.toUtf8().toStdString(); }

}  // namespace

TFSetSAC::TFSetSAC(QWidget* owner) : QDialog(owner) {
  FSetSAC = this;
  setObjectName("FSetSAC");
  setWindowTitle("Consumption rate");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // Every control below is placed at absolute pixel positions inside this fixed 305 by 477 area.
  setFixedSize(305, 477);

  Label1 = new QLabel(
      "Setup tank size, volume, or capacity values.  These items below will appear in the tank(s) selection in "
      "each dive view.",
      this);
  Label1->setWordWrap(true);
  Label1->setGeometry(10, 8, 285, 48);

  ListBoxTanks = new QListWidget(this);
  ListBoxTanks->setObjectName("ListBoxTanks");
  ListBoxTanks->setGeometry(10, 64, 150, 360);
  ButtonDelete = new QPushButton("Delete", this);
  ButtonDelete->setObjectName("ButtonDelete");
  ButtonDelete->setGeometry(10, 432, 70, 24);
  ButtonAdd = new QPushButton("Add", this);
  ButtonAdd->setObjectName("ButtonAdd");
  ButtonAdd->setGeometry(90, 432, 70, 24);

  // Helpers that place a label or radio button at a fixed point and size it to its text; each
  // radio joins a group, so only one button per group can be checked.
  auto label = [this](const char* text, int x, int y) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->move(x, y);
    l->adjustSize();
    return l;
  };
  auto radio = [this](const char* text, const char* name, int x, int y, QButtonGroup* g) {
    auto* r = new QRadioButton(QString::fromLatin1(text), this);
    r->setObjectName(name);
    r->move(x, y);
    r->adjustSize();
    g->addButton(r);
    return r;
  };
  // The right-hand column starts at x 172, clear of the list, which spans x 10 to 160.
  const int x = 172;
  label("Tank size", x, 64);
  EditTank = new QLineEdit(this);
  EditTank->setObjectName("EditTank");
  EditTank->setGeometry(x, 82, 120, 22);
  auto* sizeGroup = new QButtonGroup(this);
  RadioButtonFeet = radio("cu. ft. (full)", "RadioButtonFeet", x, 108, sizeGroup);
  RadioButtonLiter = radio("liter (tank vol)", "RadioButtonLiter", x, 130, sizeGroup);
  // Each group starts with one button checked, so the Flags built in ButtonAddClick always take
  // one bit from each group.
  RadioButtonFeet->setChecked(true);
  label("Double tanks", x, 162);
  CheckBoxDouble = new QCheckBox(this);
  CheckBoxDouble->setObjectName("CheckBoxDouble");
  CheckBoxDouble->move(x + 90, 160);
  label("Pressure when full", x, 196);
  EditFill = new QLineEdit(this);
  EditFill->setObjectName("EditFill");
  EditFill->setGeometry(x, 214, 120, 22);
  auto* fillGroup = new QButtonGroup(this);
  RadioButtonFillpsi = radio("psi", "RadioButtonFillpsi", x, 240, fillGroup);
  RadioButtonfillbar = radio("bar", "RadioButtonfillbar", x + 60, 240, fillGroup);
  RadioButtonFillpsi->setChecked(true);
  label("Show SAC result as:", x, 280);
  auto* sacGroup = new QButtonGroup(this);
  RadioBtnSACCuFt = radio("cu.ft. / min", "RadioBtnSACCuFt", x, 300, sacGroup);
  RadioBtnSACLPM = radio("liter /min", "RadioBtnSACLPM", x, 322, sacGroup);
  RadioBtnSACCuFt->setChecked(true);

  ButtonOK = new QPushButton("OK", this);
  ButtonOK->setObjectName("ButtonOK");
  ButtonOK->setGeometry(x, 432, 56, 24);
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonCancel->setObjectName("ButtonCancel");
  ButtonCancel->setGeometry(x + 64, 432, 56, 24);
  // Both only close: every change is saved as it is made.
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ButtonAdd, &QPushButton::clicked, this, [this] { ButtonAddClick(); });
  connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
  // Delete needs a tank picked in the list, Add both figures typed: until
  // then each is disabled and says what it waits for.
  connect(ListBoxTanks, &QListWidget::itemSelectionChanged, this, [this] { EnableListButtons(); });
  connect(EditTank, &QLineEdit::textChanged, this, [this] { EnableListButtons(); });
  connect(EditFill, &QLineEdit::textChanged, this, [this] { EnableListButtons(); });
  // Enter in the size or fill edit moves on to the next control.
  EditTank->installEventFilter(this);
  EditFill->installEventFilter(this);

  // Tanks is read before EnableListButtons so the Delete tooltip can tell an empty list apart; the
  // list rows themselves are filled in showEvent.
  ReadGasMixData();
  EnableListButtons();
}

TFSetSAC::~TFSetSAC() {
  Tanks.clear();
  if (FSetSAC == this) FSetSAC = nullptr;
}

bool TFSetSAC::eventFilter(QObject* watched, QEvent* e) {
  // Only the two edits are watched. Return and keypad Enter move focus to the next control, and
  // returning true keeps the key from reaching the edit or the dialog.
  if (e->type() == QEvent::KeyPress && (watched == EditTank || watched == EditFill)) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TFSetSAC::showEvent(QShowEvent* e) {
  // The rows are rebuilt from Tanks on every show.
  LoadList();
  QDialog::showEvent(e);
}

void TFSetSAC::ReadGasMixData() {
  try {
    // On any std::exception the list is left empty and an error box appears at the dialog's
    // position, with the reason appended after the '|' separator.
    Tanks = ReadTankList(GasMixesFile);
  } catch (const std::exception& ex) {
    Tanks.clear();
    MessageDlgPosEx(std::string("The tank list cannot be read.|") + ex.what(), mtError, MsgBtns({mbOK}), 0, x(),
                    y());
  }
}

bool TFSetSAC::SaveGasMixData() {
  std::string err;
  // On failure WriteTankList fills err, which is shown after the same separator.
  if (WriteTankList(GasMixesFile, Tanks, &err)) return true;
  MessageDlgPosEx("Unable to save the tank list.|" + err, mtError, MsgBtns({mbOK}), 0, x(), y());
  return false;
}

void TFSetSAC::LoadList() {
  ListBoxTanks->clear();
  // Rows are appended in Tanks order; SelectedTank and ButtonAddClick rely on row i being
  // Tanks[i].
  for (const TTankSize& t : Tanks) ListBoxTanks->addItem(Q(TankListLine(t)));
  EnableListButtons();
}

// The row Delete would remove: the list's current row, when it is selected.
int TFSetSAC::SelectedTank() const {
  const int row = ListBoxTanks->currentRow();
  // A current row that is not highlighted counts as no selection, and the bounds check covers a
  // list and a vector of different lengths.
  if (row < 0 || static_cast<std::size_t>(row) >= Tanks.size() || !ListBoxTanks->item(row)->isSelected()) return -1;
  return row;
}

void TFSetSAC::EnableListButtons() {
  const bool canDelete = SelectedTank() >= 0;
  ButtonDelete->setEnabled(canDelete);
  // For example, with three tanks and none highlighted the tooltip asks for a selection; with no
  // tanks it says the list is empty.
  ButtonDelete->setToolTip(canDelete          ? QString("Deletes the selected tank from the list.")
                           : Tanks.empty()    ? QString("The tank list is empty: there is no tank to delete.")
                                              : QString("Select a tank in the list to delete it."));
  // Only emptiness is checked here; the numeric check happens when Add is clicked.
  const bool canAdd = !EditTank->text().isEmpty() && !EditFill->text().isEmpty();
  ButtonAdd->setEnabled(canAdd);
  ButtonAdd->setToolTip(canAdd ? QString("Adds a tank of this size and fill pressure to the list.")
                               : QString("Type the tank size and the pressure when full to add a tank."));
}

std::string TFSetSAC::SenderDescript(const QLineEdit* Edit) const {
  if (Edit == EditTank) return "Tank Size";
  if (Edit == EditFill) return "Fill Press";
  // Returns an empty word for any other edit.
  return {};
}

void TFSetSAC::ButtonAddClick() {
  // Repeats the enable condition, because the method can also be called directly.
  if (EditTank->text().isEmpty() || EditFill->text().isEmpty()) return;
  // Both figures must be numbers above 0: a tank of no size or no fill
  // pressure gives no consumption figure.
  for (QLineEdit* e : {EditTank, EditFill}) {
    // CheckInputText may rewrite the text, which is put back into the edit even when it fails; the
    // loop stops at the first failing edit, so the fill is not checked after a bad size.
    std::string text = S(e->text());
    const std::string error = CheckInputText(text, iaNums | iaFloat | iaNonZero, SenderDescript(e));
    e->setText(Q(text));
    if (!error.empty()) {
      MessageDlgPosEx(error, mtError, MsgBtns({mbOK}), 0, x(), y());
      return;
    }
  }
  // Snapshot of the visible row texts before any change; it is used for the replace test and
  // passed to NewTankName.
  std::vector<std::string> lines;
  for (int i = 0; i < ListBoxTanks->count(); ++i) lines.push_back(S(ListBoxTanks->item(i)->text()));
  const int selected = ListBoxTanks->currentRow();
  // A replace needs the highlighted row's text to equal the typed size exactly. For example, row
  // "80" highlighted and "80" typed overwrites that entry, while "80.0" typed adds a new one.
  const bool replace = selected >= 0 && static_cast<std::size_t>(selected) < Tanks.size() &&
                       ListBoxTanks->item(selected)->isSelected() && lines[selected] == S(EditTank->text());

  TTankSize t;
  // A replaced entry keeps the typed text, cut to TankNameMax.
  t.Name = replace ? CutUtf8(S(EditTank->text()), TankNameMax)
                   : NewTankName(S(EditTank->text()), CheckBoxDouble->isChecked(), lines);
  // Text that does not parse becomes 0.
  t.Size = static_cast<float>(ParsePressure(S(EditTank->text())).value_or(0));
  t.FillPressure = static_cast<float>(ParsePressure(S(EditFill->text())).value_or(0));
  t.DoubleTanks = CheckBoxDouble->isChecked();
  t.Flags = (RadioButtonFeet->isChecked() ? TankSizeCuFt : 0) | (RadioButtonLiter->isChecked() ? TankSizeLitres : 0) |
            (RadioButtonFillpsi->isChecked() ? TankFillPsi : 0) | (RadioButtonfillbar->isChecked() ? TankFillBar : 0) |
            (RadioBtnSACCuFt->isChecked() ? TankSACCuFt : 0) | (RadioBtnSACLPM->isChecked() ? TankSACLitres : 0);
  // A copy taken before the change, so a failed save restores it; the list is then rebuilt from
  // whichever vector is kept.
  const std::vector<TTankSize> before = Tanks;
  if (replace)
    Tanks[static_cast<std::size_t>(selected)] = t;
  else
    Tanks.push_back(t);
  if (!SaveGasMixData()) Tanks = before;
  LoadList();
}

void TFSetSAC::ButtonDeleteClick() {
  // Only a highlighted row inside Tanks' bounds can be erased.
  const int selected = SelectedTank();
  if (selected < 0) return;
  const std::vector<TTankSize> before = Tanks;
  Tanks.erase(Tanks.begin() + selected);
  if (!SaveGasMixData()) Tanks = before;
  LoadList();
}
