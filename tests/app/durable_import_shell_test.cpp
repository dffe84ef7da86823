// An import a kill cut short, at the next start, offscreen: killed after its
// files were placed and before (or during) the shell's bookkeeping, it is
// finished with its merges and "do not submit" marks; killed while placing,
// it is taken back. The diver is told which, once the main window shows.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <ctime>
#include <functional>
#include <memory>

#include "app/ui/importfinish.h"
#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_dives.h"
#include "data/bookmarks.h"
#include "data/import_child.h"
#include "data/importjournal.h"
#include "data/serialmap.h"
#include "online/dan/pdedata.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

using importkills::KillSelf;
using importkills::RunChild;
using importkills::TKillingHooks;

// kOld is written to the data folder with DiveBytes(1) before each test, while the archive carries
// DiveBytes(11) for it. A file that reads 11 was therefore placed by the import, and one that
// reads 1 was left alone or restored.
const std::string kOld = "00012345_001_01-Jan-2020.qxdive";
const std::string kNew = "00012345_002_02-Jan-2020.qxdive";

bool Marked(const std::string& dive) {
  // The dive's "state" value is read with -1 as the default. The function returns true only when
  // that value equals ssDoNotSubmit.
  return PDEReadInteger(DiveData, PDEDiveKey(dive), "state", -1) == static_cast<std::int32_t>(ssDoNotSubmit);
}

bool HasBookmark(const std::string& text) {
  // The bookmark file is reloaded on every call, so the check sees what is on disk now rather than
  // a list left in memory from earlier.
  LoadBookmarkFile();
  for (const auto& b : BookmarksAll)
    if (b.Text == text) return true;
  return false;
}

}  // namespace

class DurableImportShellTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::string archive_;

  std::string Home() const { return home_->path().toStdString(); }
  std::size_t Stagings() const {
    // Staging folders are looked for beside the data folder, in its parent. QDir::Hidden is needed
    // because their names start with ".qximport.".
    const QDir beside(QString::fromStdString(DiveData + ".."));
    return beside.entryList({".qximport.*"}, QDir::AllEntries | QDir::Hidden).size();
  }
  // The main window as the start makes it, told about the cut imports.
  void ShowStart(const std::vector<TCutImportNotice>& notices) {
    // The window is shown before it is told about the cut imports, as at a real start. The texts
    // are cleared so that the count below reflects only these notices. QTRY_COMPARE keeps the
    // event loop running until one text per notice has arrived.
    TFDLManager w;
    w.show();
    presenter_.texts.clear();
    w.TellCutImportsAtStart(notices);
    QTRY_COMPARE(presenter_.texts.size(), notices.size());
  }

 private slots:
  void init() {
    // Before each test: a fresh home, the recording presenter, and an old dive 001. The archive
    // holds a newer 001, a new 002, a "Wreck" bookmark on 002, and a "Blue Hole" alias for 002.
    UsePresenter(presenter_);
    home_ = UseFreshHome();
    ForceDirectories(DiveData);
    shelltest::WriteAll(DiveData + kOld, backuptest::DiveBytes(1));
    TBookMark mark{7, 120, "Wreck", "00012345_002_02-Jan-2020"};
    const auto bytes = EncodeBookMark(mark);
    archive_ = Home() + "/in.zip";
    QVERIFY(importkills::ZipEntries(archive_, {{kOld, backuptest::DiveBytes(11)},
                                   {kNew, backuptest::DiveBytes(2)},
                                   {"Bookmarks.dat", std::string(bytes.begin(), bytes.end())},
                                   {"sn_map.ini", "[FILENAME_ALIAS]\n00012345_002_02-Jan-2020=Blue Hole\n"}}));
  }
  void cleanup() {
    // The hooks and the presenter are reset so that nothing installed by one test reaches the
    // next.
    SetImportHooks(nullptr);
    SetMessagePresenter(nullptr);
  }

  void killedBeforeTheBookkeepingEndedIsFinishedAtStart_data() {
    // doneBeforeKill counts how many bookkeeping steps ran before the kill: 0 is none, 1 is the
    // bookmark merge, 2 is the bookmark merge and the serial map merge. The "do not submit" marks
    // are never reached in any row.
    QTest::addColumn<int>("doneBeforeKill");
    QTest::newRow("after placing, nothing merged") << 0;
    QTest::newRow("after the bookmarks") << 1;
    QTest::newRow("after the serial map, before the marks") << 2;
  }
  void killedBeforeTheBookkeepingEndedIsFinishedAtStart() {
    QFETCH(int, doneBeforeKill);
    const std::string archive = archive_;
    pid_t child = 0;
    // The lambda runs in the child, so it captures archive and the row value by copy. RunChild
    // reports the child's pid through child. If the import itself fails, the child returns without
    // killing itself.
    QVERIFY(RunChild([archive, doneBeforeKill] {
      const auto r = ImportBackupArchive(archive, DiveData);
      if (!r.Ok) return;
      // The shell's bookkeeping, in its order, cut short.
      if (doneBeforeKill >= 1) {
        LoadBookmarkFile();
        MergeBookmarks(r.StagingFolder + BookmarksFileName);
      }
      if (doneBeforeKill >= 2) MergeSN_IniFile(r.StagingFolder + SNMapIniName);
      KillSelf();
    }, &child));
    // After the kill, one staging folder is left and 002 has not yet been marked.
    QCOMPARE(Stagings(), std::size_t{1});
    QVERIFY(!Marked(kNew));
    // What a kill inside the serial map's save leaves beside it.
    const std::string snmap = SNMapFileName();
    // The temporary file name is built from the serial map's folder and name plus the child's pid.
    // It is given a truncated content, as a kill in the middle of a save would leave it.
    const std::string tmp = snmap.substr(0, snmap.rfind('/') + 1) + ".qx." +
                            snmap.substr(snmap.rfind('/') + 1) + ".tmp" + std::to_string(child) + "_0";
    shelltest::WriteAll(tmp, "[FILENAME_ALIAS]\n000");
    // Only the modification time is backdated by 60 s; the access time is left as it is through
    // UTIME_OMIT. The start is then expected to remove the file.
    const struct timespec past[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    ::utimensat(AT_FDCWD, tmp.c_str(), past, 0);

    // The start: cut imports first, then the leftovers.
    const auto notices = SettleLeftoversAtStart(std::time(nullptr));
    QVERIFY(!shelltest::Exists(tmp));
    // There is one notice. It says the import was finished, names the archive, reports that data
    // changed, and carries no warning.
    QCOMPARE(notices.size(), std::size_t{1});
    QVERIFY2(notices[0].Text.find("It was finished") != std::string::npos, notices[0].Text.c_str());
    QVERIFY2(notices[0].Text.find(archive_) != std::string::npos, notices[0].Text.c_str());
    QVERIFY(notices[0].DataChanged);
    QVERIFY(!notices[0].Warning);
    // The new collection, with every mark and merge.
    QCOMPARE(shelltest::ReadAll(DiveData + kOld), backuptest::DiveBytes(11));
    // Both dives now hold the archive's content and both are marked, the alias and bookmark are
    // merged, and the staging folder is gone. A second settle finds nothing to do.
    QCOMPARE(shelltest::ReadAll(DiveData + kNew), backuptest::DiveBytes(2));
    QVERIFY(Marked(kOld));
    QVERIFY(Marked(kNew));
    QCOMPARE(ReadFileNameAlias("00012345_002_02-Jan-2020"), std::string("Blue Hole"));
    QVERIFY(HasBookmark("Wreck"));
    LoadBookmarkFile();
    // There is exactly one bookmark even in rows 1 and 2, where the merge had already run once
    // before the kill, so finishing the import must not add it again.
    QCOMPARE(BookmarksAll.size(), std::size_t{1});  // merged once, however often it was begun
    QCOMPARE(Stagings(), std::size_t{0});
    QVERIFY(SettleLeftoversAtStart(std::time(nullptr)).empty());

    ShowStart(notices);
    QVERIFY2(presenter_.texts[0].find("It was finished") != std::string::npos, presenter_.texts[0].c_str());
  }

  void killedWhilePlacingIsTakenBackAtStart() {
    const std::string archive = archive_;
    QVERIFY(RunChild([archive] {
      // hooks.kill = 3 makes the child die at the third hooked step, while the files are still
      // being placed, so the import never returns.
      TKillingHooks hooks;
      hooks.kill = 3;  // journaled, old dive linked, old dive placed
      SetImportHooks(&hooks);
      ImportBackupArchive(archive, DiveData);
    }));
    // At the kill the old dive already holds the archive's content, which shows the placing had
    // begun.
    QCOMPARE(shelltest::ReadAll(DiveData + kOld), backuptest::DiveBytes(11));  // half placed

    const auto notices = SettleLeftoversAtStart(std::time(nullptr));
    QCOMPARE(notices.size(), std::size_t{1});
    QVERIFY2(notices[0].Text.find("It was taken back") != std::string::npos, notices[0].Text.c_str());
    // The import is taken back and DataChanged is false.
    QVERIFY(!notices[0].DataChanged);
    // The old collection, with nothing of the import's bookkeeping.
    QCOMPARE(shelltest::ReadAll(DiveData + kOld), backuptest::DiveBytes(1));
    // 001 is restored to DiveBytes(1); 002 is gone along with its state value, alias and bookmark;
    // and no staging folder is left.
    QVERIFY(!shelltest::Exists(DiveData + kNew));
    QVERIFY(!PDEValueExists(DiveData, PDEDiveKey(kNew), "state"));
    QCOMPARE(ReadFileNameAlias("00012345_002_02-Jan-2020"), std::string());
    QVERIFY(!HasBookmark("Wreck"));
    QCOMPARE(Stagings(), std::size_t{0});

    ShowStart(notices);
    QVERIFY2(presenter_.texts[0].find("It was taken back") != std::string::npos, presenter_.texts[0].c_str());
  }

  void anImportThatEndedLeavesNothingToFinish() {
    TFDLManager w;
    w.show();
    presenter_.texts.clear();
    // An import run to its end through the window leaves 002 marked and no staging folder, so a
    // later start has nothing to settle.
    QVERIFY(w.ImportDivesFrom(archive_));
    QVERIFY(Marked(kNew));
    QCOMPARE(Stagings(), std::size_t{0});
    QVERIFY(SettleLeftoversAtStart(std::time(nullptr)).empty());
  }
};

QTEST_MAIN(DurableImportShellTest)
#include "durable_import_shell_test.moc"
