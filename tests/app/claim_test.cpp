// One program per data root, whatever state the data root is in: the claim
// is a lock on a file of the diver's alone in the data root, beside a lock on
// the data root folder itself, so no file, folder or link put in it lets a
// second program start beside the first; a data root behind the diver's own
// link is used; a later start hands over without a display, and a first
// start without one says so in one line. The rows of a data root that
// cannot be written mean something only to an account of no privilege:
// run as root, they run in a part of their own after dropping to one.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/program.h"
#include "app/ui/singleinstance.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/settingsstore.h"
#include "support/builtprogram.h"
#include "support/instanceholder.h"
#include "support/otheraccount.h"
#include "support/recordingpresenter.h"

namespace {

// An account that is not the one the test runs under (used as root only),
// and one of no privilege that the test drops to as root.
constexpr uid_t Other = 65534;
constexpr uid_t Unprivileged = 65533;

bool MakeFifo(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }
bool Link(const QString& target, const QString& link) {
  return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}
bool Mode(const QString& path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }

}  // namespace

class ClaimTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> base_;
  TRecordingPresenter presenter_;

  QString Folder(const QString& name) const { return base_->path() + "/" + name; }
  QString home() const { return Folder("home"); }
  QString root() const { return home() + "/.quorvanta"; }
  QString moved() const { return Folder("moved"); }
  QString dive() const { return home() + "/00012345_007_05-Mar-2021.qxdive"; }

  // The running program in a process of its own.
  std::optional<QString> StartHolder(QProcess& p, const QString& mode) { return StartDataRootHolder(p, root(), mode); }
  static void StopHolder(QProcess& p) { StopDataRootHolder(p); }

  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The built program in the test's home.
  bool StartProgram(QProcess& p, const QStringList& args, const QProcessEnvironment& env) {
    return builtprogram::Start(p, args, env, home());
  }
  // Only what `env -i HOME=... PATH=...` leaves, with Display as DISPLAY
  // when it is not empty.
  QProcessEnvironment Bare(const QString& display) const { return builtprogram::Bare(home(), display); }
  // A display name that names no display: it has no ":" and number, so it
  // fails before anything is reached (no socket, no host of anyone else's).
  static QString DeadDisplay() { return QStringLiteral("no-display-here"); }
  // The built program running on the test's home with the offscreen
  // platform, listening for later starts.
  bool StartFirstProgram(QProcess& first) {
    {
      // Manual database uploads: nothing is sent anywhere at start.
      const QByteArray saved = qgetenv("HOME");
      qputenv("HOME", home().toUtf8());
      ModulesInit();
      TRegistry reg;
      const bool ok = reg.OpenKey(QVRegistryKey, true);
      if (ok) reg.WriteInteger("WDBOnlineSubmit", 1);
      qputenv("HOME", saved);
      ModulesInit();
      if (!ok) return false;
    }
    return StartProgram(first, {}, builtprogram::Offscreen(home())) && builtprogram::WaitListening(first, root());
  }
  static void EndProgram(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    p.waitForFinished(10000);
  }

 private slots:
  void init() {
    base_ = std::make_unique<QTemporaryDir>();
    QVERIFY(base_->isValid());
    for (const char* f : {"home", "moved", "elsewhere"}) QVERIFY(QDir().mkpath(Folder(f)));
    QVERIFY(Mode(moved(), 0700));
    QFile f(dive());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    presenter_ = TRecordingPresenter();
    SetMessagePresenter(&presenter_);
  }
  void cleanup() {
    SetMessagePresenter(nullptr);
    for (const QString& f : {root(), moved()}) Mode(f, 0700);
    base_.reset();
  }

  // Whatever the data root holds, and whatever mode leaves the program in,
  // a second start finds the claim held and does not run beside the first;
  // once the first ends, a start claims again. Each row with a data root
  // only the diver can open, and with one others may read (as mkdir makes
  // it under the usual creation mask).
  void aSecondClaimNeverSucceedsWhileTheFirstHolds_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("whileRunning");  // made after the first start claimed
    QTest::addColumn<bool>("open");          // the data root 0755 rather than 0700
    const char* const states[] = {"the claim file a folder", "the claim file a folder that is not empty",
                                  "the claim file a dangling link", "the claim file a link to a file",
                                  "the claim file a FIFO", "the claim file another file",
                                  "the claim file open to others",
                                  "the earlier lock file a folder", "the earlier lock file a dangling link",
                                  "the earlier lock file a link to a file", "the earlier lock file a FIFO",
                                  "the record's lock file a folder", "the record's lock file a FIFO",
                                  "the record's lock file a dangling link", "the record a folder",
                                  "the data root not writable (0500)", "the data root behind the diver's own link"};
    for (const char* s : states) {
      // As root a folder's mode stops nothing: those rows run unprivileged.
      if (std::strstr(s, "(0500)") && ::geteuid() == 0) continue;
      for (const bool open : {false, true}) {
        const QString row = QString(s) + (open ? ", open to others" : "");
        QTest::newRow((row + ", before the first start").toUtf8().constData()) << QString(s) << false << open;
        if (std::strcmp(s, "the data root behind the diver's own link") != 0)
          QTest::newRow((row + ", while it runs").toUtf8().constData()) << QString(s) << true << open;
      }
    }
  }
  void aSecondClaimNeverSucceedsWhileTheFirstHolds() {
    QFETCH(QString, state);
    QFETCH(bool, whileRunning);
    QFETCH(bool, open);
    const QString claimFile = root() + "/.quorvanta_claim";
    auto make = [&] {
      if (state.startsWith("the data root behind")) return Link(moved(), root()) && Mode(moved(), open ? 0755 : 0700);
      if (!QDir().mkpath(root()) || !Mode(root(), open ? 0755 : 0700)) return false;
      const QString old = root() + "/.quorvanta_instance.lock";
      const QString recordLock = TSingleInstance::RecordFileName(root()) + ".lock";
      const QString record = TSingleInstance::RecordFileName(root());
      if (state.startsWith("the claim file")) QFile::remove(claimFile);
      if (state == "the claim file a folder") return QDir().mkpath(claimFile);
      if (state == "the claim file a folder that is not empty") return QDir().mkpath(claimFile + "/inside");
      if (state == "the claim file a dangling link") return Link(Folder("nowhere"), claimFile);
      if (state == "the claim file a link to a file") {
        QFile f(Folder("elsewhere") + "/claim");
        return f.open(QIODevice::WriteOnly) && Link(f.fileName(), claimFile);
      }
      if (state == "the claim file a FIFO") return MakeFifo(claimFile);
      if (state == "the claim file another file" || state == "the claim file open to others") {
        QFile f(claimFile);
        return f.open(QIODevice::WriteOnly) && Mode(claimFile, state.endsWith("others") ? 0666 : 0600);
      }
      if (state.startsWith("the earlier lock file") || state.startsWith("the record's lock file"))
        QFile::remove(state.startsWith("the earlier") ? old : recordLock);
      if (state == "the earlier lock file a folder") return QDir().mkpath(old);
      if (state == "the earlier lock file a dangling link") return Link(Folder("nowhere"), old);
      if (state == "the earlier lock file a link to a file") {
        QFile f(Folder("elsewhere") + "/file");
        return f.open(QIODevice::WriteOnly) && Link(f.fileName(), old);
      }
      if (state == "the earlier lock file a FIFO") return MakeFifo(old);
      if (state == "the record's lock file a folder") return QDir().mkpath(recordLock);
      if (state == "the record's lock file a FIFO") return MakeFifo(recordLock);
      if (state == "the record's lock file a dangling link") return Link(Folder("nowhere"), recordLock);
      if (state == "the record a folder") {
        QFile::remove(record);
        return QDir().mkpath(record);
      }
      if (state.startsWith("the data root not writable")) return Mode(root(), 0500);
      return false;
    };
    if (!whileRunning) QVERIFY2(make(), qPrintable(state));
    QProcess first;
    const std::optional<QString> listening = StartHolder(first, "serve");
    QVERIFY2(listening, "the first start did not claim the data root");
    if (whileRunning) QVERIFY2(make(), qPrintable(state));
    const QByteArray record = Read(TSingleInstance::RecordFileName(root()));

    for (const QString& way : {root(), QFileInfo(root()).canonicalFilePath()}) {
      TSingleInstance second(way);
      QVERIFY2(!second.Claim(), qPrintable(way));
      QVERIFY2(second.RootProblem().isEmpty(), qPrintable(second.RootProblem()));
      // A start the running program can be reached from hands over.
      if (!listening->isEmpty() && !record.isEmpty() && state != "the record a folder")
        QVERIFY2(second.AskRunningToShow(), qPrintable(second.AskProblem()));
    }
    // The later starts took nothing of the first one's away.
    QCOMPARE(Read(TSingleInstance::RecordFileName(root())), record);
    if (!listening->isEmpty()) QVERIFY(QFileInfo::exists(*listening));
    QCOMPARE(first.state(), QProcess::Running);

    // A claim file the first start made or found is the diver's alone.
    if (!whileRunning && QFileInfo(claimFile).isFile() && !QFileInfo(claimFile).isSymLink())
      QCOMPARE(QFileInfo(claimFile).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                                     QFile::WriteOther),
               QFileDevice::Permissions());

    StopHolder(first);
    TSingleInstance after(root());
    QVERIFY2(after.Claim(), qPrintable(after.RootProblem()));
  }

  // The built program started twice on a data root in an odd state: the
  // second start ends (saying why when it cannot hand over) and the first
  // keeps its record.
  void theBuiltProgramNeverRunsTwice_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("the earlier lock file a FIFO") << "fifo";
    QTest::newRow("the claim file a FIFO") << "claim fifo";
    if (::geteuid() != 0) QTest::newRow("the data root not writable (0500)") << "0500";
  }
  void theBuiltProgramNeverRunsTwice() {
    QFETCH(QString, state);
    // A FIFO in the data root before the first start, the data root made
    // unwritable while it runs.
    QVERIFY(QDir().mkpath(root()));
    if (state == "fifo") QVERIFY(MakeFifo(root() + "/.quorvanta_instance.lock"));
    if (state == "claim fifo") QVERIFY(MakeFifo(root() + "/.quorvanta_claim"));
    QProcess first;
    QVERIFY(StartFirstProgram(first));
    const QByteArray record = Read(TSingleInstance::RecordFileName(root()));
    if (state == "0500") QVERIFY(Mode(root(), 0500));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert(UnseenDisplayVariable, "1");
    QProcess later;
    QVERIFY(StartProgram(later, {}, env));
    const bool ended = later.waitForFinished(30000);
    if (!ended) later.kill();
    QVERIFY2(ended, "a second program runs beside the first");
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(Read(TSingleInstance::RecordFileName(root())), record);
    Mode(root(), 0700);
    EndProgram(first);
  }

  // A data root moved to another disk, with the diver's own link in its
  // place: the claim, the record and the socket's fallback go into the
  // folder the link leads to, and a later start through either name finds
  // the running program.
  void aDataRootBehindTheDiversOwnLinkIsUsed() {
    QVERIFY(Link(moved(), root()));
    QProcess first;
    const std::optional<QString> listening = StartHolder(first, "serve");
    QVERIFY2(listening && !listening->isEmpty(), "the first start did not claim the data root");
    QVERIFY(QFileInfo(moved() + "/.quorvanta_listening").isFile());
    for (const QString& way : {root(), moved()}) {
      TSingleInstance later(way);
      QVERIFY(!later.Claim());
      QVERIFY2(later.RootProblem().isEmpty(), qPrintable(later.RootProblem()));
      QVERIFY2(later.AskRunningToOpen(dive()), qPrintable(later.AskProblem()));
    }
    StopHolder(first);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(QFileInfo(root()).isSymLink());
    QVERIFY(!QFileInfo::exists(moved() + "/.quorvanta_listening"));
  }

  // A link that is not the diver's own, or that does not lead to a folder
  // of the diver's own, is refused with words that name it and say what to
  // do; nothing is made behind it.
  void aLinkThatIsNotTheDiversOwnFolderIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("a link to a file")
        << "file"
        << "is a link to {target}, which is not a folder. Make the link point to a folder of this account's own, "
           "or remove it (the program then makes the folder anew), then start the program again.";
    QTest::newRow("a link that leads nowhere")
        << "nowhere"
        << "is a link to {target}, which does not exist. Make the link point to the folder that holds the dives, "
           "or remove it (the program then makes the folder anew), then start the program again.";
    QTest::newRow("a link to another account's folder")
        << "other folder"
        << "is a link to {target}, which belongs to another account (user id 65534). The program runs only on "
           "the dives of the account it runs under: make the link point to a folder of this account's own, or "
           "start the program under the account that owns {target}.";
    QTest::newRow("a link of another account's")
        << "other link"
        << "is a link that belongs to another account (user id 65534). The program follows only a link of the "
           "account it runs under: remove the link, or make it anew under this account, then start the program "
           "again.";
    QTest::newRow("a link on through another account's link")
        << "other link on the way"
        << "is a link that leads on through the link {on the way}, which belongs to another account (user id "
           "65534). The program follows only links of the account it runs under: make the link point to the "
           "folder itself, or make the links on the way anew under this account, then start the program again.";
    QTest::newRow("a link on through links of the diver's own and the system's")
        << "links on the way" << "";
  }
  void aLinkThatIsNotTheDiversOwnFolderIsRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    if (kind.startsWith("other") && ::geteuid() != 0) QSKIP("another account's folder or link needs root to make");
    if (kind == "links on the way") {
      // Links of the diver's own (and root's, when run as root) on the way
      // to the diver's folder: the data root is used.
      QVERIFY(Link("../moved", Folder("elsewhere") + "/second"));
      QVERIFY(Link(Folder("elsewhere") + "/second", Folder("elsewhere") + "/first"));
      QVERIFY(Link("../elsewhere/first", root()));
      TSingleInstance start(root());
      QVERIFY2(start.Claim(), qPrintable(start.RootProblem()));
      QVERIFY(QFileInfo::exists(moved() + "/.quorvanta_claim"));
      return;
    }
    QString target = moved();
    if (kind == "file") {
      target = Folder("elsewhere") + "/file";
      QFile f(target);
      QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == "nowhere") {
      target = Folder("nowhere");
    } else if (kind == "other folder") {
      QVERIFY(::chown(QFile::encodeName(moved()).constData(), Other, Other) == 0);
    } else if (kind == "other link on the way" || kind == "links on the way") {
      // The data root leads through two more links, by a relative path:
      // the diver's own, then one of another account's (or of root's).
      QVERIFY(Link("../moved", Folder("elsewhere") + "/second"));
      QVERIFY(Link(Folder("elsewhere") + "/second", Folder("elsewhere") + "/first"));
      if (kind == "other link on the way")
        QVERIFY(::lchown(QFile::encodeName(Folder("elsewhere") + "/second").constData(), Other, Other) == 0);
      says.replace("{on the way}", Folder("elsewhere") + "/second");
      target = "../elsewhere/first";
    }
    QVERIFY(Link(target, root()));
    if (kind == "other link") QVERIFY(::lchown(QFile::encodeName(root()).constData(), Other, Other) == 0);
    says = "The folder " + root() + ", where the program keeps the dives, " + says.replace("{target}", target);
    TSingleInstance start(root());
    QVERIFY(!start.Claim());
    QCOMPARE(start.RootProblem(), says);
    QCOMPARE(HandOverToRunningProgram(start, {dive()}), 1);
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(presenter_.texts[0]), "Quorvanta Rodiriv manager cannot start\n\n" + says);
    QVERIFY(QDir(moved()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
  }

  // A later start needs no display to hand over: started with only HOME
  // and PATH (as `env -i` or `su -` leave it), or with a display that
  // cannot be opened, it hands the file over and ends with 0; when it
  // cannot hand over it says why on its standard error and ends with 1,
  // never with the toolkit's abort.
  void aLaterStartWithoutADisplayHandsOver_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("listening");
    QTest::newRow("no display, the program listening") << "" << true;
    QTest::newRow("a display that cannot be opened, the program listening") << "dead" << true;
    QTest::newRow("no display, the program not listening") << "" << false;
    QTest::newRow("a display that cannot be opened, the program not listening") << "dead" << false;
  }
  void aLaterStartWithoutADisplayHandsOver() {
    QFETCH(QString, display);
    QFETCH(bool, listening);
    if (display == "dead") {
      display = DeadDisplay();
    }
    QProcess first;
    if (listening) {
      QVERIFY(StartFirstProgram(first));
    } else {
      QCOMPARE(StartHolder(first, "deaf"), std::optional<QString>(""));
    }
    QProcess later;
    QVERIFY(StartProgram(later, {dive()}, Bare(display)));
    const bool ended = later.waitForFinished(30000);
    if (!ended) later.kill();
    QVERIFY2(ended, "the later start did not end");
    const QByteArray said = later.readAllStandardError();
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QVERIFY2(!said.contains("display") && !said.contains("platform plugin"), said.constData());
    if (listening) {
      QVERIFY2(later.exitCode() == 0, said.constData());
      QCOMPARE(first.state(), QProcess::Running);
      EndProgram(first);
    } else {
      QCOMPARE(later.exitCode(), 1);
      QVERIFY2(said.contains("Quorvanta Rodiriv manager is already running\n"), said.constData());
      QVERIFY2(said.contains("was not asked to open " + dive().toUtf8()), said.constData());
      StopHolder(first);
    }
  }

  // A first start without a display says so in one line and ends with 1,
  // leaving the data root free for the next start.
  void aFirstStartWithoutADisplaySaysSo_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("says");
    QTest::newRow("no display") << ""
                                << "Quorvanta Rodiriv manager needs a display for its windows, but none is set "
                                   "(DISPLAY and WAYLAND_DISPLAY are empty, and the command line names none): start "
                                   "it in a desktop session (./run starts a display of its own when there is none).\n";
    QTest::newRow("a display that cannot be opened")
        << "dead"
        << "Quorvanta Rodiriv manager needs a display for its windows, but the one it was given (DISPLAY={display}) "
           "cannot be opened: start it in a desktop session (./run starts a display of its own when there is "
           "none).\n";
  }
  void aFirstStartWithoutADisplaySaysSo() {
    QFETCH(QString, display);
    QFETCH(QString, says);
    if (display == "dead") {
      display = DeadDisplay();
    }
    QProcess start;
    QVERIFY(StartProgram(start, {dive()}, Bare(display)));
    QVERIFY(start.waitForFinished(30000));
    QCOMPARE(start.exitStatus(), QProcess::NormalExit);
    QCOMPARE(start.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(start.readAllStandardError()), says.replace("{display}", display));
    QVERIFY(!QFileInfo::exists(TSingleInstance::RecordFileName(root())));
    TSingleInstance next(root());
    QVERIFY2(next.Claim(), qPrintable(next.RootProblem()));
  }
};

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--hold") == 0)
    return HoldDataRoot(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  // "unprivileged": the claim's tables as an account of no privilege, for
  // the rows a folder's mode decides (as root they would test nothing).
  // Run as another account already, the main run has them.
  std::vector<char*> args{argv[0]};
  const bool unprivileged = argc >= 2 && std::strcmp(argv[1], "unprivileged") == 0;
  if (unprivileged) {
    if (::geteuid() != 0) {
      std::printf("SKIP: not root: the main run holds these rows\n");
      return otheraccount::SkipCode;
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(Unprivileged) != 0 || ::setuid(Unprivileged) != 0) {
      std::printf("FAIL: cannot drop to user %u\n", Unprivileged);
      return 1;
    }
    static char first[] = "aSecondClaimNeverSucceedsWhileTheFirstHolds";
    static char second[] = "theBuiltProgramNeverRunsTwice";
    args.push_back(first);
    args.push_back(second);
  }
  for (int i = unprivileged ? 2 : 1; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  QCoreApplication app(n, args.data());
  ClaimTest t;
  return QTest::qExec(&t, n, args.data());
}

#include "claim_test.moc"
