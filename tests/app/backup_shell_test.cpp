// Backup, archive import and planner transfer from the main window's
// Settings tab, offscreen, each case in its own HOME and temporary folder.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "online/dan/pdedata.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/qt/messages.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/bookmarks.h"
#include "data/fixture_builder.h"
#include "data/serialmap.h"

namespace {

// One recorded message: its text, its type and the position it was asked to appear at.
struct TShown {
  std::string Text;
  TMsgDlgType Type;
  int X, Y;
};

// Records every message and answers OK without showing anything; InputQuery always returns false.
// The tests then compare the recorded entries.
class RecordingPresenter : public TMessagePresenter {
 public:
  int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons, int, int x, int y) override {
    shown.push_back({text, type, x, y});
    return mrOk;
  }
  bool InputQuery(const std::string&, const std::string&, std::string&, int, int) override { return false; }
  std::vector<TShown> shown;
};

// The encoded records are concatenated in list order into one file, with nothing between them.
void WriteBookmarks(const std::string& path, const std::vector<TBookMark>& list) {
  std::string bytes;
  for (const auto& b : list) {
    const auto rec = EncodeBookMark(b);
    bytes.append(reinterpret_cast<const char*>(rec.data()), rec.size());
  }
  shelltest::WriteAll(path, bytes);
}

// The stem of kDive matches the stems used in the bookmark and alias entries below.
const std::string kDive = "00012345_001_01-Jan-2020.qxdive";
const std::string kNewDive = "00012345_002_02-Jan-2020.qxdive";

// A dive file in the small form, which the packing thread leaves alone;
// Depth makes the contents differ.
std::string SmallDive(std::uint16_t Depth) {
  // Twenty samples at depths Depth to Depth+19; for example, 100 gives 100 to 119.
  fixtures::X1Dive d;
  for (int i = 0; i < 20; ++i) d.Samples.push_back(fixtures::Sample(static_cast<std::uint16_t>(Depth + i), 210));
  const auto bytes = fixtures::PackSmall(fixtures::X1LargeForm(d));
  return std::string(bytes.begin(), bytes.end());
}
// Four different depths give four different byte strings, so a comparison shows which copy ended
// up where.
const std::string kOldCopy = SmallDive(100), kNewerCopy = SmallDive(200), kNewDiveBytes = SmallDive(300),
                  kPlannedBytes = SmallDive(400);

}  // namespace

class BackupShellTest : public QObject {
  Q_OBJECT

 private:
  // Recreated in init for each test; destroying it removes the whole folder.
  std::unique_ptr<QTemporaryDir> home_;
  std::string tmp_;  // the temporary folder the program sees
  QByteArray tmpBefore_;  // TMPDIR as the test program had it
  RecordingPresenter presenter_;
  std::vector<int> handled_;
  std::unique_ptr<TFDLManager> w_;

  std::string Home() const { return home_->path().toStdString(); }
  // How many large-to-small conversion messages the window handled since handled_ was last
  // cleared.
  int Converts() const { return static_cast<int>(std::count(handled_.begin(), handled_.end(), LM_CONVERTLARGETOSMALL)); }
  void Settle() {
    // A fixed five passes of event processing, so queued work started by a call gets to run before
    // checking.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // An archive made elsewhere: a newer copy of the known dive, a new dive,
  // one bookmark that replaces a stored one and one new, and display names.
  std::string OtherComputerArchive() {
    const std::string src = Home() + "/other/";
    QDir().mkpath(QString::fromStdString(src));
    shelltest::WriteAll(src + kDive, kNewerCopy);
    shelltest::WriteAll(src + kNewDive, kNewDiveBytes);
    WriteBookmarks(src + "Bookmarks.dat", {{2, 100, "Turtle again", "00012345_001_01-Jan-2020"},
                                           {3, 50, "Cave", "00012345_002_02-Jan-2020"}});
    shelltest::WriteAll(src + "sn_map.ini",
                        "[DEVICE_SN_MAP]\na=00012345\n[FILENAME_ALIAS]\n00012345_002_02-Jan-2020=Blue Hole\n");
    const std::string archive = Home() + "/from other.zip";
    // qFatal ends the whole test program if the archive cannot be built.
    const auto r = WriteBackupArchive(archive, BackupFileList(src, {}));
    if (!r.Ok) qFatal("%s", r.Error.c_str());
    return archive;
  }

 private slots:
  void init() {
    // The presenter is registered first and then reset in place; the registered pointer stays
    // valid because it is the same object.
    SetMessagePresenter(&presenter_);
    presenter_ = RecordingPresenter();
    home_ = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home_->path().toUtf8());
    tmp_ = Home() + "/tmp";
    QDir().mkpath(QString::fromStdString(tmp_));
    tmpBefore_ = qgetenv("TMPDIR");
    // HOME and TMPDIR are changed before ModulesInit, so it sees the temporary home and folder.
    qputenv("TMPDIR", QByteArray::fromStdString(tmp_));
    ModulesInit();
    // The stored dive, two bookmarks on it and its alias exist before the window is made.
    shelltest::WriteAll(DiveData + kDive, kOldCopy);
    WriteBookmarks(DiveData + "Bookmarks.dat", {{1, 100, "Turtle", "00012345_001_01-Jan-2020"},
                                                {1, 200, "Shark", "00012345_001_01-Jan-2020"}});
    QVERIFY(WriteFileNameAlias("00012345_001_01-Jan-2020", "House reef"));
    handled_.clear();
    TFDLManager::OnMessageHandled = [this](int msg) { handled_.push_back(msg); };
    w_ = std::make_unique<TFDLManager>();
    w_->show();
    Settle();
    // Cleared after show, so messages from start-up are not counted by the test.
    handled_.clear();
    presenter_.shown.clear();
  }
  void cleanup() {
    // The window is destroyed before the hook is cleared; the hook's lambda refers to this test
    // object.
    w_.reset();
    TFDLManager::OnMessageHandled = nullptr;
    // The test program's own temporary folder again, not the system's.
    if (tmpBefore_.isEmpty())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", tmpBefore_);
  }

  void settingsTabHasTheControls() {
    QCOMPARE(w_->ButtonSavelogs->text(), QString("Export / backup"));
    QCOMPARE(w_->ButtonLoadViruvodo->text(), QString("Import"));
    QCOMPARE(w_->ButtonKJLiveImport->text(), QString("Transfer"));
    QVERIFY(w_->ButtonSavelogs->isEnabled() && w_->ButtonLoadViruvodo->isEnabled());
    QCOMPARE(w_->ExportDivesDialog->windowTitle(), QString("Export / backup dive files:  Save As"));
    QCOMPARE(w_->ImportDivesDialog->windowTitle(), QString("Import dive files from:  Open"));
    QCOMPARE(w_->ExportDivesDialog->defaultSuffix(), QString("zip"));
  }

  void importMergesStoresAndHandsOffToPacking() {
    // The archive holds a newer copy of kDive, so the stored copy is replaced. The stored "Turtle"
    // and the imported "Turtle again" share 100 and the dive, so of four bookmarks three remain.
    // "House reef" survives because the archive's map does not name that dive.
    const std::string archive = OtherComputerArchive();
    QVERIFY(w_->ImportDivesFrom(archive));
    Settle();
    QCOMPARE(shelltest::ReadAll(DiveData + kDive), kNewerCopy);
    QCOMPARE(shelltest::ReadAll(DiveData + kNewDive), kNewDiveBytes);
    // The stored bookmark of the same dive and time is replaced; the
    // imported ones follow the remaining ones.
    const auto marks = ReadBookmarkFile(DiveData + "Bookmarks.dat");
    QCOMPARE(marks.size(), std::size_t{3});
    QCOMPARE(marks[0].Text, std::string("Shark"));
    QCOMPARE(marks[1].Text, std::string("Turtle again"));
    QCOMPARE(marks[2].Text, std::string("Cave"));
    QCOMPARE(ReadFileNameAlias("00012345_001_01-Jan-2020"), std::string("House reef"));
    QCOMPARE(ReadFileNameAlias("00012345_002_02-Jan-2020"), std::string("Blue Hole"));
    // The restored dive that had no submission state is not to be submitted.
    QCOMPARE(PDEReadInteger(DiveData, "00012345_002", "state", -1), static_cast<std::int32_t>(ssDoNotSubmit));
    QCOMPARE(Converts(), 1);
    // Success leaves the zip progress at 100 and one note placed 15 and 80 pixels from the
    // window's corner.
    QCOMPARE(w_->ProgressBarZip->value(), 100);
    QCOMPARE(presenter_.shown.size(), std::size_t{1});
    QVERIFY(presenter_.shown[0].Text.rfind("Dive file import\n\nNote that dives imported from a Windows", 0) == 0);
    QCOMPARE(presenter_.shown[0].X, w_->x() + 15);
    QCOMPARE(presenter_.shown[0].Y, w_->y() + 80);
    // The private staging folder is gone, and nothing was staged in the
    // system's temporary folder.
    QVERIFY(QDir(QString::fromStdString(tmp_)).isEmpty());
    const QDir beside(QString::fromStdString(DiveData + ".."));
    QVERIFY(beside.entryList({".qximport.*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
  }

  void failedImportSaysSoAndChangesNothing() {
    const std::string archive = Home() + "/broken.zip";
    // A plain text file under a .zip name.
    shelltest::WriteAll(archive, "this is no archive");
    const std::string marks = shelltest::ReadAll(DiveData + "Bookmarks.dat");
    QVERIFY(!w_->ImportDivesFrom(archive));
    Settle();
    QCOMPARE(shelltest::ReadAll(DiveData + kDive), kOldCopy);
    QCOMPARE(shelltest::ReadAll(DiveData + "Bookmarks.dat"), marks);
    QCOMPARE(Converts(), 0);
    QCOMPARE(w_->ProgressBarZip->value(), 0);
    QCOMPARE(presenter_.shown.size(), std::size_t{1});
    QCOMPARE(presenter_.shown[0].Type, mtError);
    QVERIFY(presenter_.shown[0].Text.rfind("Dive file import\n\nThe archive was not imported.", 0) == 0);
    // The busy cursor must be gone after the failure too.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(QDir(QString::fromStdString(tmp_)).isEmpty());
  }

  void backupIsSilentOnSuccessAndReportsFailure() {
    // Calibration files: only the newest of each kind per serial go along.
    const std::string older = DiveData + "00012345_aa001_f.calib", newer = DiveData + "00012345_aa002_f.calib",
                      oxygen = DiveData + "00012345_aa001_o.calib";
    // Both _f files share serial and kind, and aa002 is newer (1600000000 against 1500000000
    // seconds), so aa001_f must be left out; aa001_o is the only one of its kind and goes along.
    for (const auto& [path, secs] : {std::pair{older, 1500000000}, {newer, 1600000000}, {oxygen, 1500000000}}) {
      shelltest::WriteAll(path, std::string(511, 'c'));
      const struct timespec t[2] = {{secs, 0}, {secs, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), t, 0);
    }
    ForceDirectories(ViruVodo);
    const std::string archive = ViruVodo + "qxdlm_dives.zip";
    QVERIFY(w_->BackupDivesTo(archive));
    QCOMPARE(w_->ProgressBarZip->value(), 100);
    QVERIFY(presenter_.shown.empty());
    const std::string restored = Home() + "/restored/";
    QDir().mkpath(QString::fromStdString(restored));
    // The archive is read back into a fresh folder to check what it holds.
    const auto back = ImportBackupArchive(archive, restored);
    QVERIFY2(back.Ok, back.Error.c_str());
    QCOMPARE(shelltest::ReadAll(restored + kDive), kOldCopy);
    QVERIFY(shelltest::Exists(restored + "00012345_aa002_f.calib"));
    QVERIFY(shelltest::Exists(restored + "00012345_aa001_o.calib"));
    QVERIFY(!shelltest::Exists(restored + "00012345_aa001_f.calib"));
    QVERIFY(!back.BookmarksFile.empty() && !back.SNMapFile.empty());

    // A folder that does not exist makes the backup fail, with the progress reset to 0 and one
    // error.
    QVERIFY(!w_->BackupDivesTo(Home() + "/no such folder/backup.zip"));
    QCOMPARE(w_->ProgressBarZip->value(), 0);
    QCOMPARE(presenter_.shown.size(), std::size_t{1});
    QCOMPARE(presenter_.shown[0].Type, mtError);
    QVERIFY(presenter_.shown[0].Text.rfind("Export / backup dive files\n\nThe backup was not made.", 0) == 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void plannerTransferCountsNewDives() {
    // No planner folder: said, with the folder looked in.
    const std::string planner = PlannerDataFolder(DiveData, HomeFolder());
    w_->ButtonKJLiveImportClick();
    QCOMPARE(presenter_.shown.size(), std::size_t{1});
    QVERIFY(presenter_.shown[0].Text.rfind("Dive log transfer\n\nNo planner dives were found: the folder \"" +
                                               planner + "\" does not exist.",
                                           0) == 0);
    presenter_.shown.clear();

    QDir().mkpath(QString::fromStdString(planner));
    // A planner file with the same stem as kDive must not replace the stored dive; only 007 is
    // new, so the count is 1 and the bookmarks go from 2 to 3.
    shelltest::WriteAll(planner + "00012345_001_01-Jan-2020.kjdive", "twin");
    shelltest::WriteAll(planner + "00012345_007_07-Jan-2020.kjdive", kPlannedBytes);
    WriteBookmarks(planner + "Bookmarks.dat", {{4, 10, "Planned", "00012345_007_07-Jan-2020"}});
    w_->ButtonKJLiveImportClick();
    QCOMPARE(shelltest::ReadAll(DiveData + kDive), kOldCopy);
    QCOMPARE(shelltest::ReadAll(DiveData + "00012345_007_07-Jan-2020.qxdive"), kPlannedBytes);
    QCOMPARE(ReadBookmarkFile(DiveData + "Bookmarks.dat").size(), std::size_t{3});
    QCOMPARE(presenter_.shown.size(), std::size_t{1});
    QCOMPARE(presenter_.shown[0].Text, "Dive log transfer\n\nImported 1 dives from " + AppName + " manager.");
    QCOMPARE(presenter_.shown[0].X, w_->x() + 200);
    QCOMPARE(presenter_.shown[0].Y, w_->y() + 75);
    QCOMPARE(w_->ProgressBarCopy->value(), 0);

    // Run again, nothing is new, so the count is 0.
    w_->ButtonKJLiveImportClick();
    QCOMPARE(presenter_.shown.back().Text, "Dive log transfer\n\nImported 0 dives from " + AppName + " manager.");
  }
};

// Creates the application and runs each private slot, with init and cleanup around every test.
QTEST_MAIN(BackupShellTest)
#include "backup_shell_test.moc"
