// A later start reaches the running program whatever its own environment:
// the claim and the record of where the running program listens lie in the
// diver's data root, and a later start goes by them alone. The running
// program is this test program started again with "--hold" (or the built
// program itself), each later start runs here with an environment of its
// own.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "app/program.h"
#include "app/ui/singleinstance.h"
#include "core/filelock.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/settingsstore.h"
#include "support/instanceholder.h"
#include "support/recordingpresenter.h"

namespace {

// Sets environment variables for as long as it lives (nullopt: unset).
class TEnvironment {
 public:
  TEnvironment(std::map<QByteArray, std::optional<QByteArray>> Values) {
    for (const auto& [name, value] : Values) {
      saved_[name] = qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                 : std::nullopt;
      Set(name, value);
    }
  }
  ~TEnvironment() {
    for (const auto& [name, value] : saved_) Set(name, value);
  }

 private:
  static void Set(const QByteArray& name, const std::optional<QByteArray>& value) {
    if (value)
      qputenv(name.constData(), *value);
    else
      qunsetenv(name.constData());
  }
  std::map<QByteArray, std::optional<QByteArray>> saved_;
};

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
}

}  // namespace

class ReachHandOverTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> base_;
  TRecordingPresenter presenter_;

  QString root() const { return base_->path() + "/home/.quorvanta"; }
  QString dive() const { return base_->path() + "/home/00012345_007_05-Mar-2021.qxdive"; }
  // Folders for the environments: runtime folders of the diver's own (0700)
  // and temporary folders.
  QString Folder(const QString& name) const { return base_->path() + "/" + name; }
  // An environment's value: "own" and "other" name runtime folders of the
  // diver's own, "tmpA" and "tmpB" temporary folders, "missing" a folder
  // that does not exist, "relative" a relative name; "none" unsets it.
  std::optional<QByteArray> Value(const QString& key) const {
    if (key == "none") return std::nullopt;
    if (key == "relative") return QByteArray("run");
    return Folder(key).toUtf8();
  }

  // Starts the running program with the given runtime and temporary
  // folders; where it listens (empty: nowhere), nothing when it did not
  // claim the data root.
  std::optional<QString> StartHolder(QProcess& p, const QString& mode, const QString& runtime = "own",
                                     const QString& tmp = "tmpA") {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (const auto v = Value(runtime))
      env.insert("XDG_RUNTIME_DIR", QString::fromUtf8(*v));
    else
      env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", Folder(tmp));
    return StartDataRootHolder(p, root(), mode, env);
  }
  static QByteArray StopHolder(QProcess& p) { return StopDataRootHolder(p); }

 private slots:
  void init() {
    base_ = std::make_unique<QTemporaryDir>();
    QVERIFY(base_->isValid());
    for (const char* f : {"own", "other"}) {
      QVERIFY(QDir().mkpath(Folder(f)));
      QVERIFY(QFile::setPermissions(Folder(f), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    for (const char* f : {"tmpA", "tmpB", "home"}) QVERIFY(QDir().mkpath(Folder(f)));
    QFile f(dive());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    presenter_ = TRecordingPresenter();
    SetMessagePresenter(&presenter_);
    // The symptom of a later start that did not know where to look.
    QTest::failOnWarning(QRegularExpression("QLocalSocket"));
  }
  void cleanup() {
    SetMessagePresenter(nullptr);
    base_.reset();
  }

  // The running program started in one environment, a later start in
  // another: it hands over, and the running program gets the file.
  void aLaterStartReachesTheFirstWhateverItsEnvironment_data() {
    QTest::addColumn<QString>("firstRuntime");
    QTest::addColumn<QString>("laterRuntime");
    QTest::addColumn<QString>("laterTmp");
    QTest::newRow("the same environment") << "own" << "own" << "tmpA";
    QTest::newRow("no runtime folder (as after su or ssh)") << "own" << "none" << "tmpA";
    QTest::newRow("another runtime folder of its own") << "own" << "other" << "tmpA";
    QTest::newRow("a runtime folder that does not exist") << "own" << "missing" << "tmpA";
    QTest::newRow("a relative runtime folder") << "own" << "relative" << "tmpA";
    QTest::newRow("another temporary folder") << "own" << "own" << "tmpB";
    QTest::newRow("neither folder the same") << "own" << "none" << "tmpB";
    QTest::newRow("a first start without a runtime folder") << "none" << "other" << "tmpB";
  }
  void aLaterStartReachesTheFirstWhateverItsEnvironment() {
    QFETCH(QString, firstRuntime);
    QFETCH(QString, laterRuntime);
    QFETCH(QString, laterTmp);
    QProcess first;
    const std::optional<QString> listening = StartHolder(first, "serve", firstRuntime);
    QVERIFY(listening && !listening->isEmpty());
    {
      TEnvironment env({{"XDG_RUNTIME_DIR", Value(laterRuntime)}, {"TMPDIR", Value(laterTmp)}});
      TSingleInstance later(root());
      QVERIFY(!later.Claim());
      QCOMPARE(HandOverToRunningProgram(later, {dive()}), 0);
    }
    QVERIFY2(presenter_.texts.empty(), presenter_.texts.empty() ? "" : presenter_.texts[0].c_str());
    QCOMPARE(StopHolder(first), "activated " + dive().toUtf8() + "\n");
  }

  // Where the first start listens, for each state of the runtime folder and
  // of the data root's path; the record names it, and it goes with the
  // program.
  void whereTheFirstStartListens_data() {
    QTest::addColumn<QString>("runtime");  // as Value() reads it, or "open", "link"
    QTest::addColumn<bool>("deep");        // a data root too deep for a socket in it
    QTest::addColumn<QString>("where");    // "runtime", "root" or "own" (a new private folder)
    QTest::newRow("the runtime folder, the diver's alone") << "own" << false << "runtime";
    QTest::newRow("a runtime folder open to others") << "open" << false << "root";
    QTest::newRow("a link as the runtime folder") << "link" << false << "root";
    QTest::newRow("a runtime folder that does not exist") << "missing" << false << "root";
    QTest::newRow("a relative runtime folder") << "relative" << false << "root";
    QTest::newRow("no runtime folder") << "none" << false << "root";
    QTest::newRow("a deep data root beside a runtime folder") << "own" << true << "runtime";
    QTest::newRow("a deep data root, no runtime folder") << "none" << true << "own";
  }
  void whereTheFirstStartListens() {
    QFETCH(QString, runtime);
    QFETCH(bool, deep);
    QFETCH(QString, where);
    std::optional<QByteArray> runtimeValue = Value(runtime);
    if (runtime == "open") {
      QVERIFY(::chmod(QFile::encodeName(Folder("other")).constData(), 0755) == 0);
      runtimeValue = Folder("other").toUtf8();
    } else if (runtime == "link") {
      QVERIFY(QFile::link(Folder("own"), Folder("runlink")));
      runtimeValue = Folder("runlink").toUtf8();
    }
    const QString dataRoot = deep ? Folder("home/" + QString(100, 'd') + "/.quorvanta") : root();
    QVERIFY(QDir().mkpath(QFileInfo(dataRoot).path()));
    TEnvironment env({{"XDG_RUNTIME_DIR", runtimeValue}, {"TMPDIR", Folder("tmpA").toUtf8()}});
    const mode_t mask = ::umask(022);
    QString listening, ownFolder;
    {
      TSingleInstance first(dataRoot);
      QVERIFY(first.Claim());
      ::umask(mask);
      QVERIFY2(first.ListenProblem().isEmpty(), qPrintable(first.ListenProblem()));
      listening = first.ListenPath();
      const QString folder = QFileInfo(listening).path();
      if (where == "runtime") QCOMPARE(folder, Folder("own"));
      if (where == "root") QCOMPARE(folder, dataRoot);
      if (where == "own") {
        QVERIFY2(folder.startsWith(Folder("tmpA") + "/quorvanta-"), qPrintable(folder));
        QCOMPARE(ModeOf(folder), mode_t(0700));
        ownFolder = folder;
      }
      // The data root was made for this account alone.
      QCOMPARE(ModeOf(dataRoot), mode_t(0700));
      // The record, readable by this account alone, names the socket.
      QCOMPARE(ModeOf(TSingleInstance::RecordFileName(dataRoot)), mode_t(0600));
      QCOMPARE(TSingleInstance::RecordedServerName(dataRoot), listening);
      QLocalSocket probe;
      probe.connectToServer(listening);
      QVERIFY(probe.waitForConnected(3000));
    }
    QVERIFY(!QFileInfo::exists(TSingleInstance::RecordFileName(dataRoot)));
    QVERIFY(!QFileInfo::exists(listening));
    if (!ownFolder.isEmpty()) QVERIFY(!QFileInfo::exists(ownFolder));
    QString problem;
    QVERIFY(TSingleInstance::RecordedServerName(dataRoot, &problem).isEmpty());
    QVERIFY2(problem.contains("there is no " + TSingleInstance::RecordFileName(dataRoot)), qPrintable(problem));
  }

  // Nowhere fits a socket: the first start runs and says why later starts
  // cannot reach it; a later start says the program is already running,
  // names the data root and starts nothing.
  void aFirstStartThatCannotListenIsStillTheOnlyOne() {
    const QString deepRoot = Folder("home/" + QString(100, 'd') + "/.quorvanta");
    const QString deepTmp = Folder("tmpA/" + QString(100, 't'));
    QVERIFY(QDir().mkpath(QFileInfo(deepRoot).path()));
    QVERIFY(QDir().mkpath(deepTmp));
    TEnvironment env({{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", deepTmp.toUtf8()}});
    TSingleInstance first(deepRoot);
    QVERIFY(first.Claim());
    QVERIFY(first.ListenPath().isEmpty());
    const QString why = first.ListenProblem();
    QVERIFY2(why.contains("the path " + deepRoot + "/.quorvanta_socket is too long for a socket"), qPrintable(why));
    QVERIFY2(why.contains("the path " + deepTmp + "/quorvanta-"), qPrintable(why));
    QVERIFY(QDir(deepTmp).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    const QString told = QString::fromStdString(NotListeningText(why));
    QVERIFY2(told.startsWith("Later starts cannot reach this program|"), qPrintable(told));
    QVERIFY2(told.contains("close this program and start it with that file"), qPrintable(told));

    TSingleInstance later(deepRoot);
    QVERIFY(!later.Claim());
    QCOMPARE(HandOverToRunningProgram(later, {dive()}), 1);
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    const QString shown = QString::fromStdString(presenter_.texts[0]);
    QVERIFY2(shown.startsWith("Quorvanta Rodiriv manager is already running\n\n"), qPrintable(shown));
    QVERIFY2(shown.contains("was not asked to open " + dive() + ". It could not listen for later starts (" + why +
                            "), and said why in its own window."),
             qPrintable(shown));
    QVERIFY2(shown.endsWith("Switch to its window, or close it and start the program again."), qPrintable(shown));
  }

  // The claim is held by a program that can no longer be reached: a later
  // start says so, naming where it looked, and starts nothing.
  void aHeldClaimThatCannotBeReachedIsSaid_data() {
    QTest::addColumn<QString>("record");  // "none", "stale" (names a socket that is gone), "foreign"
    QTest::addColumn<QString>("says");    // {root}, {record}, {socket} stand for the paths
    QTest::newRow("a record that it cannot listen") << "deaf"
                                                   << "It could not listen for later starts (no socket here), and "
                                                      "said why in its own window.";
    QTest::newRow("a socket that is gone") << "stale" << "It listens at {socket}, but there is no socket there.";
    QTest::newRow("a record of another kind") << "foreign" << "{record} does not name where the running program "
                                                               "listens.";
  }
  void aHeldClaimThatCannotBeReachedIsSaid() {
    QFETCH(QString, record);
    QFETCH(QString, says);
    QProcess first;
    QCOMPARE(StartHolder(first, record == "deaf" ? "deaf" : "lock"), std::optional<QString>(""));
    const QString recordFile = TSingleInstance::RecordFileName(root());
    const QString socket = Folder("own/gone.socket");
    if (record == "stale")
      QVERIFY(WriteFileAtomic(recordFile.toStdString(), "socket " + socket.toStdString() + "\n", PrivateFileMode));
    if (record == "foreign") QVERIFY(WriteFileAtomic(recordFile.toStdString(), "[settings]\n", PrivateFileMode));
    says.replace("{root}", root()).replace("{record}", recordFile).replace("{socket}", socket);

    TSingleInstance later(root());
    QVERIFY(!later.Claim());
    QCOMPARE(HandOverToRunningProgram(later, {}), 1);
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    const QString shown = QString::fromStdString(presenter_.texts[0]);
    QCOMPARE(shown, QString::fromStdString(MessageDlgText(AlreadyRunningText)) +
                        "\n\nThe running program was not asked to come to the front. " + says +
                        " Switch to its window, or close it and start the program again.");
    StopHolder(first);
  }

  // The built program as ./run starts it without a display of the diver's:
  // a later start that cannot hand over says why on its terminal and ends,
  // rather than wait on a message box nobody sees.
  void aLaterStartOnADisplayNobodySeesSaysWhyAndEnds() {
    QProcess first;
    QCOMPARE(StartHolder(first, "deaf"), std::optional<QString>(""));  // the claim, listening nowhere
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", Folder("home"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert(UnseenDisplayVariable, "1");
    QProcess later;
    later.setProgram(QV_PROGRAM);
    later.setArguments({dive()});
    later.setProcessEnvironment(env);
    later.start();
    QVERIFY(later.waitForStarted(10000));
    const bool ended = later.waitForFinished(30000);
    if (!ended) later.kill();
    QVERIFY2(ended, "the later start waits on a message box nobody sees");
    QCOMPARE(later.exitCode(), 1);
    const QByteArray said = later.readAllStandardError();
    QVERIFY2(said.contains("Quorvanta Rodiriv manager is already running\n"), said.constData());
    QVERIFY2(said.contains("It could not listen for later starts (no socket here)"), said.constData());
    QVERIFY2(said.contains("was not asked to open " + dive().toUtf8()), said.constData());
    StopHolder(first);
  }

  // A data root the program must not run on is refused, by a first start
  // and a later one alike, with a message that names it and says what to
  // do (links are the claim's own tests).
  void aDataRootThatIsAFileIsRefused() {
    {
      QFile f(root());
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString says = "The program keeps the dives in the folder " + root() +
                         ", but that is a file. Move the file aside, then start the program again: it makes "
                         "the folder anew.";
    TSingleInstance start(root());
    QVERIFY(!start.Claim());
    QCOMPARE(start.RootProblem(), says);
    QCOMPARE(HandOverToRunningProgram(start, {dive()}), 1);
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(presenter_.texts[0]), "Quorvanta Rodiriv manager cannot start\n\n" + says);
  }

  // The built program, started first in one environment; later starts of it
  // in others hand over and end at once, and the first keeps running.
  void theBuiltProgramHandsOverWhateverItsEnvironment() {
    const QString home = Folder("home");
    {
      // Manual database uploads: nothing is sent anywhere at start.
      TEnvironment env({{"HOME", home.toUtf8()}});
      ModulesInit();
      TRegistry reg;
      QVERIFY(reg.OpenKey(QVRegistryKey, true));
      reg.WriteInteger("WDBOnlineSubmit", 1);
    }
    auto start = [&](QProcess& p, const QString& runtime, const QString& tmp) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("HOME", home);
      env.insert("QT_QPA_PLATFORM", "offscreen");
      env.remove("XDG_CONFIG_HOME");
      if (const auto v = Value(runtime))
        env.insert("XDG_RUNTIME_DIR", QString::fromUtf8(*v));
      else
        env.remove("XDG_RUNTIME_DIR");
      env.insert("TMPDIR", Folder(tmp));
      p.setProgram(QV_PROGRAM);
      p.setProcessEnvironment(env);
      p.setWorkingDirectory(home);
      p.start();
      return p.waitForStarted(10000);
    };
    QProcess first;
    QVERIFY(start(first, "own", "tmpA"));
    QElapsedTimer clock;
    clock.start();
    QString listening;
    while (listening.isEmpty() && clock.elapsed() < 30000) {
      listening = TSingleInstance::RecordedServerName(root());
      if (listening.isEmpty()) QThread::msleep(100);
    }
    QCOMPARE(QFileInfo(listening).path(), Folder("own"));

    for (const auto& [runtime, tmp] : {std::pair<QString, QString>{"none", "tmpB"}, {"other", "tmpA"}}) {
      QProcess later;
      QVERIFY(start(later, runtime, tmp));
      QVERIFY2(later.waitForFinished(20000), qPrintable(runtime));
      QCOMPARE(later.exitCode(), 0);
      const QByteArray said = later.readAllStandardError();
      QVERIFY2(!said.contains("QLocalSocket") && !said.contains("Invalid name"), said.constData());
      QCOMPARE(first.state(), QProcess::Running);
    }

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(TSingleInstance::RecordFileName(root())));
    QVERIFY(!QFileInfo::exists(listening));
  }
};

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--hold") == 0)
    return HoldDataRoot(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  QCoreApplication app(argc, argv);
  ReachHandOverTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "reach_handover_test.moc"
