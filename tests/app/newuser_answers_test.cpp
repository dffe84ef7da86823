// What a new user meets, a third pass: controls that answered with nothing
// or showed less than they hold.
// - The dive window's "Export data" asks for its file over that dive window
//   and comes back to it; the dive list's export stays with the main window.
// - The tank list's "Delete" and "Add" are disabled until they can act, and
//   say what they wait for.
// - Tank choices typed into a dive window that cannot be saved (a row is
//   incomplete) are named before the window goes, and the diver can go back
//   to complete them; what was stored before stays. The time-format toggle
//   keeps what was typed.
// - A message box stands whole on the screen's work area: the closing box
//   of a long download scrolls its list and keeps its OK button in reach.
// - A gas row's consumption figure reads whole with the font in use.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/ui/inputquery.h"
#include "data/gasmixes.h"
#include "devices/ui/downloadcontrol.h"
#include "views/dive_window_fixture.h"
#include "views/textfit_check.h"
#include "views/ui/divewindow.h"
#include "views/ui/exportdialogs.h"
#include "views/ui/setsac.h"

using namespace divewin_test;
namespace fs = std::filesystem;

namespace {

const char* const kDiveA = "00012345_007_05-Mar-2021";
const char* const kDiveB = "00012345_008_06-Mar-2021";

// 60 samples of 10 seconds down to 20 m and up; air, then 50% from sample 30.
fixtures::X1Dive TwoMixDive() {
  std::vector<std::uint16_t> cm;
  for (int i = 1; i <= 60; ++i) cm.push_back(static_cast<std::uint16_t>(100 * (i <= 20 ? i : i <= 40 ? 20 : 60 - i)));
  return SimpleDive(cm, 30);
}

const TTankSize kTank{"12", 12, false, 200, TankSizeLitres | TankFillBar | TankSACLitres};

const std::string kRow2Missing = "Mix 50 (row 2): no tank chosen, no start pressure, no end pressure";

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Acts on the next modal dialog of type T once it is up. Until then it looks
// every 10 ms; it stops with its owner, so nothing of it outlives a test.
class NextModal {
 public:
  template <class T>
  static std::unique_ptr<NextModal> Of(std::function<void(T*)> act) {
    auto m = std::make_unique<NextModal>();
    QObject::connect(&m->timer_, &QTimer::timeout, [t = &m->timer_, act] {
      T* d = qobject_cast<T*>(QApplication::activeModalWidget());
      if (!d || !d->isVisible()) return;
      t->stop();
      act(d);
    });
    m->timer_.start(10);
    // A dialog the step above missed is not left open.
    m->guard_.setSingleShot(true);
    QObject::connect(&m->guard_, &QTimer::timeout, [] {
      if (QWidget* open = QApplication::activeModalWidget()) open->close();
    });
    m->guard_.start(10000);
    return m;
  }

 private:
  QTimer timer_, guard_;
};

// Opens a listed dive as the dive list does and makes it the active window.
TFDive* OpenFromList(DiveFolder& f, const std::string& base) {
  f.main->LaunchDiveGraph(base);
  TFDive* w = nullptr;
  for (TFDive* d : TFDive::DiveWindows())
    if (d->DiveFileName == DiveData + base + ".qxdive") w = d;
  if (!w || !QTest::qWaitForWindowExposed(w)) return nullptr;
  w->BringToFront();
  QApplication::setActiveWindow(w);
  if (!QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }, 5000)) return nullptr;
  return w;
}

// Row r filled with the first tank and the two readings.
void FillRow(TFDive* w, int r, const char* from, const char* to) {
  w->MixCombo(r)->setCurrentIndex(0);
  w->MixFrom(r)->setText(from);
  w->MixTo(r)->setText(to);
}

}  // namespace

class NewUserAnswersTest : public QObject {
  Q_OBJECT

  textfit::Faces faces_;

 private slots:
  void initTestCase() { faces_.Keep(); }
  void cleanup() {
    faces_.Restore();
    SetExportDialogs(nullptr);
    ExportDialogInitialFolder().clear();
  }

  // ---- export ----

  // The save dialog of an export belongs to the window that asked for it:
  // it stands over it, and when it closes that window is in front again.
  void exportDialogStandsOverTheWindowThatAsked_data() {
    QTest::addColumn<bool>("fromDiveWindow");
    QTest::newRow("graph popup of a dive window") << true;
    QTest::newRow("dive list") << false;
  }
  void exportDialogStandsOverTheWindowThatAsked() {
    QFETCH(bool, fromDiveWindow);
    DiveFolder f;
    f.Write(kDiveA, TwoMixDive());
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    f.main->TabSheetViewShow();
    TFDive* w = OpenFromList(f, kDiveA);
    QVERIFY(w);
    QWidget* asking = fromDiveWindow ? static_cast<QWidget*>(w) : static_cast<QWidget*>(f.main.get());
    if (!fromDiveWindow) {
      QApplication::setActiveWindow(f.main.get());
      QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(f.main.get()));
    }
    // The program's own save dialog, cancelled once it is up.
    SetExportDialogs(nullptr);
    bool shown = false;
    QString title;
    QWidget* parent = nullptr;
    QWindow* transientParent = nullptr;
    const auto answer = NextModal::Of<QFileDialog>([&](QFileDialog* d) {
      shown = true;
      title = d->windowTitle();
      parent = d->parentWidget();
      transientParent = d->windowHandle() ? d->windowHandle()->transientParent() : nullptr;
      d->reject();
    });
    if (fromDiveWindow)
      w->MemuPopExport->trigger();
    else
      f.main->ButtonExportClick();
    QVERIFY(shown);
    QCOMPARE(title, QString("Export dive data"));
    QCOMPARE(parent, asking);
    QVERIFY(transientParent);
    QCOMPARE(transientParent, asking->windowHandle());
    QTRY_COMPARE(QApplication::activeWindow(), asking);
    QVERIFY(f.presenter.texts.empty());
  }

  // ---- tank list ----

  // Delete waits for a tank picked in the list and Add for both figures;
  // each says so while it waits.
  void tankListButtonsSayWhatTheyWaitFor() {
    DiveFolder f;
    TFSetSAC d(nullptr);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.ListBoxTanks->count(), 0);
    QVERIFY(!d.ButtonDelete->isEnabled());
    QVERIFY2(d.ButtonDelete->toolTip().contains("empty"), qPrintable(d.ButtonDelete->toolTip()));
    QVERIFY(!d.ButtonAdd->isEnabled());
    QVERIFY2(d.ButtonAdd->toolTip().contains("tank size") && d.ButtonAdd->toolTip().contains("pressure when full"),
             qPrintable(d.ButtonAdd->toolTip()));
    d.EditTank->setText("12");
    QVERIFY(!d.ButtonAdd->isEnabled());
    d.EditFill->setText("200");
    QVERIFY(d.ButtonAdd->isEnabled());
    d.ButtonAdd->click();
    QCOMPARE(d.ListBoxTanks->count(), 1);
    // A list with a tank and none picked.
    QVERIFY(!d.ButtonDelete->isEnabled());
    QVERIFY2(d.ButtonDelete->toolTip().contains("Select a tank"), qPrintable(d.ButtonDelete->toolTip()));
    d.ListBoxTanks->setCurrentRow(0);
    QVERIFY(d.ButtonDelete->isEnabled());
    d.ButtonDelete->click();
    QCOMPARE(d.ListBoxTanks->count(), 0);
    QVERIFY(!fs::exists(GasMixesFile));
    QVERIFY(!d.ButtonDelete->isEnabled());
    QVERIFY(d.ButtonDelete->toolTip().contains("empty"));
    d.EditFill->clear();
    QVERIFY(!d.ButtonAdd->isEnabled());
    QVERIFY(f.presenter.texts.empty());

    // Made again over a stored list: nothing is picked yet.
    QVERIFY(WriteTankList(GasMixesFile, {kTank}));
    TFSetSAC again(nullptr);
    again.show();
    QCOMPARE(again.ListBoxTanks->count(), 1);
    QVERIFY(!again.ButtonDelete->isEnabled());
    QVERIFY(again.ButtonDelete->toolTip().contains("Select a tank"));
  }

  // ---- tank choices ----

  // Only one of two rows filled: closing names the row that lacks its
  // choices. Yes closes without them; No goes back to the panel at the
  // first field to fill, with what was typed, and once complete they are
  // saved without another question.
  void incompleteChoicesAreNamedBeforeTheWindowCloses_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("close anyway") << int(mrYes);
    QTest::newRow("go back") << int(mrNo);
    QTest::newRow("Escape: go back") << int(mrCancel);
  }
  void incompleteChoicesAreNamedBeforeTheWindowCloses() {
    QFETCH(int, answer);
    DiveFolder f;
    QVERIFY(WriteTankList(GasMixesFile, {kTank}));
    TFSetSAC sac(nullptr);
    TFDive* w = OpenShownDiveWindow(f.Write(kDiveA, TwoMixDive()));
    QVERIFY(w);
    QVERIFY(w->PanelMix->isHidden());
    FillRow(w, 1, "200", "100");
    f.presenter.answer = answer;
    QPointer<TFDive> window(w);
    const bool closed = CloseDiveWindow(w);
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    const std::string& text = f.presenter.texts[0];
    QVERIFY2(text.starts_with(MessageDlgText("Tank choices not saved|")), text.c_str());
    QVERIFY2(text.find("\n" + kRow2Missing + "\n") != std::string::npos, text.c_str());
    QVERIFY2(text.find("(row 1)") == std::string::npos, text.c_str());
    QVERIFY2(text.find("Close anyway?") != std::string::npos, text.c_str());
    QCOMPARE(f.presenter.types[0], mtWarning);
    QVERIFY(!fs::exists(GasMixSelectFile));
    if (answer == mrYes) {
      QVERIFY(closed);
      QVERIFY(window.isNull());
      return;
    }
    QVERIFY(!closed);
    QVERIFY(window);
    QVERIFY(w->PanelMix->isVisible());
    QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->MixCombo(2)));
    QCOMPARE(w->MixFrom(1)->text(), QString("200"));
    QCOMPARE(w->MixTo(1)->text(), QString("100"));
    FillRow(w, 2, "190", "90");
    f.presenter.texts.clear();
    QVERIFY(CloseDiveWindow(w));
    QVERIFY(f.presenter.texts.empty());
    const std::vector<TTankSelect> stored = ReadTankSelections(GasMixSelectFile);
    QCOMPARE(stored.size(), std::size_t(2));
    QCOMPARE(stored[1].StartPressure, 190.0f);
    TFDive::SetSACPanelShown(false);
  }

  // Nothing typed, nothing to lose: no question. Complete rows are saved
  // without one.
  void windowsWithNothingToLoseCloseWithoutAQuestion() {
    DiveFolder f;
    QVERIFY(WriteTankList(GasMixesFile, {kTank}));
    TFSetSAC sac(nullptr);
    const std::string path = f.Write(kDiveA, TwoMixDive());
    TFDive* w = OpenShownDiveWindow(path);
    QVERIFY(w);
    QVERIFY(CloseDiveWindow(w));
    w = OpenShownDiveWindow(path);
    FillRow(w, 1, "200", "100");
    FillRow(w, 2, "100", "50");
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(ReadTankSelections(GasMixSelectFile).size(), std::size_t(2));
    // Restored and left as they were.
    w = OpenShownDiveWindow(path);
    QCOMPARE(w->MixTo(2)->text(), QString("50"));
    QVERIFY(CloseDiveWindow(w));
    QVERIFY(f.presenter.texts.empty());
  }

  // The stored choices stay when the diver closes anyway; the window shows
  // them again next time.
  void storedChoicesStayWhenTheDiverClosesAnyway() {
    DiveFolder f;
    QVERIFY(WriteTankList(GasMixesFile, {kTank}));
    TFSetSAC sac(nullptr);
    const std::string path = f.Write(kDiveA, TwoMixDive());
    TFDive* w = OpenShownDiveWindow(path);
    QVERIFY(w);
    FillRow(w, 1, "200", "100");
    FillRow(w, 2, "100", "50");
    QVERIFY(CloseDiveWindow(w));
    const std::string before = FileBytes(GasMixSelectFile);
    w = OpenShownDiveWindow(path);
    w->MixTo(2)->clear();
    f.presenter.answer = mrYes;
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    QVERIFY2(f.presenter.texts[0].find("Mix 50 (row 2): no end pressure") != std::string::npos,
             f.presenter.texts[0].c_str());
    QCOMPARE(FileBytes(GasMixSelectFile), before);
    w = OpenShownDiveWindow(path);
    QCOMPARE(w->MixTo(2)->text(), QString("50"));
    QVERIFY(CloseDiveWindow(w));

    // The stored tank has left the list since: a row still showing it is
    // named for it when another row is changed.
    sac.Tanks = {TTankSize{"15", 15, false, 232, TankSizeLitres | TankFillBar | TankSACLitres}};
    w = OpenShownDiveWindow(path);
    QCOMPARE(w->MixCombo(1)->placeholderText(), QString("12"));
    w->MixTo(2)->setText("40");
    f.presenter.texts.clear();
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    QVERIFY2(f.presenter.texts[0].find("Mix 21 (row 1): tank \"12\" is no longer in the tank list") != std::string::npos,
             f.presenter.texts[0].c_str());
    QVERIFY2(f.presenter.texts[0].find("(row 2)") == std::string::npos, f.presenter.texts[0].c_str());
    QCOMPARE(FileBytes(GasMixSelectFile), before);
  }

  // With no tank in the list the rows cannot be completed here: the
  // question says where tanks are added.
  void anEmptyTankListIsNamed() {
    DiveFolder f;
    TFSetSAC sac(nullptr);
    TFDive* w = OpenShownDiveWindow(f.Write(kDiveA, TwoMixDive()));
    QVERIFY(w);
    QCOMPARE(w->MixCombo(1)->count(), 0);
    w->MixFrom(1)->setText("200");
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    const std::string& text = f.presenter.texts[0];
    QVERIFY2(text.find("Mix 21 (row 1): no tank chosen, no end pressure") != std::string::npos, text.c_str());
    QVERIFY2(text.find("The tank list is empty: add the tanks with Setup.") != std::string::npos, text.c_str());
  }

  // Next (and Back) replace the window with the neighbouring dive: the
  // question comes first, and going back keeps this window and opens no
  // other; closing anyway asks once.
  void nextDiveAsksFirst() {
    DiveFolder f;
    QVERIFY(WriteTankList(GasMixesFile, {kTank}));
    TFSetSAC sac(nullptr);
    f.Write(kDiveA, TwoMixDive());
    f.Write(kDiveB, TwoMixDive());
    f.main->show();
    f.main->TabSheetViewShow();
    TFDive* w = OpenFromList(f, kDiveA);
    QVERIFY(w);
    FillRow(w, 1, "200", "100");
    f.presenter.answer = mrNo;
    w->ButtonNext->click();
    DiveFolder::Settle();
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    QCOMPARE(TFDive::DiveWindows(), std::vector<TFDive*>{w});
    QCOMPARE(w->MixFrom(1)->text(), QString("200"));
    f.presenter.answer = mrYes;
    QPointer<TFDive> from(w);
    w->ButtonNext->click();
    DiveFolder::Settle();
    QCOMPARE(f.presenter.texts.size(), std::size_t(2));
    QVERIFY(from.isNull());
    QCOMPARE(TFDive::DiveWindows().size(), std::size_t(1));
    QVERIFY(TFDive::DiveWindows().front()->DiveFileName.ends_with(std::string(kDiveB) + ".qxdive"));
    QVERIFY(!fs::exists(GasMixSelectFile));
  }

  // Setup closes the other dive windows first; one whose diver goes back
  // to complete its choices stays, and the tank list does not open (its
  // rows would otherwise point at a changed list).
  void setupWaitsForAnotherWindowsChoices() {
    DiveFolder f;
    QVERIFY(WriteTankList(GasMixesFile, {kTank}));
    TFSetSAC sac(nullptr);
    TFDive* other = OpenShownDiveWindow(f.Write(kDiveA, TwoMixDive()));
    TFDive* w = OpenShownDiveWindow(f.Write(kDiveB, TwoMixDive()));
    QVERIFY(other && w);
    FillRow(other, 1, "200", "100");
    f.presenter.answer = mrNo;
    bool opened = false;
    auto setup = NextModal::Of<TFSetSAC>([&](TFSetSAC* d) {
      opened = true;
      d->ButtonCancel->click();
    });
    w->Button1->click();
    DiveFolder::Settle();
    QVERIFY(!opened);
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    QCOMPARE(TFDive::DiveWindows().size(), std::size_t(2));
    QCOMPARE(TFDive::DiveWindows().front(), other);
    // Closed anyway: Setup opens.
    f.presenter.answer = mrYes;
    setup = NextModal::Of<TFSetSAC>([&](TFSetSAC* d) {
      opened = true;
      d->ButtonCancel->click();
    });
    w->Button1->click();
    DiveFolder::Settle();
    QVERIFY(opened);
    QCOMPARE(TFDive::DiveWindows(), std::vector<TFDive*>{w});
    TFDive::SetSACPanelShown(false);
  }

  // The time-format toggle (a double click on the summary grid) loads the
  // dive again and rebuilds the gas rows: what the diver typed stays in
  // them, complete or not, and still counts as typed. A complete pair is
  // saved on close without a question; an incomplete row is still named,
  // and going back keeps both rows as typed.
  void timeFormatToggleKeepsTypedTankChoices_data() {
    QTest::addColumn<QString>("row2From");
    QTest::addColumn<QString>("row2To");
    QTest::newRow("a complete and an incomplete row") << "150" << "";
    QTest::newRow("two complete rows") << "150" << "40";
    QTest::newRow("a row typed and emptied again") << "" << "";
  }
  void timeFormatToggleKeepsTypedTankChoices() {
    QFETCH(QString, row2From);
    QFETCH(QString, row2To);
    DiveFolder f;
    QVERIFY(WriteTankList(GasMixesFile, {kTank, TTankSize{"15", 15, false, 232, TankSizeLitres | TankFillBar | TankSACLitres}}));
    TFSetSAC sac(nullptr);
    TFDive* w = OpenShownDiveWindow(f.Write(kDiveA, TwoMixDive()));
    QVERIFY(w);
    // Row 1 complete with the second tank; row 2 as the case types it.
    w->MixCombo(1)->setCurrentIndex(1);
    w->MixFrom(1)->setText("200");
    w->MixTo(1)->setText("100");
    w->MixFrom(2)->setText("150");
    w->MixFrom(2)->setText(row2From);
    w->MixTo(2)->setText(row2To);
    struct TRow {
      int tank;
      QString from, to, result;
      bool operator==(const TRow&) const = default;
    };
    auto rows = [w] {
      std::vector<TRow> out;
      for (int r = 1; w->MixCombo(r); ++r)
        out.push_back({w->MixCombo(r)->currentIndex(), w->MixFrom(r)->text(), w->MixTo(r)->text(),
                       w->MixResult(r)->text()});
      return out;
    };
    const std::vector<TRow> typed = rows();
    QCOMPARE(typed.size(), std::size_t(2));
    QVERIFY(typed[0].result.startsWith("= "));

    const QString start = w->StringGrid->item(1, 0)->text();
    const QRect cell = w->StringGrid->visualItemRect(w->StringGrid->item(1, 0));
    // A double click as the window system reports one: press, release,
    // press and release at one place within the double-click time.
    const QPoint at = w->StringGrid->viewport()->mapTo(w, cell.center());
    QTest::mouseDClick(w->windowHandle(), Qt::LeftButton, {}, at);
    DiveFolder::Settle();
    // The times now show their seconds; the rows are built once, as typed.
    const QString withSeconds = w->StringGrid->item(1, 0)->text();
    QCOMPARE(withSeconds.count(':'), start.count(':') + 1);
    QVERIFY2(withSeconds.startsWith("Start: "), qPrintable(withSeconds));
    QCOMPARE(w->PanelMix->findChildren<QComboBox*>().size(), 2);
    QCOMPARE(w->MixLabel(2)->text(), QString("50"));
    QVERIFY(rows() == typed);
    QVERIFY(f.presenter.texts.empty());
    // And back: the same rows again.
    QTest::mouseDClick(w->windowHandle(), Qt::LeftButton, {}, at);
    DiveFolder::Settle();
    QCOMPARE(w->StringGrid->item(1, 0)->text(), start);
    QVERIFY(rows() == typed);

    const bool complete = !row2To.isEmpty();
    f.presenter.answer = mrNo;
    if (!complete) {
      // Still named on close; going back keeps the rows as typed.
      QVERIFY(!CloseDiveWindow(w));
      QCOMPARE(f.presenter.texts.size(), std::size_t(1));
      QVERIFY2(f.presenter.texts[0].find("(row 2)") != std::string::npos, f.presenter.texts[0].c_str());
      QVERIFY2(f.presenter.texts[0].find("(row 1)") == std::string::npos, f.presenter.texts[0].c_str());
      QVERIFY(rows() == typed);
      FillRow(w, 2, "150", "40");
      f.presenter.texts.clear();
    }
    QVERIFY(CloseDiveWindow(w));
    QVERIFY(f.presenter.texts.empty());
    const std::vector<TTankSelect> stored = ReadTankSelections(GasMixSelectFile);
    QCOMPARE(stored.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(stored[0].Tank.Name), QString("15"));
    QCOMPARE(stored[0].StartPressure, 200.0f);
    QCOMPARE(stored[0].EndPressure, 100.0f);
    QCOMPARE(stored[1].StartPressure, 150.0f);
    QCOMPARE(stored[1].EndPressure, 40.0f);
    TFDive::SetSACPanelShown(false);
  }

  // A tank choice restored from the store whose tank has left the list
  // keeps showing that tank's name across the toggle, beside a row typed
  // since.
  void timeFormatToggleKeepsAStoredTankNoLongerListed() {
    DiveFolder f;
    QVERIFY(WriteTankList(GasMixesFile, {kTank}));
    TFSetSAC sac(nullptr);
    const std::string path = f.Write(kDiveA, TwoMixDive());
    TFDive* w = OpenShownDiveWindow(path);
    QVERIFY(w);
    FillRow(w, 1, "200", "100");
    FillRow(w, 2, "100", "50");
    QVERIFY(CloseDiveWindow(w));
    sac.Tanks = {TTankSize{"15", 15, false, 232, TankSizeLitres | TankFillBar | TankSACLitres}};
    w = OpenShownDiveWindow(path);
    QVERIFY(w);
    QCOMPARE(w->MixCombo(1)->placeholderText(), QString("12"));
    const QString result1 = w->MixResult(1)->text();
    w->MixTo(2)->setText("45");
    w->StringGridDblClick();
    QCOMPARE(w->MixCombo(1)->currentIndex(), -1);
    QCOMPARE(w->MixCombo(1)->placeholderText(), QString("12"));
    QCOMPARE(w->MixResult(1)->text(), result1);
    QCOMPARE(w->MixTo(2)->text(), QString("45"));
    QCOMPARE(w->MixCombo(2)->currentIndex(), 0);
    // Still an edit: closing names the row whose tank left the list.
    f.presenter.answer = mrYes;
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    QVERIFY2(f.presenter.texts[0].find("Mix 21 (row 1): tank \"12\" is no longer in the tank list") !=
                 std::string::npos,
             f.presenter.texts[0].c_str());
  }

  // ---- message boxes on the screen ----

  // Every box stands whole on the screen's work area with its buttons in
  // reach. The closing box of a download of 1,405 dives is taller than the
  // screen would hold: its list scrolls inside it. A box that fits stands
  // where it was placed, one placed at the screen's foot moves up.
  void messageBoxesFitTheWorkArea_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("download of 1,405 dives") << "download 1405";
    QTest::newRow("download of 3 dives") << "download 3";
    QTest::newRow("short box placed at the foot of the screen") << "foot";
  }
  void messageBoxesFitTheWorkArea() {
    QFETCH(QString, kind);
    DiveFolder f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    TQtMessagePresenter real;
    SetMessagePresenter(&real);
    QRect area, frame, okButton;
    QPoint place;
    QString text;
    QScrollArea* scroll = nullptr;
    int scrollRange = 0;
    bool textInScroll = false;
    const auto answer = NextModal::Of<QMessageBox>([&](QMessageBox* box) {
      area = box->screen()->availableGeometry();
      frame = box->frameGeometry();
      place = box->pos();
      text = box->text();
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      if (ok) okButton = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
      scroll = box->findChild<QScrollArea*>();
      if (scroll) {
        scrollRange = scroll->verticalScrollBar()->maximum();
        auto* label = scroll->widget() ? qobject_cast<QLabel*>(scroll->widget()) : nullptr;
        textInScroll = label && label->text() == box->text();
      }
      if (ok) ok->click();
    });
    QPoint asked;
    int dives = 0;
    if (kind.startsWith("download")) {
      dives = kind.section(' ', 1).toInt();
      std::vector<TNewDiveUpload> list(static_cast<std::size_t>(dives));
      for (int i = 0; i < dives; ++i) list[static_cast<std::size_t>(i)].DiveNumber = i + 1;
      asked = QPoint(f.main->WindowLeft() + 50, f.main->WindowTop() + 100);
      ProcessNewDives(*f.main, list, false, "");
    } else {
      const QRect screen = f.main->screen()->availableGeometry();
      asked = QPoint(screen.left() + 40, screen.bottom() - 10);
      MessageDlgPosEx("Title|Body", mtInformation, MsgBtns({mbOK}), 0, asked.x(), asked.y());
    }
    SetMessagePresenter(&f.presenter);
    QVERIFY(!area.isEmpty());
    QVERIFY2(area.contains(frame), qPrintable(QString("box %1,%2 %3x%4 on a work area of %5x%6")
                                                  .arg(frame.x()).arg(frame.y()).arg(frame.width())
                                                  .arg(frame.height()).arg(area.width()).arg(area.height())));
    QVERIFY(!okButton.isEmpty());
    QVERIFY(frame.contains(okButton));
    QVERIFY(area.contains(okButton));
    if (dives == 1405) {
      QVERIFY(text.endsWith("1404, 1405, "));
      QVERIFY(scroll);
      QVERIFY(textInScroll);
      QVERIFY(scrollRange > 0);
      // The box takes the work area's height, no more.
      QCOMPARE(frame.height(), area.height());
    } else if (dives == 3) {
      QVERIFY(!scroll);
      QCOMPARE(place, asked);
    } else {
      QVERIFY(!scroll);
      QCOMPARE(place.x(), asked.x());
      QVERIFY(place.y() < asked.y());
      QCOMPARE(frame.bottom(), area.bottom());
    }
  }

  // ---- texts that fit ----

  // A row's consumption figure ("= 17.5 lpm" and its wider kin, and the
  // words for a row that gives none) reads whole inside the panel, with
  // the application's font and with a wider face.
  void gasFiguresReadWhole_data() { textfit::Faces::AddRows(); }
  void gasFiguresReadWhole() {
    QFETCH(double, scale);
    faces_.Use(scale);
    DiveFolder f;
    const TTankSize twin{"15x2", 15, true, 232, TankSizeLitres | TankFillBar | TankSACLitres};
    const TTankSize cuft{"80", 80, false, 3000, TankSizeCuFt | TankFillPsi | TankSACCuFt};
    QVERIFY(WriteTankList(GasMixesFile, {kTank, twin, cuft}));
    TFSetSAC sac(nullptr);
    TFDive* w = OpenShownDiveWindow(f.Write(kDiveA, TwoMixDive()));
    QVERIFY(w);
    if (w->PanelMix->isHidden()) w->BitBtnMix->click();
    QTRY_VERIFY(w->PanelMix->isVisible());
    struct Reading {
      int tank;
      const char* from;
      const char* to;
    } readings[] = {{0, "200", "100"}, {0, "200", "184"}, {1, "300", "0"}, {2, "3000", "500"}, {0, "100", "150"}};
    QStringList shown, cut;
    for (int r = 1; r <= 2; ++r)
      for (const Reading& g : readings) {
        w->MixCombo(r)->setCurrentIndex(g.tank);
        w->MixFrom(r)->setText(g.from);
        w->MixTo(r)->setText(g.to);
        QCoreApplication::processEvents();
        const QLabel* result = w->MixResult(r);
        shown << result->text();
        QVERIFY(!result->text().isEmpty());
        // With the application's font nothing of the panel is cut; with the
        // wider face the rows keep their fixed places, and the figure still
        // reads whole inside the panel's frame.
        QStringList found;
        if (scale == 1.0) found = textfit::CutTexts(w->PanelMix) + textfit::ClippedControls(w->PanelMix);
        const int need = QFontMetrics(result->font()).horizontalAdvance(result->text());
        if (need > result->contentsRect().width())
          found << QString("\"%1\" needs %2 px, has %3").arg(result->text()).arg(need).arg(result->contentsRect().width());
        if (!w->PanelMix->contentsRect().contains(result->geometry()))
          found << QString("\"%1\" reaches past the panel's frame (%2 > %3)")
                       .arg(result->text())
                       .arg(result->geometry().right())
                       .arg(w->PanelMix->contentsRect().right());
        for (const QString& c : found) cut << QString("row %1, %2 to %3: %4").arg(r).arg(g.from, g.to, c);
      }
    QVERIFY2(shown.contains("End above start"), qPrintable(shown.join(" | ")));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
    QVERIFY(QRect(QPoint(0, 0), w->size()).contains(w->PanelMix->geometry()));
    f.presenter.answer = mrYes;
    TFDive::SetSACPanelShown(false);
  }
};

QTEST_MAIN(NewUserAnswersTest)
#include "newuser_answers_test.moc"
