// Every menu a new user meets opens where it is clicked: the main window's
// menus through its menu bar, the dive window's popups through the controls
// that carry them. Each popup must be shown on the screen (its platform
// window visible, not only the widget marked so) and hold its items.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QWindow>
#include <QtTest>

#include "views/dive_window_fixture.h"
#include "core/ui/editcommands.h"
#include "views/ui/divewindow.h"

using namespace divewin_test;

namespace {

const char* const kDive = "00012345_003_07-Mar-2021";

QStringList Items(const QMenu* m) {
  QStringList out;
  for (const QAction* a : m->actions())
    if (a->isVisible()) out << (a->isSeparator() ? QString("-") : a->text());
  return out;
}

// Shown on the screen: the widget and its platform window.
bool OnScreen(QMenu* m) { return m->isVisible() && m->windowHandle() && m->windowHandle()->isVisible(); }

// Clicks a menu's title in the menu bar, as a user does; true when its
// popup came up on the screen.
bool OpenFromBar(QMenuBar* bar, QMenu* menu) {
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  return QTest::qWaitFor([menu] { return OnScreen(menu); }, 1000);
}

// Dismisses a popup as a user does: Escape on a popup that is up, a click
// into the window for one that never came up.
void Close(QMenu* menu, QWidget* window) {
  if (OnScreen(menu))
    QTest::keyClick(menu, Qt::Key_Escape);
  else
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() / 2, window->height() / 2));
  QVERIFY(QTest::qWaitFor([menu] { return !OnScreen(menu); }, 500));
}

// A right click on a control that carries a popup; the popup it opened.
void RightClick(QWidget* w, const QPoint& at) {
  QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &e);
}

}  // namespace

class NewUserMenusTest : public QObject {
  Q_OBJECT

 private slots:
  // Each menu of the main window opens from the menu bar with its items.
  void mainWindowMenusOpenWithTheirItems() {
    DiveFolder f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    QMenuBar* bar = f.main->menuBar();
    const struct {
      QMenu* menu;
      QStringList items;
    } cases[] = {
        {f.main->MenuFile,
         {"About", "Retrieve dives", "Dive logs", "Dive database", "DAN upload", "Settings", "X1 config", "-",
          "Find", "Find next"}},
        {f.main->MenuEdit, {"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"}},
        {f.main->MenuMainLogs,
         {"View dive", "Export data", "Print log", "Rename dive", "Delete dive", "-", "Invert dive order",
          "Sort by date", "-", "All dive details"}},
        {f.main->MenuMainDive, {"No dive window is open"}},
        {f.main->MenuMainWindow, {"Minimize", "Zoom"}},
        {f.main->MenuHelp, {"User manual", "-", "Acknowledgments", "License"}},
    };
    for (const auto& c : cases) {
      const QString title = c.menu->title();
      QVERIFY2(OpenFromBar(bar, c.menu), qPrintable(title));
      QCOMPARE(Items(c.menu), c.items);
      Close(c.menu, f.main.get());
    }
    // Without a dive window the Dive menu's one item says why it holds no
    // commands, and does nothing.
    QVERIFY(!f.main->MenuMainDive->actions().first()->isEnabled());
  }

  // The Dive menu opened once without a dive window still opens, with the
  // front dive window's commands, once a dive window is there; and again
  // after that window has closed.
  void diveMenuOpensBeforeAndAfterADiveWindow() {
    DiveFolder f;
    f.Write(kDive, SimpleDive({500, 1000, 500}));
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    QMenuBar* bar = f.main->menuBar();
    QMenu* dive = f.main->MenuMainDive;
    QVERIFY(OpenFromBar(bar, dive));
    Close(dive, f.main.get());

    f.main->TabSheetViewShow();
    f.main->LaunchDiveGraph(kDive);
    QCOMPARE(TFDive::DiveWindows().size(), std::size_t(1));
    TFDive* w = TFDive::DiveWindows().front();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    for (int attempt = 0; attempt < 2; ++attempt) {
      QVERIFY2(OpenFromBar(bar, dive), qPrintable(QString("attempt %1").arg(attempt + 1)));
      QCOMPARE(Items(dive), (QStringList{"Insert bookmark", "Delete bookmarks", "-", "Save image", "Print image",
                                         "Export data", "-", "Properties"}));
      Close(dive, f.main.get());
    }
    // The Window menu lists the dive window after its two fixed items.
    QVERIFY(OpenFromBar(bar, f.main->MenuMainWindow));
    QCOMPARE(Items(f.main->MenuMainWindow), (QStringList{"Minimize", "Zoom", "Close all dives", "-", "Dive 3"}));
    Close(f.main->MenuMainWindow, f.main.get());

    w->close();
    DiveFolder::Settle();
    QVERIFY(OpenFromBar(bar, dive));
    QCOMPARE(Items(dive), QStringList{"No dive window is open"});
    Close(dive, f.main.get());
  }

  // The dive window's popups open where they are asked for, with their items.
  void diveWindowPopupsOpenWithTheirItems() {
    DiveFolder f;
    TFDive* w = OpenShownDiveWindow(f.Write(kDive, SimpleDive({500, 1000, 500})));
    QVERIFY(w);
    const struct {
      QWidget* target;
      QMenu* menu;
      QStringList items;
    } cases[] = {
        {w->PB, w->PopupMenuDive,
         {"Cut", "Copy", "Paste", "Delete", "-", "Insert bookmark", "Delete bookmarks", "-", "Save image",
          "Print image", "Export data", "-", "Properties"}},
        {w->StringGrid->viewport(), w->PopupMenuDetail, {"Save details"}},
        {w->EditDescription, w->PopupMenuDiveMemo, {"Cut", "Copy", "Paste", "Delete", "-", "Select all"}},
    };
    for (const auto& c : cases) {
      RightClick(c.target, QPoint(c.target->width() / 2, c.target->height() / 2));
      QVERIFY2(QTest::qWaitFor([&] { return OnScreen(c.menu); }, 1000), qPrintable(c.items.first()));
      QCOMPARE(Items(c.menu), c.items);
      Close(c.menu, w);
    }
  }

  // The Edit menu acts on the text box that had the focus, and where it
  // cannot act its items are disabled with the reason as their tool tip.
  void editMenuActsOnTheFocusedTextBox() {
    DiveFolder f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    QApplication::setActiveWindow(f.main.get());
    QMenuBar* bar = f.main->menuBar();
    auto item = [&](const char* text) -> QAction* {
      for (QAction* a : f.main->MenuEdit->actions())
        if (a->text() == text) return a;
      return nullptr;
    };
    auto openEdit = [&] {
      QVERIFY(OpenFromBar(bar, f.main->MenuEdit));
    };

    // The transfer log: read-only text.
    f.main->PageControl->setCurrentWidget(f.main->TabSheetUpload);
    f.main->MemoTransfer->setPlainText("Connected\nDone");
    f.main->MemoTransfer->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.main->MemoTransfer));
    QApplication::clipboard()->clear();
    openEdit();
    QVERIFY(!item("Cut")->isEnabled());
    QCOMPARE(item("Cut")->toolTip(), QString("The text here cannot be changed."));
    QVERIFY(!item("Copy")->isEnabled());
    QCOMPARE(item("Copy")->toolTip(), QString("No text is selected."));
    QVERIFY(!item("Paste")->isEnabled());
    QVERIFY(item("Select All")->isEnabled());
    item("Select All")->trigger();
    Close(f.main->MenuEdit, f.main.get());
    QCOMPARE(f.main->MemoTransfer->textCursor().selectedText(), QString("Connected") + QChar(0x2029) + "Done");
    f.main->MemoTransfer->setFocus();
    openEdit();
    QVERIFY(item("Copy")->isEnabled());
    item("Copy")->trigger();
    Close(f.main->MenuEdit, f.main.get());
    QCOMPARE(QApplication::clipboard()->text(), QString("Connected\nDone"));
  }

  // The edit commands on every kind of text box, without a menu.
  void editCommandsOnTextBoxes() {
    QLineEdit line;
    line.setText("Reef wall");
    QString why;
    QVERIFY(!EditCommandAvailable(nullptr, TEditCommand::Copy, &why));
    QCOMPARE(why, QString("No text box has the focus."));
    QVERIFY(!EditCommandAvailable(&line, TEditCommand::Cut, &why));
    QCOMPARE(why, QString("No text is selected."));
    QVERIFY(RunEditCommand(&line, TEditCommand::SelectAll));
    QVERIFY(RunEditCommand(&line, TEditCommand::Cut));
    QCOMPARE(line.text(), QString());
    QCOMPARE(QApplication::clipboard()->text(), QString("Reef wall"));
    QVERIFY(RunEditCommand(&line, TEditCommand::Paste));
    QVERIFY(RunEditCommand(&line, TEditCommand::Paste));
    QCOMPARE(line.text(), QString("Reef wallReef wall"));
    line.setReadOnly(true);
    QVERIFY(!RunEditCommand(&line, TEditCommand::Paste));
    QCOMPARE(line.text(), QString("Reef wallReef wall"));
    QApplication::clipboard()->clear();
    line.setReadOnly(false);
    QVERIFY(!EditCommandAvailable(&line, TEditCommand::Paste, &why));
    QCOMPARE(why, QString("The clipboard holds no text."));
    line.clear();
    QVERIFY(!EditCommandAvailable(&line, TEditCommand::SelectAll, &why));
    QCOMPARE(why, QString("The text box is empty."));
  }
};

QTEST_MAIN(NewUserMenusTest)
#include "newuser_menus_test.moc"
