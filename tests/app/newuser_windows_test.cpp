// What a new user meets among several windows: a dialog opened from a dive
// window stands over that window and hands the focus back to it, Window >
// Zoom enlarges the dive window in front (and says why not when none is
// open), and every control that stays disabled tells why in its tool tip.
#include <QAbstractButton>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include "devices/ui/checklist.h"
#include "devices/ui/po2calview.h"
#include "devices/ui/tdclogs.h"
#include "app/ui/inputquery.h"
#include "online/ui/dantab.h"
#include "online/ui/history.h"
#include "online/ui/uploadprogress.h"
#include "views/dive_window_fixture.h"
#include "views/ui/bookmarkdlg.h"
#include "views/ui/details.h"
#include "views/ui/divewindow.h"
#include "views/ui/rename.h"
#include "views/ui/setsac.h"

using namespace divewin_test;

namespace {

const char* const kDive = "00012345_003_07-Mar-2021";

// The resident dialogs as the program makes them at start: owned by the
// main window.
void MakeResidentDialogs(TFDLManager* main) {
  new TFBookmark(main);
  new TFCheckList(main);
  new TFDetails(main);
  new TFHistory(main);
  new TFPO2CalView(main);
  new TFRename(main);
  new TFSetSAC(main);
  new TFTDCLogs(main);
  new TFUploadProgress(main);
  FInputQuery = new TFInputQuery(main);
}

TFDive* OpenActiveDiveWindow(DiveFolder& f) {
  TFDive* w = OpenShownDiveWindow(f.Write(kDive, SimpleDive({500, 1500, 2000, 1200, 300})));
  if (!w) return nullptr;
  w->BringToFront();
  QApplication::setActiveWindow(w);
  if (!QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }, 5000)) return nullptr;
  return w;
}

// A control a user can click or type into.
bool IsControl(const QWidget* w) {
  if (qobject_cast<const QScrollBar*>(w)) return false;  // part of its view
  if (const auto* g = qobject_cast<const QGroupBox*>(w)) return g->isCheckable();
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

// The tool tip a control shows: its own, or (the request passes up) the
// nearest one of the widgets it stands in, within its window.
QString ShownToolTip(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    if (!p->toolTip().isEmpty()) return p->toolTip();
    if (p->isWindow()) break;
  }
  return {};
}

QString Describe(const QObject* o, const QString& text) {
  return QString("%1 %2 \"%3\"").arg(QString::fromLatin1(o->metaObject()->className()), o->objectName(), text);
}

QString TextOf(const QWidget* w) {
  if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (const auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
  return {};
}

// Every control of the window and its menus that is disabled with nothing
// that says why: a control without a tool tip, a menu item whose tool tip is
// only its caption or whose menu does not show tool tips.
QStringList DisabledWithoutReason(QWidget* window, bool withMenus = true) {
  QStringList out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window || !w->isVisibleTo(window) || !IsControl(w) || w->isEnabled()) continue;
    if (ShownToolTip(w).trimmed().isEmpty()) out << Describe(w, TextOf(w));
  }
  if (!withMenus) return out;
  QList<QMenu*> menus = window->findChildren<QMenu*>();
  if (auto* m = qobject_cast<QMenu*>(window)) menus << m;
  for (QMenu* m : menus)
    for (QAction* a : m->actions()) {
      if (a->isSeparator() || !a->isVisible() || a->isEnabled()) continue;
      QString plain = a->text();
      plain.remove('&');
      if (a->toolTip().trimmed().isEmpty() || a->toolTip() == plain)
        out << Describe(m, plain) + " (menu item without a reason)";
      else if (!m->toolTipsVisible() && a->statusTip().isEmpty())
        out << Describe(m, plain) + " (its menu hides tool tips)";
    }
  return out;
}

}  // namespace

class NewUserWindowsTest : public QObject {
  Q_OBJECT

  // Opens a resident dialog from the dive window through open(); while it is
  // up, records its owner, its window's transient parent and whether it is
  // modal, then closes it with cancel.
  struct Seen {
    QWidget* parent = nullptr;
    QWindow* transientParent = nullptr;
    bool shown = false;
  };
  template <class Open>
  Seen WhileOpen(QDialog* dialog, QAbstractButton* cancel, Open open) {
    Seen seen;
    QTimer::singleShot(0, dialog, [&] {
      QTRY_VERIFY(dialog->isVisible() && QApplication::activeModalWidget() == dialog);
      seen.shown = true;
      seen.parent = dialog->parentWidget();
      seen.transientParent = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
      cancel->click();
    });
    open();
    return seen;
  }

 private slots:
  // "Insert bookmark" and the tank list's "Setup" dialog belong to the dive
  // window that opened them while they are up, and the focus comes back to
  // that window when they close; afterwards the resident dialogs are their
  // owner's again and outlive the dive window.
  void dialogsStayWithTheirDiveWindow_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Insert bookmark") << "bookmark";
    QTest::newRow("gas Setup") << "setup";
  }
  void dialogsStayWithTheirDiveWindow() {
    QFETCH(QString, dialog);
    DiveFolder f;
    MakeResidentDialogs(f.main.get());
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    TFDive* w = OpenActiveDiveWindow(f);
    QVERIFY(w);
    QPointer<QDialog> dlg;
    Seen seen;
    if (dialog == "bookmark") {
      dlg = FBookmark;
      seen = WhileOpen(FBookmark, FBookmark->ButtonCancel, [w] { w->MenuPopBookmarkClick(); });
    } else {
      dlg = FSetSAC;
      seen = WhileOpen(FSetSAC, FSetSAC->ButtonCancel, [w] { w->Button1->click(); });
    }
    QVERIFY(seen.shown);
    QCOMPARE(seen.parent, static_cast<QWidget*>(w));
    QVERIFY(seen.transientParent);
    QCOMPARE(seen.transientParent, w->windowHandle());
    // Closed: the dive window is the active one again, not the main window.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
    QVERIFY(dlg);
    QVERIFY(dlg->isHidden());
    QVERIFY(dlg->isWindow());
    QCOMPARE(dlg->parentWidget(), static_cast<QWidget*>(f.main.get()));
    // The dive window goes; the dialog, with what it keeps, stays.
    QVERIFY(CloseDiveWindow(w));
    QVERIFY(dlg);
    QCOMPARE(dialog == "bookmark" ? static_cast<QDialog*>(FBookmark) : static_cast<QDialog*>(FSetSAC), dlg.data());
  }

  // Zoom acts on the dive window in front even when the main window's own
  // menu is used: it fills the screen's work area, and a second Zoom gives
  // back the place and size it had.
  void zoomEnlargesTheDiveWindowInFront() {
    DiveFolder f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    TFDive* w = OpenActiveDiveWindow(f);
    QVERIFY(w);
    const QRect before = w->geometry();
    const QRect area = w->screen()->availableGeometry();
    QVERIFY(before.width() < area.width() || before.height() < area.height());
    // The main window's menu is used: it is the active window.
    QApplication::setActiveWindow(f.main.get());
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(f.main.get()));
    f.main->MenuMainWindowClick();
    QVERIFY(f.main->MenuItemZoom->isEnabled());
    f.main->MenuItemZoom->trigger();
    // The frame and title bar, where there is one, come off the work area.
    QTRY_COMPARE(w->geometry(), area.marginsRemoved(w->windowHandle()->frameMargins()));
    QVERIFY(w->geometry() != before);
    QCOMPARE(f.main->size(), QSize(597, 481));
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
    f.main->MenuItemZoom->trigger();
    QTRY_COMPARE(w->geometry(), before);
  }

  // With no dive window open, Zoom is disabled and says why.
  void zoomWithoutADiveWindowSaysWhy() {
    DiveFolder f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    for (int pass = 0; pass < 2; ++pass) {
      QVERIFY(!f.main->MenuItemZoom->isEnabled());
      QVERIFY(f.main->MenuItemZoom->toolTip().contains("no dive window is open"));
      QVERIFY(f.main->MenuMainWindow->toolTipsVisible());
      f.main->MenuMainWindowClick();  // as when the menu opens
    }
    // A dive window opens and closes again.
    TFDive* w = OpenActiveDiveWindow(f);
    QVERIFY(w);
    f.main->MenuMainWindowClick();
    QVERIFY(f.main->MenuItemZoom->isEnabled());
    QVERIFY(CloseDiveWindow(w));
    f.main->MenuMainWindowClick();
    QVERIFY(!f.main->MenuItemZoom->isEnabled());
    const QSize size = f.main->size();
    f.main->MenuItemZoom->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(f.main->size(), size);
  }

  // The controls a new user finds disabled for good, with why they are.
  void disabledControlsSayWhy_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("why");
    QTest::newRow("Proxy settings") << "proxy" << "proxy";
    QTest::newRow("Finish dive surveys") << "survey" << "finished";
    QTest::newRow("Submit dives to PDE") << "submit" << "finished";
    QTest::newRow("File > DAN upload") << "danitem" << "first X1 download";
    QTest::newRow("Participate in PDE") << "participate" << "finished";
    QTest::newRow("Find") << "find" << "not available";
  }
  void disabledControlsSayWhy() {
    QFETCH(QString, control);
    QFETCH(QString, why);
    DiveFolder f;  // no participation file: the DAN tab is hidden
    MakeResidentDialogs(f.main.get());
    QString tip;
    bool enabled = true;
    auto button = [&](QAbstractButton* b) {
      QVERIFY(b);
      enabled = b->isEnabled();
      tip = b->toolTip();
    };
    if (control == "proxy") button(f.main->ButtonProxy);
    if (control == "survey") button(FHistory->ButtonSurvey);
    if (control == "submit") button(FHistory->ButtonSubmit);
    if (control == "participate") button(f.main->DANPanel->CheckBoxDAN);
    QAction* item = nullptr;
    if (control == "danitem") item = f.main->MenuItemTabs[4];
    if (control == "find") item = f.main->MenuItemFind;
    if (item) {
      f.main->MenuFile->aboutToShow();
      enabled = item->isEnabled();
      tip = item->toolTip();
      QVERIFY(f.main->MenuFile->toolTipsVisible());
      QCOMPARE(item->statusTip(), tip);
    }
    QVERIFY(!enabled);
    QVERIFY2(tip.contains(why, Qt::CaseInsensitive), qPrintable(tip));
  }

  // Every resident window, the main window on each tab and the dive window
  // with its popups: no control is disabled without its reason.
  void noControlIsDisabledWithoutAReason() {
    DiveFolder f;
    QFile pde(QString::fromStdString(DiveData) + "PDE_data.ini");
    QVERIFY(pde.open(QIODevice::WriteOnly));
    pde.close();
    f.main.reset();
    f.main = std::make_unique<TFDLManager>();
    QCoreApplication::removePostedEvents(f.main.get(), TLMessageEvent::EventType());
    MakeResidentDialogs(f.main.get());
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    QVERIFY(f.main->PageControl->isTabVisible(4));
    QStringList failed;
    for (int i = 0; i < f.main->PageControl->count(); ++i) {
      f.main->PageControl->setCurrentIndex(i);
      QCoreApplication::processEvents();
      for (const QString& s : DisabledWithoutReason(f.main.get(), false))
        failed << f.main->PageControl->tabText(i) + ": " + s;
    }
    for (QMenu* m : f.main->menuBar()->findChildren<QMenu*>()) emit m->aboutToShow();
    for (const QString& s : DisabledWithoutReason(f.main.get())) failed << "main window: " + s;
    const QList<QWidget*> residents{FBookmark, FCheckList, FDetails,  FHistory,         FPO2CalView,
                                    FRename,   FSetSAC,    FTDCLogs,  FUploadProgress, FInputQuery};
    for (QWidget* r : residents) {
      QVERIFY(r);
      for (const QString& s : DisabledWithoutReason(r)) failed << QString::fromLatin1(r->metaObject()->className()) + ": " + s;
    }
    TFDive* w = OpenActiveDiveWindow(f);
    QVERIFY(w);
    w->PopupMenuDivePopup();
    for (const QString& s : DisabledWithoutReason(w)) failed << "dive window: " + s;
    f.main->MenuMainDiveClick();
    for (const QString& s : DisabledWithoutReason(f.main.get())) failed << "Dive menu: " + s;
    for (const QString& s : failed) qWarning().noquote() << s;
    QVERIFY2(failed.isEmpty(), qPrintable(QString("%1 controls disabled without a reason").arg(failed.size())));
  }
};

QTEST_MAIN(NewUserWindowsTest)
#include "newuser_windows_test.moc"
