#pragma once
// The running program in a process of its own, for tests of the one-program
// claim: a test program started again with "--hold ROOT MODE" runs this.
// "serve" claims the data root and answers later starts (printing
// "activated" and the file for each), "lock" only holds the claim and
// records nothing (a program still starting, or one whose record is gone),
// "deaf" holds the claim and records that it cannot listen (as a program
// does that finds no place for its socket), giving DeafReason.
// Prints "claimed" and where it listens once it holds the data root; ends
// when its input closes.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <cstdio>
#include <optional>

#include "app/ui/singleinstance.h"
#include "core/folders.h"

// Why a "deaf" holder cannot listen (percent-encoded as the record holds it).
inline constexpr const char* DeafReason = "no%20socket%20here";

inline int HoldDataRoot(const QString& root, const QString& mode) {
  int argc = 1;
  char name[] = "holder";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TSingleInstance instance(root);
  if (mode == "lock" || mode == "deaf") {
    if (!instance.TakeClaim()) return 3;
    if (mode == "deaf" && !WriteFileAtomic(TSingleInstance::RecordFileName(root).toStdString(),
                                           std::string("none ") + DeafReason + "\n", PrivateFileMode))
      return 4;
  } else if (!instance.Claim()) {
    return 2;
  }
  QObject::connect(&instance, &TSingleInstance::ActivationRequested, [](const QString& file) {
    std::printf("activated %s\n", file.toUtf8().constData());
    std::fflush(stdout);
  });
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char c;
    if (::read(0, &c, 1) <= 0) app.quit();
  });
  std::printf("claimed %s\n", instance.ListenPath().toUtf8().constData());
  std::fflush(stdout);
  return app.exec();
}

// Starts this test program again as the running program on Root, in the
// environment Env; where it listens (empty: nowhere), nothing when it did
// not claim the data root.
inline std::optional<QString> StartDataRootHolder(QProcess& p, const QString& root, const QString& mode,
                                                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  p.setProcessEnvironment(env);
  p.setProgram(QCoreApplication::applicationFilePath());
  p.setArguments({"--hold", root, mode});
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start();
  if (!p.waitForStarted(10000)) return std::nullopt;
  while (!p.canReadLine())
    if (!p.waitForReadyRead(10000)) return std::nullopt;
  const QByteArray line = p.readLine().chopped(1);
  if (!line.startsWith("claimed ")) return std::nullopt;
  return QString::fromUtf8(line.mid(8));
}

// Ends the running program the normal way; what it printed since.
inline QByteArray StopDataRootHolder(QProcess& p) {
  p.closeWriteChannel();
  if (!p.waitForFinished(10000)) p.kill();
  p.waitForFinished();
  return p.readAllStandardOutput();
}
