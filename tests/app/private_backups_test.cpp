// Backups hold every dive and note, and the online database's state file
// the upload address: they are for the diver's account only, whatever the
// umask. The backup folder is created 0700, every archive is written 0600
// (also one that replaces a wider archive, and one saved elsewhere), and the
// state file is created 0600 and narrowed when it is rewritten. Offscreen,
// each case in a HOME of its own.
#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/shell_testdir.h"
#include "data/backup_dives.h"
#include "online/wdbdata.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

const std::string kDive = "00012345_001_01-Jan-2020.qxdive";

}  // namespace

class PrivateBackupsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::unique_ptr<TFDLManager> w_;
  mode_t umask_ = 022;
  std::string Home() const { return home_->path().toStdString(); }

  // Each case runs under the umask of its row.
  void UseUmask() {
    QFETCH(int, mask);
    ::umask(static_cast<mode_t>(mask));
  }

 private slots:
  void init() {
    UsePresenter(presenter_);
    home_ = UseFreshHome();
    ForceDirectories(DiveData);
    shelltest::WriteAll(DiveData + kDive, backuptest::DiveBytes(1));
    shelltest::WriteAll(DiveData + "00012345_001_01-Jan-2020.txt", "Reef wall");
    w_ = std::make_unique<TFDLManager>();
    w_->show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    presenter_.texts.clear();
    umask_ = ::umask(022);
    ::umask(umask_);
  }
  void cleanup() {
    ::umask(umask_);
    w_.reset();
    SetMessagePresenter(nullptr);
  }

  void backupFolderAndArchivesAreForThisAccountOnly_data() {
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 000") << 0;
  }
  void backupFolderAndArchivesAreForThisAccountOnly() {
    UseUmask();
    QVERIFY(!shelltest::Exists(ViruVodo));
    // The button makes the backup folder before its dialog opens, even when
    // the dialog is then cancelled.
    QTimer::singleShot(0, w_.get(), [this] { w_->ExportDivesDialog->reject(); });
    w_->ButtonSavelogsClick();
    QCOMPARE(shelltest::Mode(ViruVodo), 0700u);
    std::filesystem::remove(ViruVodo);
    // A backup made without the dialog makes it too.
    const std::string archive = ViruVodo + "qxdlm_dives.zip";
    QVERIFY(w_->BackupDivesTo(archive));
    QCOMPARE(shelltest::Mode(ViruVodo), 0700u);
    QCOMPARE(shelltest::Mode(archive), 0600u);
    // An earlier archive readable by everyone is replaced by a private one.
    QCOMPARE(::chmod(archive.c_str(), 0644), 0);
    QVERIFY(w_->BackupDivesTo(archive));
    QCOMPARE(shelltest::Mode(archive), 0600u);
    // An archive saved outside the backup folder, and that of an empty
    // collection.
    QVERIFY(w_->BackupDivesTo(Home() + "/elsewhere.zip"));
    QCOMPARE(shelltest::Mode(Home() + "/elsewhere.zip"), 0600u);
    std::filesystem::remove(DiveData + kDive);
    std::filesystem::remove(DiveData + "00012345_001_01-Jan-2020.txt");
    QCOMPARE(::chmod(archive.c_str(), 0666), 0);
    QVERIFY(w_->BackupDivesTo(archive));
    QCOMPARE(shelltest::Mode(archive), 0600u);
    QVERIFY(presenter_.texts.empty());
  }

  void uploadStateFileIsForThisAccountOnly_data() {
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 000") << 0;
  }
  void uploadStateFileIsForThisAccountOnly() {
    UseUmask();
    const std::string state = DiveData + WDBStateFileName;
    QVERIFY(!shelltest::Exists(state));
    QVERIFY(WDBUpdateState(DiveData, {"00012345_001"}, 3));
    QCOMPARE(shelltest::Mode(state), 0600u);
    QCOMPARE(::chmod(state.c_str(), 0644), 0);
    QVERIFY(WDBUpdateState(DiveData, {"00012345_002"}, 3));
    QCOMPARE(shelltest::Mode(state), 0600u);
  }
};

QTEST_MAIN(PrivateBackupsTest)
#include "private_backups_test.moc"
