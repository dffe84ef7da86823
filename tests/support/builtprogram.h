// The built program (QV_PROGRAM, a compile definition of the test) started
// in a home the test names: the first start on the offscreen platform,
// later starts in environments of their own, and a snapshot of a folder to
// tell that a start left it as it was.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "app/ui/singleinstance.h"

namespace builtprogram {

// Starts the built program with Args in Env, working in Folder.
inline bool Start(QProcess& P, const QStringList& Args, const QProcessEnvironment& Env, const QString& Folder) {
  P.setProgram(QV_PROGRAM);
  P.setArguments(Args);
  P.setProcessEnvironment(Env);
  P.setWorkingDirectory(Folder);
  P.start();
  return P.waitForStarted(10000);
}

// Only what `env -i HOME=... PATH=...` leaves, with Display as DISPLAY when
// it is not empty.
inline QProcessEnvironment Bare(const QString& Home, const QString& Display = {}) {
  QProcessEnvironment env;
  env.insert("HOME", Home);
  env.insert("PATH", qEnvironmentVariable("PATH"));
  if (!Display.isEmpty()) env.insert("DISPLAY", Display);
  return env;
}

// The test's environment with Home as HOME, on the offscreen platform.
inline QProcessEnvironment Offscreen(const QString& Home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", Home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("XDG_CONFIG_HOME");
  return env;
}

// Waits until the program running on Root listens (true), or it ended or
// 30 s passed (false).
inline bool WaitListening(QProcess& P, const QString& Root) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 30000) {
    if (!TSingleInstance::RecordedServerName(Root).isEmpty()) return true;
    if (P.state() != QProcess::Running) return false;
    QThread::msleep(50);
  }
  return false;
}

// Waits until the program started in Home has its window up (its record
// names a socket, whoever reads it, and its settings are written; it takes
// a termination request from then on): true, or false when it ended or 30 s
// passed.
inline bool WaitUp(QProcess& P, const QString& Home) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 30000) {
    QFile record(TSingleInstance::RecordFileName(Home + "/.quorvanta"));
    if (record.open(QIODevice::ReadOnly) && record.readAll().startsWith("socket ") &&
        QFile::exists(Home + "/Library/Quorvanta/quorvanta_rodiriv.conf")) {
      QThread::msleep(300);
      return P.state() == QProcess::Running;
    }
    if (P.state() != QProcess::Running) return false;
    QThread::msleep(50);
  }
  return false;
}

// Waits for the end of a start that should end by itself; kills it when it
// does not within 30 s (false).
inline bool Ended(QProcess& P) {
  const bool ended = P.waitForFinished(30000);
  if (!ended) {
    P.kill();
    P.waitForFinished();
  }
  return ended;
}

// Ends the program the way a logout does (SIGTERM); true when it ended
// within 30 s.
inline bool Terminate(QProcess& P) {
  if (P.state() == QProcess::NotRunning) return true;
  ::kill(static_cast<pid_t>(P.processId()), SIGTERM);
  return Ended(P);
}

// What a folder holds, for telling whether anything was made, changed or
// removed in it: each entry below it (links not followed) with its kind,
// mode, owner, size, the time it was last changed and a link's target.
inline std::map<std::string, std::string> Snapshot(const QString& Folder) {
  std::map<std::string, std::string> seen;
  std::set<std::string> todo{QDir::cleanPath(Folder).toStdString()};
  while (!todo.empty()) {
    const std::string path = *todo.begin();
    todo.erase(todo.begin());
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      seen[path] = std::string("unreadable: ") + std::strerror(errno);
      continue;
    }
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                       std::to_string(st.st_gid) + " " + std::to_string(st.st_size) + " " +
                       std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      if (n > 0) what += " -> " + std::string(target, static_cast<std::size_t>(n));
    }
    seen[path] = what;
    if (S_ISDIR(st.st_mode))
      for (const QString& name :
           QDir(QString::fromStdString(path)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        todo.insert(path + "/" + name.toStdString());
  }
  return seen;
}

// The differences between two snapshots, one line each; empty when none.
inline QString Differences(const std::map<std::string, std::string>& Before,
                           const std::map<std::string, std::string>& After) {
  QStringList lines;
  for (const auto& [path, what] : Before) {
    const auto it = After.find(path);
    if (it == After.end())
      lines << "removed " + QString::fromStdString(path);
    else if (it->second != what)
      lines << "changed " + QString::fromStdString(path) + ": " + QString::fromStdString(what) + " -> " +
                   QString::fromStdString(it->second);
  }
  for (const auto& [path, what] : After)
    if (!Before.count(path)) lines << "made " + QString::fromStdString(path) + " (" + QString::fromStdString(what) + ")";
  return lines.join("\n");
}

}  // namespace builtprogram
