// The submission history and the upload progress window offscreen, with
// the application's font and a face made wider on purpose: the windows keep
// their widths, and a caption or cell that cannot be shown whole shows its
// whole text as the tool tip.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

#include "online/dan_window_testutil.h"
#include "online/ui/history.h"
#include "online/ui/uploadprogress.h"
#include "views/textfit_check.h"

using namespace dantest;

class OnlineTextFitTest : public QObject {
  Q_OBJECT

  textfit::Faces faces_;

 private slots:
  void initTestCase() { faces_.Keep(); }
  void cleanup() { faces_.Restore(); }

  void historyKeepsItsColumnsAndShowsCutTextsAsToolTips_data() { textfit::Faces::AddRows(/*muchWider=*/true); }
  void historyKeepsItsColumnsAndShowsCutTextsAsToolTips() {
    QFETCH(double, scale);
    faces_.Use(scale);
    TDanHome home;
    WriteText(home.Ini(), "[Details]\nsubmits=2\n"
                          "[00054321_001]\nstate=3\ndate=43902\n"
                          "[00054321_002]\nstate=1\ndate=43902\n");
    TFHistory h;
    h.FillListView(0);
    h.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h));
    QCOMPARE(h.size(), QSize(465, 413));
    // The last column takes what the list has left.
    const int widths[4] = {140, 110, 130, 45};
    for (int c = 0; c < 3; ++c) QCOMPARE(h.ListView->columnWidth(c), widths[c]);
    QVERIFY(h.ListView->columnWidth(3) >= widths[3]);
    QCOMPARE(h.ListView->topLevelItemCount(), 2);
    const QStringList cut = textfit::CutTexts(h.ListView);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
    // The tool tip is given only where the text is cut.
    const QFontMetrics fm(h.ListView->font());
    const QTreeWidgetItem* it = h.ListView->topLevelItem(1);
    const bool dateCut = fm.horizontalAdvance(it->text(2)) + 4 > h.ListView->columnWidth(2);
    QCOMPARE(it->toolTip(2), dateCut ? it->text(2) : QString());
  }

  // A long status wraps inside the fixed-width window, and the bar, the
  // button and the status line keep their room whatever the face.
  void uploadProgressShowsEveryLineWhole_data() { textfit::Faces::AddRows(/*muchWider=*/true); }
  void uploadProgressShowsEveryLineWhole() {
    QFETCH(double, scale);
    faces_.Use(scale);
    TFUploadProgress p;
    p.Setup(10, 10);
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    p.Status("Sending dive 12 of 40 to the online database; the server answers slowly, please wait");
    QCoreApplication::processEvents();
    QCOMPARE(p.width(), 364);
    QVERIFY(p.height() >= 128);
    const QStringList cut = textfit::CutTexts(&p);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
    for (QWidget* w : {static_cast<QWidget*>(p.LabelInfo), static_cast<QWidget*>(p.ProgressBar),
                       static_cast<QWidget*>(p.ButtonCancel), static_cast<QWidget*>(p.StatusBar)}) {
      QVERIFY(p.rect().contains(w->geometry()));
      QVERIFY2(w->height() >= w->minimumSizeHint().height(), w->metaObject()->className());
    }
  }
};

QTEST_MAIN(OnlineTextFitTest)
#include "textfit_window_test.moc"
