#include "app/ui/singleinstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr char ShowRequest[] = "show\n";
constexpr char OpenRequest[] = "open ";
constexpr char ShowAnswer[] = "ok\n";
// A request line is at most this long: "open ", a percent-encoded path of
// PATH_MAX bytes and the line end.
constexpr qint64 MaxRequest = 5 + 3 * 4096 + 1;

}  // namespace

TSingleInstance::TSingleInstance(const QString& SettingsFolder, QObject* Parent)
    : QObject(Parent), folder_(QDir::cleanPath(SettingsFolder)) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::LockFileName(const QString& SettingsFolder) {
  return QDir::cleanPath(SettingsFolder) + "/.quorvanta_instance.lock";
}

QString TSingleInstance::ServerName(const QString& SettingsFolder) {
  // A short name in the temporary folder (socket paths are limited in
  // length), one per user and settings folder.
  const QByteArray hash =
      QCryptographicHash::hash(QDir::cleanPath(SettingsFolder).toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  return QString("quorvanta-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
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
  const QString name = ServerName(folder_);
  // Whoever held the name before has ended (the lock was free): a socket
  // file left by a crash is removed first.
  QLocalServer::removeServer(name);
  server_->listen(name);
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
  return true;
}

void TSingleInstance::OnNewConnection() {
  while (QLocalSocket* s = server_->nextPendingConnection()) {
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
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
  QLocalSocket s;
  s.connectToServer(ServerName(folder_));
  if (!s.waitForConnected(TimeoutMs)) return false;
  s.write(Request);
  if (!s.waitForBytesWritten(TimeoutMs)) return false;
  while (!s.canReadLine()) {
    if (!s.waitForReadyRead(TimeoutMs)) return false;
  }
  return s.readLine(64) == ShowAnswer;
}
