// The main window at its fixed size, offscreen: with the DAN tab shown, every
// tab caption reads whole without scroll arrows and no label, button or
// field of any tab is cut, measured with the font each control uses.
#include <QApplication>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"
#include "views/textfit_check.h"

class AppTextFitTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  textfit::Faces faces_;

  std::unique_ptr<TFDLManager> StartWindow(bool withDANTab) {
    home_ = UseFreshHome();
    if (withDANTab) {
      QFile pde(QString::fromStdString(DiveData) + "PDE_data.ini");
      if (!pde.open(QIODevice::WriteOnly)) return nullptr;
    }
    auto w = std::make_unique<TFDLManager>();
    w->show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return w;
  }

  // Every tab in turn: nothing of it is cut.
  void CheckEveryTab(TFDLManager& w) {
    QStringList failed;
    for (int i = 0; i < w.PageControl->count(); ++i) {
      if (!w.PageControl->isTabVisible(i)) continue;
      w.PageControl->setCurrentIndex(i);
      for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
      QStringList cut = textfit::CutTexts(&w);
      // A page may scroll down, never sideways: every line keeps the width
      // of the window.
      for (const QScrollBar* bar : w.PageControl->currentWidget()->findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Horizontal && bar->isVisible() &&
            qobject_cast<QScrollArea*>(bar->parentWidget() ? bar->parentWidget()->parentWidget() : nullptr))
          cut << "the page scrolls sideways";
      if (cut.isEmpty()) continue;
      qWarning().noquote() << w.PageControl->tabText(i) << ":\n  " << cut.join("\n  ");
      failed << w.PageControl->tabText(i);
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(", ")));
  }

 private slots:
  void initTestCase() {
    SetMessagePresenter(&presenter_);
    faces_.Keep();
  }
  void cleanup() { faces_.Restore(); }

  // The window keeps its fixed size; the seven captions stand side by side.
  void everyTabCaptionReadsWhole_data() {
    QTest::addColumn<bool>("danTab");
    QTest::newRow("six tabs") << false;
    QTest::newRow("DAN tab shown") << true;
  }
  void everyTabCaptionReadsWhole() {
    QFETCH(bool, danTab);
    auto w = StartWindow(danTab);
    QVERIFY(w);
    QCOMPARE(w->size(), QSize(597, 481));
    QCOMPARE(w->PageControl->isTabVisible(4), danTab);
    QTabBar* bar = w->PageControl->tabBar();
    QStringList cut;
    textfit::CheckTabBar(bar, cut);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
    // The captions stand as they are, not shortened with an ellipsis.
    for (int i = 0; i < bar->count(); ++i) QVERIFY(!bar->tabText(i).contains(QChar(0x2026)));
  }

  // With the application's font, and with the same family at 12 pt (the
  // size a font made from its family name alone gets).
  void everyLabelOfEveryTabReadsWhole_data() {
    QTest::addColumn<double>("pointSize");
    QTest::newRow("application font") << 0.0;
    QTest::newRow("12 pt") << 12.0;
  }
  void everyLabelOfEveryTabReadsWhole() {
    QFETCH(double, pointSize);
    if (pointSize > 0) faces_.UsePointSize(pointSize);
    auto w = StartWindow(true);
    QVERIFY(w);
    CheckEveryTab(*w);
  }

  // Under a window manager a fixed-size window may get less than its
  // height: on a screen too small for the window and its title bar, the bar
  // and the frame come off the window. Every tab still shows every control
  // whole in that room, none cut by the page's edge or covered, and no text
  // cut.
  void everyTabFitsTheRoomAWindowManagerLeaves_data() {
    QTest::addColumn<int>("taken");
    QTest::newRow("title bar 20 px") << 20;
    QTest::newRow("title bar and frame 30 px") << 30;
  }
  void everyTabFitsTheRoomAWindowManagerLeaves() {
    QFETCH(int, taken);
    auto w = StartWindow(true);
    QVERIFY(w);
    w->setFixedSize(597, 481 - taken);
    for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    QCOMPARE(w->height(), 481 - taken);
    QStringList failed;
    for (int i = 0; i < w->PageControl->count(); ++i) {
      if (!w->PageControl->isTabVisible(i)) continue;
      w->PageControl->setCurrentIndex(i);
      for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
      const QStringList cut = textfit::CutTexts(w.get()) + textfit::ClippedControls(w.get());
      if (cut.isEmpty()) continue;
      qWarning().noquote() << w->PageControl->tabText(i) << ":\n  " << cut.join("\n  ");
      failed << w->PageControl->tabText(i);
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(", ")));
  }

  // A face wider than the default: the bar still shows every caption whole
  // within the fixed width, fitting its font to the room it has.
  void tabCaptionsFitWithAWiderFace() {
    faces_.Use(1.4);
    auto w = StartWindow(true);
    QVERIFY(w);
    QCOMPARE(w->size(), QSize(597, 481));
    QStringList cut;
    textfit::CheckTabBar(w->PageControl->tabBar(), cut);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
  }
};

QTEST_MAIN(AppTextFitTest)
#include "textfit_window_test.moc"
