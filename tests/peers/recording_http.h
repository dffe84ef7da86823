#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for upload tests: it answers each
// request with the next scripted reply for its path and records every
// request's raw bytes and how many connections it accepted. One connection
// at a time; each reply closes it. Plain http, or https through the TLS
// wrap of minihttp.h (MiniTlsWrap, in minihttps.cpp: link it, and OpenSSL,
// only where https is wanted).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/minihttp.h"

namespace peers {

struct TScriptedReply {
  int Status = 200;
  std::string Reason = "OK";
  std::vector<std::string> Headers;
  std::string Body;
  bool Drop = false;  // close the connection without a reply
  int TrickleMs = 0;   // send the body a byte at a time, this long apart
};

struct TRecordedRequest {
  std::string Raw;  // request line, headers and body as received
  std::string Method, Path, Head, Body;
  std::string Header(const std::string& name) const {
    std::string lower = "\r\n";
    for (char c : Head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string key = "\r\n";
    for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    key += ":";
    const auto p = lower.find(key);
    if (p == std::string::npos) return {};
    const auto start = p + key.size() - 2;
    auto end = Head.find("\r\n", start);
    std::string v = Head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    return v;
  }
};

class TRecordingHttpServer {
 public:
  TRecordingHttpServer() = default;
  ~TRecordingHttpServer() { Stop(); }
  TRecordingHttpServer(const TRecordingHttpServer&) = delete;
  TRecordingHttpServer& operator=(const TRecordingHttpServer&) = delete;

  // Tls: the wrap of each accepted socket for https (MiniTlsWrap); empty:
  // plain http.
  bool Start(TMiniWrap Tls = {}) {
    tls_ = std::move(Tls);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) return false;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  void Stop() {
    if (fd_ >= 0) {
      stopping_ = true;
      ::shutdown(fd_, SHUT_RDWR);
      ::close(fd_);
      fd_ = -1;
    }
    if (thread_.joinable()) thread_.join();
  }
  std::string Url(const std::string& path) const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
  }
  // Connections accepted so far, whether or not a request came over them.
  int Connections() const { return connections_.load(); }

  // Replies for a path, used in order; the last one repeats.
  void Script(const std::string& path, std::vector<TScriptedReply> replies) {
    std::lock_guard<std::mutex> g(lock_);
    script_[path] = std::deque<TScriptedReply>(replies.begin(), replies.end());
  }
  std::vector<TRecordedRequest> Requests() {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
  }

 private:
  // A plain connection: the socket itself.
  class TPlain : public TMiniConnection {
   public:
    explicit TPlain(int Fd) : fd_(Fd) {}
    ~TPlain() override { ::close(fd_); }
    bool Readable(int) override { return true; }
    long Read(char* Data, std::size_t Size) override { return ::recv(fd_, Data, Size, 0); }
    long Write(const char* Data, std::size_t Size) override { return ::send(fd_, Data, Size, MSG_NOSIGNAL); }

   private:
    int fd_;
  };

  void Serve() {
    while (!stopping_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      ++connections_;
      // The wrap owns the socket from here, and closes it.
      const std::unique_ptr<TMiniConnection> conn = tls_ ? tls_(c) : std::make_unique<TPlain>(c);
      if (conn) Handle(*conn);
    }
  }
  void Handle(TMiniConnection& c) {
    std::string raw;
    char buf[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t want = 0;
    for (;;) {
      if (headEnd != std::string::npos && raw.size() >= headEnd + 4 + want) break;
      const long n = c.Read(buf, sizeof buf);
      if (n <= 0) break;
      raw.append(buf, static_cast<std::size_t>(n));
      if (headEnd == std::string::npos) {
        headEnd = raw.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
          TRecordedRequest probe;
          probe.Head = raw.substr(0, headEnd);
          const std::string cl = probe.Header("Content-Length");
          want = cl.empty() ? 0 : std::stoul(cl);
        }
      }
    }
    TRecordedRequest r;
    r.Raw = raw;
    if (headEnd != std::string::npos) {
      r.Head = raw.substr(0, headEnd);
      r.Body = raw.substr(headEnd + 4);
    }
    const auto sp1 = r.Head.find(' ');
    const auto sp2 = r.Head.find(' ', sp1 + 1);
    if (sp1 != std::string::npos && sp2 != std::string::npos) {
      r.Method = r.Head.substr(0, sp1);
      r.Path = r.Head.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    TScriptedReply reply;
    {
      std::lock_guard<std::mutex> g(lock_);
      requests_.push_back(r);
      auto& q = script_[r.Path];
      if (!q.empty()) {
        reply = q.front();
        if (q.size() > 1) q.pop_front();
      } else {
        reply = {404, "Not Found", {}, "no script"};
      }
    }
    if (reply.Drop) return;
    std::string out = "HTTP/1.1 " + std::to_string(reply.Status) + " " + reply.Reason + "\r\n";
    for (const auto& h : reply.Headers) out += h + "\r\n";
    out += "Content-Length: " + std::to_string(reply.Body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::size_t head = out.size();
    out += reply.Body;
    std::size_t sent = 0;
    while (sent < out.size() && !stopping_) {
      // The head at once; a trickled body a byte at a time.
      const bool trickle = reply.TrickleMs > 0 && sent >= head;
      if (trickle && sent > head) std::this_thread::sleep_for(std::chrono::milliseconds(reply.TrickleMs));
      const std::size_t chunk = trickle ? 1 : (reply.TrickleMs > 0 ? head : out.size()) - sent;
      const long n = c.Write(out.data() + sent, chunk);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  TMiniWrap tls_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex lock_;
  std::map<std::string, std::deque<TScriptedReply>> script_;
  std::vector<TRecordedRequest> requests_;
};

}  // namespace peers
