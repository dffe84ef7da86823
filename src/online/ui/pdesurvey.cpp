/*
 * Builds the PDE dive survey: radio-button groups taken from one table and spread over four tabs,
 * plus free-text fields for medications, conditions, treatment and travel. Each show reloads the
 * saved defaults and marks the current dive's entry ssSurveyStart. Group clicks then enable or
 * disable the dependent boxes and fields and decide whether Submit is offered. Submit checks the
 * pages, the treatment description and the diver's details, then saves the choices as defaults and
 * the answers under DiveKey. The caller sets DiveKey, HistoryWindow, MainWindow and
 * DetailsComplete before exec and reads CancelAll afterwards.
 */
#include "online/ui/pdesurvey.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/qt/messages.h"
#include "online/dan/pdedata.h"
#include "online/ui/weblink.h"

// Put into the treatment memo when the memo becomes enabled while blank. Submit refuses to go on
// while the enabled memo still holds exactly this text.
const char* const TFPDESurvey::TreatPlaceholder = "<  insert comments here  >";

namespace {

// One radio group: its page, its box caption, its items (button id = item index) and the index
// checked when the dialog is built.
struct TGroupDef {
  int Page;  // 0 before, 1 during (1), 2 during (2), 3 after
  const char* Caption;
  QStringList Items;
  int Preset;  // chosen at creation, -1 none
};

// Indexed by TSurveyGroup, so the table order must follow the enum. Page is ignored for the
// symptoms, treatment and transport groups, which go into their own boxes. Their presets are "No",
// "No" and "No change"; RGAFlightModeClick tests index 5, so "No change" must stay at that
// position.
const TGroupDef& Def(int g) {
  static const TGroupDef defs[SurveyGroupCount] = {
      {0, "State of rest ", {"Rested", "Tired", "Exhausted"}, -1},
      {0, "Exercise before dive ", {"None", "Light", "Moderate", "Heavy"}, -1},
      {1, "Purpose of dive ",
       {"Sightseeing", "Learning", "Teaching", "Research", "Photograpy", "Spearfishing", "Proficiency", "Work", "Other"},
       -1},
      {1, "Category of dive ",
       {"Tech / Rec", "Training", "Scientific", "Medical", "Commercial", "Military", "Competitive", "Other"}, -1},
      {1, "Diving platform ",
       {"Shore", "Pier/jetty", "Small boat", "Charter boat", "Live aboard", "Barge", "Landside", "Hyperbaric", "Other"},
       -1},
      {1, "Dive site/location ",
       {"Ocean/sea", "Lake/quarry", "River/spring", "Cave/cavern", "Pool", "Chamber", "Under Ice", "Other"}, -1},
      {2, "Protection ", {"Skin", "Wet suit", "Dry suit", "Hot water", "Other"}, -1},
      {2, "Workload", {"Resting", "Light", "Moderate", "Severe", "Exhausting"}, -1},
      {2, "Circuit ", {"Open", "CCR/SCR", "Surface", "Chamber", "Experiment", "Other"}, -1},
      {2, "Comfort ", {"Good", "Cold", "Very cold", "Hot"}, -1},
      {2, "Problems - person ",
       {"Equalization", "Vertigo", "Out of air", "Buoyancy", "Shared air", "Rapid ascent", "Sea sick", "Other", "None"},
       -1},
      {2, "Problems - equip.",
       {"Face mask", "Fins", "Weight belt", "BC / wing", "Suit", "Dive comp.", "Depth guage", "Press guage",
        "Breath eqip.", "None", "Other", "Deco reel"},
       -1},
      {3, "Symptoms ", {"Yes", "No"}, 1},
      {3, "Treatment ", {"Yes", "No"}, 1},
      {3, "Transport mode ",
       {"Commercial flight", "Unpressurized a/c", "Medivac aircraft", "Ground transport", "Helicopter flight",
        "No change"},
       5},
  };
  return defs[g];
}

// A plain line edit with no validator; only the elevation field restricts its input.
QLineEdit* DigitsEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  return e;
}

std::vector<std::string> MemoLines(const QPlainTextEdit* m) {
  std::vector<std::string> out;
  // An empty memo gives no lines at all, not one empty line.
  if (m->toPlainText().isEmpty()) return out;
  // Lines are split on line breaks and kept untrimmed: "a\n\nb\n" gives "a", "", "b".
  for (const QString& l : m->toPlainText().split('\n')) out.push_back(l.toUtf8().toStdString());
  if (out.back().empty()) out.pop_back();  // a closing line break starts no line
  return out;
}

}  // namespace

TFPDESurvey::TFPDESurvey(QWidget* owner) : QDialog(owner) {
  setWindowTitle("PDE new dive survey");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  auto* v = new QVBoxLayout(this);
  // Only the header's link is kept, for Label10Click.
  Label10 = AddProjectHeader(this, v,
                             "Contribute your dives to the DAN Project Dive Exploration.  Fill in the details "
                             "below, and your dives can be submitted to DAN PDE study program.",
                             false, 0, false, DiveData)
                .Link;

  PageControlPDESurvey = new QTabWidget(this);
  QWidget* pages[4];
  QGridLayout* grids[4];
  const char* captions[4] = {"Before the dive...", "During the dive (1) ...", "During the dive (2) ...",
                             "After the dive..."};
  for (int p = 0; p < 4; ++p) {
    pages[p] = new QWidget();
    grids[p] = new QGridLayout(pages[p]);
    PageControlPDESurvey->addTab(pages[p], captions[p]);
  }
  grids[0]->addWidget(new QLabel("Information about the dive preparation...", pages[0]), 0, 0, 1, 2);
  grids[3]->addWidget(new QLabel("Conditions after the dive...", pages[3]), 0, 0, 1, 2);
  auto* dcs = new QGroupBox("DCS symptoms and treatment ", pages[3]);
  auto* dcsLayout = new QGridLayout(dcs);
  auto* flight = new QGroupBox("Flying or driving after the dive ", pages[3]);
  auto* flightLayout = new QGridLayout(flight);
  // Holds the next free grid slot for each page. Slot n goes to row n / 2, column n % 2, so boxes
  // sit two to a row.
  int next[4] = {1, 0, 0, 1};
  for (int g = 0; g < SurveyGroupCount; ++g) {
    const TGroupDef& d = Def(g);
    // The two DCS groups share one box and the transport group has another, both on the last page.
    QWidget* parent = g == sgSymptoms || g == sgDCSTreatment ? static_cast<QWidget*>(dcs)
                      : g == sgFlightMode                    ? static_cast<QWidget*>(flight)
                                                             : pages[d.Page];
    auto* box = new QGroupBox(QString::fromUtf8(d.Caption), parent);
    auto* bl = new QGridLayout(box);
    auto* group = new QButtonGroup(box);
    for (int i = 0; i < d.Items.size(); ++i) {
      auto* r = new QRadioButton(d.Items[i], box);
      // Ids equal item indexes, so checkedId is the chosen item's index, or -1 when nothing is
      // checked.
      group->addButton(r, i);
      // Items fill columns of six: item i goes to row i % 6, column i / 6, so the twelve equipment
      // items make two columns.
      bl->addWidget(r, i % 6, i / 6);
    }
    // Preset groups start answered; the rest start empty and keep Submit hidden.
    if (d.Preset >= 0) group->button(d.Preset)->setChecked(true);
    Groups[static_cast<std::size_t>(g)] = group;
    GroupBoxes[static_cast<std::size_t>(g)] = box;
    if (g == sgSymptoms)
      dcsLayout->addWidget(box, 0, 0);
    else if (g == sgDCSTreatment)
      dcsLayout->addWidget(box, 0, 1);
    else if (g == sgFlightMode)
      flightLayout->addWidget(box, 0, 0, 3, 1);
    else {
      grids[d.Page]->addWidget(box, next[d.Page] / 2, next[d.Page] % 2);
      ++next[d.Page];
    }
  }
  // Treatment can be answered only after Symptoms "Yes" (index 0); see RGASymptomsClick.
  GroupBoxes[sgDCSTreatment]->setEnabled(false);

  // Before the dive: medications and the site's elevation.
  auto* before = grids[0];
  before->addWidget(new QLabel("Medications - list", pages[0]), 3, 0);
  MemoPDEMeds = new QPlainTextEdit(pages[0]);
  before->addWidget(MemoPDEMeds, 4, 0, 1, 2);
  before->addWidget(new QLabel("Dive site elevation", pages[0]), 5, 0);
  auto* elev = new QHBoxLayout();
  EditPDEElevation = new QLineEdit("0", pages[0]);
  // Digits only; editing keys still work.
  EditPDEElevation->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), EditPDEElevation));
  RadioBtnPDEFeet = new QRadioButton("Feet", pages[0]);
  RadioBtnPDEMeter = new QRadioButton("Meter", pages[0]);
  RadioBtnPDEFeet->setChecked(true);
  elev->addWidget(EditPDEElevation);
  elev->addWidget(RadioBtnPDEFeet);
  elev->addWidget(RadioBtnPDEMeter);
  before->addLayout(elev, 5, 1);

  // During the dive (2): visibility and current.
  auto* during = grids[2];
  // These fields go below the six group boxes of this page: next[2] is 6, the boxes fill rows 0 to
  // 2, so the fields start at row 4.
  const int row = next[2] / 2 + 1;
  during->addWidget(new QLabel("Visibility", pages[2]), row, 0);
  EditPDEVis = DigitsEdit(pages[2]);
  during->addWidget(EditPDEVis, row, 1);
  during->addWidget(new QLabel("Current", pages[2]), row + 1, 0);
  EditPDECurrent = DigitsEdit(pages[2]);
  during->addWidget(EditPDECurrent, row + 1, 1);

  // After the dive.
  auto* after = grids[3];
  after->addWidget(dcs, 1, 0, 1, 2);
  MemoPDETreatDescribe = new QPlainTextEdit(dcs);
  MemoPDETreatDescribe->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoPDETreatDescribe->setEnabled(false);
  dcsLayout->addWidget(MemoPDETreatDescribe, 1, 0, 1, 2);
  LabelFacility = new QLabel("Hyberbaric facility", dcs);
  EditPDEFacility = new QLineEdit(dcs);
  LabelRecomp = new QLabel("Number of treatments", dcs);
  EditPDEnRecomp = DigitsEdit(dcs);
  dcsLayout->addWidget(LabelFacility, 2, 0);
  dcsLayout->addWidget(EditPDEFacility, 2, 1);
  dcsLayout->addWidget(LabelRecomp, 3, 0);
  dcsLayout->addWidget(EditPDEnRecomp, 3, 1);
  after->addWidget(flight, 2, 0, 1, 2);
  LabelTravel = new QLabel("Time from dive (hrs)", flight);
  EditPDEElevTravel = DigitsEdit(flight);
  LabelTimeAt = new QLabel("Hours at altitude", flight);
  EditPDEElevTimeAt = DigitsEdit(flight);
  LabelAlt = new QLabel("cabin alt /elevation", flight);
  EditPDEElevAlt = DigitsEdit(flight);
  flightLayout->addWidget(LabelTravel, 0, 1);
  flightLayout->addWidget(EditPDEElevTravel, 0, 2);
  flightLayout->addWidget(LabelTimeAt, 1, 1);
  flightLayout->addWidget(EditPDEElevTimeAt, 1, 2);
  flightLayout->addWidget(LabelAlt, 2, 1);
  flightLayout->addWidget(EditPDEElevAlt, 2, 2);
  // These fields stay disabled until the treatment or transport choices enable them.
  for (QWidget* w : std::initializer_list<QWidget*>{LabelFacility, EditPDEFacility, LabelRecomp, EditPDEnRecomp,
                                                     LabelTravel, EditPDEElevTravel, LabelTimeAt, EditPDEElevTimeAt,
                                                     LabelAlt, EditPDEElevAlt})
    w->setEnabled(false);
  v->addWidget(PageControlPDESurvey, 1);

  auto* bottom = new QHBoxLayout();
  ButtonSaveDefault = new QPushButton("Save settings", this);
  ButtonSubmit = new QPushButton("Submit to DAN", this);
  // Hidden until every group has a choice; RGBoxClick shows the missing-details label in its
  // place.
  ButtonSubmit->setVisible(false);
  LabelPDEMissing = new QLabel("Some details missing from above", this);
  LabelPDEMissing->setAlignment(Qt::AlignCenter);
  LabelPDEMissing->setWordWrap(true);
  ButtonAbort = new QPushButton("Cancel All", this);
  ButtonCancel = new QPushButton("Cancel", this);
  // No button turns into the default button on getting focus.
  for (QPushButton* b : {ButtonSaveDefault, ButtonSubmit, ButtonAbort, ButtonCancel}) b->setAutoDefault(false);
  bottom->addWidget(ButtonSaveDefault);
  bottom->addWidget(ButtonSubmit);
  bottom->addWidget(LabelPDEMissing, 1);
  bottom->addWidget(ButtonAbort);
  bottom->addWidget(ButtonCancel);
  v->addLayout(bottom);

  for (int g = 0; g < SurveyGroupCount; ++g) {
    QButtonGroup* group = Groups[static_cast<std::size_t>(g)];
    connect(group, &QButtonGroup::idClicked, this, [this, g](int) {
      // The dispatch depends on enum order. Every group before sgSymptoms refreshes the Submit
      // state, while the last three run their own enabling rules instead.
      if (g < sgSymptoms)
        RGBoxClick();
      else if (g == sgSymptoms)
        RGASymptomsClick();
      else if (g == sgDCSTreatment)
        RGADCSTreatmentClick();
      else
        RGAFlightModeClick();
    });
  }
  // Only these line edits turn Enter into a move to the next field; the memos keep Enter as a line
  // break.
  for (QLineEdit* e : {EditPDEElevation, EditPDEVis, EditPDECurrent, EditPDEElevTravel, EditPDEElevTimeAt,
                       EditPDEElevAlt, EditPDEFacility, EditPDEnRecomp})
    e->installEventFilter(this);
  connect(ButtonSaveDefault, &QPushButton::clicked, this, [this] { ButtonSaveDefaultClick(); });
  connect(ButtonSubmit, &QPushButton::clicked, this, [this] { ButtonSubmitClick(); });
  connect(ButtonAbort, &QPushButton::clicked, this, [this] { ButtonAbortClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFPDESurvey::eventFilter(QObject* watched, QEvent* event) {
  // Enter moves on to the next field.
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      focusNextChild();
      // The key is consumed, so neither the field nor the dialog sees it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

int TFPDESurvey::Chosen(TSurveyGroup g) const { return Groups[static_cast<std::size_t>(g)]->checkedId(); }

std::array<int, SurveyGroupCount> TFPDESurvey::ChosenAll() const {
  std::array<int, SurveyGroupCount> chosen{};
  for (int g = 0; g < SurveyGroupCount; ++g) chosen[static_cast<std::size_t>(g)] = Chosen(TSurveyGroup(g));
  return chosen;
}

void TFPDESurvey::Choose(TSurveyGroup g, int index) {
  QButtonGroup* group = Groups[static_cast<std::size_t>(g)];
  // Any index with no button, including -1, clears the group, so an answer saved with nothing
  // chosen comes back empty.
  if (index >= 0 && group->button(index)) {
    group->button(index)->setChecked(true);
    return;
  }
  // An exclusive group can only be cleared with exclusivity off.
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(false);
  group->setExclusive(true);
}

void TFPDESurvey::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Every show resets the cancel flag, reloads the defaults, returns to the first tab and marks this
// dive's entry ssSurveyStart under DiveKey, which must already be set. Text fields that the
// defaults do not cover keep what the previous survey left in them.
void TFPDESurvey::FormShow() {
  CancelAll = false;
  ButtonLoadDefaultClick();
  PageControlPDESurvey->setCurrentIndex(0);
  PDEUpdateState(DiveData, DiveKey, ssSurveyStart);
}

// Ready only when every group, preset or not, has a checked button.
bool TFPDESurvey::IsSumbitReady() const {
  for (QButtonGroup* g : Groups)
    if (g->checkedId() < 0) return false;
  return true;
}

void TFPDESurvey::RGBoxClick() {
  ButtonSubmit->setVisible(IsSumbitReady());
  // isVisibleTo(this) reads the button's own flag, so this also works while the dialog is not yet
  // shown.
  LabelPDEMissing->setVisible(!ButtonSubmit->isVisibleTo(this));
}

void TFPDESurvey::RGAFlightModeClick() {
  // Index 5 is "No change"; any other choice, or none (-1), enables the travel fields.
  const bool moved = Chosen(sgFlightMode) != 5;
  for (QWidget* w : std::initializer_list<QWidget*>{LabelTravel, EditPDEElevTravel, LabelTimeAt, EditPDEElevTimeAt,
                                                     LabelAlt, EditPDEElevAlt})
    w->setEnabled(moved);
}

void TFPDESurvey::TreatmentMemoRule() {
  // A description is needed when either Symptoms or Treatment is "Yes" (index 0). A disabled memo
  // is emptied and an enabled blank one gets the placeholder, so Submit can tell it was never
  // written.
  MemoPDETreatDescribe->setEnabled(Chosen(sgSymptoms) == 0 || Chosen(sgDCSTreatment) == 0);
  if (!MemoPDETreatDescribe->isEnabled())
    MemoPDETreatDescribe->clear();
  else if (MemoPDETreatDescribe->toPlainText().trimmed().isEmpty())
    MemoPDETreatDescribe->setPlainText(TreatPlaceholder);
}

void TFPDESurvey::RGASymptomsClick() {
  // Symptoms other than "Yes" disable the treatment box and its facility fields but keep the
  // treatment choice. That choice still counts for IsSumbitReady and for the saved answers.
  GroupBoxes[sgDCSTreatment]->setEnabled(Chosen(sgSymptoms) == 0);
  if (!GroupBoxes[sgDCSTreatment]->isEnabled())
    for (QWidget* w : std::initializer_list<QWidget*>{LabelFacility, EditPDEFacility, LabelRecomp, EditPDEnRecomp})
      w->setEnabled(false);
  TreatmentMemoRule();
}

void TFPDESurvey::RGADCSTreatmentClick() {
  // Treatment "Yes" enables the facility and treatment-count fields.
  const bool treated = Chosen(sgDCSTreatment) == 0;
  for (QWidget* w : std::initializer_list<QWidget*>{LabelFacility, EditPDEFacility, LabelRecomp, EditPDEnRecomp})
    w->setEnabled(treated);
  TreatmentMemoRule();
}

void TFPDESurvey::ButtonSaveDefaultClick() {
  // An empty elevation is stored as 0.
  SaveSurveyDefaults(DiveData, ChosenAll(), EditPDEElevation->text().toInt(), RadioBtnPDEFeet->isChecked());
}

void TFPDESurvey::ButtonLoadDefaultClick() {
  // An empty defaults string means none were saved, and DefaultsLoaded then makes Submit walk
  // through the tabs first.
  const std::string d = PDEReadString(DiveData, PDEDetailsSection, "defaults", "");
  DefaultsLoaded = !d.empty();
  EditPDEElevation->setText(QString::number(PDEReadInteger(DiveData, PDEDetailsSection, "elevation", 0)));
  const bool feet = PDEReadBool(DiveData, PDEDetailsSection, "elevation_dimension", true);
  RadioBtnPDEFeet->setChecked(feet);
  RadioBtnPDEMeter->setChecked(!feet);
  // The current choices are the starting values that ParseSurveyDefaults works on.
  std::array<int, SurveyGroupCount> chosen = ChosenAll();
  ParseSurveyDefaults(d, chosen);
  for (int g = 0; g < SurveyGroupCount; ++g) Choose(TSurveyGroup(g), chosen[static_cast<std::size_t>(g)]);
  // The loaded choices count as clicks: the buttons and fields follow them.
  RGBoxClick();
  RGASymptomsClick();
  RGADCSTreatmentClick();
  RGAFlightModeClick();
}

// Line edits are trimmed and memos split into untrimmed lines. A disabled treatment memo has been
// cleared, so it gives no lines.
TSurveyAnswers TFPDESurvey::Answers() const {
  TSurveyAnswers a;
  a.Chosen = ChosenAll();
  auto t = [](const QLineEdit* e) { return e->text().trimmed().toUtf8().toStdString(); };
  a.Medications = MemoLines(MemoPDEMeds);
  a.Visibility = t(EditPDEVis);
  a.Current = t(EditPDECurrent);
  a.Treatment = MemoLines(MemoPDETreatDescribe);
  a.TimeFromDive = t(EditPDEElevTravel);
  a.HoursAtAltitude = t(EditPDEElevTimeAt);
  a.CabinAltitude = t(EditPDEElevAlt);
  a.Facility = t(EditPDEFacility);
  a.Treatments = t(EditPDEnRecomp);
  return a;
}

void TFPDESurvey::ButtonSubmitClick() {
  const int last = PageControlPDESurvey->count() - 1;
  // Without saved defaults, Submit first steps through the tabs. From tab 0, the first three
  // presses show tabs 1, 2 and 3, and the fourth goes on to the checks below.
  if (!DefaultsLoaded && PageControlPDESurvey->currentIndex() < last) {
    PageControlPDESurvey->setCurrentIndex(PageControlPDESurvey->currentIndex() + 1);
    return;
  }
  // Only an exact match with the placeholder after trimming is refused, so any other text in the
  // enabled memo passes.
  if (MemoPDETreatDescribe->isEnabled() && MemoPDETreatDescribe->toPlainText().trimmed() == TreatPlaceholder) {
    QApplication::beep();
    MessageDlgPosEx(
        "Additional information required|The PDE system requires a description added to each a report containing "
        "symptoms or treatment.",
        mtInformation, MsgBtns({mbOK}), 0, x() + 10, y() + 30);
    return;
  }
  // A missing DetailsComplete callback counts as incomplete. The survey loop is then cancelled,
  // the history dialog rejected and LM_COMPLETEDANDETAILS posted to the main window.
  if (!DetailsComplete || !DetailsComplete()) {
    QApplication::beep();
    MessageDlgPosEx(
        "Additional information required|The PDE system requires a the diver details to be entered and submitted "
        "with each dive report.",
        mtInformation, MsgBtns({mbOK}), 0, x() + 10, y() + 30);
    ButtonAbortClick();
    if (HistoryWindow) HistoryWindow->reject();
    PostMessage(MainWindow, LM_COMPLETEDANDETAILS, 0, 0);
    return;
  }
  // The choices and elevation become the defaults for the next survey before the answers are
  // stored under DiveKey.
  ButtonSaveDefaultClick();
  const TSurveyAnswers a = Answers();
  SaveSurveyAnswers(DiveData, DiveKey, SurveyZDD(a), SurveyZSR(a));
  // Accepting lets the history loop go on to the next dive.
  accept();
}

void TFPDESurvey::ButtonAbortClick() {
  // The history's survey loop checks CancelAll after exec returns.
  CancelAll = true;
  reject();
}

// Opens the project's web page from the header link.
void TFPDESurvey::Label10Click() { OpenProjectHomePage(Label10, DiveData); }
