// The dive window, offscreen, on dive files written by the fixture builder:
// loading with its grid and mixes, the error box, and the description saved
// into the dive file on close.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QStyle>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "views/ui/divewindow.h"
#include "views/dive_window_fixture.h"

using namespace divewin_test;
namespace fs = std::filesystem;

namespace {

QString Cell(TFDive* w, int col, int row) { return w->StringGrid->item(row, col)->text(); }

}  // namespace

class DiveWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void gridMixesAndLayout() {
    DiveFolder f;
    // 6 samples: air for two, then 50% from sample index 2 on.
    const auto path = f.Write("00012345_007_05-Mar-2021", SimpleDive({500, 1230, 1000, 800, 300, 0}, 2));
    TFDive* w = OpenDiveWindow(path);
    QVERIFY(w->SWDive);
    QCOMPARE(w->SampleCount(), 8);
    QCOMPARE(Cell(w, 0, 0), QString("Date: 5-3-21"));
    QCOMPARE(Cell(w, 0, 1), QString("Start: 09:00"));
    QCOMPARE(Cell(w, 0, 2), QString("End: 10:00"));
    QCOMPARE(Cell(w, 1, 0), QString("Runtime: 60 min"));
    QCOMPARE(Cell(w, 1, 1), QString("Surf int: 2h 5m"));
    QCOMPARE(Cell(w, 1, 2), QString("Battery: 41 to 38%"));
    QCOMPARE(Cell(w, 2, 0), QString("Max: 12.3 m"));
    QCOMPARE(Cell(w, 2, 1), QString("Surf Press: 1013 mb"));
    QCOMPARE(Cell(w, 2, 2), QString("s/n: 12345"));
    QCOMPARE(Cell(w, 3, 0), QString("Model: ZHL-GF 30/85"));
    QCOMPARE(Cell(w, 3, 1), QString("CNS: 3 to 17 %"));
    QCOMPARE(Cell(w, 3, 2), QString("firmware v: 1.23-X1"));
    QVERIFY(w->StringGrid->selectedRanges().isEmpty());
    // Mixes: air, then 50% from sample 3 (the loader's index 2 + marker).
    QCOMPARE(w->MixChanges, (std::vector<std::int32_t>{1, 3}));
    QCOMPARE(w->GasMixes.size(), std::size_t(2));
    QCOMPARE(w->GasMixes[0].Samples, 1);
    QCOMPARE(w->GasMixes[1].Samples, 4);
    QVERIFY(w->MaxPP > 0.0f);
    QCOMPARE(w->SampleRate, 40);
    // Layout: the grid and buttons along the bottom, the graph above.
    QCOMPARE(w->size(), QSize(892, 537));
    QCOMPARE(w->StringGrid->y() + w->StringGrid->height(), 537 - 10);
    QCOMPARE(w->ButtonClose->x() + w->ButtonClose->width() <= 892, true);
    QCOMPARE(w->SB->width(), 892 - 20);
    w->resize(1000, 600);
    QCOMPARE(w->SB->width(), 1000 - 20);
    QCOMPARE(w->StringGrid->y() + w->StringGrid->height(), 600 - 10);
    // The time-format toggle: seconds, and back to the same grid.
    const QString before = Cell(w, 1, 0);
    w->StringGridDblClick();
    QCOMPARE(Cell(w, 0, 1), QString("Start: 09:00:00"));
    QCOMPARE(Cell(w, 1, 0), QString("Runtime: 01:00:00"));
    QCOMPARE(w->GasMixes.size(), std::size_t(2));
    w->StringGridDblClick();
    QCOMPARE(Cell(w, 1, 0), before);
    QCOMPARE(w->MixChanges, (std::vector<std::int32_t>{1, 3}));
    QVERIFY(CloseDiveWindow(w));
  }

  // Every figure of the grid shows whole in a newly opened window, before
  // any resize, and still at the window's smallest size.
  void gridFiguresShowWholeFromTheFirstShow() {
    DiveFolder f;
    const auto path = f.Write("00012345_007_05-Mar-2021", SimpleDive({500, 1230, 1000, 800, 300, 0}, 2));
    TFDive* w = OpenDiveWindow(path);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto checkCells = [w](const char* when) {
      const QFontMetrics fm(w->StringGrid->font());
      const int margin = w->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w->StringGrid) + 1;
      int widest = 0;
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) {
          const QString text = Cell(w, c, r);
          const int need = fm.horizontalAdvance(text) + 2 * margin;
          widest = std::max(widest, fm.horizontalAdvance(text));
          QVERIFY2(need <= w->StringGrid->columnWidth(c),
                   qPrintable(QString("%1: \"%2\" needs %3, column %4 is %5")
                                  .arg(when, text).arg(need).arg(c).arg(w->StringGrid->columnWidth(c))));
        }
      QVERIFY(widest > 60);  // the texts are there
      // The four columns lie inside the grid.
      QVERIFY(4 * w->StringGrid->columnWidth(0) <= w->StringGrid->viewport()->width());
    };
    checkCells("first show");
    w->resize(w->minimumSize());
    QCoreApplication::processEvents();
    QVERIFY(w->width() >= 600);
    QCOMPARE(w->minimumHeight(), 400);
    checkCells("smallest size");
    QVERIFY(CloseDiveWindow(w));
  }

  void corruptFileShowsTheErrorBoxAndNoWindow() {
    DiveFolder f;
    fixtures::Bytes junk(64, 0x5A);
    for (std::uint8_t b : {0xC1, 0x89, 0xFE, 0x24}) junk.push_back(b);  // small-form tag
    const auto path = f.WriteBytes("00012345_001_05-Mar-2021", junk);
    auto* w = new TFDive(nullptr);
    w->move(120, 80);
    w->DiveFileName = path;
    QPointer<TFDive> p(w);
    QVERIFY(!w->LoadDiveFile());
    QVERIFY(!w->isVisible());
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    QCOMPARE(f.presenter.texts[0], "Cannot access a dive data file from the drive.\n\nUnable to load dive file \"" +
                                       path + "\": it holds no dive.");
    QCOMPARE(f.presenter.types[0], mtError);
    // A window not yet on the screen has no place: the box stands over the
    // main window.
    QCOMPARE(f.presenter.lastX, f.main->x() + 10);
    QCOMPARE(f.presenter.lastY, f.main->y() + 100);
    DiveFolder::Settle();
    QVERIFY(p.isNull());
  }

  // A dive whose file no longer loads when its window, on the screen,
  // loads it again: the box names the file and stands over that window.
  void aShownDiveThatNoLongerLoadsSaysSoOverItsWindow() {
    DiveFolder f;
    const auto path = f.Write("00012345_003_05-Mar-2021", SimpleDive({500, 1000, 500}));
    TFDive* w = OpenShownDiveWindow(path);
    QVERIFY(w);
    w->move(140, 90);
    QPointer<TFDive> p(w);
    fixtures::WriteFile(path, fixtures::Bytes(64, 0x5A));
    w->StringGridDblClick();  // the time-format toggle loads the file again
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    QCOMPARE(f.presenter.texts[0], "Cannot access a dive data file from the drive.\n\nUnable to load dive file \"" +
                                       path + "\": it holds no dive.");
    QCOMPARE(f.presenter.lastX, w->x());
    QCOMPARE(f.presenter.lastY, w->y() + 100);
    DiveFolder::Settle();
    QVERIFY(p.isNull());
  }

  void shortLogStaysEmptyAndWritesNothing() {
    DiveFolder f;
    auto d = SimpleDive({500, 600});
    d.Header.SampleCount = 5000;  // more than the file holds
    d.KeepSampleCount = true;
    const auto path = f.Write("00012345_002_05-Mar-2021", d);
    const auto bytes = fixtures::ReadFile(path);
    bool loaded = false;
    TFDive* w = OpenDiveWindow(path, &loaded);
    QVERIFY(loaded);
    QVERIFY(!w->SWDive);
    QCOMPARE(w->SampleCount(), 0);
    QCOMPARE(Cell(w, 0, 0), QString());
    TypeDescription(w, "text");
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(fixtures::ReadFile(path), bytes);
    QVERIFY(f.presenter.texts.empty());
  }

  void typedDescriptionIsSavedOnClose() {
    DiveFolder f;
    const auto path = f.Write("00012345_003_05-Mar-2021", SimpleDive({500, 1000, 500}));
    TFDive* w = OpenDiveWindow(path);
    TypeDescription(w, "Wreck dive");
    QCOMPARE(w->EditDescriptionTag, 1);
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(StoredDescription(path), std::string("Wreck dive"));
    QVERIFY(std::count(f.handled.begin(), f.handled.end(), LM_SETREBUILDREQD) == 1);
    // The file still loads, with the text in the box.
    TFDive* again = OpenDiveWindow(path);
    QCOMPARE(again->EditDescription->text(), QString("Wreck dive"));
    QCOMPARE(Cell(again, 2, 0), QString("Max: 10.0 m"));
    QVERIFY(CloseDiveWindow(again));
  }

  void closingTheMainWindowSavesOpenDescriptions() {
    DiveFolder f;
    const auto path = f.Write("00012345_004_05-Mar-2021", SimpleDive({500, 1000, 500}));
    TFDive* w = OpenDiveWindow(path);
    TypeDescription(w, "Drift along the wall");
    f.main->show();
    QVERIFY(f.main->close());
    DiveFolder::Settle();
    QCOMPARE(StoredDescription(path), std::string("Drift along the wall"));
    QVERIFY(TFDLManager::DiveWindowsInZOrder().empty());
  }

  void aDiveThatCannotSaveKeepsTheProgramOpen() {
    DiveFolder f;
    const auto path = f.Write("00012345_005_05-Mar-2021", SimpleDive({500, 1000, 500}));
    TFDive* w = OpenDiveWindow(path);
    TypeDescription(w, "unsaved");
    fixtures::WriteFile(path, fixtures::PackSmall(fixtures::Bytes(256, 0)));  // damaged meanwhile
    f.main->show();
    QVERIFY(!f.main->close());
    QVERIFY(f.main->isVisible());
    QCOMPARE(TFDLManager::DiveWindowsInZOrder().size(), std::size_t(1));
    f.Write("00012345_005_05-Mar-2021", SimpleDive({500, 1000, 500}));
    QVERIFY(f.main->close());
    DiveFolder::Settle();
    QCOMPARE(StoredDescription(path), std::string("unsaved"));
  }

  void unchangedTextLeavesTheFileBytes() {
    DiveFolder f;
    auto d = SimpleDive({500, 1000, 500});
    d.Description = "caf\xE9 reef";  // stored by an older version as Latin-1
    const auto path = f.Write("00012345_004_05-Mar-2021", d);
    const auto bytes = fixtures::ReadFile(path);
    TFDive* w = OpenDiveWindow(path);
    QCOMPARE(w->EditDescription->text(), QString::fromUtf8("caf\u00e9 reef"));
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(fixtures::ReadFile(path), bytes);
    QVERIFY(f.handled.empty());
    // Typing and deleting again: no rewrite, but the summary is rebuilt.
    w = OpenDiveWindow(path);
    TypeDescription(w, "x");
    QTest::keyClick(w->EditDescription, Qt::Key_Backspace);
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(fixtures::ReadFile(path), bytes);
    QCOMPARE(f.handled, (std::vector<int>{LM_SETREBUILDREQD}));
  }

  void longDescriptionIsStoredAs255Bytes() {
    DiveFolder f;
    const auto path = f.Write("00012345_005_05-Mar-2021", SimpleDive({500, 1000, 500}));
    TFDive* w = OpenDiveWindow(path);
    w->EditDescription->setMaxLength(1000);
    w->EditDescription->setText(QString(299, 'd'));
    TypeDescription(w, "e");
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(StoredDescription(path), std::string(255, 'd'));
    // Two double quotes are stored as an empty description.
    w = OpenDiveWindow(path);
    w->EditDescription->clear();
    TypeDescription(w, "\"\"");
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(StoredDescription(path), std::string());
  }

  void pastedTextIsSavedAndRebuildPosted() {
    DiveFolder f;
    const auto path = f.Write("00012345_006_05-Mar-2021", SimpleDive({500, 1000, 500}));
    TFDive* w = OpenDiveWindow(path);
    QApplication::clipboard()->setText("Pasted note");
    w->MenuPopMemoPasteClick();
    QCOMPARE(w->EditDescriptionTag, 0);  // pasting is not typing
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(StoredDescription(path), std::string("Pasted note"));
    QCOMPARE(f.handled, (std::vector<int>{LM_SETREBUILDREQD}));
  }

  void failedSaveLeavesTheFileWholeAndTheWindowOpen() {
    DiveFolder f;
    const auto path = f.Write("00012345_008_05-Mar-2021", SimpleDive({500, 1000, 500}));
    struct Case {
      const char* name;
      fixtures::Bytes replacement;
    } cases[] = {
        // Damaged after it was loaded: the deflate data no longer inflates.
        {"corrupt", [] {
           fixtures::Bytes b(64, 0x5A);
           for (std::uint8_t x : {0xC1, 0x89, 0xFE, 0x24}) b.push_back(x);
           return b;
         }()},
        // Another kind of content (the internal form) under the same name.
        {"other kind", fixtures::PackSmall([] {
           TSWDive dive;
           dive.Header.SampleCount = 2;
           dive.Samples = {DiveSegStartEndMarker, DiveSegStartEndMarker};
           return fixtures::Bytes(dive.Encode());
         }())},
        // Just a description field and nothing after it.
        {"too short", fixtures::PackSmall(fixtures::Bytes(256, 0))},
    };
    for (const Case& c : cases) {
      f.Write("00012345_008_05-Mar-2021", SimpleDive({500, 1000, 500}));
      TFDive* w = OpenDiveWindow(path);
      QVERIFY2(w->SWDive, c.name);
      TypeDescription(w, "new text");
      fixtures::WriteFile(path, c.replacement);
      f.presenter.texts.clear();
      QPointer<TFDive> p(w);
      QVERIFY2(!w->close(), c.name);
      DiveFolder::Settle();
      QVERIFY2(!p.isNull(), c.name);
      QCOMPARE(fixtures::ReadFile(path), c.replacement);
      QCOMPARE(f.presenter.texts.size(), std::size_t(1));
      QVERIFY2(f.presenter.texts[0].rfind("Unable to save the dive description.", 0) == 0, c.name);
      // Put the dive back: now the close saves and releases the window.
      f.Write("00012345_008_05-Mar-2021", SimpleDive({500, 1000, 500}));
      QVERIFY2(CloseDiveWindow(w), c.name);
      QCOMPARE(StoredDescription(path), std::string("new text"));
    }
  }

  void companionNotesAreShownAndDeletedOnlyOnceSaved() {
    DiveFolder f;
    const auto path = f.Write("00012345_009_05-Mar-2021", SimpleDive({500, 1000, 500}));
    const std::string notes = DiveData + "00012345_009_05-Mar-2021.txt";
    fixtures::WriteFile(notes, {'O', 'l', 'd', '\n', 'n', 'o', 't', 'e', 's', '\n'});
    const auto bytes = fixtures::ReadFile(path);
    TFDive* w = OpenDiveWindow(path);
    QCOMPARE(w->CompanionFileName(), notes);
    QCOMPARE(w->EditDescription->text(), QString("Old notes"));
    QVERIFY(CloseDiveWindow(w));
    // Shown is not edited: the dive file and the notes stay as they were.
    QCOMPARE(fixtures::ReadFile(path), bytes);
    QVERIFY(fs::exists(notes));
    // A typed description is saved, and then the notes go.
    w = OpenDiveWindow(path);
    QTest::keyClick(w->EditDescription, Qt::Key_End);
    TypeDescription(w, " seen");
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(StoredDescription(path), std::string("Old notes seen"));
    QVERIFY(!fs::exists(notes));

    // A dive with its own description: unseen notes survive typing.
    auto d = SimpleDive({500, 1000, 500});
    d.Description = "Own text";
    const auto path2 = f.Write("00012345_010_05-Mar-2021", d);
    const std::string notes2 = DiveData + "00012345_010_05-Mar-2021.txt";
    fixtures::WriteFile(notes2, {'k', 'e', 'e', 'p'});
    w = OpenDiveWindow(path2);
    QCOMPARE(w->EditDescription->text(), QString("Own text"));
    QTest::keyClick(w->EditDescription, Qt::Key_End);
    TypeDescription(w, " more");
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(StoredDescription(path2), std::string("Own text more"));
    QVERIFY(fs::exists(notes2));

    // Notes longer than the field stay until the diver has dealt with them.
    const auto path3 = f.Write("00012345_011_05-Mar-2021", SimpleDive({500, 1000, 500}));
    const std::string notes3 = DiveData + "00012345_011_05-Mar-2021.txt";
    fixtures::WriteFile(notes3, fixtures::Bytes(400, 'n'));
    const auto bytes3 = fixtures::ReadFile(path3);
    w = OpenDiveWindow(path3);
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(fixtures::ReadFile(path3), bytes3);
    QVERIFY(fs::exists(notes3));

    // Typing into such notes does not let them go either: the file took
    // only their first 255 bytes.
    const auto path4 = f.Write("00012345_014_05-Mar-2021", SimpleDive({500, 1000, 500}));
    const std::string notes4 = DiveData + "00012345_014_05-Mar-2021.txt";
    fixtures::WriteFile(notes4, fixtures::Bytes(400, 'n'));
    w = OpenDiveWindow(path4);
    QTest::keyClick(w->EditDescription, Qt::Key_End);
    TypeDescription(w, " seen");
    QCOMPARE(w->EditDescriptionTag, 1);
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(StoredDescription(path4), std::string(255, 'n'));
    QVERIFY(fs::exists(notes4));
    QCOMPARE(fixtures::ReadFile(notes4), fixtures::Bytes(400, 'n'));
  }

  void companionNameTouchesTheBaseNameOnly() {
    TFDive w;
    w.DiveFileName = "/data/x.qxdive.d/00012345_001_05-Mar-2021.qxdive";
    QCOMPARE(w.CompanionFileName(), std::string("/data/x.qxdive.d/00012345_001_05-Mar-2021.txt"));
    w.DiveFileName = "/data/x.qxdive/plainname";
    QCOMPARE(w.CompanionFileName(), std::string());
  }

  void toggleKeepsTypedText() {
    DiveFolder f;
    const auto path = f.Write("00012345_012_05-Mar-2021", SimpleDive({500, 1000, 500}));
    TFDive* w = OpenDiveWindow(path);
    TypeDescription(w, "typed");
    w->StringGridDblClick();
    QCOMPARE(w->EditDescription->text(), QString("typed"));
    QVERIFY(CloseDiveWindow(w));
    QCOMPARE(StoredDescription(path), std::string("typed"));
  }

  void saveDetailsWritesTheGridLines() {
    DiveFolder f;
    const auto path = f.Write("00012345_013_05-Mar-2021", SimpleDive({500, 1000, 500}));
    TFDive* w = OpenDiveWindow(path);
    std::string askedFolder, askedName;
    const std::string out = DiveExport + "details.txt";
    fixtures::WriteFile(out, fixtures::Bytes(5000, 'o'));  // an older, longer file
    auto saved = TFDive::AskDetailsFileName;
    TFDive::AskDetailsFileName = [&](TFDive*, const std::string& folder, const std::string& name) {
      askedFolder = folder;
      askedName = name;
      return out;
    };
    w->MenuItemDetailsClick();
    TFDive::AskDetailsFileName = saved;
    QCOMPARE(askedFolder, DiveExport);
    QCOMPARE(askedName, std::string("013_05-Mar-2021"));
    const auto bytes = fixtures::ReadFile(out);
    const std::string text(bytes.begin(), bytes.end());
    QCOMPARE(text, std::string("Date: 5-3-21\nRuntime: 60 min\nMax: 10.0 m\nModel: ZHL-GF 30/85\n"
                               "Start: 09:00\nSurf int: 2h 5m\nSurf Press: 1013 mb\nCNS: 3 to 17 %\n"
                               "End: 10:00\nBattery: 41 to 38%\ns/n: 12345\nfirmware v: 1.23-X1\n"));
    // A write that fails (here: no room in the folder's name length for the
    // temporary file beside it) leaves an older file of that name whole.
    const std::string longName = DiveExport + std::string(250, 'd') + ".txt";
    fixtures::WriteFile(longName, {'k', 'e', 'e', 'p'});
    f.presenter.texts.clear();
    TFDive::AskDetailsFileName = [&](TFDive*, const std::string&, const std::string&) { return longName; };
    w->MenuItemDetailsClick();
    TFDive::AskDetailsFileName = saved;
    QCOMPARE(f.presenter.texts.size(), std::size_t(1));
    QVERIFY(fs::exists(longName));
    QCOMPARE(fixtures::ReadFile(longName), (fixtures::Bytes{'k', 'e', 'e', 'p'}));
    QVERIFY(CloseDiveWindow(w));
  }

  void commandLineOpensTheDive() {
    DiveFolder f;
    f.Write("00012345_007_05-Mar-2021", SimpleDive({500, 1000, 500}));
    ProgramArguments = {QString::fromStdString(DiveData) + "00012345_007_05-Mar-2021.qxdive"};
    f.main->ShowDiveFile(0, 0);
    ProgramArguments.clear();
    const auto dives = TFDive::DiveWindows();
    QCOMPARE(dives.size(), std::size_t(1));
    QCOMPARE(dives[0]->Tag, 7);
    QCOMPARE(dives[0]->windowTitle(), QString("Dive 7"));
    QVERIFY(dives[0]->isVisible());
    QVERIFY(dives[0]->SWDive);
  }
};

QTEST_MAIN(DiveWindowTest)
#include "dive_window_window_test.moc"
