// The "Dive logs" tab, offscreen, on a data folder of dive files written by
// the fixture builder: what is listed and how, opening, stepping through
// and deleting dives.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTableWidget>
#include <QStyle>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "core/settingsstore.h"
#include "views/dive_window_fixture.h"
#include "views/ui/divewindow.h"

using namespace divewin_test;
namespace fs = std::filesystem;

namespace {

QString Cell(TFDLManager* m, int col, int row) {
  // QTableWidget::item takes row before column, the reverse of Cell's argument order. A cell with
  // no item reads as an empty string, so tests can compare empty cells directly.
  const QTableWidgetItem* it = m->StringGrid->item(row, col);
  return it ? it->text() : QString();
}

// Selects grid cells (c0, r0) to (c1, r1) as a click and drag would.
void Select(TFDLManager* m, int c0, int r0, int c1, int r1) {
  // The old selection is cleared first so only the new range counts. The range is given as (top
  // row, left column, bottom row, right column). ListBoxViewClick is then needed for the manager
  // to take the selection up; a range without it counts as nothing.
  m->StringGrid->clearSelection();
  m->StringGrid->setRangeSelected(QTableWidgetSelectionRange(r0, c0, r1, c1), true);
  m->ListBoxViewClick();
}

// The names are in neither name order nor date order. By name they list as indices 1, 2, 0, 3. By
// date the order is [2] (2020), [1] (5 Mar 2021), [0] (7 Mar 2021), [3] (2022).
const char* const kNames[] = {"00012345_003_07-Mar-2021", "00012345_001_05-Mar-2021",
                              "00012345_002_01-Jan-2020", "00012345_004_02-Feb-2022"};

void WriteAll(DiveFolder& f) {
  // Every dive gets the same simple profile, because these tests look only at names, order and
  // windows.
  for (const char* n : kNames) f.Write(n, SimpleDive({500, 1000, 500}));
}

// This returns a copy of the manager's current file list, in its present order.
QStringList List(TFDLManager* m) { return m->DiveFileList; }

}  // namespace

class DiveListTest : public QObject {
  Q_OBJECT

 private slots:
  void emptyFolderShowsTheHint() {
    DiveFolder f;
    f.main->TabSheetViewShow();
    // With no dive files, StringGridTag is -1 and the grid becomes one column of three rows
    // holding the hint. Rows 1 and 2 carry the text, and row 0 is not checked.
    QCOMPARE(f.main->StringGridTag, -1);
    QCOMPARE(f.main->StringGrid->columnCount(), 1);
    QCOMPARE(f.main->StringGrid->rowCount(), 3);
    QCOMPARE(Cell(f.main.get(), 0, 1), QString(" Transfer the log data from dive computer now."));
    QCOMPARE(Cell(f.main.get(), 0, 2), QString("    Dives will then be listed here..."));
    // Clicking View with only the hint showing must open no dive window.
    f.main->ButtonViewClick();  // nothing to open
    QVERIFY(TFDive::DiveWindows().empty());
  }

  void listOrderNamesAndSampleDives() {
    DiveFolder f;
    WriteAll(f);
    // The DemoDive file and notes.txt are written so that the listing can be seen to leave them
    // out: only the four kNames remain.
    f.Write("00012345_009_DemoDive", SimpleDive({500, 1000, 500}));
    fixtures::WriteFile(DiveData + "notes.txt", {'x'});
    f.main->TabSheetViewShow();
    QCOMPARE(f.main->StringGridTag, 0);
    QCOMPARE(List(f.main.get()),
             (QStringList{kNames[1], kNames[2], kNames[0], kNames[3]}));  // by name
    // Cells are filled row by row across three columns, so list index i sits at column i % 3, row
    // i / 3. Four dives give two rows: 001, 002, 003 in row 0 and 004 alone in row 1, with cell
    // (1,1) empty.
    QCOMPARE(f.main->StringGrid->columnCount(), 3);
    QCOMPARE(f.main->StringGrid->rowCount(), 2);
    QCOMPARE(Cell(f.main.get(), 0, 0), QString("001_05-Mar-2021"));
    QCOMPARE(Cell(f.main.get(), 0, 1), QString("004_02-Feb-2022"));
    QCOMPARE(Cell(f.main.get(), 1, 1), QString());
    // "Sort by date" and "New dives first": newest date first, and stored.
    f.main->MenuPopDateOrderClick();
    // Sorting by date puts the 2020 dive first: [2], [1], [0], [3].
    QCOMPARE(List(f.main.get()), (QStringList{kNames[2], kNames[1], kNames[0], kNames[3]}));
    f.main->MenuPopRevOrderClick();
    // "New dives first" reverses the date order to [3], [0], [1], [2].
    QCOMPARE(List(f.main.get()), (QStringList{kNames[3], kNames[0], kNames[1], kNames[2]}));
    TRegistry reg;
    // Both choices are written to the registry key, so reading them back read-only must give true
    // for each.
    QVERIFY(reg.OpenKeyReadOnly(QVRegistryKey));
    QVERIFY(reg.ReadBool("SortByDate"));
    QVERIFY(reg.ReadBool("NewDivesFirst"));
  }

  void sevenDivesAndAliases() {
    DiveFolder f;
    for (int i = 1; i <= 7; ++i)
      f.Write("00012345_00" + std::to_string(i) + "_05-Mar-2021", SimpleDive({500, 1000, 500}));
    // The alias file holds one alias for a listed dive, one for a serial that is not in the
    // folder, and one empty alias. Only the first takes effect: cell (1,0) shows "Blue hole", 003
    // keeps its display name, and AliasList holds a single entry at list index 1.
    std::ofstream(DiveData + "sn_map.ini") << "[FILENAME_ALIAS]\n"
                                              "00012345_002_05-Mar-2021=Blue hole\n"
                                              "00099999_001_01-Jan-2020=Nowhere\n"
                                              "00012345_003_05-Mar-2021=\n";
    f.main->TabSheetViewShow();
    QCOMPARE(f.main->StringGrid->rowCount(), 3);
    QCOMPARE(Cell(f.main.get(), 0, 2), QString("007_05-Mar-2021"));
    QCOMPARE(Cell(f.main.get(), 1, 2), QString());
    QCOMPARE(Cell(f.main.get(), 1, 0), QString("Blue hole"));
    QCOMPARE(Cell(f.main.get(), 2, 0), QString("003_05-Mar-2021"));
    QCOMPARE(f.main->AliasList.size(), std::size_t(1));
    QCOMPARE(f.main->AliasList[0].Index, 1);
    // The alias joins the window caption.
    Select(f.main.get(), 1, 0, 1, 0);
    // Cell (1,0) is list index 1, dive 002. The window opened for it carries both the dive number
    // and the alias in its title.
    f.main->ButtonViewClick();
    QCOMPARE(TFDive::DiveWindows().front()->windowTitle(), QString("Dive 2: Blue hole"));
  }

  void selectionEnablesButtonsAndViewOpensEachCell() {
    DiveFolder f;
    WriteAll(f);
    f.main->TabSheetViewShow();
    // View stays disabled until a selection has been made through a click.
    QVERIFY(!f.main->ButtonView->isEnabled());
    // A range before any click does not count.
    f.main->StringGrid->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
    // This range was set without ListBoxViewClick, so the manager counts no selected cells.
    QCOMPARE(f.main->StringGridSelCount(), 0);
    // Cells of two rows: (1,0) to (1,1); the empty cell (1,1) opens nothing.
    Select(f.main.get(), 0, 0, 1, 1);
    // The range covers list indices 0, 1, 3 and 4. Only four dives exist, so index 4 is empty and
    // three windows open, with Tags 1, 2 and 4.
    QVERIFY(f.main->ButtonView->isEnabled());
    // The popup handler has to run before the Delete item's enabled state reflects the selection.
    f.main->PopupListBoxPopup();
    QVERIFY(f.main->MenuPopDelete->isEnabled());
    // The cascade origin is read before any window opens. On the 1920 x 1200 screen set up in main
    // it is (384, 200).
    const QPoint cascade = f.main->CascadePos;
    f.main->ButtonViewClick();
    const auto dives = TFDive::DiveWindows();
    QCOMPARE(dives.size(), std::size_t(3));  // cells 0, 1 and 3
    std::vector<int> tags;
    for (TFDive* d : dives) tags.push_back(d->Tag);
    std::sort(tags.begin(), tags.end());
    QCOMPARE(tags, (std::vector<int>{1, 2, 4}));
    // Placed 10 px right and 25 px lower each time (on a 1920 x 1200 screen).
    std::vector<QPoint> places;
    // The windows are sorted by x because DiveWindows() order is not relied on. Each new window is
    // placed 10 px right of and 25 px below the previous one, starting one step beyond the origin.
    for (TFDive* d : dives) places.push_back(d->geometry().topLeft());
    std::sort(places.begin(), places.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
    QCOMPARE(cascade, QPoint(1920 / 5, 1200 / 6));
    QCOMPARE(places[0], cascade + QPoint(10, 25));
    QCOMPARE(places[1], cascade + QPoint(20, 50));
    QCOMPARE(places[2], cascade + QPoint(30, 75));
    // Viewing again brings the open windows back instead of new ones.
    f.main->ButtonViewClick();
    // A second View over the same selection leaves the count at three, and the windows found are
    // still recognised as dive windows and listed in z-order.
    QCOMPARE(TFDive::DiveWindows().size(), std::size_t(3));
    QVERIFY(TFDLManager::IsDiveWindow(dives[0]));
    QCOMPARE(TFDLManager::DiveWindowsInZOrder().size(), std::size_t(3));
  }

  void placementWrapsAtTheScreenEdges() {
    DiveFolder f;
    WriteAll(f);
    f.main->TabSheetViewShow();
    // The origin sits 892 + 5 px short of the right edge and 537 + 5 px short of the bottom edge.
    // The next +10, +25 step therefore wraps: the first window lands at (10, 30) and the next one
    // continues the cascade at (20, 55).
    f.main->CascadePos = QPoint(1920 - 892 - 5, 1200 - 537 - 5);
    f.main->LaunchDiveGraph(kNames[0]);
    QCOMPARE(TFDive::DiveWindows().front()->geometry().topLeft(), QPoint(10, 30));
    f.main->LaunchDiveGraph(kNames[1]);
    QCOMPARE(TFDive::DiveWindows().front()->geometry().topLeft(), QPoint(20, 55));
  }

  void nextAndBackWrapAround() {
    DiveFolder f;
    WriteAll(f);
    f.main->TabSheetViewShow();
    // The window opens on list index 3, the last entry. It is then moved to (200, 150) so that the
    // later comparison can show its geometry is kept across steps.
    f.main->LaunchDiveGraph(kNames[3]);  // the last listed
    QCOMPARE(TFDive::DiveWindows().size(), std::size_t(1));
    TFDive* last = TFDive::DiveWindows().front();
    QCOMPARE(last->DiveListIndex, 3);
    last->move(200, 150);
    const QRect bounds = last->geometry();
    // Next from the last entry wraps to index 0. Only one window remains, with the same geometry,
    // and the grid selection follows it to cell 0.
    last->ButtonBackNextClick(1);
    DiveFolder::Settle();
    auto dives = TFDive::DiveWindows();
    QCOMPARE(dives.size(), std::size_t(1));
    QCOMPARE(dives.front()->DiveListIndex, 0);
    QCOMPARE(dives.front()->Tag, 1);
    QCOMPARE(dives.front()->geometry(), bounds);
    QVERIFY(f.main->StringGridSelected(0));
    // Back from index 0 wraps to the last index, 3.
    dives.front()->ButtonBackNextClick(-1);
    DiveFolder::Settle();
    QCOMPARE(TFDive::DiveWindows().front()->DiveListIndex, 3);
    // "New dives first" turns the direction round.
    f.main->MenuPopRevOrderClick();
    // After the reversal, index 0 holds the newest dive, so Next moves one index lower: from
    // becomes from - 1.
    f.main->LaunchDiveGraph(kNames[2]);  // now list index 1... of the reversed list
    TFDive* w = TFDive::DiveWindows().front();
    const int from = w->DiveListIndex;
    w->ButtonBackNextClick(1);
    DiveFolder::Settle();
    QCOMPARE(TFDive::DiveWindows().front()->DiveListIndex, from - 1);
  }

  void oneDiveListStepsNowhere() {
    DiveFolder f;
    f.Write(kNames[0], SimpleDive({500, 1000, 500}));
    f.main->TabSheetViewShow();
    f.main->LaunchDiveGraph(kNames[0]);
    TFDive* w = TFDive::DiveWindows().front();
    // With a single listed dive, Next has nowhere to go. The same window stays open and visible,
    // and no second window appears.
    w->ButtonBackNextClick(1);
    DiveFolder::Settle();
    QCOMPARE(TFDive::DiveWindows().size(), std::size_t(1));
    QVERIFY(w->isVisible());
  }

  void deleteRemovesExactlyTheChosenFiles() {
    DiveFolder f;
    WriteAll(f);
    f.main->TabSheetViewShow();
    // List by name: 001, 002, 003, 004; select cells 1 and 2 (002 and 003).
    Select(f.main.get(), 1, 0, 2, 0);
    // Cancelled at the confirmation: nothing is deleted.
    f.presenter.answer = mrCancel;
    // The presenter answers Cancel, so the confirmation (mtConfirmation) is shown but 002
    // (kNames[2]) and 003 (kNames[0]) stay on disk.
    f.main->MenuPopDeleteClick();
    QCOMPARE(f.presenter.types.back(), mtConfirmation);
    QVERIFY(fs::exists(DiveData + std::string(kNames[2]) + ".qxdive"));
    f.presenter.answer = mrOk;
    // With OK, exactly the two chosen files go. The list shrinks to [1] and [3], and the selection
    // flag and the View button are cleared.
    f.main->MenuPopDeleteClick();
    QVERIFY(fs::exists(DiveData + kNames[1] + ".qxdive"));
    QVERIFY(!fs::exists(DiveData + std::string(kNames[2]) + ".qxdive"));
    QVERIFY(!fs::exists(DiveData + std::string(kNames[0]) + ".qxdive"));
    QVERIFY(fs::exists(DiveData + std::string(kNames[3]) + ".qxdive"));
    QCOMPARE(List(f.main.get()), (QStringList{kNames[1], kNames[3]}));
    QVERIFY(!f.main->StringGridSelectionFlag);
    QVERIFY(!f.main->ButtonView->isEnabled());
    // Nothing selected now: another delete removes nothing.
    f.main->MenuPopDeleteClick();
    // With no selection left, a further delete changes nothing in the list.
    QCOMPARE(List(f.main.get()), (QStringList{kNames[1], kNames[3]}));
  }

  // After a re-sort the highlight follows the dive it marked, and the
  // confirmation names the files that a delete removes.
  void resortKeepsTheChosenDiveAndDeleteNamesIt() {
    // This test shows that the highlight moves with its dive on a re-sort, and that the
    // confirmation text lists the files by name with their .qxdive extension.
    DiveFolder f;
    WriteAll(f);
    f.main->TabSheetViewShow();
    // By name: 001, 002, 003, 004. Choose 001 (cell 0), then newest first:
    // 004, 003, 002, 001, so 001 is now cell 3.
    Select(f.main.get(), 0, 0, 0, 0);
    // Reversing the name order moves 001 (kNames[1]) from cell 0 to cell 3. The highlight goes
    // with it to cell 3.
    f.main->MenuPopRevOrderClick();
    QCOMPARE(List(f.main.get()), (QStringList{kNames[3], kNames[0], kNames[2], kNames[1]}));
    QVERIFY(!f.main->StringGridSelected(0));
    QVERIFY(f.main->StringGridSelected(3));
    f.presenter.answer = mrCancel;
    f.main->MenuPopDeleteClick();
    QCOMPARE(f.presenter.texts.back(),
             MessageDlgText("Delete dive|These dive files will be deleted from the data folder:\n\n" +
                            std::string(kNames[1]) + ".qxdive"));
    QVERIFY(fs::exists(DiveData + std::string(kNames[1]) + ".qxdive"));
    f.presenter.answer = mrOk;
    f.main->MenuPopDeleteClick();
    QVERIFY(!fs::exists(DiveData + std::string(kNames[1]) + ".qxdive"));
    for (int k : {0, 2, 3}) QVERIFY(fs::exists(DiveData + std::string(kNames[k]) + ".qxdive"));

    // Two dives chosen that a re-sort pulls apart: nothing stays chosen.
    f.main->MenuPopRevOrderClick();  // by name again: 002, 003, 004
    // After 001 is deleted and the order is reversed back, cells 0 and 1 hold 002 and 003.
    Select(f.main.get(), 0, 0, 1, 0);
    f.main->MenuPopDateOrderClick();  // by date: 002 (2020), 003 (2021), 004 (2022)
    f.main->MenuPopRevOrderClick();   // newest first: 004, 003, 002
    // After the date sort and the reversal, no cell is counted as selected and View is disabled.
    QCOMPARE(f.main->StringGridSelCount(), 0);
    QVERIFY(!f.main->ButtonView->isEnabled());
    const std::size_t asked = f.presenter.texts.size();
    f.main->MenuPopDeleteClick();
    // Because nothing is selected, delete shows no dialog, so the number of recorded texts is
    // unchanged and all three files remain.
    QCOMPARE(f.presenter.texts.size(), asked);  // nothing to delete, nothing asked
    QCOMPARE(List(f.main.get()).size(), 3);
  }

  void deleteOfManyDivesNamesAFewAndCountsTheRest() {
    DiveFolder f;
    std::vector<std::string> names;
    for (int i = 1; i <= 7; ++i) {
      names.push_back("00012345_00" + std::to_string(i) + "_05-Mar-2021");
      f.Write(names.back(), SimpleDive({500, 1000, 500}));
    }
    f.main->TabSheetViewShow();
    // The range covers all nine cells of three rows. Two of them are empty, leaving seven dives.
    Select(f.main.get(), 0, 0, 2, 2);  // all seven cells (two empty)
    f.presenter.answer = mrCancel;
    f.main->MenuPopDeleteClick();
    std::string expected = "Delete dive|These dive files will be deleted from the data folder:\n";
    // The confirmation names only the first five files and then adds "and 2 more" for the
    // remaining two.
    for (int k = 0; k < 5; ++k) expected += "\n" + names[static_cast<std::size_t>(k)] + ".qxdive";
    expected += "\nand 2 more";
    QCOMPARE(f.presenter.texts.back(), MessageDlgText(expected));
    QCOMPARE(List(f.main.get()).size(), 7);
  }

  // Long display names stay on one line: the cells grow to the longest.
  void cellsAreWideEnoughForTheLongestName() {
    // The long alias belongs to kNames[2], which is list index 1, column 1, row 0. The width check
    // below nevertheless expects column 0 to grow beyond 153.
    DiveFolder f;
    WriteAll(f);
    std::ofstream(DiveData + "sn_map.ini")
        << "[FILENAME_ALIAS]\n" << kNames[2] << "=Wreck of the Ysolde, second dive to the stern\n";
    f.main->TabSheetViewShow();
    QTableWidget* g = f.main->StringGrid;
    QVERIFY(!g->wordWrap());
    const QFontMetrics fm(g->font());
    // The margin is the style's focus-frame horizontal margin plus 1, taken on each side of the
    // text. Every cell's text width plus both margins must fit within its column.
    const int margin = g->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, g) + 1;
    for (int c = 0; c < g->columnCount(); ++c)
      for (int r = 0; r < g->rowCount(); ++r) {
        const QString text = Cell(f.main.get(), c, r);
        QVERIFY2(fm.horizontalAdvance(text) + 2 * margin <= g->columnWidth(c), qPrintable(text));
      }
    QVERIFY(g->columnWidth(0) > 153);
    // Short names keep the design width.
    fs::remove(DiveData + "sn_map.ini");
    // With the alias file removed and the tab shown again, the column width returns to 153.
    f.main->TabSheetViewShow();
    QCOMPARE(g->columnWidth(0), 153);
  }

  void vanishedFileOpensEmptyAndCorruptFileOpensNothing() {
    DiveFolder f;
    WriteAll(f);
    f.main->TabSheetViewShow();
    // 001 is deleted after the list was built, so the grid still offers it.
    fs::remove(DiveData + std::string(kNames[1]) + ".qxdive");
    fixtures::Bytes junk(64, 0x5A);
    for (std::uint8_t b : {0xC1, 0x89, 0xFE, 0x24}) junk.push_back(b);
    // 002 is overwritten with junk bytes so that it cannot be loaded.
    f.WriteBytes(kNames[2], junk);
    // Cells 0 and 1 are 001 (missing) and 002 (junk).
    Select(f.main.get(), 0, 0, 1, 0);  // 001 (gone) and 002 (corrupt)
    f.main->ButtonViewClick();
    DiveFolder::Settle();
    const auto dives = TFDive::DiveWindows();
    // Only one window opens. It is the one with Tag 1, and it has no SWDive loaded. The unreadable
    // file produces exactly one message instead of a window.
    QCOMPARE(dives.size(), std::size_t(1));
    QCOMPARE(dives.front()->Tag, 1);
    QVERIFY(!dives.front()->SWDive);
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
  }

  void windowAndDiveMenus() {
    DiveFolder f;
    WriteAll(f);
    f.main->TabSheetViewShow();
    f.main->MenuMainWindowClick();
    // With no dive window open, the Window menu holds only its two fixed items.
    QCOMPARE(f.main->MenuMainWindow->actions().size(), 2);  // Minimize, Zoom
    f.main->MenuMainDiveClick();
    // No dive window: one disabled item that says so.
    QCOMPARE(f.main->MenuMainDive->actions().size(), 1);
    // With no dive window open, the Dive menu holds one disabled item.
    QVERIFY(!f.main->MenuMainDive->actions().first()->isEnabled());
    f.main->LaunchDiveGraph(kNames[0]);
    f.main->MenuMainWindowClick();
    const auto items = f.main->MenuMainWindow->actions();
    // Once kNames[0] (dive 003) is open, the Window menu grows to five items: "Close all dives" at
    // index 2 and the window "Dive 3" at index 4.
    QCOMPARE(items.size(), 5);
    QCOMPARE(items[2]->text(), QString("Close all dives"));
    QCOMPARE(items[4]->text(), QString("Dive 3"));
    f.main->MenuMainDiveClick();
    QVERIFY(!f.main->MenuMainDive->actions().isEmpty());
    QCOMPARE(f.main->MenuMainDive->actions().first()->text(), QString("Insert bookmark"));
    // Triggering "Close all dives" and letting events settle leaves no dive window open.
    items[2]->trigger();
    DiveFolder::Settle();
    QVERIFY(TFDive::DiveWindows().empty());
  }
};

// The offscreen screen is 800 x 800 unless configured: these tests place
// windows on a screen large enough for the cascade to show.
int main(int argc, char** argv) {
  // The temporary directory lives until main returns, so the config file stays on disk while the
  // application starts.
  QTemporaryDir dir;
  const QString config = dir.path() + "/screen.json";
  QFile f(config);
  // If the config file cannot be written, main returns 1 before any test runs.
  if (!f.open(QIODevice::WriteOnly)) return 1;
  f.write(R"({"screens": [{"name": "big", "x": 0, "y": 0, "width": 1920, "height": 1200,
              "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  f.close();
  // The platform variable is set before QApplication is constructed, which is when the offscreen
  // plugin reads its configuration file.
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  QApplication app(argc, argv);
  DiveListTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "divelist_window_test.moc"
