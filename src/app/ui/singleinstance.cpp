#include "app/ui/singleinstance.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/fd.h"
#include "core/folders.h"
#include "core/msgdlg.h"

namespace {

constexpr char ShowRequest[] = "show\n";
constexpr char OpenRequest[] = "open ";
constexpr char ShowAnswer[] = "ok\n";
// A request line is at most this long: "open ", a percent-encoded path of
// PATH_MAX bytes and the line end.
constexpr qint64 MaxRequest = 5 + 3 * 4096 + 1;
// The record is one line: "socket " and the socket's percent-encoded path.
constexpr char RecordKey[] = "socket ";
constexpr qsizetype MaxRecord = 7 + 3 * 4096 + 1;

QString SystemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// True when Path is a folder only this account can enter: a folder, not a
// link, owned by this account, mode 0700.
bool PrivateFolder(const QString& Path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(Path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// The words that open every refusal of the data root.
QString RootIs(const QString& Root) { return "The folder " + Root + ", where the program keeps the dives, "; }

// Where a link points, as its text says.
QString LinkText(const QByteArray& Path) {
  char buf[4096];
  const ssize_t n = ::readlink(Path.constData(), buf, sizeof buf);
  return n > 0 ? QFile::decodeName(QByteArray(buf, static_cast<qsizetype>(n))) : QString("a place it cannot name");
}

// Opens the data root for the claim, making it when missing (mode 0700),
// and refuses one the program must not run on: not a folder, another
// account's, or a link that is not the diver's own to a folder of the
// diver's own (a data folder moved to another disk keeps its place behind
// such a link). The open descriptor of the folder; -1, with Why saying what
// is wrong and what to do, when it is refused.
int OpenDataRoot(const QString& Root, QString* Why) {
  const QByteArray path = QFile::encodeName(Root);
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0 && errno == ENOENT) {
    if (::mkdir(path.constData(), 0700) == 0) {
      // The creation mask may have taken bits the owner needs.
      const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        [[maybe_unused]] const int rc = ::fchmod(fd, 0700);
        ::close(fd);
      }
    } else if (errno != EEXIST) {
      *Why = RootIs(Root) + "cannot be made: " + SystemText(errno) + ". Make sure the folder " +
             QFileInfo(Root).path() + " exists and this account can write to it, then start the program again.";
      return -1;
    }
  }
  if (::lstat(path.constData(), &st) != 0) {
    *Why = RootIs(Root) + "cannot be read: " + SystemText(errno) +
           ". Make sure this account can read it, then start the program again.";
    return -1;
  }
  const bool link = S_ISLNK(st.st_mode);
  if (link) {
    if (st.st_uid != ::geteuid()) {
      *Why = RootIs(Root) + "is a link that belongs to another account (user id " + QString::number(st.st_uid) +
             "). The program follows only a link of the account it runs under: remove the link, or make it "
             "anew under this account, then start the program again.";
      return -1;
    }
    const QString target = LinkText(path);
    struct stat to {};
    if (::stat(path.constData(), &to) != 0) {
      *Why = RootIs(Root) + "is a link to " + target + ", which " +
             (errno == ENOENT ? QString("does not exist") : "cannot be reached: " + SystemText(errno)) +
             ". Make the link point to the folder that holds the dives, or remove it (the program then makes "
             "the folder anew), then start the program again.";
      return -1;
    }
    if (!S_ISDIR(to.st_mode)) {
      *Why = RootIs(Root) + "is a link to " + target + ", which is not a folder. Make the link point to a "
             "folder of this account's own, or remove it (the program then makes the folder anew), then start "
             "the program again.";
      return -1;
    }
    if (to.st_uid != ::geteuid()) {
      *Why = RootIs(Root) + "is a link to " + target + ", which belongs to another account (user id " +
             QString::number(to.st_uid) + "). The program runs only on the dives of the account it runs under: "
             "make the link point to a folder of this account's own, or start the program under the account "
             "that owns " + target + ".";
      return -1;
    }
    st = to;
  } else if (!S_ISDIR(st.st_mode)) {
    *Why = "The program keeps the dives in the folder " + Root + ", but that is a file. Move the "
           "file aside, then start the program again: it makes the folder anew.";
    return -1;
  } else if (st.st_uid != ::geteuid()) {
    *Why = RootIs(Root) + "belongs to another account (user id " + QString::number(st.st_uid) +
           "). The program runs only on the dives of the account it runs under: start it under the account "
           "that owns " + Root + ", or with this account's own home folder as HOME.";
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *Why = RootIs(Root) + "cannot be opened: " + SystemText(errno) +
           ". Give this account back its access to it (chmod 700 " + Root + "), then start the program again.";
    return -1;
  }
  // What was opened is what was checked: nothing took its place meanwhile.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    ::close(fd);
    *Why = RootIs(Root) + "changed while the program started. Start the program again.";
    return -1;
  }
  return fd;
}

// Whether a socket can be made at Path: its name must fit the system's
// socket address. (The socket is made under a temporary name beside it,
// a folder of six characters and "/s", no longer than the names used here.)
bool SocketPathFits(const QString& Path) {
  return QFile::encodeName(Path).size() < static_cast<qsizetype>(sizeof(sockaddr_un::sun_path));
}

QString ListenErrorText(QAbstractSocket::SocketError Error) {
  switch (Error) {
    case QAbstractSocket::AddressInUseError: return "the name is in use";
    case QAbstractSocket::SocketAccessError: return "this account may not make it there";
    case QAbstractSocket::SocketResourceError: return "the system has no room for another one";
    default: return "the system refused it";
  }
}

// The account of the process on the other end of a local socket; none when
// the system does not say.
std::optional<uid_t> PeerAccount(qintptr Descriptor) {
  if (Descriptor < 0) return std::nullopt;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(static_cast<int>(Descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
      len != sizeof cred)
    return std::nullopt;
  return cred.uid;
}

QString OtherAccountText(std::optional<uid_t> account) {
  return account ? "another account (user id " + QString::number(*account) + ")"
                 : QString("an account the system does not name");
}

// What a later start hands over: the first argument made absolute, unless
// it is none, the switch "trace" or an option.
QString HandedOverFile(const QStringList& Arguments) {
  if (Arguments.isEmpty()) return {};
  const QString& a = Arguments.first();
  if (a.isEmpty() || a == "trace" || a.startsWith('-')) return {};
  return QFileInfo(a).absoluteFilePath();
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& DataRoot, QObject* Parent)
    : QObject(Parent), root_(QDir::cleanPath(DataRoot)) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();  // removes the socket
  if (recorded_) {
    TFileLock guard(RecordFileName(root_).toStdString());
    ::unlink(QFile::encodeName(RecordFileName(root_)).constData());
  }
  if (!ownFolder_.isEmpty()) ::rmdir(QFile::encodeName(ownFolder_).constData());
}

QString TSingleInstance::RecordFileName(const QString& DataRoot) {
  return QDir::cleanPath(DataRoot) + "/.quorvanta_listening";
}

bool TSingleInstance::Claim() {
  if (!TakeClaim()) return false;
  StartListening();
  return true;
}

bool TSingleInstance::TakeClaim() {
  if (claimed_) return true;
  rootProblem_.clear();
  const int fd = OpenDataRoot(root_, &rootProblem_);
  if (fd < 0) return false;
  // A start that is setting up, from taking the claim until it has recorded
  // where it listens, holds the record's lock: a later start waits for it
  // there, and so never finds a claim without a record only because it
  // came too early.
  setup_ = std::make_unique<TFileLock>(RecordFileName(root_).toStdString());
  // The claim is a lock on the data root folder itself: no file, folder or
  // link put in it, and no mode of it that still lets the program in, can
  // make two starts both hold it.
  if (!lock_.TryAcquireOpen(fd, root_.toStdString())) {
    setup_.reset();
    if (lock_.HeldElsewhere()) return false;
    // Neither taken nor found held: a second program must not start on the
    // chance that none runs.
    rootProblem_ = RootIs(root_) + "cannot be locked for this program alone (" +
                   QString::fromLocal8Bit(lock_.Error().c_str()) +
                   "), so the program cannot tell whether it already runs on these dives. Keep the folder on "
                   "a disk of this computer, then start the program again.";
    return false;
  }
  claimed_ = true;
  return true;
}

void TSingleInstance::StartListening() {
  if (!claimed_ || listenTried_) return;
  listenTried_ = true;
  Listen();
  setup_.reset();
}

bool TSingleInstance::Listen() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
  QStringList tried;
  auto listenAt = [&](const QString& path) {
    if (!SocketPathFits(path)) {
      tried << "the path " + path + " is too long for a socket";
      return false;
    }
    // The claim is this program's and only this account can make a name in
    // these folders: what lies at the name was left by a program that ended.
    QLocalServer::removeServer(path);
    if (server_->listen(path)) {
      listenPath_ = path;
      return true;
    }
    tried << "no socket can be made at " + path + ": " + ListenErrorText(server_->serverError());
    return false;
  };
  // The session's runtime folder, when it is this account's alone; one name
  // per data root.
  bool listening = false;
  const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (QDir::isAbsolutePath(runtime) && PrivateFolder(runtime)) {
    const QByteArray hash =
        QCryptographicHash::hash(root_.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    listening = listenAt(QDir::cleanPath(runtime) + "/quorvanta-" + QString::fromLatin1(hash));
  }
  // Else the data root itself.
  if (!listening) listening = listenAt(root_ + "/.quorvanta_socket");
  // Else a new folder of this account's own, made where the system makes
  // temporary folders: the record names it.
  if (!listening) {
    QByteArray folder = QFile::encodeName(QDir::tempPath() + "/quorvanta-XXXXXX");
    if (::mkdtemp(folder.data())) {
      ownFolder_ = QFile::decodeName(folder);
      listening = listenAt(ownFolder_ + "/quorvanta.socket");
      if (!listening) {
        ::rmdir(folder.constData());
        ownFolder_.clear();
      }
    } else {
      tried << "no private folder can be made in " + QDir::tempPath() + ": " + SystemText(errno);
    }
  }
  if (!listening) {
    listenProblem_ = tried.join("; ");
    return false;
  }
  // Later starts find the socket through the record, whatever their own
  // environment.
  const QByteArray record = RecordKey + QFile::encodeName(listenPath_).toPercentEncoding("/") + "\n";
  std::string error;
  if (!WriteFileAtomic(RecordFileName(root_).toStdString(), record.toStdString(), PrivateFileMode, &error)) {
    listenProblem_ = "where it listens cannot be recorded in " + root_ + " (" + QString::fromStdString(error) + ")";
    server_->close();
    listenPath_.clear();
    if (!ownFolder_.isEmpty()) ::rmdir(QFile::encodeName(ownFolder_).constData());
    ownFolder_.clear();
    return false;
  }
  recorded_ = true;
  return true;
}

QString TSingleInstance::RecordedServerName(const QString& DataRoot, QString* Problem) {
  const QString record = RecordFileName(DataRoot);
  auto fail = [&](const QString& why) {
    if (Problem) *Problem = why;
    return QString();
  };
  // Not while a start is writing it.
  TFileLock guard(record.toStdString());
  const int fd = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return fail("It has not recorded where it listens in " + QDir::cleanPath(DataRoot) + " (there is no " +
                  record + "): it could not listen for later starts, and said why in its own window.");
    return fail("Where it listens cannot be read from " + record + ": " + SystemText(errno) + ".");
  }
  struct stat st {};
  QByteArray data;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    char buf[4096];
    ssize_t n;
    while (data.size() <= MaxRecord && ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) data.append(buf, n);
  } else {
    ::close(fd);
    return fail(record + " is not a record the program made; it was not used.");
  }
  ::close(fd);
  QByteArray path;
  if (data.startsWith(RecordKey) && data.endsWith('\n') && data.count('\n') == 1 && data.size() <= MaxRecord)
    path = QByteArray::fromPercentEncoding(data.mid(sizeof RecordKey - 1).chopped(1));
  const QString name = QFile::decodeName(path);
  if (path.contains('\0') || !QDir::isAbsolutePath(name))
    return fail(record + " does not name where the running program listens.");
  return name;
}

void TSingleInstance::OnNewConnection() {
  while (QLocalSocket* s = server_->nextPendingConnection()) {
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    // Only a process of this account may ask anything.
    const std::optional<uid_t> peer = PeerAccount(s->socketDescriptor());
    if (!peer || *peer != ::geteuid()) {
      s->abort();
      s->deleteLater();
      continue;
    }
    connect(s, &QLocalSocket::readyRead, this, [this, s] {
      // Nothing but the two requests is understood; anything else is dropped.
      if (s->bytesAvailable() > MaxRequest) {
        s->abort();
        return;
      }
      if (!s->canReadLine()) return;
      const QByteArray line = s->readLine(MaxRequest + 1);
      bool understood = line == ShowRequest;
      QString file;
      if (line.startsWith(OpenRequest) && line.endsWith('\n')) {
        file = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5).chopped(1)));
        // Only a whole path is taken; the file itself is checked where it is
        // opened, as the program's own command line is.
        understood = QDir::isAbsolutePath(file) && !file.contains(QChar(0));
        if (!understood) file.clear();
      }
      if (understood) {
        s->write(ShowAnswer);
        s->flush();
        emit ActivationRequested(file);
      }
      s->disconnectFromServer();
    });
  }
}

bool TSingleInstance::AskRunningToShow(int TimeoutMs) { return Ask(ShowRequest, TimeoutMs); }

bool TSingleInstance::AskRunningToOpen(const QString& DiveFile, int TimeoutMs) {
  if (DiveFile.isEmpty()) return Ask(ShowRequest, TimeoutMs);
  const QByteArray path = QFileInfo(DiveFile).absoluteFilePath().toUtf8();
  return Ask(OpenRequest + path.toPercentEncoding("/") + "\n", TimeoutMs);
}

namespace {

// Milliseconds left until Deadline, never below 0.
int LeftMs(const std::chrono::steady_clock::time_point& Deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Waits until Fd is ready for Events or Deadline has passed.
bool WaitFor(int Fd, short Events, const std::chrono::steady_clock::time_point& Deadline) {
  for (;;) {
    pollfd p{Fd, Events, 0};
    const int n = ::poll(&p, 1, LeftMs(Deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

QString ConnectErrorText(int Error) {
  switch (Error) {
    case ENOENT:
    case ENOTDIR: return "there is no socket there";
    case ECONNREFUSED:
    case ENOTSOCK:
    case EPROTOTYPE: return "nothing answers there";
    case EACCES:
    case EPERM: return "this account may not use it";
    case EAGAIN: return "it did not answer in time";
    default: return "it cannot be reached";
  }
}

}  // namespace

// Plain sockets, so that a later start hands over with nothing of the
// toolkit running: no display, no event loop.
bool TSingleInstance::Ask(const QByteArray& Request, int TimeoutMs) {
  askProblem_.clear();
  QString problem;
  const QString name = RecordedServerName(root_, &problem);
  if (name.isEmpty()) {
    askProblem_ = problem;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, TimeoutMs));
  const QByteArray path = QFile::encodeName(name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
    askProblem_ = "It listens at " + name + ", but the path is too long for a socket.";
    return false;
  }
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  const TFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.Get() < 0) {
    askProblem_ = "It listens at " + name + ", but no socket can be made here: " + SystemText(errno) + ".";
    return false;
  }
  // A local connection is made at once or refused; a listener whose queue
  // is full refuses for now (EAGAIN), so it is tried again until the time
  // is up.
  for (;;) {
    if (::connect(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int e = errno;
    if (e == EINTR) continue;
    if (e == EAGAIN && LeftMs(deadline) > 0) {
      ::usleep(20000);
      continue;
    }
    askProblem_ = "It listens at " + name + ", but " + ConnectErrorText(e) + ".";
    return false;
  }
  // Nothing goes to a listener of another account.
  const std::optional<uid_t> peer = PeerAccount(s.Get());
  if (!peer || *peer != ::geteuid()) {
    askProblem_ = "The program listening at " + name + " runs under " + OtherAccountText(peer) +
                  "; nothing was sent to it.";
    return false;
  }
  for (qsizetype sent = 0; sent < Request.size();) {
    const ssize_t n = ::send(s.Get(), Request.constData() + sent, static_cast<std::size_t>(Request.size() - sent),
                             MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(s.Get(), POLLOUT, deadline)) continue;
    askProblem_ = "It did not take the request at " + name + ".";
    return false;
  }
  QByteArray answer;
  while (!answer.contains('\n') && answer.size() < 64) {
    char buf[64];
    const ssize_t n = ::recv(s.Get(), buf, sizeof buf, 0);
    if (n > 0) {
      answer.append(buf, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(s.Get(), POLLIN, deadline)) continue;
    break;
  }
  if (!answer.contains('\n')) {
    askProblem_ = "It did not answer at " + name + ".";
    return false;
  }
  if (answer.left(answer.indexOf('\n') + 1) != ShowAnswer) {
    askProblem_ = "It did not understand the request at " + name + ".";
    return false;
  }
  return true;
}

std::string HandOverFailedText(const QString& Problem, const QString& DiveFile) {
  std::string text = std::string(AlreadyRunningText) + "\n\nThe running program was not asked to " +
                     (DiveFile.isEmpty() ? "come to the front" : "open " + DiveFile.toStdString()) +
                     ".";
  if (!Problem.isEmpty()) text += " " + Problem.toStdString();
  text += " Switch to its window, or close it and start the program again.";
  return text;
}

std::string NotListeningText(const QString& Problem) {
  return "Later starts cannot reach this program|A dive file opened while it runs will not be "
         "handed over to it: " +
         Problem.toStdString() +
         ". A later start says that this program is already running and starts nothing. To open a "
         "dive file from outside, close this program and start it with that file.";
}

std::string DataRootRefusedText(const QString& Problem) {
  return "Quorvanta Rodiriv manager cannot start|" + Problem.toStdString();
}

namespace {

// What a later start that cannot go on says: on its standard error, for the
// terminal it was started from, and in a message box, unless its windows
// are on a display nobody sees (the one ./run starts for itself when there
// is none), where the box would only hold the start up unanswered.
void SayWhyNotStarted(const std::string& Text, TMsgDlgType Type) {
  std::string plain = Text;
  if (const auto bar = plain.find('|'); bar != std::string::npos) plain.replace(bar, 1, "\n");
  std::fprintf(stderr, "%s\n", plain.c_str());
  std::fflush(stderr);
  if (qEnvironmentVariableIsEmpty(UnseenDisplayVariable)) MessageDlgPosEx(Text, Type, MsgBtns({mbOK}), 0, 200, 200);
}

}  // namespace

int HandOverToRunningProgram(TSingleInstance& Instance, const QStringList& Arguments) {
  if (!Instance.RootProblem().isEmpty()) {
    SayWhyNotStarted(DataRootRefusedText(Instance.RootProblem()), mtError);
    return 1;
  }
  // The running program opens the file or says why it cannot, in its own
  // window: this start has nothing more to do once it was heard.
  const QString file = HandedOverFile(Arguments);
  if (Instance.AskRunningToOpen(file)) return 0;
  SayWhyNotStarted(HandOverFailedText(Instance.AskProblem(), file), mtWarning);
  return 1;
}
