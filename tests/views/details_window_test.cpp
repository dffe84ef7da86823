// The dive details list and the rename dialog, offscreen, on a data folder
// of dive files written by the fixture builder: the Details command with its
// rebuild, sorting, totals, export, opening a dive by double click, the
// window staying valid while the index is rebuilt underneath it, display
// names and the default names of new dives.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/ui/mainwindow_details.h"
#include "core/settingsstore.h"
#include "data/serialmap.h"
#include "data/summaryindex.h"
#include "views/dive_window_fixture.h"
#include "app/summarythread.h"
#include "views/ui/details.h"
#include "views/ui/divewindow.h"
#include "views/ui/rename.h"

using namespace divewin_test;

namespace {

const char* const kNames[] = {"00012345_001_05-Mar-2021", "00012345_002_06-Mar-2021",
                              "00012345_003_07-Mar-2021"};
const std::uint16_t kDepths[] = {2000, 1000, 3000};  // centimetres, by dive

// A data folder with three dives, the resident details and rename windows.
struct DetailsFolder : DiveFolder {
  DetailsFolder() {
    DeleteDiveSummary();
    for (int i = 0; i < 3; ++i) Write(kNames[i], SimpleDive({500, kDepths[i], 800, 300}));
    details = new TFDetails(main.get());
    rename = new TFRename(main.get());
    main->TabSheetViewShow();
  }
  ~DetailsFolder() {
    WaitDiveSummaryRebuild(60000);
    Settle();
    DeleteDiveSummary();
  }
  std::vector<int> Numbers() const {
    std::vector<int> n;
    for (const TDiveSmry& r : details->Rows()) n.push_back(r.DiveNumber);
    return n;
  }
  TFDetails* details = nullptr;
  TFRename* rename = nullptr;
};

// The Details command until it shows the list: on a busy machine the
// rebuild may take longer than the command waits, and the diver is told to
// try again.
void OpenDetails(DetailsFolder& f) {
  for (int i = 0; i < 10; ++i) {
    const std::size_t before = f.presenter.texts.size();
    f.main->ButtonDetailsClick();
    if (f.presenter.texts.size() == before) return;
    QCOMPARE(QString::fromStdString(f.presenter.texts.back()),
             QString("Data base rebuilding\n\nThe data base is currently rebuilding.  Try again in a few seconds."));
    QCOMPARE(f.presenter.lastX, f.main->x() + 10);
    QCOMPARE(f.presenter.lastY, f.main->y() + 200);
    WaitDiveSummaryRebuild(60000);
    DiveFolder::Settle();
  }
  QFAIL("the details list was not shown");
}

void Select(TFDLManager* m, int c0, int r0, int c1, int r1) {
  m->StringGrid->clearSelection();
  m->StringGrid->setRangeSelected(QTableWidgetSelectionRange(r0, c0, r1, c1), true);
  m->ListBoxViewClick();
}

// Answers the next modal rename dialogs in turn: a text to accept, or
// nothing to cancel.
void AnswerRenames(std::vector<std::optional<QString>> answers) {
  if (answers.empty()) return;
  QTimer::singleShot(0, [answers]() mutable {
    const std::optional<QString> a = answers.front();
    answers.erase(answers.begin());
    AnswerRenames(answers);
    if (a) {
      FRename->EditAlias->setText(*a);
      FRename->ButtonOK->click();
    } else {
      FRename->ButtonCancel->click();
    }
  });
}

}  // namespace

class DetailsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void detailsBuildsTheIndexAndListsEveryDive() {
    DetailsFolder f;
    QVERIFY(!DiveSummaryExist());
    f.details->SetRebuildReqd(true);  // as after a download
    OpenDetails(f);
    QVERIFY(f.details->isVisible());
    QCOMPARE(f.details->RowCount(), 3);
    QVERIFY(DiveSummaryExist());
    QCOMPARE(f.details->ListView->model()->columnCount(), 18);
    QCOMPARE(f.details->ListView->model()->headerData(13, Qt::Horizontal).toString(), QString("1st stop"));
    // The rebuild's completion message clears the rebuild flag.
    QTRY_VERIFY(std::find(f.handled.begin(), f.handled.end(), LM_SETREBUILDREQD) != f.handled.end());
    QVERIFY(!f.details->RebuildReqd);
    QVERIFY(!f.main->RebuildDetailsPending());
  }

  void detailsWhileTheRebuildRunsAsksToTryAgain() {
    DetailsFolder f;
    // A dive "file" that holds the rebuild until the test lets it go: a
    // pipe, which the loader's read waits on until a writer has come and
    // gone, and which then fails to load (and is skipped).
    const std::string pipe = DiveData + "00012345_000_held.qxdive";
    QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
    f.main->ButtonDetailsClick();
    QVERIFY(IsRebuildingDiveSummary());
    QVERIFY(!f.details->isVisible());
    QCOMPARE(QString::fromStdString(f.presenter.texts.back()),
             QString("Data base rebuilding\n\nThe data base is currently rebuilding.  Try again in a few seconds."));
    QCOMPARE(f.presenter.lastX, f.main->x() + 10);
    QCOMPARE(f.presenter.lastY, f.main->y() + 200);
    // While it runs, the command neither deletes nor restarts it.
    f.details->SetRebuildReqd(true);
    f.main->ButtonDetailsClick();
    QVERIFY(IsRebuildingDiveSummary());
    QVERIFY(f.main->RebuildDetailsPending());
    int w = -1;  // fails until the rebuild has opened its end
    for (int i = 0; i < 6000 && w < 0; ++i) {
      w = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (w < 0) QThread::msleep(10);
    }
    QVERIFY(w >= 0);
    ::close(w);
    QVERIFY(WaitDiveSummaryRebuild(60000));
    DiveFolder::Settle();
    QVERIFY(!f.details->RebuildReqd);
    OpenDetails(f);
    QCOMPARE(f.details->RowCount(), 3);
  }

  void sortTotalsExportAndDoubleClick() {
    DetailsFolder f;
    OpenDetails(f);
    QCOMPARE(f.Numbers(), (std::vector<int>{1, 2, 3}));  // index order
    // Depth: shallowest first, then the reverse; another column then sorts
    // descending (the direction flips on every click).
    f.details->ListViewColumnClick(4);
    QCOMPARE(f.Numbers(), (std::vector<int>{2, 1, 3}));
    f.details->ListViewColumnClick(4);
    QCOMPARE(f.Numbers(), (std::vector<int>{3, 1, 2}));
    f.details->ListViewColumnClick(1);
    QCOMPARE(f.Numbers(), (std::vector<int>{1, 2, 3}));
    QCOMPARE(f.details->SortColumnIndex, 1);
    QVERIFY(f.details->SortAscending);
    f.details->ListViewColumnClick(1);
    QCOMPARE(f.Numbers(), (std::vector<int>{3, 2, 1}));

    f.details->ButtonTotalsClick();
    QCOMPARE(QString::fromStdString(f.presenter.texts.back()),
             QString("Dive time summary\n\nTotal dives:  3\nTotal time:  3h:00min"));
    QCOMPARE(f.presenter.lastX, f.details->x() + 10);
    QCOMPARE(f.presenter.lastY, f.details->y() + 60);

    // Export in the shown order, tab-separated for a ".txt" name.
    const std::string out = DiveData + "../DiveDetails.txt";
    std::string proposed;
    f.details->ChooseSaveFile = [&](const std::string& folder, const std::string& name) {
      proposed = folder + name;
      return std::optional<std::string>(out);
    };
    f.details->ButtonExportClick();
    QCOMPARE(QString::fromStdString(proposed), QString::fromStdString(DiveExport + "DiveDetails"));
    std::string text;
    QVERIFY(ReadFileBytes(out, text));
    QVERIFY(text.starts_with("Serial #\t#\tDate\t"));
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), 4);
    QVERIFY(text.find("\n" + f.details->Rows()[0].Serial + "\t3\t") != std::string::npos);
    // Cancelled: nothing written.
    std::filesystem::remove(out);
    f.details->ChooseSaveFile = [](const std::string&, const std::string&) { return std::optional<std::string>(); };
    f.details->ButtonExportClick();
    QVERIFY(!std::filesystem::exists(out));

    // A double click opens the dive of the focused row.
    f.details->ListView->setCurrentIndex(f.details->ListView->model()->index(1, 0));
    f.details->ListViewDblClick();
    QCOMPARE(TFDive::DiveWindows().size(), std::size_t(1));
    QVERIFY(TFDive::DiveWindows().front()->DiveFileName.find(kNames[1]) != std::string::npos);
  }

  void doubleClickOnAnUnlistedDiveOpensNothing() {
    DetailsFolder f;
    OpenDetails(f);
    std::filesystem::remove(DiveData + kNames[0] + std::string(".qxdive"));
    f.main->TabSheetViewShow();
    f.details->ListView->setCurrentIndex(f.details->ListView->model()->index(0, 0));
    f.details->ListViewDblClick();
    QVERIFY(TFDive::DiveWindows().empty());
  }

  void windowStaysValidWhileTheIndexIsRebuilt() {
    DetailsFolder f;
    OpenDetails(f);
    QCOMPARE(f.details->RowCount(), 3);
    // A dive is deleted; the index is released and rebuilt under the open
    // window, which keeps working on its own rows meanwhile.
    Select(f.main.get(), 2, 0, 2, 0);
    f.main->MenuPopDeleteClick();
    QVERIFY(f.details->RebuildReqd);
    DeleteDiveSummary();
    RebuildDiveSummary(f.main.get());
    for (int c = 0; c < 18; ++c) f.details->ListViewColumnClick(c);
    f.details->ButtonTotalsClick();
    QCOMPARE(f.details->RowCount(), 3);
    QVERIFY(WaitDiveSummaryRebuild(60000));
    QCOMPARE(GetSummaryCount(), 2);
    // The next Details command refills the open window.
    DiveFolder::Settle();  // the rebuild's completion message
    OpenDetails(f);
    QCOMPARE(f.details->RowCount(), 2);
  }

  void renameCancelFirstConfirmSecond() {
    DetailsFolder f;
    Select(f.main.get(), 0, 0, 1, 0);
    AnswerRenames({std::nullopt, QString("  Reef\nday  ")});
    f.main->ButtonRenameClick();
    QCOMPARE(QString::fromStdString(ReadFileNameAlias(kNames[0])), QString());
    QCOMPARE(QString::fromStdString(ReadFileNameAlias(kNames[1])), QString("Reef day"));
    QCOMPARE(f.main->StringGrid->item(0, 1)->text(), QString("Reef day"));
    // The dialog shows the current name; blanks only remove it again.
    Select(f.main.get(), 1, 0, 1, 0);
    QString shown;
    QTimer::singleShot(0, [&] {
      shown = FRename->EditAlias->text();
      FRename->EditAlias->setText("   ");
      FRename->ButtonOK->click();
    });
    f.main->ButtonRenameClick();
    QCOMPARE(shown, QString("Reef day"));
    QCOMPARE(QString::fromStdString(ReadFileNameAlias(kNames[1])), QString());
    QCOMPARE(f.main->StringGrid->item(0, 1)->text(), QString("002_06-Mar-2021"));
  }

  void exampleTextOfTheScheme_data() {
    QTest::addColumn<int>("scheme");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("addSub");
    QTest::addColumn<QString>("example");
    QTest::newRow("off") << 0 << "" << "12" << false << " 186 05-Jan-2024";
    QTest::newRow("number, added") << 1 << "Reef" << "-5" << true << " Reef 220";
    QTest::newRow("number, not ticked") << 1 << "Reef" << "-5" << false << " Reef 225";
    QTest::newRow("number, no number") << 1 << "Reef" << "x" << true << " Reef 225";
    QTest::newRow("date") << 2 << "Zorp" << "12" << false << " Zorp 5-1-24";
  }
  void exampleTextOfTheScheme() {
    QFETCH(int, scheme);
    QFETCH(QString, name);
    QFETCH(QString, extra);
    QFETCH(bool, addSub);
    QFETCH(QString, example);
    DetailsFolder f;
    f.rename->Today = [] { return 45296.5; };  // 5 January 2024
    QRadioButton* radio[] = {f.rename->RadioBtnOff, f.rename->RadioBtnDiveN, f.rename->RadioBtnDate};
    radio[scheme]->click();
    (scheme == 2 ? f.rename->EditAlias2 : f.rename->EditAlias1)->setText(name);
    f.rename->EditExtraNum->setText(extra);
    f.rename->CheckBoxAddSub->setChecked(addSub);
    f.rename->SetEditDefaultAliasText();
    QCOMPARE(f.rename->EditDefaultAlias->text(), example);
    QCOMPARE(f.rename->EditAlias1->isEnabled(), scheme == 1);
    QCOMPARE(f.rename->CheckBoxAddSub->isEnabled(), scheme == 1);
    QCOMPARE(f.rename->EditAlias2->isEnabled(), scheme == 2);
  }

  void schemeSavedAndLoaded() {
    DetailsFolder f;
    {
      TRegistry reg;
      QVERIFY(reg.OpenKey(QVRegistryKey, true));
      reg.WriteInteger("FilenameAlias", 7);
      reg.CloseKey();
    }
    TFRename loaded(nullptr);
    QVERIFY(loaded.RadioBtnOff->isChecked());  // 7 selects nothing: the design choice stays
    f.rename->RadioBtnDiveN->click();
    f.rename->EditAlias1->setText("Lake");
    f.rename->CheckBoxAddSub->setChecked(true);
    f.rename->EditExtraNum->setText("-3");
    f.rename->ButtonSaveClick();
    TFRename again(nullptr);
    QVERIFY(again.RadioBtnDiveN->isChecked());
    QCOMPARE(again.EditAlias1->text(), QString("Lake"));
    QVERIFY(again.CheckBoxAddSub->isChecked());
    QCOMPARE(again.EditExtraNum->text(), QString("-3"));
    QVERIFY(again.EditAlias1->isEnabled());
  }

  void newDivesGetDefaultNames() {
    DetailsFolder f;
    std::vector<TNewDiveUpload> dives(2);
    dives[0].DiveNumber = 7;
    dives[0].FileName = kNames[0];
    dives[0].Header.StartTime = 45296.5;
    dives[1].DiveNumber = 8;
    dives[1].FileName = kNames[1];
    dives[1].Header.StartTime = 45297.5;
    QVERIFY(!MakeNewUploadAliases(dives));  // scheme off
    QVERIFY(ReadFileNameAliases().empty());
    f.rename->RadioBtnDiveN->click();
    f.rename->EditAlias1->setText("Reef");
    f.rename->CheckBoxAddSub->setChecked(true);
    f.rename->EditExtraNum->setText("-5");
    QCOMPARE(QString::fromStdString(MakeNewUploadAliases(dives).value_or("?")), QString("Reef 2, Reef 3, "));
    QCOMPARE(QString::fromStdString(ReadFileNameAlias(kNames[1])), QString("Reef 3"));
    f.rename->RadioBtnDate->click();
    f.rename->EditAlias2->setText(" Lake\tday ");
    QCOMPARE(QString::fromStdString(MakeNewUploadAliases(dives).value_or("?")),
             QString(" Lake\tday  5-1-24,  Lake\tday  6-1-24, "));
    QCOMPARE(QString::fromStdString(ReadFileNameAlias(kNames[0])), QString("Lake day  5-1-24"));
  }
};

QTEST_MAIN(DetailsWindowTest)
#include "details_window_test.moc"
