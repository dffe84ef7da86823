// The dive list's commands (the buttons, the popup and the Logs menu) are
// disabled without a selection and enabled with one, and every enabled
// command has a handler connected to it, so no control answers a click with
// nothing.
#include <QAction>
#include <QMenu>
#include <QMetaMethod>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "views/dive_window_fixture.h"

using namespace divewin_test;

namespace {

// The protected connection count of a signal, read through a derived view.
struct TSignalView : QObject {
  static int Receivers(const QObject* o, const char* signal) {
    return static_cast<const TSignalView*>(o)->receivers(signal);
  }
};

int Handlers(QObject* o) {
  if (qobject_cast<QAbstractButton*>(o)) return TSignalView::Receivers(o, SIGNAL(clicked(bool)));
  return TSignalView::Receivers(o, SIGNAL(triggered(bool)));
}

}  // namespace

class ListCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void commandsFollowTheSelectionAndAnswer() {
    DiveFolder f;
    f.Write("00012345_001_05-Mar-2021", SimpleDive({500, 1000, 500}));
    TFDLManager& w = *f.main;
    w.PageControl->setCurrentIndex(2);
    w.TabSheetViewShow();
    const std::vector<QPushButton*> buttons = {w.ButtonView, w.ButtonPrint, w.ButtonExport, w.ButtonRename};
    const std::vector<QAction*> popup = {w.MenuPopView, w.MenuPopPrint, w.MenuPopExport, w.MenuPopRename,
                                         w.MenuPopDelete};
    const std::vector<QAction*> logs = {w.MenuLogsView, w.MenuLogsPrint, w.MenuLogsExport, w.MenuLogsRename,
                                        w.MenuLogsDelete};
    w.StringGrid->clearSelection();
    w.ListBoxViewClick();
    w.PopupListBoxPopup();
    for (QPushButton* b : buttons) QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    for (QAction* a : popup) QVERIFY2(!a->isEnabled(), qPrintable(a->text()));

    w.StringGrid->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
    w.ListBoxViewClick();
    w.PopupListBoxPopup();
    w.MenuMainLogsClick();
    for (QPushButton* b : buttons) QVERIFY2(b->isEnabled(), qPrintable(b->text()));
    for (QAction* a : popup) QVERIFY2(a->isEnabled(), qPrintable(a->text()));
    for (QAction* a : logs) QVERIFY2(a->isEnabled(), qPrintable(a->text()));
    // Details works from the list whatever the selection.
    QVERIFY(w.ButtonDetails->isEnabled());

    std::vector<QObject*> all(buttons.begin(), buttons.end());
    all.insert(all.end(), popup.begin(), popup.end());
    all.insert(all.end(), logs.begin(), logs.end());
    all.push_back(w.ButtonDetails);
    all.push_back(w.MenuLogsDetails);
    all.push_back(w.ButtonPO2);
    for (QObject* o : all) QVERIFY2(Handlers(o) > 0, qPrintable(o->property("text").toString()));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ListCommandsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "list_commands_test.moc"
