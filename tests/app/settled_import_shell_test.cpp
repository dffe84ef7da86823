// An import cut short, at a start that finds its process id held by another
// process, offscreen: the start settles it all the same (taken back, or
// finished when every file was placed) and says which; a dive saved again
// before the taking back keeps the diver's file and is named; a staging
// folder that is not as the import made it is kept and named. And an import
// whose "do not submit" marks cannot be written says so.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/ui/importfinish.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_dives.h"
#include "data/import_child.h"
#include "data/importjournal.h"
#include "online/dan/pdedata.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

namespace fs = std::filesystem;

const std::string kOld = "00012345_001_01-Jan-2020.qxdive";
const std::string kNew = "00012345_002_02-Jan-2020.qxdive";

bool Contains(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

}  // namespace

class SettledImportShellTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::string archive_;

  std::string Home() const { return home_->path().toStdString(); }
  // The one staging folder beside the data folder, without its final "/".
  std::string Staging() const {
    const QDir beside(QString::fromStdString(DiveData + ".."));
    const QStringList found = beside.entryList({".qximport.*"}, QDir::AllEntries | QDir::Hidden);
    return found.size() == 1 ? beside.absoluteFilePath(found.first()).toStdString() : std::string();
  }
  // The staging folder renamed to carry Pid, as if that process made it.
  static void RenameFor(const std::string& Stage, long Pid) {
    const fs::path p(Stage);
    const std::string name = p.filename().string();
    const std::string rest = name.substr(name.find('.', std::string(ImportStagingPrefix).size()));
    fs::rename(p, p.parent_path() / (ImportStagingPrefix + std::to_string(Pid) + rest));
  }
  // An import killed at its Kill-th step (0: after it returned, before the
  // shell's bookkeeping).
  void ImportKilledAt(int Kill) {
    const std::string archive = archive_;
    QVERIFY(importkills::RunChild([archive, Kill] {
      importkills::TKillingHooks hooks;
      hooks.kill = Kill;
      SetImportHooks(&hooks);
      const auto held = ImportBackupArchive(archive, DiveData);  // its bookkeeping not done
      importkills::KillSelf();
    }));
  }

 private slots:
  void init() {
    UsePresenter(presenter_);
    home_ = UseFreshHome();
    ForceDirectories(DiveData);
    shelltest::WriteAll(DiveData + kOld, backuptest::DiveBytes(1));
    archive_ = Home() + "/in.zip";
    QVERIFY(importkills::ZipEntries(archive_, {{kOld, backuptest::DiveBytes(11)}, {kNew, backuptest::DiveBytes(2)}}));
  }
  void cleanup() {
    SetImportHooks(nullptr);
    SetMessagePresenter(nullptr);
  }

  void aCutImportUnderAnIdHeldByAnotherProcessIsSettledAndSaysWhich_data() {
    QTest::addColumn<int>("killAt");
    QTest::addColumn<long>("heldBy");
    QTest::addColumn<bool>("savedAgain");
    QTest::addColumn<bool>("finished");
    const long self = ::getpid();
    QTest::newRow("half placed, the id now this program's") << 3 << self << false << false;
    QTest::newRow("half placed, the id now another account's process") << 3 << 1L << false << false;
    QTest::newRow("half placed, the placed dive saved again since") << 3 << self << true << false;
    QTest::newRow("every file placed, the id now this program's") << 0 << self << false << true;
  }
  void aCutImportUnderAnIdHeldByAnotherProcessIsSettledAndSaysWhich() {
    QFETCH(int, killAt);
    QFETCH(long, heldBy);
    QFETCH(bool, savedAgain);
    QFETCH(bool, finished);
    ImportKilledAt(killAt);
    const std::string stage = Staging();
    QVERIFY(!stage.empty());
    RenameFor(stage, heldBy);
    const std::string saved = "the diver's description, saved after the import";
    if (savedAgain) QVERIFY(WriteFileAtomic(DiveData + kOld, saved));

    const auto notices = FinishCutImports();
    QCOMPARE(notices.size(), std::size_t{1});
    const std::string& text = notices[0].Text;
    QVERIFY2(Contains(text, archive_), text.c_str());
    if (finished) {
      QVERIFY2(Contains(text, "It was finished"), text.c_str());
      QCOMPARE(shelltest::ReadAll(DiveData + kOld), backuptest::DiveBytes(11));
      QCOMPARE(shelltest::ReadAll(DiveData + kNew), backuptest::DiveBytes(2));
      QCOMPARE(PDEReadInteger(DiveData, PDEDiveKey(kNew), "state", -1), static_cast<std::int32_t>(ssDoNotSubmit));
    } else {
      QVERIFY2(Contains(text, "It was taken back"), text.c_str());
      QCOMPARE(shelltest::ReadAll(DiveData + kOld), savedAgain ? saved : backuptest::DiveBytes(1));
      QVERIFY(!shelltest::Exists(DiveData + kNew));
      QCOMPARE(Contains(text, "\"" + kOld + "\" was changed after the import"), savedAgain);
      QCOMPARE(notices[0].Warning, savedAgain);
    }
    QVERIFY(Staging().empty());
    QVERIFY(FinishCutImports().empty());
  }

  void aStagingFolderNotAsTheImportMadeItIsKeptAndNamed() {
    ImportKilledAt(3);
    const std::string stage = Staging();
    QVERIFY(!stage.empty());
    const std::string elsewhere = Home() + "/elsewhere";
    fs::rename(stage + "/old", elsewhere);
    fs::create_directory_symlink(elsewhere, stage + "/old");
    const std::string there = shelltest::ReadAll(elsewhere + "/" + kOld);
    QCOMPARE(there, backuptest::DiveBytes(1));

    const auto notices = FinishCutImports();
    QCOMPARE(notices.size(), std::size_t{1});
    QVERIFY(notices[0].Warning);
    QVERIFY2(Contains(notices[0].Text, "is not as the import left it"), notices[0].Text.c_str());
    QVERIFY2(Contains(notices[0].Text, stage), notices[0].Text.c_str());
    QCOMPARE(shelltest::ReadAll(elsewhere + "/" + kOld), there);
    QCOMPARE(shelltest::ReadAll(DiveData + kOld), backuptest::DiveBytes(11));  // as the cut left it
    QCOMPARE(Staging(), stage);
  }

  void doNotSubmitMarksThatCannotBeWrittenAreSaid() {
    // The submission store cannot be read (here: a folder in its place), so
    // it is not written over.
    QVERIFY(fs::create_directory(DiveData + PDEDataFileName));
    TFDLManager w;
    w.show();
    presenter_.texts.clear();
    QVERIFY(w.ImportDivesFrom(archive_));
    bool said = false;
    for (const auto& t : presenter_.texts)
      said = said || (Contains(t, "The dive files were imported.") && Contains(t, "\"do not submit\" marks") &&
                      Contains(t, "could not be written"));
    QVERIFY2(said, presenter_.texts.empty() ? "no message" : presenter_.texts.front().c_str());
    QCOMPARE(shelltest::ReadAll(DiveData + kNew), backuptest::DiveBytes(2));
  }
};

QTEST_MAIN(SettledImportShellTest)
#include "settled_import_shell_test.moc"
