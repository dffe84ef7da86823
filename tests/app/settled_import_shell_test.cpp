// An import cut short, at a start that finds its process id held by another
// process, offscreen: the start settles it all the same (taken back, or
// finished when every file was placed) and says which; a dive saved again
// before the taking back keeps the diver's file and is named; a staging
// folder that is not as the import made it is kept and named. And an import
// whose "do not submit" marks cannot be written says so.
//
// The part "foreign" (a CTest entry of its own): the staging folders of an
// import and of a DR5 copy that belong to another account are named at
// start, with what to do, and left as they are. The other account is
// played as in the guarded hand-over test: run as root, root itself (an
// import and a copy cut under sudo, met by a start of an account of no
// privilege) and user 65534 (met by a start as root); otherwise in a user
// namespace of the test's own, where a folder of the system's stands for
// the other account's. A part that can play neither exits with the code
// CTest counts as skipped.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/program.h"
#include "app/ui/importfinish.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_archives.h"
#include "data/backup_dives.h"
#include "data/import_child.h"
#include "data/importjournal.h"
#include "data/leftovers.h"
#include "devices/dr5pair.h"
#include "devices/dr5volume.h"
#include "online/dan/pdedata.h"
#include "support/freshhome.h"
#include "support/otheraccount.h"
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

    const auto notices = SettleLeftoversAtStart(std::time(nullptr));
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
    QVERIFY(SettleLeftoversAtStart(std::time(nullptr)).empty());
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

    const auto notices = SettleLeftoversAtStart(std::time(nullptr));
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

// ---- Another account's staging folders -------------------------------------------

namespace {

// The other account when run as root, and the account of no privilege
// that meets root's folders.
constexpr uid_t kOther = 65534;
constexpr uid_t kDiver = 65533;

bool g_inNamespace = false;

enum class TPlayed {
  CutUnderSudo,  // root's folders, a start of the diver's (an account of no privilege)
  OtherUsers,    // user 65534's folders, a start as root
  SystemFolder,  // in the user namespace: folders of the system's
};

// The effective account of this process: the diver while it lives (when
// not the one it runs as already), root again at its end. Root keeps its
// saved id, so AsRoot can step back for a moment.
class TDiverAccount {
 public:
  explicit TDiverAccount(uid_t Diver) {
    ok_ = Diver == ::geteuid() || (::setegid(Diver) == 0 && ::seteuid(Diver) == 0);
    diver_ = ::geteuid();
  }
  ~TDiverAccount() { Back(); }
  TDiverAccount(const TDiverAccount&) = delete;
  TDiverAccount& operator=(const TDiverAccount&) = delete;
  bool Ok() const { return ok_; }
  void AsRoot(const std::function<void()>& Work) {
    Back();
    Work();
    if (diver_ != 0) ok_ = ::setegid(diver_) == 0 && ::seteuid(diver_) == 0 && ok_;
  }

 private:
  void Back() {
    if (::geteuid() == 0 || ::getuid() != 0) return;
    [[maybe_unused]] const int u = ::seteuid(0);
    [[maybe_unused]] const int g = ::setegid(0);
  }
  uid_t diver_ = 0;
  bool ok_ = false;
};

// The id of a process that has ended.
pid_t EndedPid() {
  const pid_t c = ::fork();
  if (c == 0) ::_exit(0);
  ::waitpid(c, nullptr, 0);
  return c;
}

// Gives Path and everything below it to Owner, links not followed.
bool GiveTo(const std::string& Path, uid_t Owner) {
  bool ok = ::lchown(Path.c_str(), Owner, Owner) == 0;
  for (const auto& e : fs::recursive_directory_iterator(Path))
    ok = ::lchown(e.path().c_str(), Owner, Owner) == 0 && ok;
  return ok;
}

// A DR5 copy cut between its renames: the data folder holds the new
// device.data beside the earlier flash.data, Staging the new flash.data
// and the journal.
void MakeCutDR5Pair(const std::string& Staging) {
  fs::create_directory(Staging);
  fs::permissions(Staging, fs::perms::owner_all);
  shelltest::WriteAll(DiveData + DR5DeviceFileName, "the later device record");
  shelltest::WriteAll(DiveData + DR5FlashFileName, "the earlier flash");
  shelltest::WriteAll(Staging + DR5FlashFileName, "the later flash");
  shelltest::WriteAll(Staging + DR5PairJournalName, "");
  shelltest::WriteAll(Staging + DR5PairLockName, "");
}

// The entries of a folder this account may not be able to look in: its
// owner, and its names when it can.
struct TLook {
  uid_t Owner = 0;
  std::vector<std::string> Names;
  bool operator==(const TLook&) const = default;
};
TLook Look(const std::string& Folder) {
  TLook l;
  struct stat st {};
  if (::lstat(Folder.c_str(), &st) == 0) l.Owner = st.st_uid;
  std::error_code ec;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec))
    l.Names.push_back(it->path().filename().string());
  std::sort(l.Names.begin(), l.Names.end());
  return l;
}

}  // namespace

class ForeignStagingTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::vector<std::string> bound_;

 private slots:
  void init() { UsePresenter(presenter_); }
  void cleanup() {
    // What was bound goes before the home is removed, as root where the
    // diver was another account.
    for (const auto& p : bound_) ::umount2(p.c_str(), MNT_DETACH);
    bound_.clear();
    home_.reset();
    SetImportHooks(nullptr);
    SetMessagePresenter(nullptr);
  }

  void anotherAccountsStagingFoldersAreNamedAndLeftAlone_data() {
    QTest::addColumn<int>("playedAs");
    if (g_inNamespace) {
      QTest::newRow("folders of an account the namespace does not know") << int(TPlayed::SystemFolder);
    } else {
      QTest::newRow("an import and a DR5 copy cut under sudo, met by the diver's start")
          << int(TPlayed::CutUnderSudo);
      QTest::newRow("another user's import and DR5 copy, met by a start as root") << int(TPlayed::OtherUsers);
    }
  }
  void anotherAccountsStagingFoldersAreNamedAndLeftAlone() {
    QFETCH(int, playedAs);
    const auto played = static_cast<TPlayed>(playedAs);
    std::vector<TCutImportNotice> notices;
    std::vector<std::pair<std::string, std::string>> expected;  // heading, message
    {
      TDiverAccount diver(played == TPlayed::CutUnderSudo ? kDiver : ::geteuid());
      QVERIFY(diver.Ok());
      home_ = UseFreshHome();
      ForceDirectories(DiveData);
      shelltest::WriteAll(DiveData + kOld, backuptest::DiveBytes(1));
      const std::string archive = home_->path().toStdString() + "/in.zip";
      QVERIFY(importkills::ZipEntries(archive, {{kOld, backuptest::DiveBytes(11)}, {kNew, backuptest::DiveBytes(2)}}));
      const std::string ended = std::to_string(EndedPid());
      const std::string pairStage = DiveData + DR5PairStagingPrefix + ended + ".0/";
      std::string importStage;
      // An import killed half-way, its staging folder beside the data folder.
      auto cutImport = [&] {
        QVERIFY(importkills::RunChild([archive] {
          importkills::TKillingHooks hooks;
          hooks.kill = 3;
          SetImportHooks(&hooks);
          ImportBackupArchive(archive, DiveData);
        }));
        const auto named = backuptest::Named(FPMD, ImportStagingPrefix);
        QCOMPARE(named.size(), std::size_t{1});
        importStage = FPMD + named[0] + "/";
      };
      switch (played) {
        case TPlayed::CutUnderSudo:
          diver.AsRoot([&] {
            cutImport();
            MakeCutDR5Pair(pairStage);
          });
          QVERIFY(!importStage.empty());
          break;
        case TPlayed::OtherUsers:
          cutImport();
          QVERIFY(!importStage.empty());
          MakeCutDR5Pair(pairStage);
          QVERIFY(GiveTo(importStage, kOther));
          QVERIFY(GiveTo(pairStage, kOther));
          break;
        case TPlayed::SystemFolder:
          importStage = FPMD + ImportStagingPrefix + ended + ".Xk3v9q/";
          for (const std::string& f : {importStage, pairStage}) {
            QVERIFY(fs::create_directory(f));
            QVERIFY(otheraccount::BindSystemFolder(f));
            bound_.push_back(f);
          }
          break;
      }
      const TLook importBefore = Look(importStage), pairBefore = Look(pairStage);
      QVERIFY(importBefore.Owner != ::geteuid());
      QCOMPARE(pairBefore.Owner, importBefore.Owner);
      // Root's folders are closed to the diver; root may look into anyone's
      // (and could settle them, which it must not).
      QCOMPARE(importBefore.Names.empty(), played == TPlayed::CutUnderSudo);
      QCOMPARE(pairBefore.Names.empty(), played == TPlayed::CutUnderSudo);
      const std::string owner = std::to_string(importBefore.Owner);
      const std::string settle = std::string("  It is left as it is: start the program once under that account") +
                                 (importBefore.Owner == 0 ? " (for example with sudo, as before)" : "") +
                                 " to settle it, or remove the folder as that account.";
      expected = {
          {"Dive file import",
           "The staging folder \"" + importStage + "\" belongs to another account (user id " + owner +
              ").  An import run under that account was cut short, and it was neither finished nor taken back, so "
              "the data folder may hold part of it." +
               settle},
          {"DR5 download",
           "The staging folder \"" + pairStage + "\" belongs to another account (user id " + owner +
              ").  A DR5 download run under that account was cut short while it put its copies of the DR5 files "
              "into the data folder, and the copy was neither finished nor taken back, so \"device.data\" and "
              "\"flash.data\" there may not be from the same download." +
               settle},
      };
      const backuptest::TFolder dataBefore = backuptest::Files(DiveData);

      // Two starts: each says it, and neither touches anything.
      for (int start = 0; start < 2; ++start) {
        notices = SettleLeftoversAtStart(std::time(nullptr));
        QCOMPARE(notices.size(), expected.size());
        for (std::size_t i = 0; i < notices.size(); ++i) {
          QCOMPARE(notices[i].Text, expected[i].first + "|" + expected[i].second);
          QVERIFY(notices[i].Warning);
          QVERIFY(!notices[i].DataChanged);
        }
        QVERIFY(backuptest::Files(DiveData) == dataBefore);
        QVERIFY(Look(importStage) == importBefore);
        QVERIFY(Look(pairStage) == pairBefore);
      }
    }
    // What the diver sees: the start's notices, one box each, the heading
    // above the message.
    TFDLManager w;
    presenter_.texts.clear();
    w.TellCutImportsAtStart(notices);
    QTRY_COMPARE(presenter_.texts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      QVERIFY2(presenter_.texts[i] == expected[i].first + "\n\n" + expected[i].second, presenter_.texts[i].c_str());
  }
};

// The part is this program's first argument ("foreign"); without one, the
// cases above. The rest go to Qt Test.
int main(int argc, char** argv) {
  const bool foreign = argc >= 2 && std::strcmp(argv[1], "foreign") == 0;
  std::vector<char*> args{argv[0]};
  for (int i = foreign ? 2 : 1; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  if (foreign && ::geteuid() != 0) {
    std::string why;
    if (!otheraccount::EnterUserNamespace(why)) {
      std::printf("SKIP: another account can only be played as root or in a user namespace: %s\n", why.c_str());
      return otheraccount::SkipCode;
    }
    g_inNamespace = true;
  }
  QApplication app(n, args.data());
  app.setAttribute(Qt::AA_Use96Dpi, true);
  if (foreign) {
    ForeignStagingTest t;
    return QTest::qExec(&t, n, args.data());
  }
  SettledImportShellTest t;
  return QTest::qExec(&t, n, args.data());
}

#include "settled_import_shell_test.moc"
