/*
 * Shows the DAN PDE submission history as a four-column list and drives the survey loop over it.
 * FillListView rereads the entries from PDE_SubmitHistory on every call and lists them last entry
 * first, each with a state icon, a sent date for completed entries and its 1-based file position.
 * The right-click menu toggles one entry between ssDoNotSubmit and ssSurveyStart through
 * PDEUpdateState; MemuPopupDoNotTag carries that entry's file index from the popup to the next
 * refill, so the list scrolls back to it. ButtonSurveyClick runs one modal TFPDESurvey for each
 * entry in ssSurveyStart, and uploads are handed to MainWindow as LM_SENDDANDATA messages.
 */
#include "online/ui/history.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "core/folders.h"
#include "core/numformat.h"
#include "core/ui/controls.h"
#include "data/loader.h"
#include "online/dan/pdedata.h"
#include "online/ui/dantab.h"
#include "online/ui/pdesurvey.h"
#include "online/ui/weblink.h"

// Each TFHistory constructor sets this to the newest dialog; nothing here clears it.
TFHistory* FHistory = nullptr;

namespace {

const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A 16x16 state icon: a filled circle inset by 2 pixels on a transparent background, outlined in a
// darker shade of the same colour.
QIcon Dot(const QColor& c) {
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(c);
  g.setPen(c.darker());
  g.drawEllipse(2, 2, 12, 12);
  return QIcon(p);
}

// Loads the dive file of a key; false when it cannot be loaded or loads
// empty.
bool DiveLoads(const std::string& file, TDiveData* header = nullptr) {
  // Only the loader's result and the stream count; the rate, pressure and flag outputs are
  // discarded.
  TMemoryStream stream;
  std::int32_t rate = 0;
  float perAtm = 0;
  bool deviceLog = false, tdc = false;
  try {
    // A load that throws, or that yields an empty stream, counts as failure. Callers then skip or
    // stop instead of having the exception passed on.
    return LoadToSWDiveFormat(stream, DiveData + file, rate, perAtm, deviceLog, tdc, header) && !stream.empty();
  } catch (...) {
    return false;
  }
}

}  // namespace

TFHistory::TFHistory(QWidget* owner) : QDialog(owner) {
  // The last constructed history becomes the global FHistory. Messages go to the owner unless
  // MainWindow is changed afterwards.
  FHistory = this;
  MainWindow = owner;
  setWindowTitle("PDE dive upload history");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(465, 413);

  auto* v = new QVBoxLayout(this);
  const TProjectHeader h = AddProjectHeader(this, v, nullptr, false, 0, true, DiveData);
  // Only the header's image, title and link are kept; the link is what Label10Click opens.
  ImageDAN = h.Image;
  Label7 = h.Title;
  Label10 = h.Link;

  // Order matters: index 0 marks every row's key cell, and indexes 1 to 3 are the yellow, green
  // and red state icons chosen by SubmitStateImageIndex.
  ImageList = {Dot(QColor(40, 90, 200)), Dot(QColor(230, 190, 30)), Dot(QColor(40, 170, 60)),
               Dot(QColor(200, 40, 40))};
  ListView = new QTreeWidget(this);
  ListView->setRootIsDecorated(false);
  ListView->setColumnCount(4);
  // Column 3 shows the entry's 1-based position in the file, not its row, because the rows run in
  // reverse.
  ListView->setHeaderLabels({"Dive serial number", "Status", "date sent", "#"});
  const int widths[4] = {140, 110, 130, 45};
  for (int c = 0; c < 4; ++c) ListView->setColumnWidth(c, widths[c]);
  ListView->headerItem()->setTextAlignment(1, Qt::AlignCenter);
  ListView->headerItem()->setTextAlignment(2, Qt::AlignCenter);
  ListView->headerItem()->setTextAlignment(3, Qt::AlignCenter);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ListView->setContextMenuPolicy(Qt::CustomContextMenu);
  v->addWidget(ListView, 1);
  // With no rows yet, this only sets the header tool tips.
  FitToolTips();

  PopupPDEHistory = new QMenu(this);
  MemuPopupDoNot = PopupPDEHistory->addAction("Do not submit this dive");
  MemuPopupDoNot->setCheckable(true);
  connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // Right-clicking a row makes it current first, because PopupPDEHistoryPopup reads the current
    // item. A click on empty space leaves the previous current row in place.
    if (QTreeWidgetItem* it = ListView->itemAt(p)) ListView->setCurrentItem(it);
    PopupPDEHistoryPopup();
    PopupPDEHistory->exec(ListView->viewport()->mapToGlobal(p));
  });
  connect(MemuPopupDoNot, &QAction::triggered, this, [this] { MemuPopupDoNotClick(); });

  auto* buttons = new QHBoxLayout();
  ButtonSurvey = new QPushButton("Finish dive surveys", this);
  ButtonSubmit = new QPushButton("Submit dives to PDE", this);
  ButtonCancel = new QPushButton("Cancel", this);
  // The project has finished: its surveys and submissions are closed.
  ButtonSurvey->setEnabled(false);
  ButtonSurvey->setToolTip("The DAN PDE project has finished: dive surveys are no longer taken.");
  ButtonSubmit->setEnabled(false);
  ButtonSubmit->setToolTip("The DAN PDE project has finished: dives are no longer submitted.");
  // Neither disabled button turns into the default button when it gets focus.
  ButtonSubmit->setAutoDefault(false);
  ButtonSurvey->setAutoDefault(false);
  buttons->addWidget(ButtonSurvey);
  buttons->addWidget(ButtonSubmit);
  buttons->addStretch(1);
  buttons->addWidget(ButtonCancel);
  v->addLayout(buttons);
  connect(ButtonSubmit, &QPushButton::clicked, this, [this] { ButtonSubmitClick(); });
  connect(ButtonSurvey, &QPushButton::clicked, this, [this] { ButtonSurveyClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TFHistory::SubmitStateImageIndex(std::int32_t State) {
  // Complete maps to the green dot (2), error and do-not-submit to the red one (3), and every
  // other state to the yellow one (1). The blue dot at index 0 is never returned.
  if (State == ssSubmitComplete) return 2;
  if (State == ssSubmitError || State == ssDoNotSubmit) return 3;
  return 1;
}

std::string TFHistory::DateSentText(std::int32_t State, const std::string& DateText) {
  const char* const none = "    -    ";
  // Only completed entries get a date; an empty or one-character text shows the dash placeholder.
  if (State != ssSubmitComplete || DateText.size() <= 1) return none;
  char* end = nullptr;
  const long day = std::strtol(DateText.c_str(), &end, 10);
  // The text must be a whole decimal number with nothing after it, inside the accepted range, or
  // the placeholder is shown. So "45000x" or "4.5" gives the dashes.
  if (end == DateText.c_str() || *end != '\0' || day < -693593 || day > 2958465) return none;
  // The number is decoded as a whole-day value. The text reads weekday, two spaces, month,
  // two-digit day, comma and year, in the pattern "Www  Mmm DD, YYYY".
  const TDateTimeParts p = DecodeDateTimeParts(static_cast<double>(day));
  return std::string(kWeekdays[p.DayOfWeek]) + "  " + kMonths[p.Month - 1] + " " + FormatTwoDigits(p.Day) +
         ", " + std::to_string(p.Year);
}

void TFHistory::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The list is refilled on every show, so states changed while the dialog was hidden appear.
  FormShow();
}

void TFHistory::FormShow() {
  // This refill is unconditional, unlike the LM_FILLHISTORY path with LParam 1.
  FillListView(0);
  // AutoSurvey wins over AutoSubmit. Both are posted rather than run inside the show event, and
  // LM_DOSURVEYS comes back to this dialog through event().
  if (AutoSurvey)
    PostMessage(this, LM_DOSURVEYS, 0, 0);
  else if (AutoSubmit)
    PostMessage(MainWindow, LM_SENDDANDATA, reinterpret_cast<WPARAM>(this), LM_FILLHISTORY);
}

bool TFHistory::event(QEvent* e) {
  // Every TLMessageEvent is consumed here, including messages other than the two handled.
  // LM_FILLHISTORY passes its LParam on, so a value of 1 refills only while the dialog is visible.
  if (e->type() == TLMessageEvent::EventType()) {
    auto* m = static_cast<TLMessageEvent*>(e);
    if (m->Msg == LM_FILLHISTORY) FillListView(m->LParam);
    if (m->Msg == LM_DOSURVEYS) DoSurveys();
    return true;
  }
  return QDialog::event(e);
}

void TFHistory::FitToolTips() {
  // The columns keep their widths; a caption or cell that the font in use
  // makes wider than its column shows its whole text as the tool tip.
  const QHeaderView* header = ListView->header();
  const int hmargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  // Cells are measured against the focus-frame margin plus one pixel, the header against the
  // header margin.
  const int cmargin = ListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListView) + 1;
  QTreeWidgetItem* head = ListView->headerItem();
  for (int c = 0; c < ListView->columnCount(); ++c)
    head->setToolTip(c, CellToolTip(header->font(), head->text(c), ListView->columnWidth(c), hmargin));
  // A cell with an icon loses the icon width plus 4 pixels of room. With 16-pixel icons, the
  // 140-pixel key column leaves 120 pixels for text.
  const int iconRoom = ListView->iconSize().width() + 4;
  for (int r = 0; r < ListView->topLevelItemCount(); ++r) {
    QTreeWidgetItem* it = ListView->topLevelItem(r);
    for (int c = 0; c < ListView->columnCount(); ++c) {
      const int room = ListView->columnWidth(c) - (it->icon(c).isNull() ? 0 : iconRoom);
      it->setToolTip(c, CellToolTip(ListView->font(), it->text(c), room, cmargin));
    }
  }
}

void TFHistory::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // ListView is checked because a change event can arrive before the constructor has made it.
  if (e->type() == QEvent::FontChange && ListView) FitToolTips();
}

void TFHistory::FillListView(LPARAM lparam) {
  // With LParam 1, a hidden dialog is left as it is; the next show refills it through FormShow.
  if (lparam == 1 && !isVisible()) return;
  const std::vector<TSubmitEntry> entries = PDE_SubmitHistory(DiveData);
  // Painting is off while the rows are rebuilt and comes back on after the tool tips are fitted.
  ListView->setUpdatesEnabled(false);
  ListView->clear();
  // Rows run from the last entry to the first, and column 3 keeps the file position: with three
  // entries the rows read #3, #2, #1.
  for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
    const TSubmitEntry& e = entries[static_cast<std::size_t>(i)];
    auto* it = new QTreeWidgetItem(ListView);
    it->setIcon(0, ImageList[0]);
    it->setText(0, QString::fromStdString(e.Key));
    it->setText(1, QString::fromStdString(SubmitStateText(e.State)));
    it->setIcon(1, ImageList[static_cast<std::size_t>(SubmitStateImageIndex(e.State))]);
    it->setText(2, QString::fromStdString(DateSentText(e.State, e.Date)));
    it->setText(3, QString::number(i + 1));
    for (int c = 1; c < 4; ++c) it->setTextAlignment(c, Qt::AlignCenter);
  }
  FitToolTips();
  ListView->setUpdatesEnabled(true);
  const int rows = ListView->topLevelItemCount();
  if (rows > 0) {
    int row = 0;
    // The tag is a file index, and rows - tag - 1 turns it back into a row: with 5 rows and tag 3
    // the list scrolls to row 1. A tag of 0 scrolls to the top row.
    if (MemuPopupDoNotTag > 0) row = rows - MemuPopupDoNotTag - 1;
    if (row >= 0 && row < rows) ListView->scrollToItem(ListView->topLevelItem(row));
  }
  // The tag is used once, so later refills scroll to the top.
  MemuPopupDoNotTag = 0;
}

void TFHistory::PopupPDEHistoryPopup() {
  QTreeWidgetItem* it = ListView->currentItem();
  if (!it) return;
  const int rows = ListView->topLevelItemCount();
  // Stores the file index of the clicked row, the inverse of the conversion in FillListView: row 1
  // of 5 gives 3.
  MemuPopupDoNotTag = rows - ListView->indexOfTopLevelItem(it) - 1;
  // The state is read back from the row's status text by comparing it with STATESTR. A completed
  // entry cannot be toggled.
  popupChecked_ = it->text(1) == STATESTR[ssDoNotSubmit];
  MemuPopupDoNot->setChecked(popupChecked_);
  MemuPopupDoNot->setEnabled(it->text(1) != STATESTR[ssSubmitComplete]);
}

void TFHistory::MemuPopupDoNotClick() {
  // The history is read again and the stored index is bounds-checked, since the file may have
  // changed while the menu was open.
  const std::vector<TSubmitEntry> entries = PDE_SubmitHistory(DiveData);
  if (MemuPopupDoNotTag < 0 || MemuPopupDoNotTag >= static_cast<int>(entries.size())) return;
  // The entry's own key: a key rebuilt from the loaded dive would differ for
  // some serials and land in a section of its own.
  const TSubmitEntry& e = entries[static_cast<std::size_t>(MemuPopupDoNotTag)];
  if (e.State == ssSubmitComplete) return;
  const std::string file = PDE_NameToFileName(e.Key, DiveData);
  // The state changes only for an entry whose dive file exists and loads.
  if (file.empty() || !std::filesystem::exists(DiveData + file)) return;
  if (!DiveLoads(file)) return;
  // A checked item means the entry is currently excluded, so the click takes it back in as
  // ssSurveyStart; otherwise the entry becomes ssDoNotSubmit.
  PDEUpdateState(DiveData, e.Key, popupChecked_ ? ssSurveyStart : ssDoNotSubmit);
  // The refill scrolls back to the toggled entry through MemuPopupDoNotTag.
  FillListView(0);
}

void TFHistory::ButtonSubmitClick() {
  // Same hand-off as AutoSubmit: this dialog travels as WPARAM and LM_FILLHISTORY as LPARAM.
  PostMessage(MainWindow, LM_SENDDANDATA, reinterpret_cast<WPARAM>(this), LM_FILLHISTORY);
}

void TFHistory::Label10Click() { OpenProjectHomePage(Label10, DiveData); }

void TFHistory::DoSurveys() { ButtonSurveyClick(); }

std::string TFHistory::SurveyCaption(std::int32_t DiveNumber, double StartTime) {
  const TDateTimeParts p = DecodeDateTimeParts(StartTime);
  // Uses a 12-hour clock: hour 0 gives 12 am, 12 gives 12 pm and 14 gives 2 pm. Minutes are
  // two-digit and the day is not padded, so hour 0, minute 5 on the 3rd reads "3, 12:05 am".
  const int hour12 = p.Hour % 12 == 0 ? 12 : p.Hour % 12;
  return "Dive #" + std::to_string(DiveNumber) + "  " + kWeekdays[p.DayOfWeek] + " " + kMonths[p.Month - 1] + " " +
         std::to_string(p.Day) + ", " + std::to_string(hour12) + ":" + FormatTwoDigits(p.Minute) + " " +
         (p.Hour < 12 ? "am" : "pm");
}

TFPDESurvey* TFHistory::SurveyWindow() {
  // Made once as a child of this dialog and reused for every dive of every loop.
  if (!survey_) {
    survey_ = new TFPDESurvey(this);
    survey_->HistoryWindow = this;
    survey_->MainWindow = MainWindow;
    // The DAN tab knows whether the diver's details are complete.
    survey_->DetailsComplete = [this] {
      auto* main = qobject_cast<QWidget*>(MainWindow.data());
      const TDANPanel* panel = main ? main->findChild<TDANPanel*>() : nullptr;
      return panel && panel->DetailsComplete();
    };
  }
  return survey_;
}

void TFHistory::ButtonSurveyClick() {
  TFPDESurvey* s = SurveyWindow();
  // Each survey opens 5 pixels right of and below the previous one, starting near the history's
  // corner.
  s->move(x() + 5, y() + 20);
  for (const TSubmitEntry& e : PDE_SubmitHistory(DiveData)) {
    if (e.State != ssSurveyStart) continue;
    const std::string file = PDE_NameToFileName(e.Key, DiveData);
    // Entries whose dive file is missing are skipped.
    if (file.empty() || !std::filesystem::exists(DiveData + file)) continue;
    TDiveData header;
    // A dive that fails to load ends the whole loop at once, which also skips the refill and the
    // upload hand-off below.
    if (!DiveLoads(file, &header)) return;
    // The entry's own key, so the answers land where the upload reads them.
    s->DiveKey = e.Key;
    s->setWindowTitle(QString::fromStdString(SurveyCaption(header.DiveNumber, header.StartTime)));
    s->move(s->x() + 5, s->y() + 5);
    // The survey is modal. Its FormShow marks this entry ssSurveyStart, and its Submit saves the
    // answers under DiveKey.
    s->exec();
    // Cancel All, or a survey that found the diver details incomplete, stops the remaining dives.
    if (s->CancelAll) break;
  }
  FillListView(0);
  // The upload is requested only in the automatic modes, after the list shows the new states.
  if (AutoSubmit || AutoSurvey)
    PostMessage(MainWindow, LM_SENDDANDATA, reinterpret_cast<WPARAM>(this), LM_FILLHISTORY);
}
