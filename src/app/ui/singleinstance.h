#pragma once
// One program per data root. Two programs on one data root would each keep
// their own copy of the dive list, the transfers and the stores in memory;
// the first start owns the data root and a later start hands over to it.
//
// The claim is a lock between processes on a file of this account's alone
// in the diver's own data root (~/.quorvanta, made 0700 when missing, and
// only in a folder of this account's; a data root of another account is
// refused, and so is a link unless it is the diver's own and leads, through
// links of the diver's own or the system's, to a folder of the diver's
// own), held until the process ends (the system lets it go after a crash).
// No other account can open that file, so none can hold the claim. The
// program also holds a lock on the data root folder itself, which no file,
// folder or link put in the folder can take away: held elsewhere while
// nobody else may open the folder (or while a program of this account
// answers where the record says), it tells that another program runs on
// these dives even when the claim file was replaced. A data root whose
// claim can be neither taken nor found held is refused. Whether the claim is
// held decides whether a start is the first or a later one. Nothing is made
// or changed before: a start that is refused, or that hands over, leaves
// every folder and file as it found them.
//
// The first start listens on a local socket and records where in the data
// root (or that it cannot listen, and why); a later start reads that
// record, whatever its own environment, asks the running program through the
// socket to come to the front (and to open the dive file the later start was
// given) and ends. When it cannot hand over, it says why and starts nothing.
// A later start waits a few seconds at most for a first start that has not
// recorded yet (one still opening its display), then says that it is still
// starting.
//
// The socket lies in a folder only this account can enter: the session's
// runtime folder ($XDG_RUNTIME_DIR, when it is a folder of this account's
// alone), else the data root itself, else (when the socket's path would be
// too long there) a new private folder made in the temporary folder. Both
// ends also ask the system which account runs the process on the other end,
// and go no further with another one: the running program acts on no request
// from another account, and a later start sends nothing to a listener of
// another account.
//
// The requests are single lines: "show" (to the front) or "open " and the
// absolute path of the file the later start was given, UTF-8 and
// percent-encoded (to the front, then the file opened or said why not). The
// answer to either is "ok".
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <string>

#include "core/fd.h"

class QLocalServer;

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // DataRoot: the diver's data root, where the claim and the record lie.
  explicit TSingleInstance(const QString& DataRoot, QObject* Parent = nullptr);
  // The running program's record and socket go (while it still holds the
  // claim, so a program started since keeps its own).
  ~TSingleInstance() override;

  // True when this is the first program on the data root: it then listens
  // for later starts and emits ActivationRequested for each. When it cannot
  // listen, it still owns the data root and ListenProblem says why. False
  // for a later start, and when the data root cannot be used (RootProblem
  // then says why and what to do).
  bool Claim();
  // Claim() in two steps, for a start that must know whether it is the
  // first before it may open a window: TakeClaim() only takes the claim
  // (nothing of the toolkit's is used), StartListening() then listens and
  // records where. A later start waits a few seconds at most while a first
  // one is between the two.
  bool TakeClaim();
  // Whether this start holds the claim (it may have taken it while it
  // waited to hand over, when the running program ended).
  bool Claimed() const { return claimed_; }
  void StartListening();
  QString RootProblem() const { return rootProblem_; }
  // Why the first start is not listening; empty while it is.
  QString ListenProblem() const { return listenProblem_; }
  // The socket the first start listens on; empty when it does not.
  QString ListenPath() const { return listenPath_; }
  // For a later start: asks the running program to come to the front,
  // waiting up to TimeoutMs for one that is still starting. True when it
  // acknowledged; otherwise AskProblem says why (or Claimed() became true:
  // the running program ended meanwhile).
  bool AskRunningToShow(int TimeoutMs = HandOverWaitMs);
  // The same, handing over the file the later start was given (made
  // absolute here: the running program has its own working folder); an
  // empty DiveFile only asks for the front.
  bool AskRunningToOpen(const QString& DiveFile, int TimeoutMs = HandOverWaitMs);
  // Why the last request was not acknowledged.
  QString AskProblem() const { return askProblem_; }
  // Whether the last request found a program that holds the claim but has
  // not said where it listens within the time (AskProblem says so).
  bool StillStarting() const { return stillStarting_; }

  // How long a later start waits for a first one that is still starting,
  // and for an answer once it reached it.
  static constexpr int HandOverWaitMs = 5000;
  static constexpr int AnswerMs = 3000;
  QString DataRoot() const { return root_; }

  // The record of where the running program listens.
  static QString RecordFileName(const QString& DataRoot);
  // The socket path the record names; empty when there is none to be read
  // (Problem then says why).
  static QString RecordedServerName(const QString& DataRoot, QString* Problem = nullptr);

 signals:
  // DiveFile: the absolute path a later start handed over, empty when it
  // only asked for the front.
  void ActivationRequested(const QString& DiveFile);

 private:
  void OnNewConnection();
  bool Ask(const QByteArray& Request, int TimeoutMs);
  bool AskAt(const QString& Name, const QByteArray& Request, const std::chrono::steady_clock::time_point& Deadline,
             bool* Again);
  bool Listen();

  QString root_;
  TFd rootFd_;   // the data root folder, locked when it could be
  TFd claimFd_;  // the claim file, locked
  bool claimed_ = false;
  bool stillStarting_ = false;
  bool listenTried_ = false;
  QLocalServer* server_ = nullptr;
  QString listenPath_;
  QString ownFolder_;  // a private folder made for the socket, removed at the end
  bool recorded_ = false;
  QString rootProblem_;
  QString listenProblem_;
  QString askProblem_;
};

// The text a later start shows when the running program cannot be reached.
inline constexpr const char* AlreadyRunningText =
    "Quorvanta Rodiriv manager is already running|Only one copy of the program can use the "
    "same dive data and settings at a time.";

// What a later start shows when it could not hand over: the text above,
// the file that was not handed over (when it was given one), why, and what
// to do.
std::string HandOverFailedText(const QString& Problem, const QString& DiveFile);
// What a later start says (one line) when the running program has not said
// where it listens within WaitedMs: it is still starting.
std::string StillStartingText(const QString& DataRoot, int WaitedMs);
// What the first start shows when later starts cannot reach it.
std::string NotListeningText(const QString& Problem);
// What a start shows when the data root cannot be used.
std::string DataRootRefusedText(const QString& Problem);

// Set (to anything) in the environment when the program's windows are on a
// display nobody sees, as ./run does for the display it starts itself.
inline constexpr const char* UnseenDisplayVariable = "QV_UNSEEN_DISPLAY";

// A later start's whole work: hands the first of Arguments (the program's
// command line without its name), a file, over to the running program,
// which opens it or says why not; or says why it could not hand over, on
// its standard error and (unless UnseenDisplayVariable is set) in a message
// box. Returns the exit code: 0 when handed over.
int HandOverToRunningProgram(TSingleInstance& Instance, const QStringList& Arguments);
