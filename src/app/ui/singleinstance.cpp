#include "app/ui/singleinstance.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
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
#include "core/filelock.h"
#include "core/folders.h"
#include "core/msgdlg.h"

namespace {

constexpr char ShowRequest[] = "show\n";
constexpr char OpenRequest[] = "open ";
constexpr char ShowAnswer[] = "ok\n";
// A request line is at most this long: "open ", a percent-encoded path of
// PATH_MAX bytes and the line end.
constexpr qint64 MaxRequest = 5 + 3 * 4096 + 1;
// The record is one line: "socket " and the socket's percent-encoded path,
// or "none " and why the program cannot listen, percent-encoded UTF-8.
constexpr char RecordBaseName[] = ".quorvanta_listening";
constexpr char RecordKey[] = "socket ";
constexpr char NoneKey[] = "none ";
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

// Where a link points, as its text says; none when it cannot be read.
std::optional<QString> ReadLink(const QByteArray& Path) {
  char buf[4096];
  const ssize_t n = ::readlink(Path.constData(), buf, sizeof buf);
  if (n <= 0) return std::nullopt;
  return QFile::decodeName(QByteArray(buf, static_cast<qsizetype>(n)));
}
QString LinkText(const QByteArray& Path) { return ReadLink(Path).value_or("a place it cannot name"); }

// The folder that holds Path's last name.
QString FolderHolding(const QString& Path) { return QFileInfo(Path).path(); }

// The first link met on the way from the link Path to what it leads to
// (Path itself not counted) that belongs to an account other than this one
// and the system's administrator; empty when there is none. *Owner is that
// link's owner.
QString ForeignLinkOnTheWay(const QByteArray& Path, uid_t* Owner) {
  const std::optional<QString> text = ReadLink(Path);
  if (!text) return {};
  QStringList todo = text->split('/');
  QString at;
  if (!QDir::isAbsolutePath(*text)) {
    char real[PATH_MAX];
    if (!::realpath(QFile::encodeName(FolderHolding(QFile::decodeName(Path))).constData(), real)) return {};
    at = QFile::decodeName(real);
    if (at == "/") at.clear();
  }
  for (int links = 0; !todo.isEmpty();) {
    const QString part = todo.takeFirst();
    if (part.isEmpty() || part == ".") continue;
    if (part == "..") {
      at = FolderHolding(at.isEmpty() ? "/" : at);
      if (at == "/") at.clear();
      continue;
    }
    const QString next = at + "/" + part;
    struct stat st {};
    if (::lstat(QFile::encodeName(next).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      *Owner = st.st_uid;
      return next;
    }
    if (++links > 40) break;  // a loop: the open below says so
    const QString target = ReadLink(QFile::encodeName(next)).value_or(QString());
    todo = target.split('/') + todo;
    if (QDir::isAbsolutePath(target)) at.clear();
  }
  return {};
}

// Opens the data root for the claim, making it when missing (mode 0700),
// and refuses one the program must not run on: not a folder, another
// account's, or a link that is not the diver's own to a folder of the
// diver's own (a data folder moved to another disk keeps its place behind
// such a link), reached through links of the diver's own or the system's.
// A missing data root is made only in a folder of this account's (or a
// shared temporary one): a start under another account (sudo keeping the
// diver's HOME) makes nothing in the diver's home. The open descriptor of
// the folder, and in *Private whether no other account can open it (none
// may read it); -1, with Why saying what is wrong and what to do, when it is
// refused.
int OpenDataRoot(const QString& Root, QString* Why, bool* Private) {
  const QByteArray path = QFile::encodeName(Root);
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0 && errno == ENOENT) {
    const QString holder = FolderHolding(Root);
    struct stat in {};
    if (::stat(QFile::encodeName(holder).constData(), &in) == 0 && S_ISDIR(in.st_mode) &&
        in.st_uid != ::geteuid() && !(in.st_mode & S_ISVTX)) {
      *Why = RootIs(Root) + "does not exist, and the program does not make it in " + holder +
             ", which belongs to another account (user id " + QString::number(in.st_uid) +
             "). Start the program under that account, or with this account's own home folder as HOME.";
      return -1;
    }
    if (::mkdir(path.constData(), 0700) == 0) {
      // The creation mask may have taken bits the owner needs.
      const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        [[maybe_unused]] const int rc = ::fchmod(fd, 0700);
        ::close(fd);
      }
    } else if (errno != EEXIST) {
      *Why = RootIs(Root) + "cannot be made: " + SystemText(errno) + ". Make sure the folder " + holder +
             " exists and this account can write to it, then start the program again.";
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
    uid_t owner = 0;
    const QString foreign = ForeignLinkOnTheWay(path, &owner);
    if (!foreign.isEmpty()) {
      *Why = RootIs(Root) + "is a link that leads on through the link " + foreign +
             ", which belongs to another account (user id " + QString::number(owner) +
             "). The program follows only links of the account it runs under: make the link point to the "
             "folder itself, or make the links on the way anew under this account, then start the program "
             "again.";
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
  // Only the owner (and the system's administrator) can open a folder that
  // grants nobody else reading; a lock on it then is one of this account's.
  *Private = (opened.st_mode & 0044) == 0;
  return fd;
}

// The claim's own lock file in the data root, this account's alone.
constexpr char ClaimFileName[] = ".quorvanta_claim";

// Opens the claim file in the data root Root (made 0600 when missing): a
// plain file of this account's alone; -1 with *Why (what is wrong with it)
// otherwise.
int OpenClaimFile(int Root, QString* Why) {
  int fd;
  do {
    fd = ::openat(Root, ClaimFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *Why = errno == ELOOP ? QString("is a link") : errno == EISDIR ? QString("is a folder")
                                                                      : "cannot be opened: " + SystemText(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    // One that another account could open (or could have opened while it
    // was open to others) might be held by it: not used.
    *Why = st.st_uid != ::geteuid() ? "belongs to another account (user id " + QString::number(st.st_uid) + ")"
           : !S_ISREG(st.st_mode)   ? QString("is not a plain file")
                                    : QString("is open to other accounts");
    ::close(fd);
    return -1;
  }
  return fd;
}

// Puts a new claim file, locked through the returned descriptor, in place
// of whatever has its name in Root (a link, a FIFO, an empty folder, a file
// of another account's or open to others): done only by the holder of the
// lock on the data root folder, so no other start does the same meanwhile.
// -1 when it cannot (a folder that is not empty stays).
int RenewClaimFile(int Root) {
  struct stat st {};
  if (::fstatat(Root, ClaimFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      ::unlinkat(Root, ClaimFileName, AT_REMOVEDIR) != 0)
    return -1;
  return PutNewLockFileAt(Root, ClaimFileName);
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

enum class TRecordState {
  Listening,     // the text is the socket's path
  NotListening,  // the running program cannot listen; the text says why
  Missing,       // there is no record (yet)
  Unusable,      // the record cannot be read or is not one; the text says why
};

// What the record in DataRoot says, in *Text.
TRecordState ReadRecord(const QString& DataRoot, QString* Text) {
  const QString record = TSingleInstance::RecordFileName(DataRoot);
  const int fd = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      *Text = "It has not recorded where it listens in " + QDir::cleanPath(DataRoot) + " (there is no " + record +
              ").";
      return TRecordState::Missing;
    }
    *Text = "Where it listens cannot be read from " + record + ": " + SystemText(errno) + ".";
    return TRecordState::Unusable;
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
    *Text = record + " is not a record the program made; it was not used.";
    return TRecordState::Unusable;
  }
  ::close(fd);
  const bool line = data.endsWith('\n') && data.count('\n') == 1 && data.size() <= MaxRecord;
  if (line && data.startsWith(NoneKey)) {
    *Text = "It could not listen for later starts (" +
            QString::fromUtf8(QByteArray::fromPercentEncoding(data.mid(sizeof NoneKey - 1).chopped(1))) +
            "), and said why in its own window.";
    return TRecordState::NotListening;
  }
  QByteArray path;
  if (line && data.startsWith(RecordKey)) path = QByteArray::fromPercentEncoding(data.mid(sizeof RecordKey - 1).chopped(1));
  const QString name = QFile::decodeName(path);
  if (path.contains('\0') || !QDir::isAbsolutePath(name)) {
    *Text = record + " does not name where the running program listens.";
    return TRecordState::Unusable;
  }
  *Text = name;
  return TRecordState::Listening;
}

// Connects to the local socket Path; the connected descriptor, or -1 with
// errno set.
int ConnectTo(const QByteArray& Path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (Path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, Path.constData(), static_cast<std::size_t>(Path.size()));
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  for (;;) {
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return s;
    if (errno != EINTR) break;
  }
  const int e = errno;
  ::close(s);
  errno = e;
  return -1;
}

// Whether a program of this account listens where the record in DataRoot
// says (nothing is sent to it).
bool RunningProgramAnswers(const QString& DataRoot) {
  QString name;
  if (ReadRecord(DataRoot, &name) != TRecordState::Listening) return false;
  const TFd s(ConnectTo(QFile::encodeName(name)));
  if (s.Get() < 0) return errno == EAGAIN;  // a listener whose queue is full
  const std::optional<uid_t> peer = PeerAccount(s.Get());
  return peer && *peer == ::geteuid();
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& DataRoot, QObject* Parent)
    : QObject(Parent), root_(QDir::cleanPath(DataRoot)) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();  // removes the socket
  // The claim is still held here (it goes with the descriptors, after this
  // body), so the record is this program's own.
  if (recorded_) ::unlink(QFile::encodeName(RecordFileName(root_)).constData());
  if (!ownFolder_.isEmpty()) ::rmdir(QFile::encodeName(ownFolder_).constData());
}

QString TSingleInstance::RecordFileName(const QString& DataRoot) {
  return QDir::cleanPath(DataRoot) + "/" + RecordBaseName;
}

bool TSingleInstance::Claim() {
  if (!TakeClaim()) return false;
  StartListening();
  return true;
}

// The claim is a lock on a file of this account's alone in the data root
// (".quorvanta_claim", mode 0600): no other account can open it, so none
// can hold it. Beside it the program holds a lock on the data root folder
// itself, which no file, folder or link put inside the folder can take
// away: when that lock is held elsewhere and nobody else may open the
// folder, or a program of this account answers where the record says,
// another program runs on these dives even though the claim file was
// free (it was replaced, or that program is of an earlier version). When
// the claim file cannot be used (a link, a FIFO or a folder in its place,
// a data root that cannot be written), the lock on the folder alone
// decides, and its holder puts a new claim file in place.
bool TSingleInstance::TakeClaim() {
  if (claimed_) return true;
  rootProblem_.clear();
  bool rootPrivate = false;
  TFd root(OpenDataRoot(root_, &rootProblem_, &rootPrivate));
  if (root.Get() < 0) return false;

  QString claimProblem;
  TFd claim;
  for (int round = 0; round < 4; ++round) {
    claim = TFd(OpenClaimFile(root.Get(), &claimProblem));
    if (claim.Get() < 0) break;
    const int e = LockNow(claim.Get());
    if (e == EWOULDBLOCK) return false;  // a program runs on these dives
    if (e != 0) {
      claimProblem = "cannot be locked: " + SystemText(e);
      claim.Close();
      break;
    }
    if (StillNamedAt(root.Get(), ClaimFileName, claim.Get())) break;
    claim.Close();  // replaced while it was taken: the new one
    claimProblem = "keeps being replaced";
  }

  QString folderProblem;
  const int e = LockNow(root.Get());
  const bool folderHeld = e == 0;
  if (e == EWOULDBLOCK) {
    // Nobody else may open a private data root: its lock is held by a
    // program of this account. Otherwise any account may hold it, and only
    // a program that answers tells that one runs.
    if (rootPrivate || RunningProgramAnswers(root_)) return false;
    folderProblem = "another account may hold it";
  } else if (e != 0) {
    folderProblem = SystemText(e);
  }
  if (claim.Get() < 0 && folderHeld) claim = TFd(RenewClaimFile(root.Get()));
  if (claim.Get() < 0 && !folderHeld) {
    // Neither taken nor found held: a second program must not start on the
    // chance that none runs.
    const QString claimFile = root_ + "/" + ClaimFileName;
    rootProblem_ = RootIs(root_) + "cannot be locked for this program alone (its lock file " + claimFile + " " +
                   claimProblem + ", and the folder itself " +
                   (folderProblem.isEmpty() ? QString("cannot be locked") : "cannot be locked: " + folderProblem) +
                   "), so the program cannot tell whether it already runs on these dives. Remove " + claimFile +
                   " if it is not a file, keep the folder on a disk of this computer, then start the program again.";
    return false;
  }
  // A record left by a program that ended names nothing that answers: gone,
  // so that a later start waits for this one's instead.
  ::unlinkat(root.Get(), RecordBaseName, 0);
  claimFd_ = std::move(claim);
  rootFd_ = std::move(root);
  claimed_ = true;
  return true;
}

void TSingleInstance::StartListening() {
  if (!claimed_ || listenTried_) return;
  listenTried_ = true;
  Listen();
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
    // Said to later starts, which then end at once instead of waiting.
    const QByteArray none = NoneKey + listenProblem_.toUtf8().toPercentEncoding() + "\n";
    recorded_ = WriteFileAtomic(RecordFileName(root_).toStdString(), none.toStdString(), PrivateFileMode);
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
  QString text;
  if (ReadRecord(DataRoot, &text) == TRecordState::Listening) return text;
  if (Problem) *Problem = text;
  return {};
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
    case ENAMETOOLONG: return "the path is too long for a socket";
    default: return "it cannot be reached";
  }
}

}  // namespace

// Plain sockets, so that a later start hands over with nothing of the
// toolkit running: no display, no event loop. A program that holds the
// claim but has not recorded where it listens yet is still starting: it is
// waited for, until TimeoutMs have passed. When the claim is let go
// meanwhile (the running program ended), this start takes it and is the
// first one now (Claimed()).
bool TSingleInstance::Ask(const QByteArray& Request, int TimeoutMs) {
  askProblem_.clear();
  stillStarting_ = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, TimeoutMs));
  QString waitedFor;  // why the last try could not reach it (empty: no record yet)
  for (;;) {
    QString text;
    const TRecordState state = ReadRecord(root_, &text);
    if (state == TRecordState::NotListening || state == TRecordState::Unusable) {
      askProblem_ = text;
      return false;
    }
    if (state == TRecordState::Listening) {
      bool again = false;
      if (AskAt(text, Request, deadline, &again)) return true;
      if (!again) return false;
      waitedFor = askProblem_;
    } else {
      waitedFor.clear();
    }
    if (TakeClaim()) {
      askProblem_ = "The program that ran on these dives has ended.";
      return false;
    }
    if (!rootProblem_.isEmpty()) {
      askProblem_ = rootProblem_;
      return false;
    }
    const int left = LeftMs(deadline);
    if (left == 0) break;
    ::usleep(static_cast<useconds_t>(std::min(left, 50)) * 1000);
  }
  stillStarting_ = waitedFor.isEmpty();
  askProblem_ = stillStarting_ ? QString::fromStdString(StillStartingText(root_, TimeoutMs)) : waitedFor;
  return false;
}

// One try at the socket Name. False with askProblem_ when it was not heard;
// *Again when nothing listens there (yet): a program that recorded it has
// ended, or the one starting now has not put its own record in place yet.
bool TSingleInstance::AskAt(const QString& Name, const QByteArray& Request,
                            const std::chrono::steady_clock::time_point& Deadline, bool* Again) {
  *Again = false;
  const QByteArray path = QFile::encodeName(Name);
  // A local connection is made at once or refused; a listener whose queue
  // is full refuses for now (EAGAIN), so it is tried again until the time
  // is up.
  TFd s;
  for (;;) {
    s = TFd(ConnectTo(path));
    if (s.Get() >= 0) break;
    const int e = errno;
    if (e == EAGAIN && LeftMs(Deadline) > 0) {
      ::usleep(20000);
      continue;
    }
    askProblem_ = "It listens at " + Name + ", but " + ConnectErrorText(e) + ".";
    *Again = e == ENOENT || e == ECONNREFUSED;
    return false;
  }
  // Nothing goes to a listener of another account.
  const std::optional<uid_t> peer = PeerAccount(s.Get());
  if (!peer || *peer != ::geteuid()) {
    askProblem_ = "The program listening at " + Name + " runs under " + OtherAccountText(peer) +
                  "; nothing was sent to it.";
    return false;
  }
  // The answer may take a moment longer than the wait for the start.
  const auto answerBy = std::max(Deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerMs));
  for (qsizetype sent = 0; sent < Request.size();) {
    const ssize_t n = ::send(s.Get(), Request.constData() + sent, static_cast<std::size_t>(Request.size() - sent),
                             MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(s.Get(), POLLOUT, answerBy)) continue;
    askProblem_ = "It did not take the request at " + Name + ".";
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
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(s.Get(), POLLIN, answerBy)) continue;
    break;
  }
  if (!answer.contains('\n')) {
    askProblem_ = "It did not answer at " + Name + ".";
    return false;
  }
  if (answer.left(answer.indexOf('\n') + 1) != ShowAnswer) {
    askProblem_ = "It did not understand the request at " + Name + ".";
    return false;
  }
  return true;
}

std::string StillStartingText(const QString& DataRoot, int WaitedMs) {
  return "Quorvanta Rodiriv manager is still starting on the dives in " + QDir::cleanPath(DataRoot).toStdString() +
         ": it did not take requests within " + std::to_string((std::max(0, WaitedMs) + 999) / 1000) +
         " s. Wait until its window shows, then start again; if it never shows (a display that does not answer "
         "can hold it up), end that program and start again.";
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
  if (Instance.Claimed()) return 0;  // the running program ended: this start goes on as the first
  if (!Instance.RootProblem().isEmpty()) {
    SayWhyNotStarted(DataRootRefusedText(Instance.RootProblem()), mtError);
    return 1;
  }
  if (Instance.StillStarting()) {
    SayWhyNotStarted(Instance.AskProblem().toStdString(), mtWarning);
    return 1;
  }
  SayWhyNotStarted(HandOverFailedText(Instance.AskProblem(), file), mtWarning);
  return 1;
}
