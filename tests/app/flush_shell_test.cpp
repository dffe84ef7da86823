// The main window's backup, archive import and planner transfer, and the
// settings notice, offscreen, when the folder they write into cannot be
// flushed after their files took their names: each is done all the same
// and the diver is told, with the system's reason, that it may not survive
// a power cut. Each case in its own HOME; the failed flushes come through
// the core's folder-flush hook (the import's through its own hooks).
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "app/ui/settingsnotice.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/settingsstore.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_dives.h"
#include "data/importjournal.h"
#include "support/failingfolderflush.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

using flushtest::InPlaceButNotSafe;
using flushtest::TFailingFolderFlush;
using flushtest::Unslashed;

namespace {

const std::string kDive = "00012345_001_01-Jan-2020.qxdive";

// The import's flush of the data folder fails through its hooks.
struct TImportFolderFails : TImportHooks {
  std::string folder;
  int error = EIO;
  int SyncFile(int fd) override {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == folder) return error;
    return TImportHooks::SyncFile(fd);
  }
};

}  // namespace

class FlushShellTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::unique_ptr<TFDLManager> w_;

  std::string Home() const { return home_->path().toStdString(); }
  void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

 private slots:
  void init() {
    UsePresenter(presenter_);
    home_ = UseFreshHome();
    shelltest::WriteAll(DiveData + kDive, backuptest::DiveBytes(1));
    w_ = std::make_unique<TFDLManager>();
    w_->show();
    Settle();
    presenter_.texts.clear();
  }
  void cleanup() {
    w_.reset();
    SetImportHooks(nullptr);
    SetMessagePresenter(nullptr);
  }

  void importSaysTheFilesMayNotSurviveAPowerCut() {
    // An archive made elsewhere: a newer copy of the stored dive and a new one.
    const std::string archive = Home() + "/in.zip", other = Home() + "/other/", fresh = backuptest::DiveBytes(7);
    QDir().mkpath(QString::fromStdString(other));
    shelltest::WriteAll(other + kDive, fresh);
    shelltest::WriteAll(other + "00012345_002_02-Jan-2020.qxdive", backuptest::DiveBytes(8));
    QVERIFY(WriteBackupArchive(archive, BackupFileList(other, {})).Ok);
    TImportFolderFails hooks;
    hooks.folder = Unslashed(DiveData);
    SetImportHooks(&hooks);
    QVERIFY(w_->ImportDivesFrom(archive));
    SetImportHooks(nullptr);
    Settle();
    QCOMPARE(shelltest::ReadAll(DiveData + kDive), fresh);
    QVERIFY(shelltest::Exists(DiveData + "00012345_002_02-Jan-2020.qxdive"));
    QCOMPARE(presenter_.texts.size(), std::size_t{2});
    QCOMPARE(presenter_.texts[0],
             MessageDlgText("Dive file import|The dive files were imported.  The imported files " +
                            InPlaceButNotSafe(true, std::strerror(EIO)) + ". The data folder is " +
                            Unslashed(DiveData) + "."));
    QVERIFY(presenter_.texts[1].rfind(MessageDlgText("Dive file import|Note that dives imported"), 0) == 0);
  }

  void backupSaysItMayNotSurviveAPowerCut() {
    ForceDirectories(ViruVodo);
    const std::string archive = ViruVodo + "qxdlm_dives.zip";
    {
      TFailingFolderFlush flush(ViruVodo, EIO);
      QVERIFY(w_->BackupDivesTo(archive));
    }
    QVERIFY(shelltest::Exists(archive));
    QCOMPARE(presenter_.texts,
             std::vector<std::string>{MessageDlgText("Export / backup dive files|The backup \"" + archive + "\" " +
                                                     InPlaceButNotSafe(false, std::strerror(EIO)) + ".")});
    // A backup whose folder is flushed is silent, as before.
    presenter_.texts.clear();
    QVERIFY(w_->BackupDivesTo(archive));
    QVERIFY(presenter_.texts.empty());
  }

  void plannerTransferSaysItMayNotSurviveAPowerCut() {
    const std::string planner = PlannerDataFolder(DiveData, HomeFolder());
    QDir().mkpath(QString::fromStdString(planner));
    shelltest::WriteAll(planner + "00012345_007_07-Jan-2020.kjdive", backuptest::DiveBytes(9));
    {
      TFailingFolderFlush flush(DiveData, ENOSPC);
      w_->ButtonKJLiveImportClick();
    }
    QCOMPARE(shelltest::ReadAll(DiveData + "00012345_007_07-Jan-2020.qxdive"), backuptest::DiveBytes(9));
    QCOMPARE(presenter_.texts,
             std::vector<std::string>{MessageDlgText(
                 "Dive log transfer|Imported 1 dives from " + AppName + " manager.  The imported files " +
                 InPlaceButNotSafe(true, std::strerror(ENOSPC)) + ". The data folder is " + Unslashed(DiveData) +
                 ".")});
  }

  void settingsNoticeSaysItOnce() {
    TSettingsNotice notice;
    {
      TFailingFolderFlush flush(RegistryXMLPath, EIO);
      for (const char* value : {"0", "1"}) {
        TRegistry reg;
        QVERIFY(reg.OpenKey(QVRegistryKey, true));
        reg.WriteString("DiveCompSelect", value);
        QVERIFY(reg.CloseKey());
      }
    }
    QTRY_COMPARE(presenter_.texts.size(), std::size_t{1});
    Settle();
    QCOMPARE(presenter_.texts,
             std::vector<std::string>{MessageDlgText(std::string(SettingsNotDurableHeading) + "|The settings file " +
                                                     SettingsFileName() + " " +
                                                     InPlaceButNotSafe(false, std::strerror(EIO)) + ".")});
  }
};

QTEST_MAIN(FlushShellTest)
#include "flush_shell_test.moc"
