// A second start of the program on the same data root: the first
// program runs in another process (this test program started with
// "--hold"), the second start is tried here.
#include <signal.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "app/ui/settingsnotice.h"
#include "app/ui/singleinstance.h"
#include "core/filelock.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/settingsstore.h"
#include "support/instanceholder.h"
#include "support/recordingpresenter.h"

class TestSecondStart : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString folder() const { return dir_.path() + "/settings"; }

  // Starts the first program and waits until it holds the folder.
  void StartFirst(QProcess& p, const QString& mode) { QVERIFY(StartDataRootHolder(p, folder(), mode)); }

 private slots:
  void init() { QDir().mkpath(folder()); }

  void aSecondStartBringsTheRunningProgramForward() {
    QProcess first;
    StartFirst(first, "serve");
    TSingleInstance second(folder());
    QVERIFY(!second.Claim());
    QVERIFY(second.AskRunningToShow());
    while (!first.canReadLine()) QVERIFY(first.waitForReadyRead(10000));
    QCOMPARE(first.readLine(), QByteArray("activated \n"));  // no file, only to the front
    // A third start does the same.
    TSingleInstance third(folder());
    QVERIFY(!third.Claim());
    QVERIFY(third.AskRunningToShow());
    first.kill();
    first.waitForFinished();
  }

  void aProgramThatDoesNotAnswerIsReportedAsRunning() {
    QProcess first;
    StartFirst(first, "lock");
    TSingleInstance second(folder());
    QVERIFY(!second.Claim());
    QVERIFY(!second.AskRunningToShow(500));  // the start then says it is already running
    QVERIFY(QString(AlreadyRunningText).startsWith("Quorvanta Rodiriv manager is already running|"));
    first.kill();
    first.waitForFinished();
  }

  void afterACrashTheNextStartOwnsTheFolder() {
    QProcess first;
    StartFirst(first, "serve");
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    first.waitForFinished();
    // The crashed program's lock is gone; its record and socket are
    // replaced.
    TSingleInstance next(folder());
    QVERIFY(next.Claim());
    QLocalSocket probe;
    probe.connectToServer(TSingleInstance::RecordedServerName(folder()));
    QVERIFY(probe.waitForConnected(2000));
  }

  void otherDataRootsRunSideBySide() {
    QProcess first;
    StartFirst(first, "serve");
    QTemporaryDir other;
    TSingleInstance elsewhere(other.path());
    QVERIFY(elsewhere.Claim());
    QVERIFY(elsewhere.ListenPath() != TSingleInstance::RecordedServerName(folder()));
    QCOMPARE(TSingleInstance::RecordedServerName(other.path()), elsewhere.ListenPath());
    first.kill();
    first.waitForFinished();
  }
};

// Keeps the texts of the message boxes instead of showing them.
using Captured = TRecordingPresenter;

// What the diver sees about a settings file that cannot be used.
class TestSettingsNotice : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::string savedPath_ = RegistryXMLPath, savedName_ = RegistryXMLFileName;
  Captured shown_;

 private slots:
  void init() {
    RegistryXMLPath = dir_.path().toStdString() + "/settings/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
    ForceDirectories(RegistryXMLPath + RegistryXMLFileName);  // a folder in its place
    SettingsFileWasReset();
    shown_.texts.clear();
    SetMessagePresenter(&shown_);
  }
  void cleanup() {
    SetMessagePresenter(nullptr);
    RegistryXMLPath = savedPath_;
    RegistryXMLFileName = savedName_;
  }

  void theStartSaysItOnce() {
    QWidget window;
    TellSettingsProblemsAtStart(&window);
    QVERIFY(shown_.texts.empty());  // shown once the main loop runs
    QCoreApplication::processEvents();
    QCOMPARE(shown_.texts.size(), std::size_t(1));
    const std::string expected = "Settings not kept\n\nsettings cannot be read at " + RegistryXMLPath +
                                 "quorvanta_rodiriv.conf: Is a directory; changes will not be kept";
    QCOMPARE(QString::fromStdString(shown_.texts[0]), QString::fromStdString(expected));
  }

  void theFirstFailedWriteIsShownOnTheWindowThread() {
    TSettingsNotice notice;
    std::thread writer([] {
      for (int k = 0; k < 3; ++k) {
        TRegistry reg;
        if (reg.OpenKey(QVRegistryKey, true)) reg.WriteInteger("DiveCompSelect", k);
      }
    });
    writer.join();
    QVERIFY(shown_.texts.empty());
    QCoreApplication::processEvents();
    QCOMPARE(shown_.texts.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(shown_.texts[0])
                .startsWith("Settings not kept\n\nsettings cannot be written at "));
    QVERIFY(QString::fromStdString(shown_.texts[0]).endsWith("; changes will not be kept"));
  }
};

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--hold") == 0)
    return HoldDataRoot(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  // A runtime folder (where the hand-over socket lies) and a HOME of this
  // test's own, handed down to the first program it starts.
  QTemporaryDir runtime, home;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  TestSecondStart start;
  TestSettingsNotice notice;
  int rc = QTest::qExec(&start, argc, argv);
  rc |= QTest::qExec(&notice, argc, argv);
  return rc;
}

#include "reliability_instance_test.moc"
