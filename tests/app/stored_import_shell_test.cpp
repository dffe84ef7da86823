// The import's messages from the Settings tab, offscreen: a refusal says
// "not imported" once and why; entries named like a dive that hold none are
// named; a backup leaves no temporary in the backup folder.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <zip.h>

#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/qt/messages.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_dives.h"
#include "data/serialmap.h"
#include "online/dan/pdedata.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

using TEntries = std::vector<std::pair<std::string, std::string>>;

// Writes a zip at path holding each (name, data) pair as a UTF-8-named entry, replacing any file
// already there; false if opening, adding or closing fails.
bool MakeArchive(const std::string& path, const TEntries& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  for (const auto& [name, data] : entries) {
    // The source only points at the caller's bytes (freep 0), so `entries` must stay alive until
    // zip_close writes them out.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) return false;
  }
  return zip_close(z) == 0;
}

// Counts matches that may overlap, since each search restarts one past the last hit: Count("aaa",
// "aa") finds 0 and 1 and gives 2.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The dive present in DiveData before each test, holding DiveBytes(1), so a refused import can be
// checked to have left it alone.
const std::string kDive = "00012345_001_01-Jan-2020.qxdive";

}  // namespace

class StoredImportShellTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::unique_ptr<TFDLManager> w_;
  std::string Home() const { return home_->path().toStdString(); }

 private slots:
  // Runs before each test: the presenter and a fresh HOME come first, and the dive is written
  // before the window exists, so the window starts on that data.
  void init() {
    UsePresenter(presenter_);
    home_ = UseFreshHome();
    ForceDirectories(DiveData);
    shelltest::WriteAll(DiveData + kDive, backuptest::DiveBytes(1));
    w_ = std::make_unique<TFDLManager>();
    w_->show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // Start-up messages are dropped, so each test counts only what its own actions present.
    presenter_.texts.clear();
  }
  void cleanup() {
    // The window goes before the presenter is unset, so anything it shows while closing still
    // reaches the recorder.
    w_.reset();
    SetMessagePresenter(nullptr);
  }

  void refusalsSayNotImportedOnceAndWhy_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("why");
    // Both entries share kDive's file name under different folders, so only their full names tell
    // them apart.
    QTest::newRow("twin names") << QString("a/") + kDive.c_str() << QString("b/") + kDive.c_str()
                                << QString("two entries named \"") + kDive.c_str() + "\"";
    QTest::newRow("parent step") << QString(kDive.c_str()) << QString("../evil.txt")
                                 << QString("points outside its folder");
  }
  // The refusal must be the only message, say "not imported" exactly once, carry the row's reason,
  // not call the archive unreadable, and leave the existing dive at DiveBytes(1) rather than 7 or
  // 8.
  void refusalsSayNotImportedOnceAndWhy() {
    QFETCH(QString, entry);
    QFETCH(QString, second);
    QFETCH(QString, why);
    const std::string archive = Home() + "/in.zip";
    QVERIFY(MakeArchive(archive, {{entry.toStdString(), backuptest::DiveBytes(7)},
                                  {second.toStdString(), backuptest::DiveBytes(8)}}));
    QVERIFY(!w_->ImportDivesFrom(archive));
    QCOMPARE(presenter_.texts.size(), std::size_t{1});
    const std::string text = presenter_.texts[0];
    QCOMPARE(Count(text, "not imported"), 1);
    QVERIFY2(text.find(why.toStdString()) != std::string::npos, text.c_str());
    QVERIFY2(text.find("not a readable zip archive") == std::string::npos, text.c_str());
    QCOMPARE(shelltest::ReadAll(DiveData + kDive), backuptest::DiveBytes(1));
  }

  void entriesThatAreNoDivesAreNamed() {
    const std::string archive = Home() + "/in.zip";
    const std::string newDive = "00012345_002_02-Jan-2020.qxdive";
    // The second entry has a dive's name but holds 3000 't' bytes; sn_map.ini gives the first dive
    // its alias.
    QVERIFY(MakeArchive(archive, {{newDive, backuptest::DiveBytes(2)},
                                  {"notes/00012345_003_03-Jan-2020.qxdive", std::string(3000, 't')},
                                  {"sn_map.ini", "[FILENAME_ALIAS]\n00012345_002_02-Jan-2020=Blue Hole\n"}}));
    QVERIFY(w_->ImportDivesFrom(archive));
    // Two messages are expected; only the first, the import report, is checked word for word.
    QCOMPARE(presenter_.texts.size(), std::size_t{2});
    QCOMPARE(presenter_.texts[0],
             std::string("Dive file import\n\nThe dive files were imported.  These entries are named like dive files "
                         "but hold no dive and were skipped: \"notes/00012345_003_03-Jan-2020.qxdive\"."));
    QVERIFY(!shelltest::Exists(DiveData + "00012345_003_03-Jan-2020.qxdive"));
    // The dive that came gets its display name and its "do not submit" mark.
    QCOMPARE(ReadFileNameAlias("00012345_002_02-Jan-2020"), std::string("Blue Hole"));
    QCOMPARE(PDEReadInteger(DiveData, "00012345_002", "state", -1), static_cast<std::int32_t>(ssDoNotSubmit));
    // The folder holding DiveData, searched with hidden entries too, must keep no ".qximport.*"
    // leftover.
    const QDir beside(QString::fromStdString(DiveData + ".."));
    QVERIFY(beside.entryList({".qximport.*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
  }

  void backupLeavesNoTemporary() {
    ForceDirectories(ViruVodo);
    QVERIFY(w_->BackupDivesTo(ViruVodo + "qxdlm_dives.zip"));
    QVERIFY(w_->BackupDivesTo(Home() + "/elsewhere.zip"));
    const QDir backups(QString::fromStdString(ViruVodo));
    // Hidden files are listed too, so a leftover temporary from either backup would show up next
    // to the one zip.
    QCOMPARE(backups.entryList(QDir::Files | QDir::Hidden), QStringList{"qxdlm_dives.zip"});
    QVERIFY(shelltest::Exists(Home() + "/elsewhere.zip"));
    QVERIFY(presenter_.texts.empty());
  }
};

QTEST_MAIN(StoredImportShellTest)
#include "stored_import_shell_test.moc"
