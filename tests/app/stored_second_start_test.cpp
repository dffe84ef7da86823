// A later start of the program on the same data root. The request a
// later start sends (to the front, or to the front and open a dive file) as
// the running program receives it; then the built program itself, started
// twice offscreen on its own HOME: the first keeps running, the second is
// given a dive file and ends, and the first opens that dive (seen as the
// read of the dive's older notes, which only a dive window reads).
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <thread>

#include "app/program.h"
#include "app/ui/singleinstance.h"
#include "core/folders.h"
#include "core/settingsstore.h"
#include "support/openwatch.h"
#include "views/dive_window_fixture.h"

namespace {

// The running program's side in this process; each later start in a thread
// of its own (its request waits for the answer that this thread's event
// loop gives).
struct TRequest {
  bool answered = false;
  QString received;
  int requests = 0;
};

TRequest Exchange(const QString& folder, const std::function<bool()>& laterStart) {
  TSingleInstance first(folder);
  TRequest r;
  if (!first.Claim()) return r;
  QSignalSpy spy(&first, &TSingleInstance::ActivationRequested);
  bool done = false;
  std::thread t([&] {
    r.answered = laterStart();
    done = true;
  });
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  t.join();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  r.requests = static_cast<int>(spy.count());
  if (!spy.isEmpty()) r.received = spy.takeFirst().at(0).toString();
  return r;
}

// Sends one raw request line; true when the running program answered "ok".
bool RawRequest(const QString& folder, const QByteArray& line) {
  QLocalSocket s;
  s.connectToServer(TSingleInstance::RecordedServerName(folder));
  if (!s.waitForConnected(3000)) return false;
  s.write(line);
  s.waitForBytesWritten(3000);
  if (!s.waitForReadyRead(1500)) return false;
  return s.readLine(16) == "ok\n";
}

}  // namespace

class StoredSecondStartTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QTemporaryDir runtime_;  // where the hand-over socket lies
  QTemporaryDir home_;
  QString folder() const { return dir_.path() + "/settings"; }

 private slots:
  void initTestCase() {
    // A runtime folder and a HOME of this test's own (QTemporaryDir makes
    // them 0700), handed down to the programs it starts.
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    qputenv("HOME", home_.path().toUtf8());
  }
  void init() { QDir().mkpath(folder()); }

  // What the running program is told, for each kind of later start.
  void theRequestCarriesTheDiveFile() {
    QTemporaryDir files;
    const QString plain = files.path() + "/00012345_007_05-Mar-2021.qxdive";
    const QString odd = files.path() + "/with space %41\nline \u00e9/00012345_008.qxdive";
    struct Case {
      const char* name;
      QString given;       // what the later start asks with
      QString workingDir;  // its working folder, for a relative name
      QString received;    // what the running program gets
    };
    const std::vector<Case> cases = {
        {"no file: to the front only", QString(), QString(), QString()},
        {"absolute path", plain, QString(), plain},
        {"relative path from its own folder", "00012345_007_05-Mar-2021.qxdive", files.path(), plain},
        {"blank, percent sign, line break, accent", odd, QString(), odd},
    };
    for (const Case& c : cases) {
      const QString saved = QDir::currentPath();
      if (!c.workingDir.isEmpty()) QDir::setCurrent(c.workingDir);
      const TRequest r = Exchange(folder(), [&] {
        TSingleInstance later(folder());
        return !later.Claim() && later.AskRunningToOpen(c.given);
      });
      QDir::setCurrent(saved);
      QVERIFY2(r.answered, c.name);
      QCOMPARE(r.requests, 1);
      QCOMPARE(r.received, c.received);
    }
  }

  // Requests that are not understood get no answer and ask for nothing.
  void otherRequestsAreDropped() {
    const std::vector<QByteArray> lines = {
        "open relative/name.qxdive\n",
        "open \n",
        "OPEN /x.qxdive\n",
        "shown\n",
        "open /x%00y.qxdive\n",
    };
    for (const QByteArray& line : lines) {
      const TRequest r = Exchange(folder(), [&] { return RawRequest(folder(), line); });
      QVERIFY2(!r.answered, line.constData());
      QCOMPARE(r.requests, 0);
    }
  }

  // The built program, twice: a later start without a file only brings the
  // first forward; a later start with a dive file (named relative to its own
  // working folder) gets it opened by the first, which then keeps the file
  // byte for byte when it closes without an edit.
  void theRunningProgramOpensTheDiveOfALaterStart() {
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    ModulesInit();
    {
      // Manual database uploads: nothing is sent anywhere at start.
      TRegistry reg;
      QVERIFY(reg.OpenKey(QVRegistryKey, true));
      reg.WriteInteger("WDBOnlineSubmit", 1);
    }
    const std::string base = "00012345_007_05-Mar-2021";
    const std::string dive = DiveData + base + ".qxdive";
    const std::string notes = DiveData + base + ".txt";
    fixtures::WriteFile(dive, fixtures::PackSmall(fixtures::X1LargeForm(divewin_test::SimpleDive({500, 1000, 500}))));
    fixtures::WriteFile(notes, {'O', 'l', 'd', '\n', 'n', 'o', 't', 'e', 's', '\n'});
    const QString dataRoot = QString::fromStdString(FPMD);
    qputenv("HOME", savedHome);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("XDG_CONFIG_HOME");
    auto start = [&](QProcess& p, const QStringList& args, const QString& cwd) {
      p.setProgram(QV_PROGRAM);
      p.setArguments(args);
      p.setProcessEnvironment(env);
      p.setWorkingDirectory(cwd);
      p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      p.start();
      return p.waitForStarted(10000);
    };

    QProcess first;
    QVERIFY(start(first, {}, home.path()));
    // Listening once it holds the folder.
    QElapsedTimer clock;
    clock.start();
    bool listening = false;
    while (!listening && clock.elapsed() < 30000) {
      QLocalSocket probe;
      const QString name = TSingleInstance::RecordedServerName(dataRoot);
      if (!name.isEmpty()) probe.connectToServer(name);
      listening = !name.isEmpty() && probe.waitForConnected(200);
      if (!listening) QThread::msleep(100);
    }
    QVERIFY(listening);
    QThread::msleep(1500);  // the start-up work has settled
    const auto bytes = fixtures::ReadFile(dive);

    TOpenWatch watch(notes);
    QVERIFY(watch.Valid());

    QProcess second;
    QVERIFY(start(second, {}, home.path()));
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(!watch.Opened(1500), "a later start without a file opens no dive");

    QProcess third;
    QVERIFY(start(third, {QString::fromStdString(base + ".qxdive")}, QString::fromStdString(DiveData)));
    QVERIFY(third.waitForFinished(20000));
    QCOMPARE(third.exitCode(), 0);
    QVERIFY2(watch.Opened(20000), "the running program opens the dive it was handed");
    QCOMPARE(first.state(), QProcess::Running);

    // The first program closes the normal way, its dive window with it.
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(fixtures::ReadFile(dive) == bytes);
    QVERIFY(QFile::exists(QString::fromStdString(notes)));
  }
};

QTEST_MAIN(StoredSecondStartTest)
#include "stored_second_start_test.moc"
