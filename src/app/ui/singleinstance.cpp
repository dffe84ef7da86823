#include "app/ui/singleinstance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/msgdlg.h"

namespace {

constexpr char ShowRequest[] = "show\n";
constexpr char OpenRequest[] = "open ";
constexpr char ShowAnswer[] = "ok\n";
// A request line is at most this long: "open ", a percent-encoded path of
// PATH_MAX bytes and the line end.
constexpr qint64 MaxRequest = 5 + 3 * 4096 + 1;

QString SystemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// True when Path is a folder only this account can enter: a folder, not a
// link, owned by this account, mode 0700. Otherwise Why says what is wrong.
bool PrivateFolder(const QString& Path, QString* Why) {
  struct stat st {};
  if (::lstat(QFile::encodeName(Path).constData(), &st) != 0) {
    if (Why) *Why = Path + " cannot be read: " + SystemText(errno);
    return false;
  }
  QString why;
  if (S_ISLNK(st.st_mode))
    why = Path + " is a link";
  else if (!S_ISDIR(st.st_mode))
    why = Path + " is not a folder";
  else if (st.st_uid != ::geteuid())
    why = Path + " belongs to another account (user id " + QString::number(st.st_uid) + ")";
  else if ((st.st_mode & 07777) != 0700)
    why = Path + " is open to other accounts (mode " +
          QString::number(st.st_mode & 07777, 8).rightJustified(4, '0') + ")";
  if (Why) *Why = why;
  return why.isEmpty();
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

}  // namespace

TSingleInstance::TSingleInstance(const QString& SettingsFolder, QObject* Parent)
    : QObject(Parent), folder_(QDir::cleanPath(SettingsFolder)) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::LockFileName(const QString& SettingsFolder) {
  return QDir::cleanPath(SettingsFolder) + "/.quorvanta_instance.lock";
}

QString TSingleInstance::HandOverFolder(QString* Problem) {
  // The session's runtime folder, when it is this account's alone.
  const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (QDir::isAbsolutePath(runtime) && PrivateFolder(runtime, nullptr))
    return QDir::cleanPath(runtime);
  // Else a folder of the program's own in the temporary folder: made here
  // when missing, used only while it is ours alone (an existing one may
  // have been made by another account to catch what is handed over).
  const QString own = QDir::tempPath() + "/quorvanta-" + QString::number(::geteuid());
  const QByteArray path = QFile::encodeName(own);
  if (::mkdir(path.constData(), 0700) == 0) {
    // The creation mask may have taken bits the owner needs.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      [[maybe_unused]] const int rc = ::fchmod(fd, 0700);
      ::close(fd);
    }
  } else if (errno != EEXIST) {
    if (Problem) *Problem = own + " cannot be made: " + SystemText(errno);
    return {};
  }
  QString why;
  if (!PrivateFolder(own, &why)) {
    if (Problem) *Problem = why;
    return {};
  }
  return own;
}

QString TSingleInstance::ServerName(const QString& SettingsFolder, QString* Problem) {
  const QString folder = HandOverFolder(Problem);
  if (folder.isEmpty()) return {};
  // One name per settings folder.
  const QByteArray hash =
      QCryptographicHash::hash(QDir::cleanPath(SettingsFolder).toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  const QString name = folder + "/quorvanta-" + QString::fromLatin1(hash);
  if (QFile::encodeName(name).size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path))) {
    if (Problem) *Problem = "the socket path " + name + " is too long";
    return {};
  }
  return name;
}

bool TSingleInstance::Claim() {
  if (server_) return true;
  QDir().mkpath(folder_);
  if (!lock_.TryAcquire(LockFileName(folder_).toStdString())) {
    // A folder where no lock file can be made cannot hold settings either;
    // the start goes on (the settings check says what is wrong) rather than
    // refusing to run at all.
    const bool heldElsewhere = lock_.Error().find("held by another") != std::string::npos;
    if (heldElsewhere) return false;
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
  QString problem;
  const QString name = ServerName(folder_, &problem);
  if (name.isEmpty()) {
    listenProblem_ = problem;
    return true;
  }
  // Whoever held the name before has ended (the lock was free), and only
  // this account can make a name in that folder: a socket file left by a
  // crash is removed first.
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) listenProblem_ = name + ": " + server_->errorString();
  return true;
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

bool TSingleInstance::Ask(const QByteArray& Request, int TimeoutMs) {
  askProblem_.clear();
  QString problem;
  const QString name = ServerName(folder_, &problem);
  if (name.isEmpty()) {
    askProblem_ = "There is no private place to reach it: " + problem + ".";
    return false;
  }
  QLocalSocket s;
  s.connectToServer(name);
  if (!s.waitForConnected(TimeoutMs)) {
    askProblem_ = "It cannot be reached: " + s.errorString() + ".";
    return false;
  }
  // Nothing goes to a listener of another account.
  const std::optional<uid_t> peer = PeerAccount(s.socketDescriptor());
  if (!peer || *peer != ::geteuid()) {
    s.abort();
    askProblem_ = "The program listening at " + name + " runs under " + OtherAccountText(peer) +
                  "; nothing was sent to it.";
    return false;
  }
  s.write(Request);
  if (!s.waitForBytesWritten(TimeoutMs)) {
    askProblem_ = "It did not take the request: " + s.errorString() + ".";
    return false;
  }
  while (!s.canReadLine()) {
    if (!s.waitForReadyRead(TimeoutMs)) {
      askProblem_ = "It did not answer.";
      return false;
    }
  }
  if (s.readLine(64) != ShowAnswer) {
    askProblem_ = "It did not understand the request.";
    return false;
  }
  return true;
}

std::string HandOverFailedText(const QString& Problem, const QString& DiveFile) {
  std::string text = std::string(AlreadyRunningText) + "\n\nThe running program was not asked to " +
                     (DiveFile.isEmpty() ? "come to the front" : "open " + DiveFile.toStdString()) +
                     ".";
  if (!Problem.isEmpty()) text += " " + Problem.toStdString();
  return text;
}

std::string NotListeningText(const QString& Problem) {
  return "Later starts cannot reach this program|A dive file opened while it runs will not be "
         "handed over to it: " +
         Problem.toStdString() + ".";
}

int HandOverToRunningProgram(TSingleInstance& Instance, const QStringList& Arguments) {
  QString diveFile;
  if (!Arguments.isEmpty() && Arguments.first().contains(".qxdive") &&
      QFileInfo(Arguments.first()).isFile())
    diveFile = QFileInfo(Arguments.first()).absoluteFilePath();
  if (Instance.AskRunningToOpen(diveFile)) return 0;
  MessageDlgPosEx(HandOverFailedText(Instance.AskProblem(), diveFile), mtWarning, MsgBtns({mbOK}),
                  0, 200, 200);
  return 1;
}
