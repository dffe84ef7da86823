/*
 * Serves HTTP/1.0 on loopback for tests from one background thread. ListenOn binds a kernel-chosen
 * port, and the constructor installs the plain connection wrap and starts Loop. Loop accepts one
 * socket at a time, reads the request head for up to five seconds and passes its target to the
 * handler. It then drains the request body at the pace the reply asks for, records the target and
 * body size under lock_, writes the reply, and closes the socket when the connection object is
 * destroyed. stop_ is checked between every wait, so the destructor's join is not held up by a
 * waiting loop.
 */
#include "peers/minihttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <cstring>

namespace {

// Port 0 in the address lets the kernel pick a free port, which getsockname reads back into port.
// On a failed bind or listen the socket is closed and -1 returned, leaving port untouched.
int ListenOn(int& port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set before listening, so that every connection takes it over.
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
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

// Any status not listed gets "Error", so status 500 yields the status line "HTTP/1.0 500 Error".
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Error";
  }
}

// The Content-Length of a request head, 0 when it names none.
std::size_t ContentLength(const std::string& head) {
  // Lowercasing a same-sized copy keeps offsets equal, so p found in lower also indexes head for
  // strtoull. The leading "\r\n" in name means the request line itself is never matched. A
  // non-numeric value parses as 0.
  std::string lower(head.size(), ' ');
  std::transform(head.begin(), head.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::string name = "\r\ncontent-length:";
  const auto p = lower.find(name);
  if (p == std::string::npos) return 0;
  return static_cast<std::size_t>(std::strtoull(head.c_str() + p + name.size(), nullptr, 10));
}

// Waits Ms unless the server stops first.
void Nap(int Ms, const std::atomic<bool>& stop) {
  // Sleeps in steps of at most 10 ms, rechecking stop each time: Ms 25 sleeps 10, 10, then 5. Ms
  // of 0 or less returns at once.
  for (int waited = 0; waited < Ms && !stop; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, Ms - waited)));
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

TMiniHttpServer::TMiniHttpServer(THandler Handler, int ReceiveBufferBytes) : handler_(std::move(Handler)) {
  wrap_ = [](int fd) { return std::make_unique<TPlainConnection>(fd); };
  Listen(ReceiveBufferBytes);
}

void TMiniHttpServer::Listen(int ReceiveBufferBytes) {
  fd_ = ListenOn(port_, ReceiveBufferBytes);
  if (fd_ >= 0) thread_ = std::thread([this] { Loop(); });
}

// stop_ is set before the join so Loop leaves at its next check. The listening socket is closed
// only after the join, so Loop never polls a closed descriptor.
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

std::vector<std::size_t> TMiniHttpServer::BodySizes() {
  std::lock_guard<std::mutex> l(lock_);
  return bodySizes_;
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
    // The 50 ms timeout keeps the loop rechecking stop_ while no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const std::unique_ptr<TMiniConnection> c = wrap_(fd);
    // A null connection means the wrap failed, for example a failed handshake, and the wrap has
    // already closed the socket.
    if (!c) continue;
    std::string req;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reading stops at the blank line, at a failed read or at the deadline. req may already hold
    // some body bytes past the head.
    while (req.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!c->Readable(50)) continue;
      const long n = c->Read(buf, sizeof buf);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
    }
    std::string target;
    const auto sp1 = req.find(' ');
    const auto sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
    // The target is the text between the first two spaces: "GET /a?b HTTP/1.1" gives "/a?b".
    // Without a second space the handler is still called, with an empty target.
    if (sp2 != std::string::npos) target = req.substr(sp1 + 1, sp2 - sp1 - 1);
    const TMiniReply r = handler_(target);

    // The body: what came with the head, then the rest (slowly when the
    // reply asks for it).
    const auto headEnd = req.find("\r\n\r\n");
    const std::size_t want = headEnd == std::string::npos ? 0 : ContentLength(req.substr(0, headEnd + 2));
    // got starts with the body bytes that came with the head, capped at want. If the head ends at
    // 100, req holds 150 bytes and want is 30, got = min(30, 46) = 30.
    std::size_t got = headEnd == std::string::npos ? 0 : std::min(want, req.size() - headEnd - 4);
    // The body bytes are discarded; only their count is recorded.
    std::vector<char> body(65536);
    while (got < want && !stop_) {
      if (r.ReadMs > 0) Nap(r.ReadMs, stop_);
      if (!c->Readable(50)) continue;
      std::size_t ask = std::min(body.size(), want - got);
      if (r.ReadBytes > 0) ask = std::min(ask, static_cast<std::size_t>(r.ReadBytes));
      const long n = c->Read(body.data(), ask);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    {
      std::lock_guard<std::mutex> l(lock_);
      targets_.push_back(target);
      bodySizes_.push_back(got);
    }

    Nap(r.StallMs, stop_);
    const std::string head = "HTTP/1.0 " + std::to_string(r.Status) + " " + Reason(r.Status) +
                             (r.Location.empty() ? std::string() : "\r\nLocation: " + r.Location) +
                             "\r\nContent-Length: " + std::to_string(r.Body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    // The head at once; the body too, or ChunkBytes at a time (a server
    // that trickles, which never stays silent for long, or one that sends
    // at a steady slow pace).
    const std::string out = head + r.Body;
    const std::size_t piece = static_cast<std::size_t>(std::max(r.ChunkBytes, 1));
    std::size_t sent = 0;
    while (sent < out.size() && !stop_) {
      // Without TrickleMs the whole reply goes in one write, resumed from sent after a partial
      // write. With it, the head is written first, then the body ChunkBytes at a time with a nap
      // before each piece but the first. For example, a 5-byte body with ChunkBytes 2 goes as 2,
      // nap, 2, nap, 1.
      const bool trickle = r.TrickleMs > 0 && sent >= head.size();
      if (trickle && sent > head.size()) Nap(r.TrickleMs, stop_);
      const std::size_t chunk = trickle ? std::min(piece, out.size() - sent)
                                        : (r.TrickleMs > 0 ? head.size() : out.size()) - sent;
      const long n = c->Write(out.data() + sent, chunk);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
}
