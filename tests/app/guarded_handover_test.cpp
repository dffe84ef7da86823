// The hand-over of a later start where only the diver's account can enter.
// Another account is played by a child process of this test (run as root):
// either one that has become user 65534 ("nobody") altogether, or one
// whose effective account is 65534 while it keeps the test's file access
// (so it can reach the diver's own folder: the check between the two
// processes, not the folder's mode, has to stop it). Each case runs with a
// runtime folder, a temporary folder and a HOME of its own.
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "app/ui/singleinstance.h"
#include "core/filelock.h"
#include "core/msgdlg.h"
#include "support/recordingpresenter.h"

namespace {

constexpr uid_t Other = 65534;

// ---- the other account's side (a child process) ----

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
//  squat <folder> <name>: become user 65534, make <folder> (0700, its own)
//      and serve <folder>/<name>.
//  listen <lock> <path>: take the folder's lock, then serve <path> as
//      effective user 65534 keeping the file access it had.
//  connect <path> <line>: send <line> to <path> as effective user 65534
//      keeping its file access; prints the answer or "no answer".
int OtherAccount(int argc, char** argv) {
  const std::string mode = argv[0];
  if (mode == "squat" && argc >= 3) {
    if (::setgid(Other) != 0 || ::setuid(Other) != 0) return 10;
    if (::mkdir(argv[1], 0700) != 0) return 11;
    const int fd = ListenAt((std::string(argv[1]) + "/" + argv[2]).c_str());
    return fd < 0 ? 12 : Serve(fd);
  }
  if (mode == "listen" && argc >= 3) {
    TInstanceLock lock;
    if (!lock.TryAcquire(argv[1])) return 13;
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

}  // namespace

class GuardedHandOverTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> base_;  // everything of one case
  TRecordingPresenter presenter_;

  QString folder() const { return base_->path() + "/home/.config/quorvanta"; }
  QString runtime() const { return base_->path() + "/run"; }
  QString shared() const { return base_->path() + "/tmp"; }
  // A dive file the later start is given.
  QString dive() const { return base_->path() + "/home/00012345_007_05-Mar-2021.qxdive"; }
  // The socket's file name for the settings folder.
  QString socketName() const {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime().toUtf8());
    const QString name = QFileInfo(TSingleInstance::ServerName(folder())).fileName();
    qputenv("XDG_RUNTIME_DIR", saved);
    return name;
  }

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

  // A later start in a thread of its own while this thread serves as the
  // running program.
  bool LaterStartAgainst(TSingleInstance& running, const std::function<bool()>& later) {
    (void)running;
    bool answered = false, done = false;
    std::thread t([&] {
      answered = later();
      done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return answered;
  }

 private slots:
  void init() {
    base_ = std::make_unique<QTemporaryDir>();
    QVERIFY(base_->isValid());
    // Others may pass through the case's folder (to reach the shared
    // temporary folder) but see nothing else in it.
    QVERIFY(QFile::setPermissions(base_->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ExeGroup |
                                                     QFile::ExeOther));
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(QDir().mkpath(runtime()));
    QVERIFY(QDir().mkpath(shared()));
    QVERIFY(::chmod(QFile::encodeName(runtime()).constData(), 0700) == 0);
    QVERIFY(::chmod(QFile::encodeName(shared()).constData(), 01777) == 0);
    QFile f(dive());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("HOME", (base_->path() + "/home").toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime().toUtf8());
    qputenv("TMPDIR", shared().toUtf8());
    presenter_ = TRecordingPresenter();
    SetMessagePresenter(&presenter_);
  }
  void cleanup() {
    SetMessagePresenter(nullptr);
    qunsetenv("TMPDIR");  // the next case's folder is made in the system's
    base_.reset();
  }

  // Where the socket lies, for each state of the runtime folder and of the
  // program's own folder in the temporary folder.
  void theSocketLiesWhereOnlyThisAccountEnters() {
    enum TWhere { InRuntime, InOwn, Nowhere };
    struct Case {
      const char* name;
      std::function<void()> prepare;
      TWhere where;     // where the socket goes
      const char* why;  // part of the reason when nowhere
    };
    auto own = [this] { return shared() + "/quorvanta-" + QString::number(::geteuid()); };
    auto path = [](const QString& p) { return QFile::encodeName(p); };
    const std::vector<Case> cases = {
        {"the runtime folder", [] {}, InRuntime, ""},
        {"a runtime folder open to others: the own folder, made 0700",
         [&] { ::chmod(path(runtime()).constData(), 0755); }, InOwn, ""},
        {"a runtime folder of another account",
         [&] { QVERIFY(::chown(path(runtime()).constData(), Other, Other) == 0); }, InOwn, ""},
        {"a link as the runtime folder",
         [&] {
           QFile::link(runtime(), base_->path() + "/runlink");
           qputenv("XDG_RUNTIME_DIR", (base_->path() + "/runlink").toUtf8());
         },
         InOwn, ""},
        {"no runtime folder", [] { qunsetenv("XDG_RUNTIME_DIR"); }, InOwn, ""},
        {"the own folder taken by another account",
         [&] {
           qunsetenv("XDG_RUNTIME_DIR");
           QDir().mkdir(own());
           ::chmod(path(own()).constData(), 0700);
           QVERIFY(::chown(path(own()).constData(), Other, Other) == 0);
         },
         Nowhere, "belongs to another account (user id 65534)"},
        {"the own folder open to others",
         [&] {
           qunsetenv("XDG_RUNTIME_DIR");
           QDir().mkdir(own());
           ::chmod(path(own()).constData(), 0755);
         },
         Nowhere, "is open to other accounts (mode 0755)"},
        {"a link in place of the own folder",
         [&] {
           qunsetenv("XDG_RUNTIME_DIR");
           QFile::link(runtime(), own());
         },
         Nowhere, "is a link"},
    };
    for (const Case& c : cases) {
      cleanup();
      init();
      c.prepare();
      const QString expected = c.where == InRuntime ? runtime() : c.where == InOwn ? own() : QString();
      QString problem;
      const QString folder = TSingleInstance::HandOverFolder(&problem);
      QVERIFY2(folder == expected, qPrintable(QString(c.name) + ": " + folder + " / " + problem));
      if (folder.isEmpty()) {
        QVERIFY2(problem.contains(c.why), qPrintable(QString(c.name) + ": " + problem));
        QVERIFY(TSingleInstance::ServerName(this->folder()).isEmpty());
      } else {
        struct stat st {};
        QVERIFY(::lstat(path(folder).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(QFileInfo(TSingleInstance::ServerName(this->folder())).path(), folder);
      }
    }
  }

  // Another account made the program's own folder first and listens there
  // (answering "ok" to anything): the first start says it cannot be
  // reached, and the later start sends it nothing and says so.
  void aFolderTakenByAnotherAccountGetsNothing() {
    qunsetenv("XDG_RUNTIME_DIR");
    QProcess other;
    StartOther(other, {"squat", shared() + "/quorvanta-" + QString::number(::geteuid()), socketName()});

    TSingleInstance first(folder());
    QVERIFY(first.Claim());
    QVERIFY2(first.ListenProblem().contains("another account"), qPrintable(first.ListenProblem()));
    QVERIFY(QString::fromStdString(NotListeningText(first.ListenProblem()))
                .startsWith("Later starts cannot reach this program|"));

    TSingleInstance later(folder());
    QVERIFY(!later.Claim());
    QCOMPARE(HandOverToRunningProgram(later, {dive()}), 1);
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    const QString shown = QString::fromStdString(presenter_.texts[0]);
    QVERIFY2(shown.startsWith("Quorvanta Rodiriv manager is already running\n\n"), qPrintable(shown));
    QVERIFY2(shown.contains("was not asked to open " + dive()), qPrintable(shown));
    QVERIFY2(shown.contains("belongs to another account (user id 65534)"), qPrintable(shown));
    QCOMPARE(StopOther(other), QByteArray());
  }

  // A listener of another account at the very name in the diver's own
  // folder: nothing is sent to it.
  void aListenerOfAnotherAccountIsRefused() {
    QProcess other;
    StartOther(other, {"listen", TSingleInstance::LockFileName(folder()),
                       TSingleInstance::ServerName(folder())});
    TSingleInstance later(folder());
    QVERIFY(!later.Claim());
    QVERIFY(!later.AskRunningToShow());
    QVERIFY2(later.AskProblem().contains("another account (user id 65534); nothing was sent"),
             qPrintable(later.AskProblem()));
    QCOMPARE(HandOverToRunningProgram(later, {dive()}), 1);
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(presenter_.texts[0]).contains("was not asked to open " + dive()));
    QCOMPARE(StopOther(other), QByteArray());
  }

  // A process of another account that reaches the running program's socket
  // gets no answer, and nothing is opened for it.
  void aRequestFromAnotherAccountIsNotActedOn() {
    TSingleInstance running(folder());
    QVERIFY(running.Claim());
    QVERIFY(running.ListenProblem().isEmpty());
    QSignalSpy spy(&running, &TSingleInstance::ActivationRequested);
    QProcess other;
    other.setProgram(QCoreApplication::applicationFilePath());
    other.setArguments({"--other-account", "connect", TSingleInstance::ServerName(folder()),
                        "open " + dive()});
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

  // The diver's own later start still hands over, through the runtime
  // folder and through the program's own folder.
  void theDiversOwnLaterStartHandsOver() {
    for (const bool runtimeFolder : {true, false}) {
      if (!runtimeFolder) qunsetenv("XDG_RUNTIME_DIR");
      TSingleInstance running(folder());
      QVERIFY(running.Claim());
      QVERIFY2(running.ListenProblem().isEmpty(), qPrintable(running.ListenProblem()));
      QSignalSpy spy(&running, &TSingleInstance::ActivationRequested);
      int rc = -1;
      LaterStartAgainst(running, [&] {
        TSingleInstance later(folder());
        rc = later.Claim() ? -2 : HandOverToRunningProgram(later, {dive()});
        return rc == 0;
      });
      QCOMPARE(rc, 0);
      QVERIFY(presenter_.texts.empty());
      QCOMPARE(spy.count(), 1);
      QCOMPARE(spy.at(0).at(0).toString(), dive());
    }
  }
};

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--other-account") == 0)
    return OtherAccount(argc - 2, argv + 2);
  QCoreApplication app(argc, argv);
  if (::geteuid() != 0) {
    // Playing another account needs the right to change accounts.
    std::printf("SKIP: another account can only be played when run as root\n");
    return 0;
  }
  GuardedHandOverTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "guarded_handover_test.moc"
