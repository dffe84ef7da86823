// The dive window's tools offscreen, on dive files written by the fixture
// builder: the Add bookmark dialog and the delete submenu, the gas
// consumption panel with the tank list dialog, the graph layer dialog, and
// the graph copied, saved and printed. Modal dialogs are answered by a
// timer once they show; message boxes by the recording presenter.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "data/bookmarks.h"
#include "data/gasmixes.h"
#include "views/dive_window_fixture.h"
#include "views/ui/bookmarkdlg.h"
#include "views/ui/divewindow.h"
#include "views/ui/layerdlg.h"
#include "views/ui/setsac.h"

using namespace divewin_test;
namespace fs = std::filesystem;

namespace {

const std::string kDiveA = "00012345_007_05-Mar-2021";
const std::string kDiveB = "00012345_008_05-Mar-2021";

// 60 samples of 10 seconds down to 20 m and up; air, then 50% from sample 30.
fixtures::X1Dive TwoMixDive() {
  std::vector<std::uint16_t> cm;
  for (int i = 1; i <= 60; ++i) cm.push_back(static_cast<std::uint16_t>(100 * (i <= 20 ? i : i <= 40 ? 20 : 60 - i)));
  return SimpleDive(cm, 30);
}

TFDive* Open(const std::string& path) { return OpenShownDiveWindow(path); }


// Answers the next modal dialog of type T once it shows. Gives up after a
// few seconds, so no timer outlives its test.
template <typename T, typename F>
void AnswerNextModal(F answer) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, answer] {
    T* d = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!d || !d->isVisible()) {
      if (++*tries > 500) {
        timer->stop();
        timer->deleteLater();
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    answer(d);
  });
  timer->start(10);
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TDrawLayerDetailsArray StoredLayers() {
  TDrawLayerDetailsArray l = DefaultDrawLayers();
  ReadDrawLayerSettings(l);
  return l;
}

QStringList MenuTexts(QMenu* m) {
  QStringList out;
  for (QAction* a : m->actions()) out << (a->isSeparator() ? (a->isVisible() ? "-" : "(-)") : a->text());
  return out;
}

QAction* MenuItem(QMenu* m, const QString& text) {
  for (QAction* a : m->actions())
    if (a->text() == text) return a;
  return nullptr;
}

void WriteStore(const std::vector<TBookMark>& list) {
  BookmarksAll = list;
  SaveBookmarks();
  LoadBookmarkFile();
}

}  // namespace

class DiveToolsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- bookmarks ----

  void insertingABookmark() {
    DiveFolder f;
    TFBookmark dialog(nullptr);
    TFDive* w = Open(f.Write(kDiveA, TwoMixDive()));
    QVERIFY(w);
    QVERIFY(!w->DrawLayers[dlBookmark].Visible);
    // The popup opened at the plot's left margin (25 pixels into the scroll
    // box): the dive's start.
    auto insertAt = [&](int x) {
      w->PopupPoint = w->SB->viewport()->mapToGlobal(QPoint(x, 60));
      w->MenuPopBookmarkClick();
    };

    // A label of blanks adds nothing and stores no layer settings.
    AnswerNextModal<TFBookmark>([](TFBookmark* d) {
      d->EditBookMarkText->setText("   ");
      d->ButtonSave->click();
    });
    insertAt(25);
    QVERIFY(!fs::exists(BookmarkFileName()));
    QVERIFY(!StoredLayers()[dlBookmark].Visible);
    QVERIFY(!w->DrawLayers[dlBookmark].Visible);

    // Save: the time moved with the arrows (an hour arrow 60 s, a minute
    // arrow one 10-second sample, never below 0), the top-right corner.
    bool markerShown = false;
    std::int32_t targetTime = -1;
    AnswerNextModal<TFBookmark>([&](TFBookmark* d) {
      QCOMPARE(d->windowTitle(), QString("Add bookmark"));
      QCOMPARE(d->EditTime->text(), QString(" 00:00"));
      d->UpDownMin->Down->click();
      QCOMPARE(d->BookmarkTime, 0);
      d->UpDownHour->Up->click();
      d->UpDownHour->Up->click();
      d->UpDownMin->Up->click();
      QCOMPARE(d->EditTime->text(), QString(" 02:10"));
      markerShown = w->ShowBookmarkMarker;
      targetTime = GraphBookmarkTimeSource ? GraphBookmarkTimeSource() : -1;
      d->EditBookMarkText->setText("Wreck");
      d->RadBtnTL->click();
      d->ButtonSave->click();
    });
    insertAt(25);
    QVERIFY(markerShown);
    QCOMPARE(targetTime, 130);
    QVERIFY(!w->ShowBookmarkMarker);
    QCOMPARE(dialog.BookmarkTime, 0);
    const auto bytes = FileBytes(BookmarkFileName());
    QCOMPARE(bytes.size(), std::size_t(68));
    TBookMark stored;
    QVERIFY(DecodeBookMark(bytes, stored));
    QCOMPARE(stored.Location, 3);
    QCOMPARE(stored.Time, 130);
    QCOMPARE(stored.Text, std::string("Wreck"));
    QCOMPARE(stored.DiveName, kDiveA);
    QCOMPARE(w->Bookmarks.size(), std::size_t(1));
    // The first bookmark turns the bookmark layer on, for later windows too.
    QVERIFY(w->DrawLayers[dlBookmark].Visible);
    QVERIFY(StoredLayers()[dlBookmark].Visible);

    // Cancel: nothing stored; the text and the corner stay for the next use.
    QString textSeen;
    int cornerSeen = -1;
    AnswerNextModal<TFBookmark>([&](TFBookmark* d) {
      d->EditBookMarkText->setText("Turn");
      d->RadBtnBL->click();
      d->ButtonCancel->click();
    });
    insertAt(300);
    AnswerNextModal<TFBookmark>([&](TFBookmark* d) {
      textSeen = d->EditBookMarkText->text();
      cornerSeen = d->BookmarkLocation;
      d->reject();
    });
    insertAt(300);
    QCOMPARE(FileBytes(BookmarkFileName()).size(), std::size_t(68));
    QCOMPARE(textSeen, QString("Turn"));
    QCOMPARE(cornerSeen, 1);
    delete w;
  }

  void labelIsBoundedByItsRecord() {
    TFBookmark dialog(nullptr);
    dialog.EditBookMarkText->setText(QString(30, 'a'));
    QCOMPARE(dialog.EditBookMarkText->text(), QString(24, 'a'));
    // 13 two-byte letters need 26 bytes: 12 fit.
    dialog.EditBookMarkText->setText(QString(13, QChar(0x00E9)));
    QCOMPARE(dialog.EditBookMarkText->text(), QString(12, QChar(0x00E9)));
  }

  void deletingBookmarks() {
    DiveFolder f;
    WriteStore({{0, 725, "Deco", kDiveA},
                {1, 300, "Wreck", kDiveA},
                {0, 300, "Other dive", kDiveB},
                {2, 1200, "Safety", kDiveA}});
    TFDive* w = Open(f.Write(kDiveA, TwoMixDive()));
    QVERIFY(w);
    w->PopupMenuDivePopup();
    QVERIFY(w->MenuPopDeleteBookmarks->menuAction()->isEnabled());
    const QStringList three = {"Delete all", "-", "05:00  Wreck", "12:05  Deco", "20:00  Safety"};
    w->MenuPopDeleteBookmarksClick();
    QCOMPARE(MenuTexts(w->MenuPopDeleteBookmarks), three);
    w->MenuPopDeleteBookmarksClick();  // built anew, not appended
    QCOMPARE(MenuTexts(w->MenuPopDeleteBookmarks), three);

    // One bookmark: the dive's own record with that time goes; the other
    // dive's bookmark at the same time stays.
    w->MenuDeleteBookmarkClick(MenuItem(w->MenuPopDeleteBookmarks, "12:05  Deco"));
    QCOMPARE(FileBytes(BookmarkFileName()).size(), std::size_t(3 * 68));
    QCOMPARE(w->Bookmarks.size(), std::size_t(2));
    w->MenuDeleteBookmarkClick(MenuItem(w->MenuPopDeleteBookmarks, "05:00  Wreck"));
    QCOMPARE(w->Bookmarks.size(), std::size_t(1));
    // With one bookmark only "Delete all" is offered.
    w->MenuPopDeleteBookmarksClick();
    QCOMPARE(MenuTexts(w->MenuPopDeleteBookmarks), QStringList({"Delete all", "(-)"}));
    w->MenuDeleteBookmarkClick(w->MenuDeleteAllBookmarks);
    QVERIFY(w->Bookmarks.empty());
    QCOMPARE(BookmarksAll.size(), std::size_t(1));
    QCOMPARE(BookmarksAll[0].Text, std::string("Other dive"));
    QCOMPARE(FileBytes(BookmarkFileName()).size(), std::size_t(68));
    w->PopupMenuDivePopup();
    QVERIFY(!w->MenuPopDeleteBookmarks->menuAction()->isEnabled());
    delete w;
  }

  // ---- gas consumption ----

  void gasRowsComputeSaveAndRestore() {
    DiveFolder f;
    const TTankSize tank{"12", 12, false, 200, TankSizeLitres | TankFillBar | TankSACLitres};
    QVERIFY(WriteTankList(GasMixesFile, {tank}));
    TFSetSAC sac(nullptr);
    const std::string path = f.Write(kDiveA, TwoMixDive());
    TFDive* w = Open(path);
    QVERIFY(w);
    QCOMPARE(w->GasMixes.size(), std::size_t(2));
    QVERIFY(w->MixCombo(2));
    QVERIFY(!w->MixCombo(3));
    QCOMPARE(w->MixLabel(1)->text(), QString("21"));
    QCOMPARE(w->MixLabel(2)->text(), QString("50"));
    QCOMPARE(w->PanelMix->height(), 87 + 30);
    QCOMPARE(w->MixFrom(2)->y(), w->MixFrom(1)->y() + 30);
    QCOMPARE(w->MixCombo(2)->count(), 1);
    // The time-format toggle loads the dive again: the rows are built anew,
    // not added to.
    w->StringGridDblClick();
    w->StringGridDblClick();
    QCOMPARE(w->PanelMix->findChildren<QComboBox*>().size(), 2);
    QCOMPARE(w->PanelMix->height(), 87 + 30);
    QCOMPARE(w->MixLabel(2)->text(), QString("50"));

    // Row 1: the tank and both readings give the figure.
    w->MixFrom(1)->setText("200");
    QVERIFY(w->MixResult(1)->text().isEmpty());
    w->MixTo(1)->setText("100");
    QCOMPARE(w->MixCombo(1)->currentIndex(), 0);
    QCOMPARE(w->MixResult(1)->text().toStdString(), CalculateMixSAC(tank, 200, 100, w->GasMixes[0]));
    QVERIFY(w->MixResult(1)->text().startsWith("= "));
    QVERIFY(w->TankSelectChanged);
    // Row 2: an end above the start is named; a letter cannot be typed.
    w->MixFrom(2)->setFocus();
    QTest::keyClicks(w->MixFrom(2), "1a00");
    QCOMPARE(w->MixFrom(2)->text(), QString("100"));
    w->MixTo(2)->setText("150");
    QCOMPARE(w->MixResult(2)->text(), QString("End above start"));
    // An unreadable reading makes the row incomplete: closing writes nothing.
    w->MixTo(2)->setText(".");
    QVERIFY(CloseDiveWindow(w));
    QVERIFY(!fs::exists(GasMixSelectFile));

    w = Open(path);
    w->MixCombo(1)->setCurrentIndex(0);
    w->MixFrom(1)->setText("200");
    w->MixTo(1)->setText("100");
    w->MixFrom(2)->setText("100");
    w->MixTo(2)->setText("50.5");
    QVERIFY(CloseDiveWindow(w));
    std::vector<TTankSelect> stored = ReadTankSelections(GasMixSelectFile);
    QCOMPARE(stored.size(), std::size_t(2));
    QCOMPARE(stored[0].FileKey, 0x00012345u);
    QCOMPARE(stored[0].DiveNo, 7);
    QCOMPARE(stored[0].MixIndex, 0);
    QCOMPARE(stored[1].MixIndex, 1);
    QCOMPARE(stored[1].StartPressure, 100.0f);
    QCOMPARE(stored[1].EndPressure, 50.5f);
    QCOMPARE(stored[1].Tank, tank);

    // Reopened: the choices are back, computed from the stored tank even
    // when the list no longer holds it; restoring marks nothing changed.
    sac.Tanks.clear();
    w = Open(path);
    QCOMPARE(w->MixCombo(1)->currentIndex(), -1);
    QCOMPARE(w->MixCombo(1)->placeholderText(), QString("12"));
    QCOMPARE(w->MixFrom(2)->text(), QString("100"));
    QCOMPARE(w->MixTo(2)->text(), QString("50.5"));
    QCOMPARE(w->MixResult(2)->text().toStdString(), CalculateMixSAC(tank, 100, 50.5, w->GasMixes[1]));
    QVERIFY(!w->TankSelectChanged);
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(ReadTankSelections(GasMixSelectFile).size(), std::size_t(2));

    // Saved again: the old records are cleared where they stand.
    sac.Tanks = {tank};
    w = Open(path);
    QCOMPARE(w->MixCombo(1)->currentIndex(), 0);
    w->MixTo(1)->setText("90");
    QVERIFY(CloseDiveWindow(w));
    stored = ReadTankSelections(GasMixSelectFile);
    QCOMPARE(stored.size(), std::size_t(4));
    QCOMPARE(stored[0].DiveNo, 0);
    QCOMPARE(stored[1].DiveNo, 0);
    QCOMPARE(stored[2].EndPressure, 90.0f);
    QCOMPARE(stored[3].DiveNo, 7);
  }

  void panelShownForAllWindows() {
    DiveFolder f;
    TFSetSAC sac(nullptr);
    TFDive* w = Open(f.Write(kDiveA, TwoMixDive()));
    QVERIFY(w);
    QVERIFY(w->PanelMix->isHidden());
    w->BitBtnMix->click();
    QVERIFY(!w->PanelMix->isHidden());
    QVERIFY(f.main->SACPanelVisible);
    TFDive* w2 = Open(f.Write(kDiveB, TwoMixDive()));
    QVERIFY(!w2->PanelMix->isHidden());
    w2->ButtonX->click();
    QVERIFY(w2->PanelMix->isHidden());
    QVERIFY(!f.main->SACPanelVisible);
    // The button follows the shared flag: on again, then off.
    QVERIFY(!w->PanelMix->isHidden());
    w->BitBtnMix->click();
    QVERIFY(!w->PanelMix->isHidden());
    QVERIFY(f.main->SACPanelVisible);
    w->BitBtnMix->click();
    QVERIFY(w->PanelMix->isHidden());
    delete w2;
    delete w;
  }

  void tankListDialog() {
    DiveFolder f;
    TFSetSAC sac(nullptr);
    TFDive* w = Open(f.Write(kDiveA, TwoMixDive()));
    QPointer<TFDive> other = Open(f.Write(kDiveB, TwoMixDive()));
    QVERIFY(w && other);
    QCOMPARE(w->MixCombo(1)->count(), 0);
    QStringList lines;
    AnswerNextModal<TFSetSAC>([&](TFSetSAC* d) {
      QCOMPARE(d->windowTitle(), QString("Consumption rate"));
      d->EditTank->setText("12");
      d->RadioButtonLiter->click();
      d->EditFill->setText("200");
      d->RadioButtonfillbar->click();
      d->RadioBtnSACLPM->click();
      d->ButtonAdd->click();
      d->ButtonAdd->click();  // the same size twice: two tanks of that name
      d->EditTank->setText("0");
      d->ButtonAdd->click();  // no tank of no size
      d->EditTank->setText("15");
      d->EditFill->setText("");
      d->ButtonAdd->click();  // nothing without a fill pressure
      for (int i = 0; i < d->ListBoxTanks->count(); ++i) lines << d->ListBoxTanks->item(i)->text();
      d->ButtonOK->click();
    });
    w->Button1->click();
    QCOMPARE(lines, QStringList({"12, 200, ltr/min", "12, 200, ltr/min"}));
    QCOMPARE(f.presenter.texts, std::vector<std::string>({"Incomplete value in  - Tank Size"}));
    const TTankSize want{"12", 12, false, 200, TankSizeLitres | TankFillBar | TankSACLitres};
    QCOMPARE(ReadTankList(GasMixesFile), std::vector<TTankSize>({want, want}));
    // Setup closed the other dive window; this one's rows list the tanks.
    DiveFolder::Settle();
    QVERIFY(other.isNull());
    QCOMPARE(w->MixCombo(1)->count(), 2);
    QCOMPARE(w->MixCombo(2)->count(), 2);

    // Deleting both tanks leaves no tank file.
    AnswerNextModal<TFSetSAC>([&](TFSetSAC* d) {
      for (int i = 0; i < 2; ++i) {
        d->ListBoxTanks->setCurrentRow(0);
        d->ButtonDelete->click();
      }
      d->ButtonCancel->click();
    });
    w->Button1->click();
    QVERIFY(sac.Tanks.empty());
    QVERIFY(!fs::exists(GasMixesFile));
    QCOMPARE(w->MixCombo(1)->count(), 0);
    delete w;
  }

  // ---- layer dialog ----

  void layerDialogExclusions() {
    struct Case {
      const char* name;
      std::vector<TDrawLayer> on;  // ticked before
      TDrawLayer tick;
      std::vector<TDrawLayer> off;  // cleared by the tick
    } cases[] = {
        {"ATA grid clears the depth grid", {dlGrid}, dlATA, {dlGrid}},
        {"depth grid clears the ATA grid", {dlATA}, dlGrid, {dlATA}},
        {"PO2 cells clear the water temperature", {dlWaterT}, dlPO2Cells, {dlWaterT}},
        {"inspired He clears the water temperature", {dlWaterT}, dlInspiredHe, {dlWaterT}},
        {"water temperature clears every partial pressure",
         {dlInspiredO2, dlInspiredN2, dlInspiredHe, dlPO2Cells},
         dlWaterT,
         {dlInspiredO2, dlInspiredN2, dlInspiredHe, dlPO2Cells}},
        {"the bookmark layer clears nothing", {dlGrid, dlWaterT}, dlBookmark, {}},
    };
    for (const Case& c : cases) {
      TFProp d(nullptr);
      for (auto& l : d.Layers) l.Visible = false;
      for (TDrawLayer l : c.on) d.Layers[l].Visible = true;
      d.show();
      QVERIFY2(!d.Changed, c.name);  // filling the boxes is no change
      d.GetCheckBox(c.tick)->click();
      TDrawLayerDetailsArray want{};
      for (std::size_t i = 0; i < DrawLayerCount; ++i) want[i] = {d.Layers[i].Color, false};
      for (TDrawLayer l : c.on) want[l].Visible = true;
      for (TDrawLayer l : c.off) want[l].Visible = false;
      want[c.tick].Visible = true;
      for (std::size_t i = 0; i < DrawLayerCount; ++i) {
        QVERIFY2(d.Layers[i].Visible == want[i].Visible, c.name);
        QVERIFY2(d.GetCheckBox(static_cast<int>(i))->isChecked() == want[i].Visible, c.name);
      }
      QVERIFY2(d.Changed, c.name);
    }
  }

  void layerDialogLayout() {
    TFProp d(nullptr);
    d.show();
    QCOMPARE(d.windowTitle(), QString("Adjust Graph properties"));
    QCOMPARE(d.size(), QSize(377, 423 + 34));
    for (int i = 0; i < 17; ++i) {
      QCOMPARE(d.GetCheckBox(i)->property("Tag").toInt(), i);
      QCOMPARE(d.GetCheckBox(i)->text().toStdString(), std::string(TDRAWLAYERSTR[static_cast<std::size_t>(i)]));
      QCOMPARE(d.ToolButton[i]->toolTip(), QString("Change color"));
    }
    QCOMPARE(d.GetCheckBox(5)->y(), 98 + 6 * 34);
    QCOMPARE(d.GetCheckBox(16)->pos(), QPoint(44, d.GetCheckBox(13)->y()));
    QVERIFY(d.GetCheckBox(16)->isVisible());
    QCOMPARE(d.ButtonOK->y(), 382 + 34);
    // Each layer's swatch in its colour, left of its box.
    d.Layers[dlDeco].Color = 0x4080FF;
    const QImage img = d.grab().toImage();
    const QRect cb = d.GetCheckBox(dlDeco)->geometry();
    QCOMPARE(img.pixelColor(cb.left() - 15, cb.top() + cb.height() / 2), QColor(255, 128, 64));
  }

  void layerDialogResults() {
    DiveFolder f;
    TFDive* w = Open(f.Write(kDiveA, TwoMixDive()));
    QVERIFY(w);
    // OK after ticking the ATA grid and colouring the profile green.
    AnswerNextModal<TFProp>([](TFProp* d) {
      QCOMPARE(d->GetCheckBox(dlGrid)->isChecked(), true);
      d->GetCheckBox(dlATA)->click();
      AnswerNextModal<QColorDialog>([](QColorDialog* c) {
        c->setCurrentColor(QColor(0, 255, 0));
        c->accept();
      });
      d->ToolButton[dlDive]->click();
      d->ButtonOK->click();
    });
    w->ButtonConfig->click();
    QVERIFY(w->DrawLayers[dlATA].Visible);
    QVERIFY(!w->DrawLayers[dlGrid].Visible);
    QCOMPARE(w->DrawLayers[dlDive].Color, 0x00FF00u);
    QVERIFY(StoredLayers() == w->DrawLayers);
    // The click that closed the dialog starts no drag.
    QVERIFY(w->KillMouseDown(false));

    // Cancel after changes: the window and the store keep their layers.
    const TDrawLayerDetailsArray before = w->DrawLayers;
    AnswerNextModal<TFProp>([](TFProp* d) {
      d->GetCheckBox(dlVSI)->click();
      d->ButtonCancel->click();
    });
    w->PopProperties->trigger();
    QVERIFY(w->DrawLayers == before);
    QVERIFY(StoredLayers() == before);

    // Reset: the defaults, stored at once. A double click on the graph
    // opens the dialog as well.
    AnswerNextModal<TFProp>([](TFProp* d) { d->ButtonReset->click(); });
    QTest::mouseDClick(w->PB, Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY(w->DrawLayers == DefaultDrawLayers());
    QVERIFY(StoredLayers() == DefaultDrawLayers());
    delete w;
  }

  // ---- graph picture ----

  void copySaveAndPrint() {
    DiveFolder f;
    TFDive* w = Open(f.Write(kDiveA, TwoMixDive()));
    QVERIFY(w);
    w->DrawLayers[dlScenery].Visible = false;  // the ripples differ on every drawing
    w->ZoomBar->setValue(3);
    QCoreApplication::processEvents();
    QCOMPARE(w->PB->width(), w->SB->width() * 2);

    // Copy: the whole enlarged graph, not only what the scroll box shows.
    w->PopCopy->trigger();
    const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(copied.size(), w->PB->size());
    // The graph as the paint box shows it (the margin outside the graph's
    // frame is the paint box's own background).
    const QImage shown = w->PB->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect frame(5, 5, copied.width() - 10, copied.height() - 10);
    QCOMPARE(copied.copy(frame), shown.copy(frame));

    // Save: the proposed name in the export folder; another folder chosen
    // becomes the export folder.
    const std::string elsewhere = DiveData + "pictures";
    fs::create_directories(elsewhere);
    QString startFolder, proposed;
    auto answerSave = [&](const std::string& name) {
      AnswerNextModal<QFileDialog>([&, name](QFileDialog* d) {
        startFolder = d->directory().absolutePath();
        proposed = d->selectedFiles().value(0);
        // Typed into the name box (selectFile leaves a focused box alone).
        d->setDirectory(QString::fromStdString(elsewhere));
        QLineEdit* box = d->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(box);
        box->setText(QString::fromStdString(name));
        static_cast<QDialog*>(d)->accept();
      });
    };
    const std::string exportFolder = DiveExport;
    answerSave("g.PNG");
    w->PopSaveImageAs->trigger();
    QCOMPARE(startFolder + "/", QString::fromStdString(exportFolder));
    QCOMPARE(QFileInfo(proposed).completeBaseName(), QString("007_05-Mar-2021"));
    QCOMPARE(DiveExport, elsewhere + "/");
    QImage saved(QString::fromStdString(elsewhere + "/g.PNG"), "png");
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), copied);

    answerSave("h");  // no extension: a PNG
    w->PopSaveImageAs->trigger();
    QCOMPARE(startFolder + "/", QString::fromStdString(elsewhere + "/"));
    QCOMPARE(QImageReader(QString::fromStdString(elsewhere + "/h.png")).format(), QByteArray("png"));

    for (const char* name : {"t.tiff", "b.bmp", "j.jpg"}) {
      answerSave(name);
      w->PopSaveImageAs->trigger();
      QImageReader reader(QString::fromStdString(elsewhere + "/" + name));
      const QImage back = reader.read();
      QVERIFY2(back.size() == w->PB->size(),
               qPrintable(QString("%1: %2; %3").arg(name, reader.errorString(),
                                                     QString::fromStdString(f.presenter.texts.empty() ? "" : f.presenter.texts.back()))));
    }
    QVERIFY(f.presenter.texts.empty());
    answerSave("g.gif");  // no writer: said so, nothing written
    w->PopSaveImageAs->trigger();
    QVERIFY(!fs::exists(elsewhere + "/g.gif"));
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    QVERIFY(f.presenter.texts[0].find("Nothing was written") != std::string::npos);

    // Print to a PDF file: one page.
    const QString pdf = QString::fromStdString(DiveData + "graph.pdf");
    AnswerNextModal<QPrintDialog>([&](QPrintDialog* d) {
      d->printer()->setOutputFormat(QPrinter::PdfFormat);
      d->printer()->setOutputFileName(pdf);
      if (auto* name = d->findChild<QLineEdit*>("filename")) name->setText(pdf);
      d->accept();
    });
    w->PopPrint->trigger();
    QVERIFY(fs::exists(pdf.toStdString()));
    std::ifstream in(pdf.toStdString(), std::ios::binary);
    const std::string doc{std::istreambuf_iterator<char>(in), {}};
    std::size_t pages = 0;
    for (std::size_t at = doc.find("/Type /Page"); at != std::string::npos; at = doc.find("/Type /Page", at + 1))
      if (doc.compare(at, 12, "/Type /Pages") != 0) ++pages;
    QCOMPARE(pages, std::size_t(1));

    // Cancelled dialogs do nothing.
    AnswerNextModal<QPrintDialog>([](QPrintDialog* d) { d->reject(); });
    w->PopPrint->trigger();
    AnswerNextModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    w->PopSaveImageAs->trigger();
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    delete w;
  }
};

QTEST_MAIN(DiveToolsWindowTest)
#include "dive_tools_window_test.moc"
