#pragma once
// Test side of the loopback cloud log service (cloudlog_server.py): makes the
// test certificates with the openssl command and starts, drives and stops
// the server process.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Certificates made once per test process in a temporary folder.
struct TTestCertificates {
  std::string Dir;
  std::string CAFile;                  // the test CA the client is told to trust
  std::string ServerCert, ServerKey;   // 127.0.0.1 / localhost, signed by the test CA
  std::string RogueCert, RogueKey;     // 127.0.0.1, signed by another CA
  std::string WrongHostCert, WrongHostKey;  // signed by the test CA, for another host
  std::string SelfCert, SelfKey;       // self-signed 127.0.0.1
};

// Makes (first call) and returns the certificates; empty Dir when openssl
// failed (err tells why).
const TTestCertificates& TestCertificates(std::string* err = nullptr);

// Runs a program with an argument list (no shell); returns its exit status,
// -1 when it could not be run.
int RunProgram(const std::vector<std::string>& argv);

// One dive of the service's table.
struct TCloudDive {
  std::string Serial;  // "1803-0022"
  std::uint32_t Number = 0;
  std::vector<std::uint8_t> Record;
};

class TCloudLogPeer {
 public:
  TCloudLogPeer() = default;
  ~TCloudLogPeer();
  TCloudLogPeer(const TCloudLogPeer&) = delete;
  TCloudLogPeer& operator=(const TCloudLogPeer&) = delete;

  // Starts the server with this certificate (the test CA's by default).
  bool Start(std::string* err = nullptr);
  bool Start(const std::string& cert, const std::string& key, std::string* err = nullptr);
  // Plain http, no TLS (for the client's plain-http use).
  bool StartPlain(std::string* err = nullptr);
  void Stop();

  int Port() const { return port_; }
  // The service address on this server; Base() is "https://127.0.0.1:<port>"
  // (or http for a plain server).
  std::string Url() const;
  std::string Base() const;

  // One command line, its one reply line ("" when the server is gone).
  std::string Command(const std::string& line);
  bool SetFault(const std::string& name) { return Command("fault " + name) == "OK"; }
  bool AddToken(const std::string& token, const std::vector<std::string>& serials);
  // Writes the table as JSON into the certificates folder and loads it.
  bool SetTable(const std::vector<TCloudDive>& dives,
                const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& configs = {},
                const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& po2 = {});
  // Query of the last request ("" when none); number of requests so far.
  std::string LastQuery();
  int RequestCount();

 protected:
  // Starts a server script (python3 runs argv[0] with the other arguments);
  // plain_ chooses http or https for Base().
  bool Spawn(std::vector<std::string> argv, std::string* err);
  bool plain_ = false;

 private:
  pid_t pid_ = -1;
  int toServer_ = -1;
  int fromServer_ = -1;
  int port_ = 0;
  std::string buffered_;
  std::string ReadLine(int timeoutMs);
};
