#pragma once
// One program per settings folder. Two programs on one home folder would
// each keep their own copy of the dive list, the transfers and the stores in
// memory; the first start owns the folder and a later start hands over to it.
//
// The first start takes a lock between processes on a file in the settings
// folder (held until the process ends; the system lets it go after a crash)
// and listens on a local socket named after that folder. A later start finds
// the lock taken, asks the running program through the socket to come to
// the front (and to open the dive file the later start was given) and ends;
// when the running program does not answer, it says that the program is
// already running.
//
// The requests are single lines: "show" (to the front) or "open " and the
// dive file's absolute path, UTF-8 and percent-encoded (to the front, then
// the file opened). The answer to either is "ok".
#include <QObject>
#include <QString>
#include <memory>

#include "core/filelock.h"

class QLocalServer;

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // SettingsFolder: the folder the program keeps its settings in.
  explicit TSingleInstance(const QString& SettingsFolder, QObject* Parent = nullptr);
  ~TSingleInstance() override;

  // True when this is the first program on the folder: it then listens for
  // later starts and emits ActivationRequested for each.
  bool Claim();
  // For a later start: asks the running program to come to the front. True
  // when it acknowledged.
  bool AskRunningToShow(int TimeoutMs = 3000);
  // The same, handing over the dive file the later start was given (made
  // absolute here: the running program has its own working folder); an
  // empty DiveFile only asks for the front.
  bool AskRunningToOpen(const QString& DiveFile, int TimeoutMs = 3000);

  // The lock file and the socket name that belong to a settings folder.
  static QString LockFileName(const QString& SettingsFolder);
  static QString ServerName(const QString& SettingsFolder);

 signals:
  // DiveFile: the absolute path a later start handed over, empty when it
  // only asked for the front.
  void ActivationRequested(const QString& DiveFile);

 private:
  void OnNewConnection();
  bool Ask(const QByteArray& Request, int TimeoutMs);

  QString folder_;
  TInstanceLock lock_;
  QLocalServer* server_ = nullptr;
};

// The text a later start shows when the running program cannot be reached.
inline constexpr const char* AlreadyRunningText =
    "Quorvanta Rodiriv manager is already running|Only one copy of the program can use the "
    "same dive data and settings at a time.";
