#pragma once
// A tiny HTTP server on 127.0.0.1 for tests: one thread, one connection at
// a time, every request answered by the test's handler. It records the
// request targets it saw and the size of each request body it read.
// Stopped (and joined) by its destructor. Plain http, or https with a
// certificate given (minihttps.cpp, which needs OpenSSL: link it only where
// https is wanted).
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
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
  int ChunkBytes = 1;  // with TrickleMs: this many bytes at a time (a steady slow reply)
  // Read the request body ReadBytes at a time, ReadMs apart (a server that
  // takes a body in slowly); 0: at once.
  int ReadBytes = 0;
  int ReadMs = 0;
};

// One accepted connection's reading and writing: plain, or through TLS.
class TMiniConnection {
 public:
  virtual ~TMiniConnection() = default;
  // Whether bytes can be read within TimeoutMs.
  virtual bool Readable(int TimeoutMs) = 0;
  // Like recv and send: the bytes moved, 0 or less when the connection failed.
  virtual long Read(char* Data, std::size_t Size) = 0;
  virtual long Write(const char* Data, std::size_t Size) = 0;
};

// Makes the connection of an accepted socket (which it then owns); nullptr
// when it cannot be set up (a failed handshake).
using TMiniWrap = std::function<std::unique_ptr<TMiniConnection>(int Fd)>;

// The TLS side of accepted sockets with the certificate chain and the key
// in these PEM files (minihttps.cpp, which needs OpenSSL); empty when they
// cannot be loaded.
TMiniWrap MiniTlsWrap(const std::string& CertFile, const std::string& KeyFile);

class TMiniHttpServer {
 public:
  using THandler = std::function<TMiniReply(const std::string& Target)>;
  // ReceiveBufferBytes: when not 0, the receive buffer of each connection
  // (small, so that a body read slowly is also sent slowly).
  explicit TMiniHttpServer(THandler Handler, int ReceiveBufferBytes = 0);
  // https with the certificate chain and the key in these PEM files (the
  // test certificates of cloudlog_peer.h; the client is told to trust the
  // test CA with HttpSetTestCABundle). Defined in minihttps.cpp.
  TMiniHttpServer(THandler Handler, const std::string& CertFile, const std::string& KeyFile);
  ~TMiniHttpServer();
  TMiniHttpServer(const TMiniHttpServer&) = delete;
  TMiniHttpServer& operator=(const TMiniHttpServer&) = delete;

  bool Started() const { return fd_ >= 0; }
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>", or https
  std::string Base() const;
  std::vector<std::string> Targets();
  // Size of the body of each request, in the order of Targets.
  std::vector<std::size_t> BodySizes();

  // A loopback port with nothing listening (for "offline").
  static int ClosedPort();

 private:
  void Listen(int ReceiveBufferBytes = 0);
  void Loop();
  TMiniWrap wrap_;
  bool https_ = false;
  THandler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> targets_;
  std::vector<std::size_t> bodySizes_;
  std::thread thread_;
};
