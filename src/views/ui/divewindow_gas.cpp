// The dive window's gas consumption panel: one row per mix breathed, where
// the diver picks the tank it came from and types the gauge readings at the
// start and the end; the row shows the mix's surface air consumption. The
// choices are kept per dive in gasmixselect.dat.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>
#include <stdexcept>

#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/ui/controls.h"
#include "data/gasmixes.h"
#include "views/ui/divewindow.h"
#include "views/ui/setsac.h"

namespace {

constexpr int kPanelWidth = 366;
constexpr int kPanelHeight = 87;  // with one row
constexpr int kRowStep = 30;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& q) { return q.toUtf8().toStdString(); }

QString RowName(const char* kind, int row) { return QString("%1%2").arg(kind).arg(row); }

void SetResult(QLabel* label, const std::string& text) {
  label->setText(Q(text));
  label->adjustSize();
}

// Pressure edits take digits and "." only.
void FilterPressureKeys(QLineEdit* edit) {
  if (!edit->validator())
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.]*"), edit));
}

// The combo's text: its selected tank, or the stored name it shows.
QString ComboText(const QComboBox* c) { return c->currentIndex() >= 0 ? c->currentText() : c->placeholderText(); }

void ShowTankName(QComboBox* c, const QString& name) {
  const int i = c->findText(name);
  c->setCurrentIndex(i);
  c->setPlaceholderText(i >= 0 ? QString() : name);
}

// A row as the diver left it: its mix, the tank picked (or the stored name
// shown when that tank has left the list), both readings and the figure.
struct TTypedRow {
  QString Mix;
  int Tank = -1;
  QString ShownTank;
  QString From, To, Result;
  bool Placed = false;
};

}  // namespace

QLabel* TFDive::MixLabel(int Row) const { return PanelMix->findChild<QLabel*>(RowName("LabelMix", Row)); }
QComboBox* TFDive::MixCombo(int Row) const { return PanelMix->findChild<QComboBox*>(RowName("ComboTanks", Row)); }
QLineEdit* TFDive::MixFrom(int Row) const { return PanelMix->findChild<QLineEdit*>(RowName("EditFrom", Row)); }
QLineEdit* TFDive::MixTo(int Row) const { return PanelMix->findChild<QLineEdit*>(RowName("EditTo", Row)); }
QLabel* TFDive::MixResult(int Row) const { return PanelMix->findChild<QLabel*>(RowName("LabelResult", Row)); }

// The columns stand at their design places unless their captions, with the
// font in use, need more room: then a column moves right of the caption
// before it, and the panel grows to hold the last column and, beside the
// heading, its two buttons.
int TFDive::FitGasPanelColumns() {
  constexpr int gap = 6;
  auto right = [](QWidget* w) { return w->x() + w->width(); };
  for (QLabel* l : {Label6, Label3, Label4, LabelFromTo, LabelSAC}) l->adjustSize();
  const int tankX = std::max(96, right(Label3) + gap);
  Label4->move(tankX, Label4->y());
  ComboTanks1->move(tankX, ComboTanks1->y());
  const int fromX = std::max({186, right(ComboTanks1) + 4, right(Label4) + gap});
  LabelFromTo->move(fromX, LabelFromTo->y());
  EditFrom1->move(fromX, EditFrom1->y());
  EditTo1->move(fromX + 54, EditTo1->y());
  const int sacX = std::max({300, right(EditTo1) + 10, right(LabelFromTo) + gap});
  LabelSAC->move(sacX, LabelSAC->y());
  LabelResult1->move(sacX, LabelResult1->y());
  // The SAC column holds the widest figure or reason a row can show, inside
  // the panel's frame.
  const QFontMetrics resultFont(LabelResult1->font());
  int resultWidth = 0;
  for (const char* widest : {"= 000.0 lpm", "= 00.00 cuft/m", "End above start", "No fill pressure", "No tank size"})
    resultWidth = std::max(resultWidth, resultFont.horizontalAdvance(QString::fromLatin1(widest)));
  int width = std::max({kPanelWidth, sacX + (kPanelWidth - 300), right(LabelSAC) + gap,
                        sacX + resultWidth + gap + PanelMix->frameWidth()});
  // The buttons keep their design sizes unless their captions need more.
  for (QPushButton* b : {ButtonX, Button1}) {
    const int need = b->fontMetrics().horizontalAdvance(b->text()) +
                     b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) + 4;
    b->resize(std::max(b == ButtonX ? 22 : 50, need), b->height());
  }
  width = std::max(width, right(Label6) + gap + Button1->width() + 2 + ButtonX->width() + 4);
  ButtonX->move(width - 4 - ButtonX->width(), ButtonX->y());
  Button1->move(ButtonX->x() - 2 - Button1->width(), Button1->y());
  return width;
}

void TFDive::LoadGasMixes() {
  // A later load of this window (the time-format toggle) rebuilds the rows
  // for the same dive: what the diver typed and has not saved yet goes back
  // into them, complete or not, in place of the stored choices.
  std::vector<TTypedRow> typed;
  if (tankRowsEdited_)
    for (int r = 1; MixCombo(r) && MixFrom(r) && MixTo(r) && MixLabel(r) && MixResult(r); ++r) {
      const QComboBox* c = MixCombo(r);
      typed.push_back({MixLabel(r)->text(), c->currentIndex(), c->currentIndex() < 0 ? c->placeholderText() : QString(),
                       MixFrom(r)->text(), MixTo(r)->text(), MixResult(r)->text()});
    }
  tankRowsEdited_ = false;
  // Row 1 is part of the window; what an earlier load built goes.
  LabelMix1->setObjectName("LabelMix1");
  ComboTanks1->setObjectName("ComboTanks1");
  EditFrom1->setObjectName("EditFrom1");
  EditTo1->setObjectName("EditTo1");
  LabelResult1->setObjectName("LabelResult1");
  for (QObject* o : std::initializer_list<QObject*>{ComboTanks1, EditFrom1, EditTo1}) o->disconnect(this);
  for (QWidget* w : PanelMix->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->property("Tag").toInt() > 1) delete w;
  for (QWidget* w : std::initializer_list<QWidget*>{EditFrom1, EditTo1})
    static_cast<QLineEdit*>(w)->clear();
  ComboTanks1->clear();
  ComboTanks1->setPlaceholderText(QString());
  SetResult(LabelResult1, {});
  SetResult(LabelMix1, {});
  FilterPressureKeys(EditFrom1);
  FilterPressureKeys(EditTo1);

  const int rows = std::max<int>(1, static_cast<int>(GasMixes.size()));
  const int k = rows - 1;
  const int panelWidth = FitGasPanelColumns();
  PanelMix->setGeometry(SB->width() - panelWidth - 30, SB->height() - kPanelHeight - kRowStep * k, panelWidth,
                        kPanelHeight + kRowStep * k);

  const std::vector<TTankSize>& tanks = TankListDialog()->Tanks;
  for (const TTankSize& t : tanks) ComboTanks1->addItem(Q(t.Name));

  for (int r = 2; r <= rows; ++r) {
    const int dy = kRowStep * (r - 1);
    auto place = [&](QWidget* w, QWidget* like, const char* kind) {
      w->setObjectName(RowName(kind, r));
      w->setProperty("Tag", r);
      w->setGeometry(like->x(), like->y() + dy, like->width(), like->height());
      w->setFont(like->font());
      w->show();
    };
    auto* mix = new QLabel(PanelMix);
    place(mix, LabelMix1, "LabelMix");
    auto* combo = new QComboBox(PanelMix);
    for (int i = 0; i < ComboTanks1->count(); ++i) combo->addItem(ComboTanks1->itemText(i));
    combo->setCurrentIndex(-1);
    place(combo, ComboTanks1, "ComboTanks");
    auto* from = new QLineEdit(PanelMix);
    place(from, EditFrom1, "EditFrom");
    FilterPressureKeys(from);
    auto* to = new QLineEdit(PanelMix);
    place(to, EditTo1, "EditTo");
    FilterPressureKeys(to);
    auto* result = new QLabel(PanelMix);
    place(result, LabelResult1, "LabelResult");
  }
  ComboTanks1->setCurrentIndex(-1);

  // The dive's saved choices: the stored tank copy counts, even when the
  // list has changed since.
  if (const auto key = TankDiveKey(DiveFileName)) {
    std::vector<TTankSelect> stored;
    try {
      stored = ReadTankSelections(GasMixSelectFile);
    } catch (const std::exception& e) {
      MessageDlgPosEx(std::string("The tank choices cannot be read.|") + e.what(), mtError, MsgBtns({mbOK}), 0, x(),
                      y() + 100);
    }
    for (const TTankSelect& s : stored) {
      if (s.FileKey != key->FileKey || s.DiveNo != key->DiveNo) continue;
      const int r = s.MixIndex + 1;
      if (r < 1 || r > rows || static_cast<std::size_t>(r) > GasMixes.size()) continue;
      ShowTankName(MixCombo(r), Q(s.Tank.Name));
      MixFrom(r)->setText(Q(PressureText(s.StartPressure)));
      MixTo(r)->setText(Q(PressureText(s.EndPressure)));
      SetResult(MixResult(r), CalculateMixSAC(s.Tank, s.StartPressure, s.EndPressure, GasMixes[static_cast<std::size_t>(r - 1)]));
    }
  }

  // The typed rows, each to the row of its mix: the same row when the mixes
  // are the ones they were typed for, as they are when the same file loads
  // again.
  for (int r = 1; !typed.empty() && static_cast<std::size_t>(r) <= GasMixes.size(); ++r) {
    const std::size_t row = static_cast<std::size_t>(r - 1);
    const QString mix = Q(MixLabelText(GasMixes[row]));
    auto fits = [&](std::size_t i) { return i < typed.size() && !typed[i].Placed && typed[i].Mix == mix; };
    TTypedRow* t = fits(row) ? &typed[row] : nullptr;
    for (std::size_t i = 0; !t && i < typed.size(); ++i)
      if (fits(i)) t = &typed[i];
    if (!t) continue;
    t->Placed = true;
    QComboBox* combo = MixCombo(r);
    if (t->Tank >= 0 && t->Tank < combo->count()) {
      combo->setCurrentIndex(t->Tank);
      combo->setPlaceholderText(QString());
    } else {
      ShowTankName(combo, t->ShownTank);
    }
    MixFrom(r)->setText(t->From);
    MixTo(r)->setText(t->To);
    SetResult(MixResult(r), S(t->Result));
    tankRowsEdited_ = true;
  }

  // Labels, then the change events (only now, so restoring computes nothing).
  for (int r = 1; r <= rows; ++r) {
    if (static_cast<std::size_t>(r) <= GasMixes.size())
      SetResult(MixLabel(r), MixLabelText(GasMixes[static_cast<std::size_t>(r - 1)]));
    connect(MixCombo(r), &QComboBox::currentIndexChanged, this, [this, r](int) { GasMixSACOnChange(r); });
    connect(MixFrom(r), &QLineEdit::textChanged, this, [this, r] { GasMixSACOnChange(r); });
    connect(MixTo(r), &QLineEdit::textChanged, this, [this, r] { GasMixSACOnChange(r); });
  }
}

void TFDive::GasMixSACOnChange(int Row) {
  tankRowsEdited_ = true;
  QLabel* result = MixResult(Row);
  QComboBox* combo = MixCombo(Row);
  if (!result || !combo || combo->count() == 0) return;
  if (combo->currentIndex() < 0) {
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(0);
    combo->setPlaceholderText(QString());
  }
  SetResult(result, {});
  const QString from = MixFrom(Row)->text();
  const QString to = MixTo(Row)->text();
  if (from.isEmpty() || to.isEmpty()) return;
  TankSelectChanged = true;
  const auto start = ParsePressure(S(from));
  const auto end = ParsePressure(S(to));
  const std::vector<TTankSize>& tanks = TankListDialog()->Tanks;
  const int idx = combo->currentIndex();
  if (!start || !end || idx >= static_cast<int>(tanks.size()) || static_cast<std::size_t>(Row) > GasMixes.size())
    return;
  const TTankSize& tank = tanks[static_cast<std::size_t>(idx)];
  const TGasMix& mix = GasMixes[static_cast<std::size_t>(Row - 1)];
  const std::string problem = MixSACProblem(tank, *start, *end, mix);
  SetResult(result, problem.empty() ? CalculateMixSAC(tank, *start, *end, mix) : problem);
}

void TFDive::SaveGasMixes() {
  TankSelectChanged = false;
  const auto key = TankDiveKey(DiveFileName);
  if (!key || GasMixes.empty()) return;
  const std::vector<TTankSize>& tanks = TankListDialog()->Tanks;
  std::vector<TTankSelect> rows;
  for (int r = 1; static_cast<std::size_t>(r) <= GasMixes.size(); ++r) {
    QComboBox* combo = MixCombo(r);
    const int idx = combo ? combo->currentIndex() : -1;
    const auto start = MixFrom(r) ? ParsePressure(S(MixFrom(r)->text())) : std::nullopt;
    const auto end = MixTo(r) ? ParsePressure(S(MixTo(r)->text())) : std::nullopt;
    // Every row must be complete, or nothing of this dive is written.
    if (idx < 0 || idx >= static_cast<int>(tanks.size()) || !start || !end) return;
    TTankSelect s;
    s.Tank = tanks[static_cast<std::size_t>(idx)];
    s.MixIndex = r - 1;
    s.StartPressure = static_cast<float>(*start);
    s.EndPressure = static_cast<float>(*end);
    rows.push_back(s);
  }
  std::string err;
  try {
    std::vector<TTankSelect> all = ReadTankSelections(GasMixSelectFile);
    ReplaceDiveSelections(all, *key, rows);
    if (WriteTankSelections(GasMixSelectFile, all, &err)) return;
  } catch (const std::exception& e) {
    err = e.what();
  }
  MessageDlgPosEx("Unable to save the tank choices.|" + err, mtError, MsgBtns({mbOK}), 0, x(), y() + 100);
}

std::vector<TTankRowEntry> TFDive::TankRowEntries() const {
  const std::size_t tanks = TankListDialog()->Tanks.size();
  std::vector<TTankRowEntry> rows;
  for (int r = 1; static_cast<std::size_t>(r) <= GasMixes.size(); ++r) {
    TTankRowEntry e;
    e.Mix = MixLabelText(GasMixes[static_cast<std::size_t>(r - 1)]);
    const QComboBox* combo = MixCombo(r);
    e.TankChosen = combo && combo->currentIndex() >= 0 && static_cast<std::size_t>(combo->currentIndex()) < tanks;
    if (combo && combo->currentIndex() < 0) e.GoneTank = S(combo->placeholderText());
    if (const QLineEdit* from = MixFrom(r)) e.Start = S(from->text());
    if (const QLineEdit* to = MixTo(r)) e.End = S(to->text());
    rows.push_back(e);
  }
  return rows;
}

bool TFDive::ConfirmIncompleteTankChoices() {
  // Rows as they were restored, or left untouched, hold nothing to lose.
  if (!tankRowsEdited_ || GasMixes.empty()) return true;
  const std::vector<TTankRowEntry> rows = TankRowEntries();
  const std::vector<std::string> missing = IncompleteTankRows(rows);
  if (missing.empty()) return true;
  std::string text =
      "Tank choices not saved|A dive's tank choices are saved only when every mix has its tank and both "
      "pressures. Still missing:";
  for (const std::string& line : missing) text += "\n" + line;
  if (TankListDialog()->Tanks.empty()) text += "\nThe tank list is empty: add the tanks with Setup.";
  text += "|Close anyway? Yes closes without the choices typed here (choices saved before are kept); No goes "
          "back to complete them.";
  const int answer = MessageDlgPosEx(text, mtWarning, MsgBtns({mbYes, mbNo}), 0, x() + 50, y() + 100);
  if (answer != mrNo && answer != mrCancel) {
    tankRowsEdited_ = false;  // let go: not asked about again
    return true;
  }
  // Back to the panel, at the first field that still needs filling.
  SetSACPanelShown(true);
  PanelMix->show();
  PanelMix->raise();
  BringToFront();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i) + 1;
    QWidget* field = !rows[i].TankChosen              ? static_cast<QWidget*>(MixCombo(r))
                     : !ParsePressure(rows[i].Start) ? static_cast<QWidget*>(MixFrom(r))
                     : !ParsePressure(rows[i].End)   ? static_cast<QWidget*>(MixTo(r))
                                                     : nullptr;
    if (field) {
      field->setFocus();
      break;
    }
  }
  return false;
}

void TFDive::BitBtnMixClick() {
  SetSACPanelShown(!SACPanelShown());
  PanelMix->setVisible(SACPanelShown());
  if (SACPanelShown()) PanelMix->raise();
}

void TFDive::ButtonXClick() {
  SetSACPanelShown(false);
  PanelMix->hide();
}

void TFDive::Button1Click() {
  // The other windows save their choices before the list changes.
  // One that stays open (its diver went back to complete its tank choices,
  // or its description could not be saved) keeps the list as it is.
  for (TFDive* w : DiveWindows())
    if (w != this && !w->close()) return;
  TFSetSAC* dlg = TankListDialog();
  // The tank list stands over this window, and closing it comes back here.
  const TDialogLoan loan(dlg, this);
  dlg->move(x() + width() - dlg->width() - 50, y() + height() - dlg->height() - 30);
  dlg->exec();
  const std::vector<TTankSize>& tanks = dlg->Tanks;
  for (int r = 1; MixCombo(r); ++r) {
    QComboBox* c = MixCombo(r);
    const QSignalBlocker block(c);
    const QString text = ComboText(c);
    c->clear();
    for (const TTankSize& t : tanks) c->addItem(Q(t.Name));
    ShowTankName(c, text);
    if (c->currentIndex() < 0 && MixResult(r)) SetResult(MixResult(r), {});
  }
}
