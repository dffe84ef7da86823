#pragma once
// The running program in a process of its own, for tests of the one-program
// claim: a test program started again with "--hold ROOT MODE" runs this.
// "serve" claims the data root and answers later starts (printing
// "activated" and the file for each), "lock" only holds the claim (a
// program that could not listen). Prints "claimed" and where it listens
// once it holds the data root; ends when its input closes.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>

#include "app/ui/singleinstance.h"
#include "core/filelock.h"

inline int HoldDataRoot(const QString& root, const QString& mode) {
  int argc = 1;
  char name[] = "holder";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TSingleInstance instance(root);
  TInstanceLock lockOnly;
  if (mode == "lock") {
    QDir().mkpath(root);
    if (!lockOnly.TryAcquireFolder(QFile::encodeName(root).toStdString())) return 3;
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
