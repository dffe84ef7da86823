// What the start promises around its claim on the data root, on the built
// program:
//   start   a later start reads the toolkit's options off its command line
//           as the toolkit does and hands over the file a first start would
//           open; a first start named a display by its command line uses
//           it; a later start waits a few seconds at most for a first one
//           that is still starting, and goes on as the first when that one
//           ends meanwhile; a later start that hands over changes nothing;
//           its message boxes carry the program's name; closing does not
//           wait without end on a lock another process holds;
//   home    a start on a home of another account (as under sudo keeping
//           the diver's HOME) is refused and makes, changes and removes
//           nothing there (root, else a user namespace);
//   stall   another account that holds a lock on everything of the diver's
//           home it can open neither stops, nor holds up, nor keeps from
//           ending the diver's program (root).
// A part that cannot play the other account exits with the code CTest
// counts as skipped.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/singleinstance.h"
#include "app/ui/startdisplay.h"
#include "app/ui/toolkitargs.h"
#include "core/filelock.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "support/builtprogram.h"
#include "support/instanceholder.h"
#include "support/otheraccount.h"

using namespace builtprogram;

namespace {

// The diver's account and another one, when the test runs as root.
constexpr uid_t Diver = 65533;
constexpr uid_t Other = 65534;

// A dive file's name that is not in the data folder; nothing needs to read
// it for a hand-over.
QString DiveName(const QString& Folder) { return Folder + "/00012345_007_05-Mar-2021.qxdive"; }

// ---- Child modes -----------------------------------------------------------------

// "--toolkit-args ARGS...": what the toolkit leaves of ARGS, one argument
// per line.
int PrintToolkitArguments(int argc, char** argv) {
  QApplication app(argc, argv);
  for (const QString& a : QCoreApplication::arguments().mid(1)) std::printf("%s\n", a.toLocal8Bit().constData());
  return 0;
}

// "--later-box ARGS...": a later start's message box, on the display the
// environment names; prints the box's title once it shows, then closes it.
int ShowLaterStartBox(int argc, char** argv) {
  const TToolkitCommandLine commandLine = ReadToolkitCommandLine(argc, argv);
  TLaterStartPresenter presenter(argc, argv, commandLine);
  std::atomic<bool> stop{false};
  // The presenter makes the application when it shows the box; once there
  // is one, the box is looked for from its own loop.
  std::thread watch([&] {
    while (!stop && !QCoreApplication::instance()) QThread::msleep(10);
    if (stop) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
          auto* timer = new QTimer(QCoreApplication::instance());
          QObject::connect(timer, &QTimer::timeout, [timer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
              std::printf("title %s\n", box->windowTitle().toUtf8().constData());
              std::fflush(stdout);
              timer->stop();
              box->accept();
            }
          });
          timer->start(20);
        },
        Qt::QueuedConnection);
  });
  presenter.ShowMessage("A later start's box", mtWarning, MsgBtns({mbOK}), 0, 20, 20);
  stop = true;
  watch.join();
  return 0;
}

// "--lock-everything FOLDER": as the other account, opens everything below
// FOLDER it can open (following links to folders) and holds a lock on each;
// prints "holding N" and holds them until its input closes.
int LockEverything(const char* Folder) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(Other) != 0 || ::setuid(Other) != 0) return 10;
  std::vector<int> held;
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<std::string> todo{Folder};
  while (!todo.empty()) {
    const std::string path = todo.back();
    todo.pop_back();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        held.push_back(fd);
      else
        ::close(fd);
    }
    if (S_ISDIR(st.st_mode))
      for (const QString& name : QDir(QString::fromStdString(path))
                                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        todo.push_back(path + "/" + name.toStdString());
  }
  std::printf("holding %zu\n", held.size());
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

// Runs the child as Account (root only).
void RunAs(QProcess& P, uid_t Account) {
  P.setChildProcessModifier([Account] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(Account) != 0 || ::setuid(Account) != 0) ::_exit(126);
  });
}

bool Chown(const QString& Path, uid_t Account) {
  return ::lchown(QFile::encodeName(Path).constData(), Account, Account) == 0;
}

// Every entry below Path given to Account (links not followed).
bool ChownAll(const QString& Path, uid_t Account) {
  bool ok = Chown(Path, Account);
  QFileInfo info(Path);
  if (info.isDir() && !info.isSymLink())
    for (const QString& name : QDir(Path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
      ok = ChownAll(Path + "/" + name, Account) && ok;
  return ok;
}

bool Mode(const QString& Path, mode_t M) { return ::chmod(QFile::encodeName(Path).constData(), M) == 0; }

}  // namespace

// ---- start ------------------------------------------------------------------------

class QuietStartTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> base_;
  QString home() const { return base_->path() + "/home"; }
  QString root() const { return home() + "/.quorvanta"; }
  QString dive() const { return DiveName(base_->path()); }

  // Starts the running program's stand-in (this test program again).
  std::optional<QString> Holder(QProcess& P, const QString& Mode) { return StartDataRootHolder(P, root(), Mode); }

 private slots:
  void init() {
    base_ = std::make_unique<QTemporaryDir>();
    QVERIFY(base_->isValid());
    QVERIFY(QDir().mkpath(home()));
  }
  void cleanup() { base_.reset(); }

  // The toolkit's own options are taken off exactly as the toolkit takes
  // them off: what the program reads before the toolkit starts is what the
  // toolkit leaves, checked against the toolkit itself (offscreen, so no
  // display is needed; the X11 platform's own options on a display server
  // of the test's own).
  void theToolkitsOptionsAreReadAsTheToolkitReadsThem_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM, "" for none, "x11" for the test's X server
    const QString f = "dive.qxdive";
    const QString off = "offscreen";
    QTest::newRow("-style=fusion") << QStringList{"-style=fusion", f} << off;
    QTest::newRow("-style fusion") << QStringList{"-style", "fusion", f} << off;
    QTest::newRow("--style=fusion") << QStringList{"--style=fusion", f} << off;
    QTest::newRow("-stylesheet=x.qss") << QStringList{"-stylesheet=x.qss", f} << off;
    QTest::newRow("-stylesheet x.qss") << QStringList{"-stylesheet", "x.qss", f} << off;
    QTest::newRow("-qmljsdebugger=...") << QStringList{"-qmljsdebugger=port:3768", f} << off;
    QTest::newRow("-qmljsdebugger ...") << QStringList{"-qmljsdebugger", "port:3768", f} << off;
    QTest::newRow("-qdevel, -qdebug") << QStringList{"-qdevel", "-qdebug", f} << off;
    QTest::newRow("-reverse -widgetcount") << QStringList{"-reverse", "-widgetcount", f} << off;
    QTest::newRow("-session") << QStringList{"-session", "a_b", f} << off;
    QTest::newRow("-plugin") << QStringList{"-plugin", "none-such", f} << off;
    QTest::newRow("window options") << QStringList{"-qwindowtitle", "t", "-qwindowgeometry", "9x9", "-qwindowicon",
                                                   "i", "-platformtheme", "none", f}
                                    << off;
    QTest::newRow("-platform offscreen, no platform named") << QStringList{"-platform", "offscreen", f} << "";
    QTest::newRow("X11's options before -platform") << QStringList{"-geometry", "9x9", "-title", "t", "-icon", "i",
                                                                   "-platform", "offscreen", f}
                                                    << "";
    QTest::newRow("X11's options after -platform") << QStringList{"-platform", "offscreen", "-geometry", "9x9", f}
                                                   << "";
    QTest::newRow("X11's own options, another platform") << QStringList{"-display", ":9", "-nograb", f} << off;
    QTest::newRow("an option without its value") << QStringList{f, "-style"} << off;
    QTest::newRow("the file first") << QStringList{f, "-style=fusion", "trace"} << off;
    QTest::newRow("options the toolkit does not know") << QStringList{"-fusion", "--", f} << off;
    QTest::newRow("X11: -display -name -visual -nograb -dograb")
        << QStringList{"-display", "{display}", "-name", "n", "-visual", "none", "-nograb", f} << "x11";
    QTest::newRow("X11: -geometry -title -icon") << QStringList{"-geometry", "9x9", "-title", "t", "-icon", "i", f}
                                                 << "x11";
  }
  void theToolkitsOptionsAreReadAsTheToolkitReadsThem() {
    QFETCH(QStringList, args);
    QFETCH(QString, platform);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("XDG_SESSION_TYPE");
    QProcess x11;
    if (platform == "x11") {
      // A display server of the test's own, on a display number it picks.
      x11.setProgram("Xvfb");
      x11.setArguments({"-displayfd", "1", "-nolisten", "tcp"});
      x11.start();
      QVERIFY2(x11.waitForStarted(10000), "Xvfb (from tools.sh) cannot be started");
      while (!x11.canReadLine()) QVERIFY2(x11.waitForReadyRead(10000), "Xvfb names no display");
      const QString display = ":" + QString::fromLatin1(x11.readLine()).trimmed();
      env.insert("DISPLAY", display);
      args.replaceInStrings("{display}", display);
    } else if (!platform.isEmpty()) {
      env.insert("QT_QPA_PLATFORM", platform);
    }
    QProcess toolkit;
    toolkit.setProcessEnvironment(env);
    toolkit.setProgram(QCoreApplication::applicationFilePath());
    toolkit.setArguments(QStringList{"--toolkit-args"} + args);
    toolkit.start();
    QVERIFY(toolkit.waitForFinished(30000));
    QCOMPARE(toolkit.exitCode(), 0);
    const QStringList left = QString::fromLocal8Bit(toolkit.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    std::vector<QByteArray> bytes{"program"};
    for (const QString& a : args) bytes.push_back(a.toLocal8Bit());
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes) argv.push_back(b.constData());
    const TToolkitCommandLine read = ReadToolkitCommandLine(static_cast<int>(argv.size()), argv.data(), env);
    QCOMPARE(read.Arguments, left);
    if (x11.state() != QProcess::NotRunning) {
      x11.terminate();
      x11.waitForFinished(10000);
    }
  }

  // A later start given the toolkit's options and a file hands over the
  // file, as a first start with the same command line would open it.
  void aLaterStartHandsOverTheFileAFirstStartWouldOpen_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("-style=fusion") << QStringList{"-style=fusion"};
    QTest::newRow("-style fusion") << QStringList{"-style", "fusion"};
    QTest::newRow("-stylesheet=x.qss") << QStringList{"-stylesheet=x.qss"};
    QTest::newRow("-qmljsdebugger=...") << QStringList{"-qmljsdebugger=port:3768,block"};
    QTest::newRow("-qdevel") << QStringList{"-qdevel"};
    QTest::newRow("--platform offscreen -reverse") << QStringList{"--platform", "offscreen", "-reverse"};
    QTest::newRow("none") << QStringList{};
  }
  void aLaterStartHandsOverTheFileAFirstStartWouldOpen() {
    QFETCH(QStringList, options);
    QProcess first;
    QVERIFY(Holder(first, "serve"));
    QProcess later;
    QVERIFY(Start(later, options + QStringList{dive()}, Bare(home()), base_->path()));
    QVERIFY2(Ended(later), "the later start did not end");
    QVERIFY2(later.exitCode() == 0, later.readAllStandardError().constData());
    QCOMPARE(StopDataRootHolder(first), "activated " + dive().toUtf8() + "\n");
  }

  // A first start whose command line names the platform or the display
  // uses it, also when the environment names none.
  void aFirstStartTakesTheDisplayItsCommandLineNames() {
    QProcess first;
    QVERIFY(Start(first, {"-platform", "offscreen"}, Bare(home()), base_->path()));
    QVERIFY2(WaitUp(first, home()), first.readAllStandardError().constData());
    QVERIFY(Terminate(first));

    QProcess none;
    QVERIFY(Start(none, {"-display", "no-display-here"}, Bare(home()), base_->path()));
    QVERIFY(Ended(none));
    QCOMPARE(none.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(none.readAllStandardError()),
             "Quorvanta Rodiriv manager needs a display for its windows, but the one it was given (-display "
             "no-display-here) cannot be opened: start it in a desktop session (./run starts a display of its "
             "own when there is none).\n");
  }

  // A first start still between its claim and listening (stuck opening a
  // display that does not answer, say): a later start waits a few seconds,
  // then says so in one line and ends; and it changed nothing.
  void aLaterStartWaitsAFewSecondsAtMost() {
    QProcess first;
    QCOMPARE(Holder(first, "lock"), std::optional<QString>(""));
    const auto before = Snapshot(home());
    QProcess later;
    QVERIFY(Start(later, {dive()}, Bare(home()), base_->path()));
    QVERIFY2(Ended(later), "a later start waits without end");
    QCOMPARE(later.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(later.readAllStandardError()),
             QString::fromStdString(StillStartingText(root(), TSingleInstance::HandOverWaitMs)) + "\n");
    QCOMPARE(Differences(before, Snapshot(home())), QString());
    StopDataRootHolder(first);
  }

  // The first start ends while a later one waits for it: the later start
  // is the first now (here without a display, which it then says).
  void aLaterStartGoesOnWhenTheFirstEnds() {
    QProcess first;
    QCOMPARE(Holder(first, "lock"), std::optional<QString>(""));
    QProcess later;
    QVERIFY(Start(later, {}, Bare(home()), base_->path()));
    QThread::msleep(800);
    StopDataRootHolder(first);
    QVERIFY(Ended(later));
    QCOMPARE(later.exitCode(), 1);
    QVERIFY2(later.readAllStandardError().startsWith("Quorvanta Rodiriv manager needs a display for its windows, "
                                                     "but none is set"),
             "the later start did not go on as the first");
  }

  // A later start that hands over makes, changes and removes nothing.
  void aLaterStartThatHandsOverChangesNothing() {
    QProcess first;
    QVERIFY(Holder(first, "serve"));
    const auto before = Snapshot(home());
    QProcess later;
    QVERIFY(Start(later, {dive()}, Bare(home()), base_->path()));
    QVERIFY(Ended(later));
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(Differences(before, Snapshot(home())), QString());
    StopDataRootHolder(first);
  }

  // The boxes of a later start carry the program's name, as the first
  // start's do.
  void aLaterStartsBoxCarriesTheProgramsName() {
    QProcess box;
    QProcessEnvironment env = Offscreen(home());
    box.setProcessEnvironment(env);
    box.setProgram(QCoreApplication::applicationFilePath());
    box.setArguments({"--later-box"});
    box.start();
    QVERIFY(box.waitForFinished(30000));
    QCOMPARE(box.readAllStandardOutput(), QByteArray("title Quorvanta Rodiriv manager\n"));
  }

  // Closing the program does not wait without end on a lock another
  // process holds (here the settings file's, held on and on).
  void closingDoesNotWaitOnALockHeldElsewhere() {
    QProcess first;
    QVERIFY(Start(first, {}, Offscreen(home()), base_->path()));
    QVERIFY(WaitUp(first, home()));
    const std::string settings = home().toStdString() + "/Library/Quorvanta/quorvanta_rodiriv.conf";
    std::string why;
    const int held = TakeLockFile(FileLockName(settings), 0, &why);
    QVERIFY2(held >= 0, why.c_str());
    QVERIFY2(Terminate(first), "the program did not end while another process held the settings lock");
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    ::close(held);
  }
};

// ---- home -------------------------------------------------------------------------

// A start on a home of another account: the program run as root (or in a
// user namespace) with HOME naming another account's home.
class QuietHomeTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> base_;
  bool namespaced_ = false;
  bool dataRoot_ = false;

 public:
  // DataRoot: the other account's home holds its data root (made as root
  // only); else it holds nothing of the program's.
  QuietHomeTest(bool Namespaced, bool DataRoot) : namespaced_(Namespaced), dataRoot_(DataRoot) {}

 private slots:
  void init() {
    base_ = std::make_unique<QTemporaryDir>();
    QVERIFY(base_->isValid());
    QVERIFY(Mode(base_->path(), 0755));
  }
  void cleanup() {
    if (namespaced_) ::umount2(QFile::encodeName(base_->path() + "/home").constData(), MNT_DETACH);
    base_.reset();
  }

  void aStartOnAnotherAccountsHomeChangesNothing_data() {
    QTest::addColumn<bool>("display");  // a display, on which nobody sees a box
    QTest::newRow("no display") << false;
    QTest::newRow("a display") << true;
  }
  void aStartOnAnotherAccountsHomeChangesNothing() {
    QFETCH(bool, display);
    const QString home = base_->path() + "/home";
    QVERIFY(QDir().mkpath(home));
    if (namespaced_) {
      // A folder of the system's stands for the other account's home; it
      // holds no data root.
      QVERIFY(otheraccount::BindSystemFolder(home.toStdString()));
    } else {
      if (dataRoot_)
        for (const char* f : {"/.quorvanta/divedata", "/Library/Quorvanta", "/Documents/Quorvanta Dives"})
          QVERIFY(QDir().mkpath(home + f));
      QVERIFY(ChownAll(home, Other));
      QVERIFY(Mode(home, 0755));
    }
    // The system's folder that stands for the other account's home is large
    // and cannot be written here: its own entries are what a start would
    // have made.
    auto look = [&] {
      return namespaced_ ? std::map<std::string, std::string>{{"entries", QDir(home).entryList(QDir::AllEntries |
                                                                   QDir::Hidden | QDir::System).join('/').toStdString()}}
                         : Snapshot(home);
    };
    const auto before = look();
    QProcessEnvironment env = Bare(home);
    if (display) {
      env = Offscreen(home);
      env.insert(UnseenDisplayVariable, "1");
    }
    QProcess start;
    QVERIFY(Start(start, {DiveName(base_->path())}, env, base_->path()));
    QVERIFY(Ended(start));
    QCOMPARE(start.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(start.readAllStandardError());
    QVERIFY2(said.startsWith("Quorvanta Rodiriv manager cannot start\n"), qPrintable(said));
    QVERIFY2(said.contains("belongs to another account (user id 65534)"), qPrintable(said));
    QCOMPARE(Differences(before, look()), QString());
  }
};

// ---- stall ------------------------------------------------------------------------

// The diver (an account of no privilege) with a data folder moved to
// another disk behind the diver's own link, made as mkdir makes it (0755),
// and lock files an earlier version left open to others; another account
// holds a lock on everything of the diver's that it can open.
class QuietStallTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> base_;
  QString home() const { return base_->path() + "/home"; }
  QString moved() const { return base_->path() + "/disk/dives"; }
  QString root() const { return home() + "/.quorvanta"; }

  bool StartAsDiver(QProcess& P, const QStringList& Args, const QProcessEnvironment& Env) {
    RunAs(P, Diver);
    return Start(P, Args, Env, base_->path());
  }

 private slots:
  void init() {
    base_ = std::make_unique<QTemporaryDir>();
    QVERIFY(base_->isValid());
    QVERIFY(Mode(base_->path(), 0755));
  }
  void cleanup() { base_.reset(); }

  void anotherAccountsLocksStopNothing() {
    QVERIFY(QDir().mkpath(home()));
    QVERIFY(QDir().mkpath(moved()));
    QVERIFY(Mode(base_->path() + "/disk", 0755));
    QVERIFY(Mode(moved(), 0755));
    QVERIFY(QFile::link(moved(), root()));
    QVERIFY(ChownAll(base_->path() + "/disk", Diver));
    QVERIFY(ChownAll(home(), Diver));
    QVERIFY(Mode(home(), 0755));
    // A first run makes the diver's folders and files.
    {
      QProcess first;
      QVERIFY(StartAsDiver(first, {}, Offscreen(home())));
      QVERIFY2(WaitUp(first, home()), first.readAllStandardError().constData());
      QVERIFY(Terminate(first));
    }
    // What an earlier version left open to others: the record's lock file
    // and the settings file's lock, in folders others may enter.
    const QString settings = home() + "/Library/Quorvanta";
    QVERIFY(Mode(home() + "/Library", 0755));
    QVERIFY(Mode(settings, 0755));
    for (const QString& f : {moved() + "/.quorvanta_listening.lock", settings + "/quorvanta_rodiriv.conf.lock"}) {
      QFile lock(f);
      QVERIFY(lock.open(QIODevice::WriteOnly));
      lock.close();
      QVERIFY(Mode(f, 0644));
      QVERIFY(Chown(f, Diver));
    }

    QProcess other;
    other.setProgram(QCoreApplication::applicationFilePath());
    other.setArguments({"--lock-everything", home()});
    other.start();
    QVERIFY(other.waitForStarted(10000));
    while (!other.canReadLine()) QVERIFY2(other.waitForReadyRead(20000), "the other account did not lock");
    const QByteArray holding = other.readLine();
    QVERIFY2(holding.startsWith("holding ") && holding != "holding 0\n", holding.constData());

    // The diver's start runs, a later one hands over, and it ends when asked.
    QProcess first;
    QVERIFY(StartAsDiver(first, {}, Offscreen(home())));
    QVERIFY2(WaitUp(first, home()), first.readAllStandardError().constData());
    QProcess later;
    QVERIFY(StartAsDiver(later, {DiveName(base_->path())}, Bare(home())));
    QVERIFY(Ended(later));
    QVERIFY2(later.exitCode() == 0, later.readAllStandardError().constData());
    QVERIFY2(Terminate(first), "the diver's program did not end while another account held its locks");
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    // The lock files are the diver's alone now.
    for (const QString& f : {settings + "/quorvanta_rodiriv.conf.lock", root() + "/.quorvanta_claim"})
      QCOMPARE(QFileInfo(f).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
               QFileDevice::Permissions());
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));
  }
};

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--toolkit-args") == 0) {
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    return PrintToolkitArguments(n, args.data());
  }
  if (argc >= 2 && std::strcmp(argv[1], "--later-box") == 0) {
    int n = 1;
    return ShowLaterStartBox(n, argv);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--lock-everything") == 0) return LockEverything(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "--hold") == 0)
    return HoldDataRoot(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

  const std::string part = argc >= 2 ? argv[1] : "";
  if (part != "start" && part != "home" && part != "homedata" && part != "stall") {
    std::fprintf(stderr, "usage: %s start|home|homedata|stall [Qt Test options]\n", argv[0]);
    return 2;
  }
  bool namespaced = false;
  if ((part == "stall" || part == "homedata") && ::geteuid() != 0) {
    std::printf("SKIP: the other account's folders and processes can only be had when run as root\n");
    return otheraccount::SkipCode;
  }
  if (part == "home" && ::geteuid() != 0) {
    std::string why;
    if (!otheraccount::EnterUserNamespace(why)) {
      std::printf("SKIP: %s\n", why.c_str());
      return otheraccount::SkipCode;
    }
    namespaced = true;
  }
  std::vector<char*> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  QCoreApplication app(n, args.data());
  if (part == "home" || part == "homedata") {
    QuietHomeTest t(namespaced, part == "homedata");
    return QTest::qExec(&t, n, args.data());
  }
  if (part == "stall") {
    QuietStallTest t;
    return QTest::qExec(&t, n, args.data());
  }
  QuietStartTest t;
  return QTest::qExec(&t, n, args.data());
}

#include "quiet_start_test.moc"
