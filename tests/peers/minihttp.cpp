#include "peers/minihttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

int ListenOn(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Error";
  }
}

class TPlainConnection : public TMiniConnection {
 public:
  explicit TPlainConnection(int Fd) : fd_(Fd) {}
  ~TPlainConnection() override { ::close(fd_); }
  bool Readable(int TimeoutMs) override {
    pollfd q{fd_, POLLIN, 0};
    return ::poll(&q, 1, TimeoutMs) > 0;
  }
  long Read(char* Data, std::size_t Size) override { return ::recv(fd_, Data, Size, 0); }
  long Write(const char* Data, std::size_t Size) override { return ::send(fd_, Data, Size, MSG_NOSIGNAL); }

 private:
  int fd_;
};

}  // namespace

TMiniHttpServer::TMiniHttpServer(THandler Handler) : handler_(std::move(Handler)) {
  wrap_ = [](int fd) { return std::make_unique<TPlainConnection>(fd); };
  Listen();
}

void TMiniHttpServer::Listen() {
  fd_ = ListenOn(port_);
  if (fd_ >= 0) thread_ = std::thread([this] { Loop(); });
}

TMiniHttpServer::~TMiniHttpServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string TMiniHttpServer::Base() const {
  return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<std::string> TMiniHttpServer::Targets() {
  std::lock_guard<std::mutex> l(lock_);
  return targets_;
}

int TMiniHttpServer::ClosedPort() {
  int port = 0;
  const int fd = ListenOn(port);
  if (fd >= 0) ::close(fd);
  return port;
}

void TMiniHttpServer::Loop() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const std::unique_ptr<TMiniConnection> c = wrap_(fd);
    if (!c) continue;
    std::string req;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (req.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!c->Readable(50)) continue;
      const long n = c->Read(buf, sizeof buf);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
    }
    std::string target;
    const auto sp1 = req.find(' ');
    const auto sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
    if (sp2 != std::string::npos) target = req.substr(sp1 + 1, sp2 - sp1 - 1);
    {
      std::lock_guard<std::mutex> l(lock_);
      targets_.push_back(target);
    }
    const TMiniReply r = handler_(target);
    for (int waited = 0; waited < r.StallMs && !stop_; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string head = "HTTP/1.0 " + std::to_string(r.Status) + " " + Reason(r.Status) +
                             (r.Location.empty() ? std::string() : "\r\nLocation: " + r.Location) +
                             "\r\nContent-Length: " + std::to_string(r.Body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    // The head at once; the body too, or a byte at a time (a server that
    // trickles, which never stays silent for long).
    const std::string out = head + r.Body;
    std::size_t sent = 0;
    while (sent < out.size() && !stop_) {
      const bool trickle = r.TrickleMs > 0 && sent >= head.size();
      if (trickle && sent > head.size())
        for (int waited = 0; waited < r.TrickleMs && !stop_; waited += 10)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::size_t chunk = trickle ? 1 : (r.TrickleMs > 0 ? head.size() : out.size()) - sent;
      const long n = c->Write(out.data() + sent, chunk);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
}
