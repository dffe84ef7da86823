#pragma once
// A tiny plain-HTTP server on 127.0.0.1 for tests: one thread, one
// connection at a time, every request answered by the test's handler. It
// records the request targets it saw. Stopped (and joined) by its
// destructor.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TMiniReply {
  int Status = 200;
  std::string Body;
  int StallMs = 0;  // wait this long before answering (a stalled server)
  int TrickleMs = 0;  // send the body a byte at a time, this long apart
  std::string Location = {};  // a Location header line, when not empty
};

class TMiniHttpServer {
 public:
  using THandler = std::function<TMiniReply(const std::string& Target)>;
  explicit TMiniHttpServer(THandler Handler);
  ~TMiniHttpServer();
  TMiniHttpServer(const TMiniHttpServer&) = delete;
  TMiniHttpServer& operator=(const TMiniHttpServer&) = delete;

  bool Started() const { return fd_ >= 0; }
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string Base() const;
  std::vector<std::string> Targets();

  // A loopback port with nothing listening (for "offline").
  static int ClosedPort();

 private:
  void Loop();
  THandler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> targets_;
  std::thread thread_;
};
