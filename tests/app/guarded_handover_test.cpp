// The hand-over of a later start where another account could meet it. The
// other account is played in one of two ways:
// - run as root: folders given to user 65534 ("nobody"), and a child
//   process of this test that becomes user 65534 as its effective account
//   while it keeps the test's file access (so it can reach the diver's own
//   folders: the check between the two processes, not a folder's mode, has
//   to stop it);
// - otherwise in a user namespace of the test's own (no privilege needed):
//   a folder of the system's (owned by an account the namespace does not
//   know, which it shows as user 65534) is bound read-only where the other
//   account's folder would be. No process of another account can be had
//   there, so the checks between processes need root.
// Each part is a CTest entry of its own, and one that cannot play the other
// account exits with the code CTest counts as skipped:
//   folders       another account's folders block nothing, and its data
//                 root is refused (root, else a user namespace);
//   unprivileged  the same part, when run as root, after dropping to an
//                 account of no privilege: the user-namespace way;
//   peers         nothing passes between the diver's program and a process
//                 of another account (root).
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <grp.h>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/singleinstance.h"
#include "core/filelock.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "support/otheraccount.h"
#include "support/recordingpresenter.h"

namespace {

constexpr uid_t Other = 65534;
// The account the "unprivileged" part drops to when started as root: one
// that owns nothing on the machine.
constexpr uid_t Unprivileged = 65533;
using otheraccount::EnterUserNamespace;
using otheraccount::SkipCode;

bool g_inNamespace = false;

// ---- the other account's side (a child process, run as root) ----

int ListenAt(const char* path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
  ::unlink(path);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
    return -1;
  ::chmod(path, 0777);
  return fd;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Serves the socket at path like a running program would (answering "ok"
// to anything) and reports every line it is sent, until stdin closes.
int Serve(int fd) {
  Say("ready");
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
    if (::poll(p, 2, 30000) <= 0) return 0;
    if (p[1].revents) return 0;
    const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string got;
    char buf[512];
    pollfd q{c, POLLIN, 0};
    while (got.find('\n') == std::string::npos && ::poll(&q, 1, 2000) > 0) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    if (!got.empty()) Say("got " + got.substr(0, got.find('\n')));
    // The asker may have hung up already: no SIGPIPE for that.
    [[maybe_unused]] ssize_t w = ::send(c, "ok\n", 3, MSG_NOSIGNAL);
    ::close(c);
  }
}

// argv: mode, then its arguments.
//  listen <root> <path>: take the data root's claim, then serve <path> as
//      effective user 65534 keeping the file access it had.
//  connect <path> <line>: send <line> to <path> as effective user 65534
//      keeping its file access; prints the answer or "no answer".
int OtherAccount(int argc, char** argv) {
  const std::string mode = argv[0];
  if (mode == "listen" && argc >= 3) {
    TSingleInstance claim(QString::fromLocal8Bit(argv[1]));
    if (!claim.TakeClaim()) return 13;
    if (::seteuid(Other) != 0) return 10;
    ::setfsuid(0);
    const int fd = ListenAt(argv[2]);
    return fd < 0 ? 12 : Serve(fd);
  }
  if (mode == "connect" && argc >= 3) {
    if (::seteuid(Other) != 0) return 10;
    ::setfsuid(0);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, argv[1], sizeof a.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 14;
    const std::string line = std::string(argv[2]) + "\n";
    // The running program drops another account's connection at once, so
    // the line may meet a closed socket: no SIGPIPE for that.
    [[maybe_unused]] ssize_t w = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    char buf[64];
    pollfd q{fd, POLLIN, 0};
    const ssize_t n = ::poll(&q, 1, 3000) > 0 ? ::read(fd, buf, sizeof buf) : 0;
    Say(n > 0 ? "answer " + std::string(buf, static_cast<std::size_t>(n)) : std::string("no answer"));
    return 0;
  }
  return 2;
}

// ---- shared by the parts ----

// One case's folders: the diver's HOME (with the data root in it), a
// runtime folder of the diver's own, a shared temporary folder, and a dive
// file the later start is given.
class TCase {
 public:
  TCase() {
    ok_ = base_.isValid();
    // Others may pass through the case's folder (to reach the shared
    // temporary folder) but see nothing else in it.
    ok_ = ok_ && ::chmod(QFile::encodeName(base_.path()).constData(), 0711) == 0;
    ok_ = ok_ && QDir().mkpath(home()) && QDir().mkpath(runtime()) && QDir().mkpath(shared());
    ok_ = ok_ && ::chmod(QFile::encodeName(runtime()).constData(), 0700) == 0;
    ok_ = ok_ && ::chmod(QFile::encodeName(shared()).constData(), 01777) == 0;
    QFile f(dive());
    ok_ = ok_ && f.open(QIODevice::WriteOnly);
    f.close();
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime().toUtf8());
    qputenv("TMPDIR", shared().toUtf8());
  }
  ~TCase() {
    // What was bound in the namespace goes before the case's folder is
    // removed, so the removal never reaches into it.
    for (const QString& p : bound_) ::umount2(QFile::encodeName(p).constData(), MNT_DETACH);
    qunsetenv("TMPDIR");  // the next case's folder is made in the system's
  }
  bool Ok() const { return ok_; }

  QString home() const { return base_.path() + "/home"; }
  QString root() const { return home() + "/.quorvanta"; }
  QString runtime() const { return base_.path() + "/run"; }
  QString shared() const { return base_.path() + "/tmp"; }
  QString dive() const { return home() + "/00012345_007_05-Mar-2021.qxdive"; }
  // The fixed name in the shared temporary folder that an earlier version
  // of the program made its own.
  QString oldOwnFolder() const { return shared() + "/quorvanta-" + QString::number(::geteuid()); }

  // A folder of another account at Path (made there by it, or standing for
  // one); its owner's user id, or -1 when none can be had.
  long MakeForeignFolder(const QString& Path) {
    if (!QDir().mkpath(Path)) return -1;
    const QByteArray path = QFile::encodeName(Path);
    if (!g_inNamespace) {
      if (::chmod(path.constData(), 0700) != 0 || ::chown(path.constData(), Other, Other) != 0) return -1;
    } else {
      if (!otheraccount::BindSystemFolder(QFile::encodeName(Path).toStdString())) return -1;
      bound_.push_back(Path);
    }
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || st.st_uid == ::geteuid()) return -1;
    return static_cast<long>(st.st_uid);
  }

 private:
  QTemporaryDir base_;
  std::vector<QString> bound_;
  bool ok_ = false;
};

// A later start in a thread of its own while this thread serves as the
// running program; what the later start returned.
int LaterStart(const QString& Root, const QString& Argument) {
  int rc = -1;
  bool done = false;
  std::thread t([&] {
    TSingleInstance later(Root);
    rc = later.Claim() ? -2 : HandOverToRunningProgram(later, {Argument});
    done = true;
  });
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  t.join();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  return rc;
}

}  // namespace

// Folders another account made, or the other account's data root.
class GuardedFoldersTest : public QObject {
  Q_OBJECT

  TRecordingPresenter presenter_;

 private slots:
  void init() {
    presenter_ = TRecordingPresenter();
    SetMessagePresenter(&presenter_);
  }
  void cleanup() { SetMessagePresenter(nullptr); }

  // Folders another account made where an earlier version of the program,
  // or the session, would put the socket: the first start listens in the
  // data root and the diver's later start hands over.
  void aFolderOfAnotherAccountBlocksNothing_data() {
    QTest::addColumn<bool>("oldOwnFolder");    // the fixed name in the shared temporary folder
    QTest::addColumn<bool>("runtimeFolder");   // the runtime folder the session names
    QTest::addColumn<bool>("noRuntimeFolder");  // no runtime folder named at all
    QTest::newRow("the old fixed name, no runtime folder") << true << false << true;
    QTest::newRow("the old fixed name beside a runtime folder") << true << false << false;
    QTest::newRow("the runtime folder") << false << true << false;
    QTest::newRow("both") << true << true << false;
  }
  void aFolderOfAnotherAccountBlocksNothing() {
    QFETCH(bool, oldOwnFolder);
    QFETCH(bool, runtimeFolder);
    QFETCH(bool, noRuntimeFolder);
    TCase c;
    QVERIFY(c.Ok());
    if (oldOwnFolder) QVERIFY(c.MakeForeignFolder(c.oldOwnFolder()) >= 0);
    if (runtimeFolder) {
      const QString foreign = c.shared() + "/other-run";
      QVERIFY(c.MakeForeignFolder(foreign) >= 0);
      qputenv("XDG_RUNTIME_DIR", foreign.toUtf8());
    }
    if (noRuntimeFolder) qunsetenv("XDG_RUNTIME_DIR");

    TSingleInstance running(c.root());
    QVERIFY(running.Claim());
    QVERIFY2(running.ListenProblem().isEmpty(), qPrintable(running.ListenProblem()));
    const bool inRuntime = !runtimeFolder && !noRuntimeFolder;
    QCOMPARE(QFileInfo(running.ListenPath()).path(), inRuntime ? c.runtime() : c.root());
    QSignalSpy spy(&running, &TSingleInstance::ActivationRequested);
    QCOMPARE(LaterStart(c.root(), c.dive()), 0);
    QVERIFY2(presenter_.texts.empty(), presenter_.texts.empty() ? "" : presenter_.texts[0].c_str());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), c.dive());
  }

  // A data root that belongs to another account is refused: no program
  // runs on it, and the message names it and says what to do.
  void aDataRootOfAnotherAccountIsRefused() {
    TCase c;
    QVERIFY(c.Ok());
    const long owner = c.MakeForeignFolder(c.root());
    QVERIFY(owner >= 0);
    TSingleInstance start(c.root());
    QVERIFY(!start.Claim());
    QVERIFY2(start.RootProblem().contains("The folder " + c.root() + ", where the program keeps the dives, "
                                          "belongs to another account (user id " + QString::number(owner) + ")"),
             qPrintable(start.RootProblem()));
    QVERIFY(start.ListenPath().isEmpty());
    QCOMPARE(HandOverToRunningProgram(start, {c.dive()}), 1);
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    const QString shown = QString::fromStdString(presenter_.texts[0]);
    QVERIFY2(shown.startsWith("Quorvanta Rodiriv manager cannot start\n\nThe folder " + c.root()), qPrintable(shown));
    QVERIFY2(shown.contains("start it under the account that owns " + c.root()), qPrintable(shown));
  }
};

// Requests between the diver's program and a process of another account.
class GuardedPeersTest : public QObject {
  Q_OBJECT

  TRecordingPresenter presenter_;

  // Starts the other account's child and waits for its "ready".
  void StartOther(QProcess& p, const QStringList& args) {
    p.setProgram(QCoreApplication::applicationFilePath());
    p.setArguments(QStringList{"--other-account"} + args);
    p.start();
    QVERIFY(p.waitForStarted());
    while (!p.canReadLine()) {
      QVERIFY2(p.state() == QProcess::Running, "the other account's process ended early");
      QVERIFY(p.waitForReadyRead(10000));
    }
    QCOMPARE(p.readLine(), QByteArray("ready\n"));
  }
  // Ends the child; what it reported after "ready".
  QByteArray StopOther(QProcess& p) {
    p.closeWriteChannel();
    if (!p.waitForFinished(10000)) p.kill();
    p.waitForFinished();
    return p.readAllStandardOutput();
  }

 private slots:
  void init() {
    presenter_ = TRecordingPresenter();
    SetMessagePresenter(&presenter_);
  }
  void cleanup() { SetMessagePresenter(nullptr); }

  // The record names a socket where a process of another account listens
  // (holding the claim, answering "ok" to anything): the later start sends
  // it nothing and says so.
  void aListenerOfAnotherAccountIsRefused() {
    TCase c;
    QVERIFY(c.Ok());
    QVERIFY(QDir().mkpath(c.root()));
    const QString socket = c.runtime() + "/other.socket";
    QProcess other;
    StartOther(other, {"listen", c.root(), socket});
    // Written once the claim is taken (the first start drops a record left
    // by a program that ended).
    QVERIFY(WriteFileAtomic(TSingleInstance::RecordFileName(c.root()).toStdString(),
                            "socket " + socket.toStdString() + "\n", PrivateFileMode));
    TSingleInstance later(c.root());
    QVERIFY(!later.Claim());
    QVERIFY(!later.AskRunningToShow());
    QVERIFY2(later.AskProblem().contains("The program listening at " + socket +
                                         " runs under another account (user id 65534); nothing was sent"),
             qPrintable(later.AskProblem()));
    QCOMPARE(HandOverToRunningProgram(later, {c.dive()}), 1);
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    const QString shown = QString::fromStdString(presenter_.texts[0]);
    QVERIFY2(shown.startsWith("Quorvanta Rodiriv manager is already running\n\n"), qPrintable(shown));
    QVERIFY2(shown.contains("was not asked to open " + c.dive()), qPrintable(shown));
    QCOMPARE(StopOther(other), QByteArray());
  }

  // A process of another account that reaches the running program's socket
  // gets no answer, and nothing is opened for it.
  void aRequestFromAnotherAccountIsNotActedOn() {
    TCase c;
    QVERIFY(c.Ok());
    TSingleInstance running(c.root());
    QVERIFY(running.Claim());
    QVERIFY(running.ListenProblem().isEmpty());
    QSignalSpy spy(&running, &TSingleInstance::ActivationRequested);
    QProcess other;
    other.setProgram(QCoreApplication::applicationFilePath());
    other.setArguments({"--other-account", "connect", running.ListenPath(), "open " + c.dive()});
    other.start();
    QVERIFY(other.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (other.state() != QProcess::NotRunning && clock.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCOMPARE(other.exitCode(), 0);
    QCOMPARE(other.readAllStandardOutput(), QByteArray("no answer\n"));
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
  }
};

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--other-account") == 0)
    return OtherAccount(argc - 2, argv + 2);
  const std::string part = argc >= 2 ? argv[1] : "";
  if (part != "folders" && part != "unprivileged" && part != "peers") {
    std::fprintf(stderr, "usage: %s folders|unprivileged|peers [Qt Test options]\n", argv[0]);
    return 2;
  }
  if (part == "peers" && ::geteuid() != 0) {
    std::printf("SKIP: a process of another account can only be had when run as root\n");
    return SkipCode;
  }
  if (part == "unprivileged" && ::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(Unprivileged) != 0 || ::setuid(Unprivileged) != 0)) {
    std::printf("FAIL: cannot drop to user %u\n", Unprivileged);
    return 1;
  }
  // A process that changed its account may not write its own namespace's
  // account maps unless it is made dumpable again.
  if (part == "unprivileged") ::prctl(PR_SET_DUMPABLE, 1);
  if (part != "peers" && ::geteuid() != 0) {
    std::string why;
    if (!EnterUserNamespace(why)) {
      std::printf("SKIP: %s\n", why.c_str());
      return SkipCode;
    }
    g_inNamespace = true;
  }
  // The part's name is this program's; the rest go to Qt Test.
  std::vector<char*> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  QCoreApplication app(n, args.data());
  if (part == "peers") {
    GuardedPeersTest t;
    return QTest::qExec(&t, n, args.data());
  }
  GuardedFoldersTest t;
  return QTest::qExec(&t, n, args.data());
}

#include "guarded_handover_test.moc"
