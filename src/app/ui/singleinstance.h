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
// when it cannot hand over, it says why.
//
// The socket lies where only this account can enter: the session's runtime
// folder ($XDG_RUNTIME_DIR, when it is a folder of this account's alone),
// else a folder of the program's own in the temporary folder, made mode
// 0700 and used only while it is this account's alone (not a link, owned
// by this account, mode 0700). Both ends also ask the system which account
// runs the process on the other end, and go no further with another one:
// the running program acts on no request from another account, and a later
// start sends nothing to a listener of another account.
//
// The requests are single lines: "show" (to the front) or "open " and the
// dive file's absolute path, UTF-8 and percent-encoded (to the front, then
// the file opened). The answer to either is "ok".
#include <QObject>
#include <QString>
#include <QStringList>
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
  // later starts and emits ActivationRequested for each. When it cannot
  // listen, it still owns the folder and ListenProblem says why.
  bool Claim();
  // Why the first start is not listening; empty while it is.
  QString ListenProblem() const { return listenProblem_; }
  // For a later start: asks the running program to come to the front. True
  // when it acknowledged; otherwise AskProblem says why.
  bool AskRunningToShow(int TimeoutMs = 3000);
  // The same, handing over the dive file the later start was given (made
  // absolute here: the running program has its own working folder); an
  // empty DiveFile only asks for the front.
  bool AskRunningToOpen(const QString& DiveFile, int TimeoutMs = 3000);
  // Why the last request was not acknowledged.
  QString AskProblem() const { return askProblem_; }

  // The lock file that belongs to a settings folder.
  static QString LockFileName(const QString& SettingsFolder);
  // The folder for the socket (see above); empty when there is none, and
  // Problem then says why.
  static QString HandOverFolder(QString* Problem = nullptr);
  // The socket's full path for a settings folder; empty when there is no
  // folder for it (Problem then says why).
  static QString ServerName(const QString& SettingsFolder, QString* Problem = nullptr);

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
  QString listenProblem_;
  QString askProblem_;
};

// The text a later start shows when the running program cannot be reached.
inline constexpr const char* AlreadyRunningText =
    "Quorvanta Rodiriv manager is already running|Only one copy of the program can use the "
    "same dive data and settings at a time.";

// What a later start shows when it could not hand over: the text above,
// why, and the dive file that was not handed over (when it was given one).
std::string HandOverFailedText(const QString& Problem, const QString& DiveFile);
// What the first start shows when later starts cannot reach it.
std::string NotListeningText(const QString& Problem);

// A later start's whole work: hands the dive file among Arguments (the
// program's command line without its name) over to the running program,
// or says why it could not. Returns the exit code: 0 when handed over.
int HandOverToRunningProgram(TSingleInstance& Instance, const QStringList& Arguments);
