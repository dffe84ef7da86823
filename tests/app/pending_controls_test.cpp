// Controls whose feature is not built yet stay disabled through what
// re-enables the controls around them (a selection in the dive list, the
// popup and the Logs menu opening), so no control answers a click with
// nothing; the controls beside them keep working.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "core/ui/controls.h"
#include "views/dive_window_fixture.h"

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
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  PendingControlsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "pending_controls_test.moc"
