// The "Dive logs" tab: the list of dive files of the data folder with their
// display names, its selection, opening, stepping through and deleting
// dives, and the hooks the main window keeps for the dive windows and the
// bookmark store.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <cstdio>
#include <sys/stat.h>
#include <unordered_map>

#include "core/settingsstore.h"
#include "app/ui/mainwindow.h"
#include "data/bookmarks.h"
#include "data/divefile.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/serialmap.h"
#include "views/divefigures.h"
#include "views/ui/divewindow.h"

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& q) { return q.toUtf8().toStdString(); }

// The grid's selection rectangle (columns Left..Right, rows Top..Bottom);
// all -1 when nothing is selected.
struct TGridRect {
  int Left = -1, Top = -1, Right = -1, Bottom = -1;
};

TGridRect Selection(const QTableWidget* g) {
  const QList<QTableWidgetSelectionRange> r = g->selectedRanges();
  if (r.isEmpty()) return {};
  return {r.first().leftColumn(), r.first().topRow(), r.first().rightColumn(), r.first().bottomRow()};
}

void SetSelection(QTableWidget* g, const TGridRect& s) {
  g->clearSelection();
  if (s.Left < 0 || s.Top < 0) return;
  const int right = std::min(s.Right, g->columnCount() - 1);
  const int bottom = std::min(s.Bottom, g->rowCount() - 1);
  if (s.Left > right || s.Top > bottom) return;
  g->setRangeSelected(QTableWidgetSelectionRange(s.Top, s.Left, bottom, right), true);
}

bool CellEmpty(const QTableWidget* g, int col, int row) {
  const QTableWidgetItem* it = g->item(row, col);
  return !it || it->text().isEmpty();
}

void SetCell(QTableWidget* g, int col, int row, const QString& text) {
  auto* it = new QTableWidgetItem(text);
  it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  g->setItem(row, col, it);
}

// The list entries inside a selection rectangle of a 3-column grid, by
// name, in cell order.
std::vector<QString> NamesIn(const TGridRect& r, const QStringList& list, int columns) {
  std::vector<QString> out;
  if (r.Left < 0 || r.Top < 0 || columns <= 0) return out;
  for (int row = r.Top; row <= r.Bottom; ++row)
    for (int col = r.Left; col <= r.Right; ++col) {
      const int i = row * columns + col;
      if (i >= 0 && i < list.size()) out.push_back(list[i]);
    }
  return out;
}

// Cell width that shows the longest display name on one line: its text,
// the cell margins and the grid line, never below the design width.
int ListCellWidth(const QTableWidget* g, const std::vector<std::string>& shown) {
  const QFontMetrics fm(g->font());
  const int margin = g->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, g) + 1;
  int widest = 0;
  for (const std::string& s : shown) widest = std::max(widest, fm.horizontalAdvance(Q(s)));
  return std::max(153, widest + 2 * margin + 1);
}

void StoreBool(const char* name, bool value) {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  if (reg.OpenKey(QVRegistryKey, true)) {
    reg.WriteBool(name, value);
    reg.CloseKey();
  }
}

// The full path of a dive file as the list names it.
std::string ListedDivePath(const QString& name) { return DiveData + S(name) + DiveFileExt; }

// The open dive window of dive number n whose file name holds name.
TFDive* FindDiveWindow(std::int32_t n, const std::string& name) {
  for (TFDive* w : TFDive::DiveWindows())
    if (w->Tag == n && w->DiveFileName.find(name) != std::string::npos) return w;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// List build

void TFDLManager::TabSheetViewShow() {
  // The PO2 calibration button shows while calibration files exist.
  UpdatePO2Button();
  // The list is read afresh; the selection is kept.
  const TGridRect saved = Selection(StringGrid);
  // What the highlight marks, by name: after a re-sort the same cells hold
  // other dives, and a highlight left on them would point at those.
  const std::vector<QString> selectedNames =
      StringGridTag == -1 ? std::vector<QString>{} : NamesIn(saved, DiveFileList, StringGrid->columnCount());
  StringGrid->setUpdatesEnabled(false);
  StringGrid->clearContents();
  DiveFileList.clear();
  // Names, sample dives left out, in list order.
  std::vector<std::string> names = ListDiveFiles(DiveData);
  StringGridTag = 0;
  OrderDiveList(names, MenuPopDateOrder->isChecked(), MenuPopRevOrder->isChecked());
  DiveFileList.reserve(static_cast<qsizetype>(names.size()));
  for (const std::string& n : names) DiveFileList.append(Q(n));

  // Empty list: the two hint lines.
  if (names.empty()) {
    StringGrid->setColumnCount(1);
    StringGrid->setRowCount(3);
    StringGrid->setColumnWidth(0, 153 * 3);
    SetCell(StringGrid, 0, 1, " Transfer the log data from dive computer now.");
    SetCell(StringGrid, 0, 2, "    Dives will then be listed here...");
    StringGridTag = -1;
    StringGrid->setUpdatesEnabled(true);
    return;
  }
  // Once per installation, the listed dives enter the submission states.
  if (!OldDivesSearchedFlag) SearchOldDives();

  // Display names.
  std::vector<std::string> shown = DiveListDisplayNames(names);
  // Display aliases from the serial map.
  AliasList.clear();
  std::unordered_map<std::string, std::vector<int>> byName;
  for (std::size_t j = 0; j < names.size(); ++j) byName[names[j]].push_back(static_cast<int>(j));
  for (const auto& [key, alias] : ReadFileNameAliases()) {
    if (alias.empty()) continue;
    const auto f = byName.find(key);
    if (f == byName.end()) continue;
    for (const int j : f->second) {
      AliasList.push_back(TFileNameAlias{j, alias});
      shown[static_cast<std::size_t>(j)] = alias;
    }
  }
  // Three columns of names, row by row.
  const int count = static_cast<int>(shown.size());
  StringGrid->setColumnCount(3);
  StringGrid->setRowCount(std::max(1, (count + 2) / 3));
  StringGrid->setWordWrap(false);
  const int cellWidth = ListCellWidth(StringGrid, shown);
  for (int c = 0; c < 3; ++c) StringGrid->setColumnWidth(c, cellWidth);
  for (int i = 0; i < count; ++i) SetCell(StringGrid, i % 3, i / 3, Q(shown[static_cast<std::size_t>(i)]));
  StringGrid->setUpdatesEnabled(true);
  // The saved selection when its cells still hold the same dives; a single
  // dive that moved is followed to its new cell; otherwise nothing stays
  // highlighted.
  if (NamesIn(saved, DiveFileList, 3) == selectedNames) {
    SetSelection(StringGrid, saved);
  } else {
    StringGrid->clearSelection();
    const int moved = selectedNames.size() == 1 ? static_cast<int>(DiveFileList.indexOf(selectedNames[0])) : -1;
    if (moved >= 0) SetSelection(StringGrid, TGridRect{moved % 3, moved / 3, moved % 3, moved / 3});
  }
  LogsViewEnabled();
}

// ---------------------------------------------------------------------------
// Selection

bool TFDLManager::StringGridSelected(int i) {
  const int cc = StringGrid->columnCount();
  if (!StringGridSelectionFlag || cc <= 0 || i < 0) return false;
  const int col = i % cc;
  const int row = i / cc;
  const TGridRect s = Selection(StringGrid);
  return s.Left <= col && col <= s.Right && s.Top <= row && row <= s.Bottom && !CellEmpty(StringGrid, col, row);
}

void TFDLManager::StringGridSetSelected(int i, bool) {
  const int cc = StringGrid->columnCount();
  if (!StringGridSelectionFlag || cc <= 0 || i < 0) return;
  StringGrid->setCurrentCell(i / cc, i % cc, QItemSelectionModel::ClearAndSelect);
}

int TFDLManager::StringGridSelCount() {
  if (!StringGridSelectionFlag) return 0;
  const TGridRect s = Selection(StringGrid);
  if (s.Left > -1 && s.Top > -1 && !CellEmpty(StringGrid, s.Left, s.Top)) return 1;
  return 0;
}

void TFDLManager::LogsViewEnabled() {
  const bool on = StringGridSelCount() > 0;
  for (QPushButton* b : {ButtonView, ButtonPrint, ButtonExport, ButtonRename}) {
    b->setEnabled(on);
    b->setToolTip(on ? QString() : QString(kSelectADiveFirst));
  }
}

void TFDLManager::ListBoxViewClick() {
  StringGridSelectionFlag = true;
  LogsViewEnabled();
}

void TFDLManager::ListBoxViewDblClick() { ButtonViewClick(); }

void TFDLManager::PopupListBoxPopup() {
  MenuPopView->setEnabled(ButtonView->isEnabled());
  MenuPopExport->setEnabled(ButtonExport->isEnabled());
  MenuPopPrint->setEnabled(ButtonPrint->isEnabled());
  MenuPopRename->setEnabled(ButtonRename->isEnabled());
  MenuPopDelete->setEnabled(ButtonRename->isEnabled());
  PopupListBox->setToolTipsVisible(true);
  for (QAction* a : {MenuPopView, MenuPopExport, MenuPopPrint, MenuPopRename, MenuPopDelete})
    a->setToolTip(a->isEnabled() ? a->text() : QString(kSelectADiveFirst));
}

// ---------------------------------------------------------------------------
// Opening dives

namespace {

// A dive window for list entry i (dive number n) of the main window, loaded
// when its file exists; nullptr when the load failed (the window is gone).
TFDive* NewDiveWindow(TFDLManager* m, int i, std::int32_t n) {
  auto* w = new TFDive(nullptr);
  w->Tag = n;
  QString caption = "Dive " + QString::number(n);
  for (const TFileNameAlias& a : m->AliasList)
    if (a.Index == i) {
      caption += ": " + Q(a.Alias);
      break;
    }
  w->setWindowTitle(caption);
  w->DiveListIndex = i;
  w->DiveFileName = ListedDivePath(m->DiveFileList[i]);
  // A listed file that has vanished opens an empty window.
  struct stat st {};
  if (::stat(w->DiveFileName.c_str(), &st) == 0 && !w->LoadDiveFile()) return nullptr;
  return w;
}

bool NumberOrError(TFDLManager* m, const QString& name, std::int32_t& n) {
  std::string text;
  if (DiveNumberOfListName(S(name), n, &text)) return true;
  MessageDlgPosEx("'" + text + "' is not a valid integer value", mtError, MsgBtns({mbOK}), 0, m->x() + 10,
                  m->y() + 200);
  return false;
}

}  // namespace

void TFDLManager::ButtonViewClick() {
  if (StringGridTag == -1 || StringGridSelCount() == 0) return;
  TFDive* last = nullptr;
  const int total = StringGrid->columnCount() * StringGrid->rowCount();
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                        : QRect(0, 0, 1280, 800);
  for (int i = 0; i < total && i < DiveFileList.size(); ++i) {
    if (!StringGridSelected(i)) continue;
    std::int32_t n = 0;
    if (!NumberOrError(this, DiveFileList[i], n)) break;
    if (TFDive* w = FindDiveWindow(n, S(DiveFileList[i]))) {
      w->showNormal();
      w->show();
      last = w;
      continue;
    }
    TFDive* w = NewDiveWindow(this, i, n);
    if (!w) continue;  // the load failed and said so; the window is gone
    CascadePos += QPoint(10, 25);
    if (CascadePos.x() + w->width() > screen.width()) CascadePos.setX(10);
    if (CascadePos.y() + w->height() > screen.height()) CascadePos.setY(30);
    w->setGeometry(CascadePos.x(), CascadePos.y(), w->width(), w->height());
    w->show();
    last = w;
  }
  if (last) last->BringToFront();
}

void TFDLManager::NextBack(int step, QWidget* sender) {
  auto* from = qobject_cast<TFDive*>(sender);
  if (!from || !IsDiveWindow(from)) return;
  const int count = static_cast<int>(DiveFileList.size());
  if (count == 0) return;
  int i = from->DiveListIndex + (MenuPopRevOrder->isChecked() ? -step : step);
  if (i < 0) i = count - 1;
  if (i > count - 1) i = 0;
  std::int32_t n = 0;
  if (!NumberOrError(this, DiveFileList[i], n)) return;
  TFDive* w = FindDiveWindow(n, S(DiveFileList[i]));
  // A list of one dive steps onto the window itself: nothing to replace.
  if (w == from) return;
  // The window gives way to the next dive: tank choices typed into it that
  // cannot be saved are asked about first.
  if (!from->ConfirmIncompleteTankChoices()) return;
  const QRect bounds = from->geometry();
  if (w) {
    w->showNormal();
  } else {
    w = NewDiveWindow(this, i, n);
    if (!w) return;  // the neighbour could not be loaded; this window stays
  }
  w->setGeometry(bounds);
  w->show();
  StringGridSetSelected(w->DiveListIndex, true);
  w->BringToFront();
  from->close();
}

bool TFDLManager::LaunchDiveGraph(const std::string& fileName) {
  const int i = static_cast<int>(DiveFileList.indexOf(Q(fileName)));
  const int cc = StringGrid->columnCount();
  if (i < 0 || cc <= 0) return false;
  const std::string path = ListedDivePath(DiveFileList[i]);
  StringGridSelectionFlag = true;
  StringGrid->clearSelection();
  StringGrid->setCurrentCell(i / cc, i % cc, QItemSelectionModel::ClearAndSelect);
  ButtonViewClick();
  // A file that does not load leaves no window (the load said why).
  for (const TFDive* w : TFDive::DiveWindows())
    if (w->isVisible() && w->DiveFileName == path) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Deleting and ordering

void TFDLManager::MenuPopDeleteClick() {
  if (StringGridSelCount() == 0) return;
  // The files are taken from the selection before asking, and exactly the
  // files the question names are deleted.
  std::vector<std::string> files;
  const int total = StringGrid->columnCount() * StringGrid->rowCount();
  for (int i = 0; i < total && i < DiveFileList.size(); ++i)
    if (StringGridSelected(i)) files.push_back(S(DiveFileList[i]) + DiveFileExt);
  if (files.empty()) return;
  // Deleted dive files cannot be brought back, so the diver confirms first,
  // seeing which files go.
  constexpr std::size_t shownFiles = 5;
  std::string text = "Delete dive|These dive files will be deleted from the data folder:\n";
  for (std::size_t k = 0; k < files.size() && k < shownFiles; ++k) text += "\n" + files[k];
  if (files.size() > shownFiles) text += "\nand " + std::to_string(files.size() - shownFiles) + " more";
  if (MessageDlgPosEx(text, mtConfirmation, MsgBtns({mbOK, mbCancel}), 0, x() + 10, y() + 200) != mrOk) return;
  for (const std::string& file : files)
    if (std::remove((DiveData + file).c_str()) == 0) SetDetailsRebuildReqd(true);
  StringGrid->clearSelection();
  StringGrid->setCurrentItem(nullptr);
  StringGridSelectionFlag = false;
  TabSheetViewShow();
  LogsViewEnabled();
}

void TFDLManager::MenuPopRevOrderClick() {
  MenuPopRevOrder->setChecked(!MenuPopRevOrder->isChecked());
  StoreBool("NewDivesFirst", MenuPopRevOrder->isChecked());
  TabSheetViewShow();
}

void TFDLManager::MenuPopDateOrderClick() {
  MenuPopDateOrder->setChecked(!MenuPopDateOrder->isChecked());
  StoreBool("SortByDate", MenuPopDateOrder->isChecked());
  TabSheetViewShow();
}

// ---------------------------------------------------------------------------
// Hooks for the bookmark store and the dive windows

void TFDLManager::LoadBookmarkStore() {
  try {
    LoadBookmarkFile();
  } catch (const std::exception&) {
    // An unreadable store must not stop the program's start; the dives
    // simply show no bookmarks until it can be read.
  }
}

std::vector<QWidget*> TFDLManager::DiveWindowsInZOrder() {
  std::vector<QWidget*> out;
  for (TFDive* w : TFDive::DiveWindows()) out.push_back(w);
  return out;
}

bool TFDLManager::IsDiveWindow(QWidget* w) {
  if (!w) return false;
  for (TFDive* d : TFDive::DiveWindows())
    if (d == w) return true;
  return false;
}

void TFDLManager::MenuMainDiveClick() {
  MenuMainDive->clear();
  const std::vector<TFDive*> dives = TFDive::DiveWindows();
  // A menu left empty is never shown, and the menu bar then takes it for
  // still open: every later click on "Dive" would close that phantom
  // instead of opening the menu, dive window or not. One disabled item
  // keeps the menu showable and says why it holds no commands.
  if (dives.empty()) {
    QAction* none = MenuMainDive->addAction("No dive window is open");
    none->setEnabled(false);
    none->setToolTip("This menu holds the commands of the dive window in front; open a dive from the Dive logs tab.");
    MenuMainDive->setToolTipsVisible(true);
    return;
  }
  TFDive* front = dives.front();
  front->PopupMenuDivePopup();
  QPointer<TFDive> owner(front);
  auto copy = [&](QMenu* into, QAction* src) {
    if (src->isSeparator()) {
      into->addSeparator();
      return;
    }
    QAction* a = into->addAction(src->text());
    a->setEnabled(src->isEnabled());
    a->setToolTip(src->toolTip());
    a->setShortcut(src->shortcut());
    QPointer<QAction> original(src);
    connect(a, &QAction::triggered, this, [owner, original] {
      if (owner && original) original->trigger();
    });
  };
  const QList<QAction*> items = front->PopupMenuDive->actions();
  for (int k = 5; k < items.size(); ++k) {
    QAction* src = items[k];
    if (src == front->MenuPopDeleteBookmarks->menuAction()) {
      QMenu* sub = MenuMainDive->addMenu(src->text());
      sub->setEnabled(src->isEnabled());
      sub->menuAction()->setToolTip(src->toolTip());
      if (src->isEnabled()) {
        front->MenuPopDeleteBookmarksClick();
        for (QAction* s : front->MenuPopDeleteBookmarks->actions()) {
          if (s->isSeparator()) {
            sub->addSeparator();
            continue;
          }
          QAction* a = sub->addAction(s->text());
          a->setEnabled(s->isEnabled());
          QPointer<QAction> original(s);
          connect(a, &QAction::triggered, this, [owner, original] {
            if (owner && original) owner->MenuDeleteBookmarkClick(original);
          });
        }
      }
      continue;
    }
    copy(MenuMainDive, src);
  }
}
