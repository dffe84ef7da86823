// The dive window's graph offscreen: the click that shows the info box, the
// margins that hide it, the double click, the zoom steps and the wheel,
// dragging, the Control keys, and a screenshot of a closed-circuit dive
// kept in the build folder (graph_closed_circuit.png).
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>

#include "views/canvas.h"
#include "views/dive_window_fixture.h"
#include "views/graphscales.h"
#include "views/ui/divewindow.h"

using namespace divewin_test;

namespace {

// 60 samples of 10 seconds: down 1 m a sample to 20 m, 20 m, up again.
fixtures::X1Dive TwentyMetreDive() {
  std::vector<std::uint16_t> cm;
  for (int i = 1; i <= 60; ++i) cm.push_back(static_cast<std::uint16_t>(100 * (i <= 20 ? i : i <= 40 ? 20 : 60 - i)));
  return SimpleDive(cm, 30);
}

TFDive* Open(const std::string& path) { return OpenShownDiveWindow(path); }

// The scales of the window's graph as the painter sees them.
TGraphScales Scales(TFDive* w) {
  TGraphScaleInput in;
  in.Width = w->PB->width();
  in.Height = w->PB->height();
  in.TextVisible = w->DrawLayers[dlText].Visible;
  in.TextWidth000 = QFontMetrics(w->PB->font()).horizontalAdvance("000");
  in.SampleCount = w->SampleCount();
  in.IsDeviceLog = w->IsDeviceLog;
  in.SampleRate = w->SampleRate;
  in.MaxDepth = w->SWDive->Header.MaxDepth;
  in.DepthUnits = w->SWDive->Header.DepthUnits;
  return ComputeGraphScales(in);
}

QStringList InfoLines(TFDive* w) {
  QStringList out;
  for (QLabel* l : w->PanelInfo->findChildren<QLabel*>("InfoLine")) out << l->text();
  return out;
}

// Waits longer than a double click may take.
void PastDoubleClick() { QTest::qWait(QApplication::doubleClickInterval() + 150); }

int Round(double v) { return static_cast<int>(GraphNearest(v)); }

}  // namespace

class GraphWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void clickShowsTheInfoBoxAndMarksTheSample() {
    DiveFolder f;
    TFDive* w = Open(f.Write("00012345_007_05-Mar-2021", TwentyMetreDive()));
    QVERIFY(w);
    const TGraphScales s = Scales(w);
    QTest::mouseClick(w->PB, Qt::LeftButton, {}, QPoint(s.X(12), 100));
    QVERIFY(w->PanelInfo->isHidden());  // not before the double-click time
    QTRY_VERIFY(!w->PanelInfo->isHidden());
    const QStringList lines = InfoLines(w);
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], QString("Time: 00:02:00"));
    QCOMPARE(lines[1], QString("Depth: 12.00 m  "));
    QCOMPARE(lines[3], QString("Dec rate: 6.0 m/min"));
    QCOMPARE(lines[5], QString("Mix: Air"));
    // The mark: a 10-pixel box around the sample on the profile, and a line
    // from the box's centre.
    QCOMPARE(w->InfoCursorRect.Left + 5, s.X(12));
    QCOMPARE(w->InfoCursorRect.Top + 5, s.YD(12));
    QCOMPARE(w->InfoCursorLine.Right, s.X(12));
    QCOMPARE(w->InfoSampleWidth, static_cast<float>(s.PxPerSample));
    QVERIFY(w->PanelInfo->width() >= 150);
    QCOMPARE(w->PanelInfo->y(), w->SB->y() + 30);
    QCOMPARE(w->PanelInfo->height(), 5 + 16 * 7 + w->BtnLL->height() + 10);

    // ">>" ten samples on, "<" one back.
    w->BtnRR->click();
    QCOMPARE(InfoLines(w)[0], QString("Time: 00:03:40"));
    w->BtnL->click();
    QCOMPARE(InfoLines(w)[0], QString("Time: 00:03:30"));
    // ">>" at the end keeps showing the last sample (60).
    for (int i = 0; i < 6; ++i) w->BtnRR->click();
    QCOMPARE(InfoLines(w)[0], QString("Time: 00:10:00"));
    QCOMPARE(InfoLines(w).size(), 7);

    // A click on a line closes the box.
    QLabel* first = w->PanelInfo->findChildren<QLabel*>("InfoLine").value(0);
    QVERIFY(first);
    QTest::mouseClick(first, Qt::LeftButton);
    QVERIFY(w->PanelInfo->isHidden());
    QVERIFY(InfoLines(w).isEmpty());
    delete w;
  }

  // A dive whose last sample lies near the plot's right edge: 88 samples of
  // 10 seconds fill 90 columns exactly, so ">>" from near the end steps past
  // the edge. The box stays, on the last sample, with all its lines.
  void stepsPastTheEndKeepTheLastSample() {
    DiveFolder f;
    std::vector<std::uint16_t> cm;
    for (int i = 1; i <= 88; ++i) cm.push_back(static_cast<std::uint16_t>(100 * (i <= 20 ? i : i <= 68 ? 20 : 88 - i)));
    TFDive* w = Open(f.Write("00012345_007_05-Mar-2021", SimpleDive(cm)));
    QVERIFY(w);
    const TGraphScales s = Scales(w);
    QCOMPARE(s.Columns, std::int64_t{90});
    QTest::mouseClick(w->PB, Qt::LeftButton, {}, QPoint(s.X(84), 100));
    QTRY_VERIFY(!w->PanelInfo->isHidden());
    QCOMPARE(InfoLines(w)[0], QString("Time: 00:14:00"));
    w->BtnRR->click();
    QVERIFY(!w->PanelInfo->isHidden());
    const QStringList last{"Time: 00:14:40", "Depth: 0.00 m  ", "Pressure: 1.00 ATA", "Asc rate: 6.0 m/min",
                           "Water temp: 21.5", "Mix: Air", "NDL: 0 min"};
    QCOMPARE(InfoLines(w), last);
    w->BtnRR->click();
    QVERIFY(!w->PanelInfo->isHidden());
    QCOMPARE(InfoLines(w), last);
    // And "<<" past the start keeps the first sample.
    QTest::mouseClick(w->PB, Qt::LeftButton, {}, QPoint(s.X(4), 100));
    QTRY_VERIFY(InfoLines(w).value(0) == QString("Time: 00:00:40"));
    w->BtnLL->click();
    QVERIFY(!w->PanelInfo->isHidden());
    QCOMPARE(InfoLines(w).value(0), QString("Time: 00:00:10"));
    delete w;
  }

  void clickInTheMarginHidesTheBox() {
    DiveFolder f;
    TFDive* w = Open(f.Write("00012345_007_05-Mar-2021", TwentyMetreDive()));
    QVERIFY(w);
    const TGraphScales s = Scales(w);
    struct Case {
      const char* name;
      QPoint at;
    };
    const Case cases[] = {
        {"left margin with the text layer", QPoint(30, 100)},
        {"left edge of the plot", QPoint(35, 100)},
        {"top margin", QPoint(s.X(12), 20)},
        {"bottom margin", QPoint(s.X(12), w->PB->height() - 20)},
        {"right margin", QPoint(w->PB->width() - 30, 100)},
    };
    for (const Case& c : cases) {
      QTest::mouseClick(w->PB, Qt::LeftButton, {}, QPoint(s.X(12), 100));
      QTRY_VERIFY2(!w->PanelInfo->isHidden(), c.name);
      // The click timer stops through a posted message; until that is
      // handled a further click counts as the second of a double click.
      QTRY_VERIFY2(!w->TimerClicks->isActive(), c.name);
      QTest::mouseClick(w->PB, Qt::LeftButton, {}, c.at);
      QTRY_VERIFY2(w->PanelInfo->isHidden(), c.name);
      QVERIFY2(!w->TimerClicks->isActive() || w->TimerClicksTag == 0, c.name);
      PastDoubleClick();
      QVERIFY2(w->PanelInfo->isHidden(), c.name);
    }
    // Clicking beyond the last sample marks the last one.
    QTest::mouseClick(w->PB, Qt::LeftButton, {}, QPoint(s.R - 2, 100));
    QTRY_VERIFY(!w->PanelInfo->isHidden());
    QCOMPARE(InfoLines(w)[0], QString("Time: 00:10:00"));
    delete w;
  }

  void doubleClickShowsNoBox() {
    DiveFolder f;
    TFDive* w = Open(f.Write("00012345_007_05-Mar-2021", TwentyMetreDive()));
    QVERIFY(w);
    const TGraphScales s = Scales(w);
    // It opens the layer dialog instead (cancelled here once it shows).
    QString opened;
    QTimer dismiss;
    connect(&dismiss, &QTimer::timeout, [&opened] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        opened = d->windowTitle();
        d->reject();
      }
    });
    dismiss.start(10);
    QTest::mouseDClick(w->PB, Qt::LeftButton, {}, QPoint(s.X(12), 100));
    QCOMPARE(opened, QString("Adjust Graph properties"));
    PastDoubleClick();
    QVERIFY(w->PanelInfo->isHidden());
    QCOMPARE(w->TimerClicksTag, 1);
    QVERIFY(!w->TimerClicks->isActive());
    delete w;
  }

  void zoomStepsSizeThePaintBox() {
    DiveFolder f;
    TFDive* w = Open(f.Write("00012345_007_05-Mar-2021", TwentyMetreDive()));
    QVERIFY(w);
    const double factors[7] = {1, 1.25, 1.5, 2, 3, 4, 5};
    for (int p : {1, 2, 3, 4, 5, 6, 0, 3}) {
      w->ZoomBar->setValue(p);
      QCoreApplication::processEvents();
      QCOMPARE(w->PB->Tag, p);
      if (p == 0) {
        QCOMPARE(w->PB->size(), w->SB->viewport()->size());
        QCOMPARE(w->SB->horizontalScrollBar()->maximum(), 0);
      } else {
        QCOMPARE(w->PB->width(), Round(w->SB->width() * factors[p]));
        QCOMPARE(w->PB->height(), Round(w->SB->height() * factors[p]));
      }
    }
    // A larger window: the enlarged paint box follows the scroll box.
    w->resize(w->width() + 100, w->height() + 40);
    QCoreApplication::processEvents();
    QCOMPARE(w->PB->width(), w->SB->width() * 2);
    QCOMPARE(w->PB->height(), w->SB->height() * 2);

    // A zoom change hides the info box.
    w->ZoomBar->setValue(0);
    QCoreApplication::processEvents();
    const TGraphScales s = Scales(w);
    QTest::mouseClick(w->PB, Qt::LeftButton, {}, QPoint(s.X(12), 100));
    QTRY_VERIFY(!w->PanelInfo->isHidden());
    w->ZoomBar->setValue(1);
    QVERIFY(w->PanelInfo->isHidden());
    delete w;
  }

  void paintingNeverResizesThePaintBox() {
    DiveFolder f;
    TFDive* w = Open(f.Write("00012345_007_05-Mar-2021", TwentyMetreDive()));
    QVERIFY(w);
    const QSize before = w->PB->size();
    {
      const QSignalBlocker block(w->ZoomBar);  // a zoom step the box has not seen
      w->ZoomBar->setValue(2);
    }
    w->PB->repaint();
    QCOMPARE(w->PB->size(), before);  // the paint drew nothing and resized nothing
    QTRY_COMPARE(w->PB->Tag, 2);      // sized right after it
    QCOMPARE(w->PB->width(), Round(w->SB->width() * 1.5));
    delete w;
  }

  void wheelZoomsOneStepInsideTheGraph() {
    DiveFolder f;
    TFDive* w = Open(f.Write("00012345_007_05-Mar-2021", TwentyMetreDive()));
    QVERIFY(w);
    auto wheel = [&](QWidget* target, QPoint local, int delta) {
      QWheelEvent e(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(target, &e);
      QCoreApplication::processEvents();
      return e.isAccepted();
    };
    const QPoint mid(w->PB->width() / 2, w->PB->height() / 2);
    QVERIFY(wheel(w->PB, mid, -120));  // towards the user: larger
    QCOMPARE(w->ZoomBar->value(), 1);
    QCOMPARE(w->PB->Tag, 1);
    QVERIFY(wheel(w->PB, QPoint(40, 40), 120));
    QCOMPARE(w->ZoomBar->value(), 0);
    wheel(w->PB, mid, 120);  // at step 0 nothing changes
    QCOMPARE(w->ZoomBar->value(), 0);
    // Over the summary grid, outside the graph: the wheel is handled but
    // the zoom stays.
    wheel(w, QPoint(w->StringGrid->x() + 5, w->StringGrid->y() + 5), -120);
    QCOMPARE(w->ZoomBar->value(), 0);
    for (int i = 0; i < 8; ++i) wheel(w->PB, mid, -120);
    QCOMPARE(w->ZoomBar->value(), 6);
    // The enlarged graph's whole extent counts, also where the scroll box
    // hides it (here below the grid's top left).
    wheel(w, QPoint(w->StringGrid->x() + 5, w->StringGrid->y() + 5), 120);
    QCOMPARE(w->ZoomBar->value(), 5);
    delete w;
  }

  void dragScrollsTheEnlargedGraph() {
    DiveFolder f;
    TFDive* w = Open(f.Write("00012345_007_05-Mar-2021", TwentyMetreDive()));
    QVERIFY(w);
    auto drag = [&](QPoint from, QPoint to) {
      QTest::mousePress(w->PB, Qt::LeftButton, {}, from);
      QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w->PB->mapToGlobal(to)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w->PB, &move);
      QTest::mouseRelease(w->PB, Qt::LeftButton, {}, to);
    };
    // Not enlarged: no drag.
    drag(QPoint(300, 200), QPoint(200, 150));
    QCOMPARE(w->SB->horizontalScrollBar()->value(), 0);

    w->ZoomBar->setValue(3);
    QCoreApplication::processEvents();
    drag(QPoint(300, 200), QPoint(200, 150));
    QCOMPARE(w->SB->horizontalScrollBar()->value(), 100);
    QCOMPARE(w->SB->verticalScrollBar()->value(), 50);
    QCOMPARE(w->TimerClicksTag, 1);  // the press turned into a drag, not a click

    // Within 100 ms after the layer dialog closed, a press starts no drag.
    w->KillMouseDown(true);
    drag(QPoint(300, 200), QPoint(200, 150));
    QCOMPARE(w->SB->horizontalScrollBar()->value(), 100);
    delete w;
  }

  void controlKeysRunTheirCommandOnce() {
    DiveFolder f;
    f.main->show();
    TFDive* w = Open(f.Write("00012345_007_05-Mar-2021", TwentyMetreDive()));
    QVERIFY(w);
    // The main window's Dive menu offers the same commands with the same keys.
    f.main->MenuMainDiveClick();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Simulated keys all carry the same time stamp and may reuse one
    // address; the window must still run each key's command exactly once.
    struct Case {
      const char* name;
      QAction* action;
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      int times;
    };
    const Case cases[] = {
        {"Ctrl+S saves the image", w->PopSaveImageAs, Qt::Key_S, Qt::ControlModifier, 1},
        {"Ctrl+P prints", w->PopPrint, Qt::Key_P, Qt::ControlModifier, 1},
        // Export runs once the shell offers the dive list's data export.
        {"Ctrl+E exports", w->MemuPopExport, Qt::Key_E, Qt::ControlModifier, w->MemuPopExport->isEnabled() ? 1 : 0},
        {"Ctrl+C copies", w->PopCopy, Qt::Key_C, Qt::ControlModifier, 1},
        {"Ctrl+Shift+S is no command", w->PopSaveImageAs, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {"Alt+S is no command", w->PopSaveImageAs, Qt::Key_S, Qt::AltModifier, 0},
        {"S alone is no command", w->PopSaveImageAs, Qt::Key_S, Qt::NoModifier, 0},
    };
    // The save and print dialogs the commands open are cancelled as soon as
    // they show.
    QTimer dismiss;
    connect(&dismiss, &QTimer::timeout, [] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    dismiss.start(10);
    for (const Case& c : cases) {
      int count = 0;
      const auto conn = connect(c.action, &QAction::triggered, [&count] { ++count; });
      w->ZoomBar->setFocus();
      // Through the window system, as a key from the keyboard arrives
      // (shortcuts first, then the focus widget), Control pressed first.
      QTest::keyClick(w->windowHandle(), c.key, c.mods);
      QCoreApplication::processEvents();
      disconnect(conn);
      QVERIFY2(count == c.times, qPrintable(QString("%1: %2 times").arg(c.name).arg(count)));
    }
    delete w;
  }

  void storedLayersAreReadWhenTheWindowIsMade() {
    DiveFolder f;
    TDrawLayerDetailsArray stored = DefaultDrawLayers();
    stored[dlDive] = {0x00FF00, true};
    stored[dlScenery].Visible = false;
    stored[dlBookmark].Visible = true;
    QVERIFY(WriteDrawLayerSettings(stored));
    TFDive* w = Open(f.Write("00012345_007_05-Mar-2021", TwentyMetreDive()));
    QVERIFY(w);
    QVERIFY(w->DrawLayers == stored);
    // The profile is drawn in the stored colour.
    const TGraphScales s = Scales(w);
    const QImage graph = w->PB->grab().toImage();
    bool green = false;
    for (int dy = -1; dy <= 1; ++dy)
      green = green || graph.pixelColor(s.X(30), s.YD(20) + dy) == QColor(0, 255, 0);
    QVERIFY(green);
    delete w;
  }

  void closedCircuitScreenshotShowsEveryVisibleLayer() {
    DiveFolder f;
    // Closed circuit with three cells: 21/35 diluent (slot 10), bail-out to
    // air (slot 20) for a while, set-point 1.2, stops from 9 m to 3 m.
    fixtures::X1Dive d = SimpleDive({});
    d.Header.LogFlags = 2 | LogFlagsCells;
    d.Gases = {fixtures::Gas(44, 35, 3, 10), fixtures::Gas(79, 0, 4, 20)};
    for (int i = 1; i <= 150; ++i) {
      const int depthCm = i <= 12 ? i * 333 : i <= 60 ? 4000 : i <= 80 ? 4000 - (i - 60) * 155 : i <= 100 ? 900
                          : i <= 120 ? 600 : i <= 135 ? 300 : 300 - (i - 135) * 20;
      const std::uint16_t stopCm = i < 40 ? 0 : i <= 100 ? 900 : i <= 120 ? 600 : i <= 135 ? 300 : 0;
      const std::uint8_t slot = (i >= 70 && i <= 75) ? 20 : 10;
      TLogDiveDataStructV1 s = fixtures::Sample(static_cast<std::uint16_t>(std::max(depthCm, 0)),
                                                          static_cast<std::int16_t>(160 - i / 3), slot, stopCm,
                                                          stopCm ? static_cast<std::uint16_t>(20 - i / 10) : 30,
                                                          slot == 10 ? 120 : 0);
      s.Cells = {0x77, {static_cast<std::uint8_t>(118 + i % 5), 121, static_cast<std::uint8_t>(119 - i % 3)}};
      d.Samples.push_back(s);
    }
    TFDive* w = Open(f.Write("00012345_009_05-Mar-2021", d));
    QVERIFY(w);
    w->resize(1200, 800);
    // A distinct colour for every visible layer, so each can be found.
    const std::pair<TDrawLayer, std::uint32_t> visible[] = {
        {dlDive, 0x000000},       {dlDeco, 0x4080FF},   {dlInspiredO2, 0x00C000}, {dlInspiredN2, 0x008080},
        {dlInspiredHe, 0xC00000}, {dlppGrid, 0xA0A0A0}, {dlGrid, 0xC0C0C0},       {dlText, 0x606060},
        {dlScenery, 0xFF0000},    {dlGasMix, 0xFFAAFF}, {dlBackGround, 0xF8FFF8}, {dlVSI, 0x008000},
        {dlTTS, 0x20A0FF},        {dlBookmark, 0x00FFFF}, {dlPO2Cells, 0x800080}};
    for (auto& l : w->DrawLayers) l.Visible = false;
    for (const auto& [layer, colour] : visible) w->DrawLayers[layer] = {colour, true};
    w->Bookmarks = {TBookMark{1, 300, "Bottom", "00012345_009_05-Mar-2021"}};
    QCoreApplication::processEvents();
    QVERIFY(w->SWDive->Header.PO2CellArray);
    QVERIFY(w->SWDive->Header.BailSwaps);

    const QImage graph = w->PB->grab().toImage();
    const QString artifact = QCoreApplication::applicationDirPath() + "/graph_closed_circuit.png";
    QVERIFY(w->grab().save(artifact));
    for (const auto& [layer, colour] : visible) {
      int n = 0;
      for (int y = 0; y < graph.height(); ++y)
        for (int x = 0; x < graph.width(); ++x)
          if (graph.pixelColor(x, y) == ToQColor(colour)) ++n;
      QVERIFY2(n > 0, qPrintable(QString::fromLatin1(TDRAWLAYERSTR[layer].data(), TDRAWLAYERSTR[layer].size())));
    }
    delete w;
  }
};

QTEST_MAIN(GraphWindowTest)
#include "graph_window_test.moc"
