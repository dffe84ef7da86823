// Controls whose feature is not built yet stay disabled through what
// re-enables the controls around them (a selection in the dive list, the
// popup and the Logs menu opening, a dive window opening and its popup), so
// no control answers a click with nothing; the controls beside them keep
// working.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "core/ui/controls.h"
#include "views/dive_window_fixture.h"
#include "views/ui/divewindow.h"

using namespace divewin_test;

namespace {

bool Enabled(QObject* o) { return o->property("enabled").toBool(); }

// Each pending control that is enabled, by the handler it waits for.
QStringList EnabledPending(const std::vector<TPendingControl>& controls) {
  QStringList out;
  for (const TPendingControl& c : controls) {
    if (!c.Control) out << QString("%1 (no control)").arg(c.Handler);
    else if (Enabled(c.Control)) out << QString("%1 (%2)").arg(c.Handler, c.Control->objectName());
  }
  return out;
}

}  // namespace

class PendingControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void mainWindowKeepsThemDisabledThroughSelectionAndMenus() {
    DiveFolder f;
    f.Write("00012345_001_05-Mar-2021", SimpleDive({500, 1000, 500}));
    f.main->PageControl->setCurrentIndex(2);
    f.main->TabSheetViewShow();
    QCOMPARE(EnabledPending(f.main->ControlsOfPendingFeatures()), QStringList());
    // A selection enables the list's live commands, and only those.
    f.main->StringGrid->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
    f.main->ListBoxViewClick();
    QVERIFY(f.main->ButtonView->isEnabled());
    f.main->PopupListBoxPopup();
    QVERIFY(f.main->MenuPopView->isEnabled());
    QVERIFY(f.main->MenuPopDelete->isEnabled());
    f.main->MenuMainLogsClick();
    QCOMPARE(EnabledPending(f.main->ControlsOfPendingFeatures()), QStringList());
  }

  void diveWindowKeepsThemDisabled() {
    DiveFolder f;
    f.Write("00012345_001_05-Mar-2021", SimpleDive({500, 1000, 500}));
    f.main->TabSheetViewShow();
    f.main->LaunchDiveGraph("00012345_001_05-Mar-2021");
    const auto dives = TFDive::DiveWindows();
    QCOMPARE(dives.size(), std::size_t(1));
    TFDive* w = dives.front();
    QVERIFY(!w->ControlsOfPendingFeatures().empty());
    QCOMPARE(EnabledPending(w->ControlsOfPendingFeatures()), QStringList());
    // The main window's Dive menu copies the graph's items as they are.
    f.main->MenuMainDiveClick();
    for (QAction* a : f.main->MenuMainDive->actions())
      for (const TPendingControl& c : w->ControlsOfPendingFeatures())
        if (auto* src = qobject_cast<QAction*>(c.Control); src && !a->text().isEmpty() && a->text() == src->text())
          QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  PendingControlsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "pending_controls_test.moc"
