// The dive views offscreen, with the application's font and with a face
// made wider on purpose: no caption, figure or line is cut or covered, and
// where a size is fixed a longer text is shortened with its whole text as
// the tool tip. Everything is measured with the font each control uses.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeView>
#include <QtTest>
#include <algorithm>

#include "app/summarythread.h"
#include "data/summaryindex.h"
#include "views/detailslist.h"
#include "views/dive_window_fixture.h"
#include "views/textfit_check.h"
#include "views/ui/bookmarkdlg.h"
#include "views/ui/details.h"
#include "views/ui/divewindow.h"

using namespace divewin_test;

namespace {

const QString kLongDescription =
    "Drift along the outer wall with a strong current and then a slow ascent over the reef top; "
    "visibility about twenty metres with two turtles and a school of barracuda at the corner";

// Lists what is cut, one line each, for a failure message.
QString Cuts(const QWidget* w) { return textfit::CutTexts(w).join("\n"); }

}  // namespace

class ViewsTextFitTest : public QObject {
  Q_OBJECT

  textfit::Faces faces_;

 private slots:
  void initTestCase() { faces_.Keep(); }
  void cleanup() { faces_.Restore(); }

  // Every caption and figure of the details list reads whole; the columns
  // are at least as wide as their usual widths; a description longer than
  // its column is shortened with its whole text as the tool tip.
  void detailsListShowsCaptionsAndFiguresWhole_data() { textfit::Faces::AddRows(); }
  void detailsListShowsCaptionsAndFiguresWhole() {
    QFETCH(double, scale);
    faces_.Use(scale);
    DiveFolder f;
    DeleteDiveSummary();
    fixtures::X1Dive longOne = SimpleDive({500, 2000, 800, 300});
    longOne.Description = kLongDescription.toStdString();
    longOne.Config.Model = 5;  // the longest model name
    f.Write("00012345_001_05-Mar-2021", longOne);
    f.Write("00012345_002_06-Mar-2021", SimpleDive({500, 1000, 300}));
    auto* details = new TFDetails(f.main.get());
    f.main->TabSheetViewShow();
    for (int i = 0; i < 10 && !details->isVisible(); ++i) {
      f.main->ButtonDetailsClick();
      WaitDiveSummaryRebuild(60000);
      DiveFolder::Settle();
    }
    QVERIFY(details->isVisible());
    QCOMPARE(details->RowCount(), 2);
    QVERIFY(QTest::qWaitForWindowExposed(details));

    const QHeaderView* header = details->ListView->header();
    for (int c = 0; c < DetailsColumnCount; ++c)
      QVERIFY(header->sectionSize(c) >= DetailsColumnWidths[static_cast<std::size_t>(c)]);
    QCOMPARE(header->sectionSize(DetailsColumnCount - 1),
             std::max(DetailsColumnWidths[DetailsColumnCount - 1],
                      QFontMetrics(header->font()).horizontalAdvance("Description") +
                          2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header)));
    // Only the long description is too wide for its column.
    const QAbstractItemModel* m = details->ListView->model();
    int longRow = -1;
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->index(r, DetailsColumnCount - 1).data().toString().startsWith(kLongDescription)) longRow = r;
    QVERIFY(longRow >= 0);
    const QModelIndex description = m->index(longRow, DetailsColumnCount - 1);
    QCOMPARE(description.data(Qt::ToolTipRole).toString(), description.data().toString());
    QCOMPARE(m->index(longRow, 6).data().toString(), QString("VPM-B + GFS"));
    QVERIFY(m->index(longRow, 6).data(Qt::ToolTipRole).toString().isEmpty());
    QVERIFY2(textfit::CutTexts(details).isEmpty(), qPrintable(Cuts(details)));
    delete details;
    DeleteDiveSummary();
  }

  // The bookmark dialog keeps its size; its captions read whole and the
  // corner group with its sample labels stands clear of "Location:".
  void bookmarkDialogCaptionsReadWhole_data() { textfit::Faces::AddRows(); }
  void bookmarkDialogCaptionsReadWhole() {
    QFETCH(double, scale);
    faces_.Use(scale);
    TFBookmark dlg(nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.size(), QSize(261, 173));
    QVERIFY2(textfit::CutTexts(&dlg).isEmpty(), qPrintable(Cuts(&dlg)));
    QLabel* location = nullptr;
    for (QLabel* l : dlg.findChildren<QLabel*>())
      if (l->property("wholeText").toString() == "Location:") location = l;
    QVERIFY(location);
    // The sample labels are drawn 50 px left of the first corner button.
    const int textRight =
        location->x() + location->contentsRect().left() + QFontMetrics(location->font()).horizontalAdvance(location->text());
    QVERIFY2(textRight <= dlg.RadBtnBR->x() - 50,
             qPrintable(QString("%1 > %2").arg(textRight).arg(dlg.RadBtnBR->x() - 50)));
    // Every control still lies inside the window.
    for (QWidget* w : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      QVERIFY2(dlg.rect().contains(w->geometry()), qPrintable(w->objectName()));
  }

  // The grid's figures and the info box's lines read whole and apart.
  void diveWindowGridAndInfoBoxReadWhole_data() { textfit::Faces::AddRows(); }
  void diveWindowGridAndInfoBoxReadWhole() {
    QFETCH(double, scale);
    faces_.Use(scale);
    DiveFolder f;
    TFDive* w = OpenShownDiveWindow(f.Write("00012345_003_07-Mar-2021", SimpleDive({500, 1500, 2000, 1200, 300})));
    QVERIFY(w);
    // With the application's font nothing of the window is cut; with the
    // wider face the grid's figures still read whole (the window's other
    // places are fixed).
    const QWidget* checked = scale == 1.0 ? static_cast<QWidget*>(w) : w->StringGrid;
    QVERIFY2(textfit::CutTexts(checked).isEmpty(), qPrintable(Cuts(checked)));
    // Info box: a click in the middle of the plot.
    QTest::mouseClick(w->PB, Qt::LeftButton, {}, QPoint(w->PB->width() / 2, w->PB->height() / 2));
    QTRY_VERIFY(!w->PanelInfo->isHidden());
    QList<QLabel*> lines = w->PanelInfo->findChildren<QLabel*>("InfoLine");
    QVERIFY(lines.size() > 2);
    std::sort(lines.begin(), lines.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    const QFontMetrics fm(w->PanelInfo->font());
    for (int i = 0; i < lines.size(); ++i) {
      QVERIFY(lines[i]->width() >= fm.horizontalAdvance(lines[i]->text()));
      QVERIFY(w->PanelInfo->contentsRect().contains(lines[i]->geometry()));
      if (i + 1 < lines.size()) QVERIFY(lines[i]->y() + fm.height() <= lines[i + 1]->y());
    }
    QVERIFY(lines.last()->y() + fm.height() <= w->BtnLL->y());
    QVERIFY2(textfit::CutTexts(w->PanelInfo).isEmpty(), qPrintable(Cuts(w->PanelInfo)));
  }

  // The gas consumption panel: its heading, its column captions and a
  // row's fields read whole and apart, with the application's font and a
  // wider face.
  void gasPanelCaptionsReadWholeAndApart_data() { textfit::Faces::AddRows(); }
  void gasPanelCaptionsReadWholeAndApart() {
    QFETCH(double, scale);
    faces_.Use(scale);
    DiveFolder f;
    TFDive* w = OpenShownDiveWindow(f.Write("00012345_005_09-Mar-2021", SimpleDive({500, 1500, 2000, 1200, 300}, 3)));
    QVERIFY(w);
    if (w->PanelMix->isHidden()) w->BitBtnMix->click();
    QTRY_VERIFY(w->PanelMix->isVisible());
    // With the application's font nothing of the panel is cut or covered;
    // with the wider face the captions still stand apart (the rows keep
    // their fixed places).
    QStringList cut;
    if (scale == 1.0) cut = textfit::CutTexts(w->PanelMix) + textfit::ClippedControls(w->PanelMix);
    QVERIFY(QRect(QPoint(0, 0), w->size()).contains(w->PanelMix->geometry()));
    const QList<QWidget*> heading{w->Label6, w->Button1, w->ButtonX};
    for (int i = 0; i + 1 < heading.size(); ++i)
      if (heading[i]->geometry().right() >= heading[i + 1]->x())
        cut << heading[i]->objectName() + QString(" runs into the button beside it");
    QVERIFY(w->ButtonX->geometry().right() < w->PanelMix->width());
    // The captions stand apart from each other, each over its column.
    QList<QLabel*> captions{w->Label3, w->Label4, w->LabelFromTo, w->LabelSAC};
    for (int i = 0; i + 1 < captions.size(); ++i) {
      const QLabel* l = captions[i];
      const int right = l->x() + QFontMetrics(l->font()).horizontalAdvance(l->text());
      if (right > captions[i + 1]->x())
        cut << QString("\"%1\" runs into \"%2\" (%3 > %4)")
                   .arg(l->text(), captions[i + 1]->text()).arg(right).arg(captions[i + 1]->x());
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
    TFDive::SetSACPanelShown(false);
  }

  // Under a window manager the dive window may get less height than it was
  // made with (its title bar taken from it on a small screen): its
  // controls still stand whole inside it, none cut or covered.
  void diveWindowFitsTheRoomAWindowManagerLeaves_data() {
    QTest::addColumn<int>("taken");
    QTest::newRow("title bar 20 px") << 20;
    QTest::newRow("title bar and frame 30 px") << 30;
  }
  void diveWindowFitsTheRoomAWindowManagerLeaves() {
    QFETCH(int, taken);
    DiveFolder f;
    TFDive* w = OpenShownDiveWindow(f.Write("00012345_006_10-Mar-2021", SimpleDive({500, 1500, 2000, 1200, 300}, 3)));
    QVERIFY(w);
    if (w->PanelMix->isHidden()) w->BitBtnMix->click();
    const QSize made = w->size();
    w->resize(made.width(), made.height() - taken);
    QTRY_COMPARE(w->height(), made.height() - taken);
    QCoreApplication::processEvents();
    const QStringList cut = textfit::CutTexts(w) + textfit::ClippedControls(w);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
    TFDive::SetSACPanelShown(false);
  }

  // A face with lines taller than the box's 16 px step: the lines move
  // apart instead of covering each other.
  void infoBoxLinesStayApartWithATallFace() {
    DiveFolder f;
    TFDive* w = OpenShownDiveWindow(f.Write("00012345_004_08-Mar-2021", SimpleDive({500, 1500, 2000, 1200, 300})));
    QVERIFY(w);
    QFont big = w->PanelInfo->font();
    big.setPixelSize(20);
    w->PanelInfo->setFont(big);
    QTest::mouseClick(w->PB, Qt::LeftButton, {}, QPoint(w->PB->width() / 2, w->PB->height() / 2));
    QTRY_VERIFY(!w->PanelInfo->isHidden());
    QList<QLabel*> lines = w->PanelInfo->findChildren<QLabel*>("InfoLine");
    QVERIFY(lines.size() > 2);
    std::sort(lines.begin(), lines.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    const int h = QFontMetrics(big).height();
    QVERIFY(h > 16);
    for (int i = 0; i + 1 < lines.size(); ++i) QVERIFY(lines[i]->y() + h <= lines[i + 1]->y());
    QVERIFY(lines.last()->y() + h <= w->BtnLL->y());
  }
};

QTEST_MAIN(ViewsTextFitTest)
#include "textfit_window_test.moc"
