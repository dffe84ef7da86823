// The https form of the tiny loopback server (minihttp.h): each accepted
// connection goes through a TLS handshake with the given certificate
// before the request is read.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>

#include "peers/minihttp.h"

namespace {

using TContext = std::shared_ptr<SSL_CTX>;

class TTlsConnection : public TMiniConnection {
 public:
  TTlsConnection(int Fd, SSL* Ssl) : fd_(Fd), ssl_(Ssl) {}
  ~TTlsConnection() override {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ::close(fd_);
  }
  bool Readable(int TimeoutMs) override {
    if (SSL_pending(ssl_) > 0) return true;
    pollfd q{fd_, POLLIN, 0};
    return ::poll(&q, 1, TimeoutMs) > 0;
  }
  long Read(char* Data, std::size_t Size) override { return SSL_read(ssl_, Data, static_cast<int>(Size)); }
  long Write(const char* Data, std::size_t Size) override {
    return SSL_write(ssl_, Data, static_cast<int>(Size));
  }

 private:
  int fd_;
  SSL* ssl_;
};

// The handshake on an accepted socket, bounded in time so that a client
// that never finishes it cannot hold the server.
std::unique_ptr<TMiniConnection> Handshake(const TContext& Ctx, int Fd) {
  const timeval limit{5, 0};
  ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  SSL* ssl = SSL_new(Ctx.get());
  if (!ssl || SSL_set_fd(ssl, Fd) != 1 || SSL_accept(ssl) != 1) {
    ERR_clear_error();
    if (ssl) SSL_free(ssl);
    ::close(Fd);
    return nullptr;
  }
  return std::make_unique<TTlsConnection>(Fd, ssl);
}

}  // namespace

TMiniWrap MiniTlsWrap(const std::string& CertFile, const std::string& KeyFile) {
  const TContext ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx.get(), CertFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), KeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    ERR_clear_error();
    return {};
  }
  return [ctx](int fd) {
    // A client that hangs up mid-reply must not end the test process: the
    // pipe signal of a write to it stays with this server's thread, blocked.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    return Handshake(ctx, fd);
  };
}

TMiniHttpServer::TMiniHttpServer(THandler Handler, const std::string& CertFile, const std::string& KeyFile)
    : https_(true), handler_(std::move(Handler)) {
  wrap_ = MiniTlsWrap(CertFile, KeyFile);
  if (!wrap_) return;  // not started
  Listen();
}
