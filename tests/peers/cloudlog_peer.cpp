/*
 * Makes the test certificate set once per process by running the openssl command, and runs the
 * loopback cloud log server as a python child process that the test drives over two pipes. Spawn
 * starts the interpreter with the script and waits for its first stdout line, "PORT n", to learn
 * the port. After that, each Command writes one line to the child's stdin and reads one reply
 * line, with partial reads kept in buffered_. Stop sends "quit", closes both pipes, reaps or kills
 * the child and clears the port, so the same peer can be started again. SetTable writes its JSON
 * file into the certificate folder, so it needs TestCertificates to have succeeded.
 */
#include "peers/cloudlog_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#ifndef QV_CLOUDLOG_SERVER
#error "QV_CLOUDLOG_SERVER must name cloudlog_server.py"
#endif

extern char** environ;

namespace {

// Builds the null-terminated char* array that posix_spawnp wants. The pointers point into argv's
// strings, so argv must outlive the result and stay unchanged while it is used.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Gives lowercase hex, two digits per byte, high nibble first: {0x1F, 0xA0} gives "1fa0", and an
// empty vector gives "".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

// Key and certificate signed by caCert/caKey (or self-signed when caCert is
// empty) for the given subjectAltName.
bool MakeLeaf(const std::string& dir, const std::string& name, const std::string& san,
              const std::string& caCert, const std::string& caKey) {
  const std::string key = dir + "/" + name + ".key";
  const std::string pem = dir + "/" + name + ".pem";
  const std::string ext = dir + "/" + name + ".ext";
  // Only the CA-signing branch reads the extension file, through -extfile. The self-signed branch
  // passes subjectAltName with -addext instead.
  if (!WriteText(ext, "subjectAltName=" + san +
                          "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"))
    return false;
  // Self-signed case: one openssl req -x509 makes both the key and the certificate, a P-256 key
  // with no passphrase (-nodes), valid for two days.
  if (caCert.empty()) {
    return RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", pem,
                       "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=" + san}) == 0;
  }
  // A signed leaf takes two steps: a request with a fresh key, then the CA signs it with the
  // extensions from ext. -CAcreateserial creates the CA's serial file on first use.
  const std::string csr = dir + "/" + name + ".csr";
  if (RunProgram({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", csr, "-subj",
                  "/CN=" + name}) != 0)
    return false;
  return RunProgram({"openssl", "x509", "-req", "-in", csr, "-CA", caCert, "-CAkey", caKey,
                     "-CAcreateserial", "-out", pem, "-days", "2", "-extfile", ext}) == 0;
}

// Makes a self-signed CA with critical CA:TRUE and keyCertSign usage, so leaves signed with its
// key verify against its pem.
bool MakeCA(const std::string& dir, const std::string& name) {
  return RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir + "/" + name + ".key",
                     "-out", dir + "/" + name + ".pem", "-days", "2", "-subj", "/CN=" + name,
                     "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign"}) == 0;
}

}  // namespace

// Spawns the program found through PATH with the current environment and waits for it. Returns the
// exit code, or -1 when spawning failed or the child ended by a signal.
int RunProgram(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The tool's chatter is not wanted in test output.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto args = ArgvOf(argv);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  // Retries the wait while a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const TTestCertificates& TestCertificates(std::string* err) {
  // call_once runs the creation at most once, even with concurrent callers. Later calls return the
  // same object and the same stored reason, and on failure Dir stays empty, which callers test.
  static std::once_flag once;
  static TTestCertificates certs;
  static std::string why;
  std::call_once(once, [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv_certs_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so afterwards tmpl holds the path of the folder it
    // created.
    if (!mkdtemp(tmpl.data())) {
      why = "cannot make a temporary folder";
      return;
    }
    const std::string d = tmpl;
    const std::string san = "IP:127.0.0.1,DNS:localhost";
    // Two separate CAs: the rogue leaf chains to rogueca, wronghost chains to testca but names
    // another host, and self has no CA. A client given only testca can therefore be tried against
    // each. The chain stops at the first failing openssl run.
    if (!MakeCA(d, "testca") || !MakeCA(d, "rogueca") ||
        !MakeLeaf(d, "server", san, d + "/testca.pem", d + "/testca.key") ||
        !MakeLeaf(d, "rogue", san, d + "/rogueca.pem", d + "/rogueca.key") ||
        !MakeLeaf(d, "wronghost", "DNS:cloud.invalid", d + "/testca.pem", d + "/testca.key") ||
        !MakeLeaf(d, "self", san, "", "")) {
      why = "openssl could not make the test certificates";
      return;
    }
    // The fields are filled only after every openssl run succeeded, so callers never see a partial
    // set.
    certs.Dir = d;
    certs.CAFile = d + "/testca.pem";
    certs.ServerCert = d + "/server.pem";
    certs.ServerKey = d + "/server.key";
    certs.RogueCert = d + "/rogue.pem";
    certs.RogueKey = d + "/rogue.key";
    certs.WrongHostCert = d + "/wronghost.pem";
    certs.WrongHostKey = d + "/wronghost.key";
    certs.SelfCert = d + "/self.pem";
    certs.SelfKey = d + "/self.key";
    // The folder goes when the test process ends.
    std::atexit([] {
      // The handler is registered inside call_once, so only once. It reads the static certs
      // directly, and ec swallows removal errors.
      std::error_code ec;
      std::filesystem::remove_all(certs.Dir, ec);
    });
  });
  // The stored reason is copied on every call, so err becomes "" after a successful creation.
  if (err) *err = why;
  return certs;
}

TCloudLogPeer::~TCloudLogPeer() { Stop(); }

bool TCloudLogPeer::Start(std::string* err) {
  const auto& c = TestCertificates(err);
  // An empty Dir means certificate creation failed, and err already says why.
  if (c.Dir.empty()) return false;
  return Start(c.ServerCert, c.ServerKey, err);
}

bool TCloudLogPeer::Start(const std::string& cert, const std::string& key, std::string* err) {
  // Set before spawning because Base() reads it to choose http or https.
  plain_ = false;
  return Spawn({QV_CLOUDLOG_SERVER, "--cert", cert, "--key", key}, err);
}

bool TCloudLogPeer::StartPlain(std::string* err) {
  plain_ = true;
  return Spawn({QV_CLOUDLOG_SERVER, "--plain"}, err);
}

bool TCloudLogPeer::Spawn(std::vector<std::string> argv, std::string* err) {
  // Stop first, so a second start does not leave the previous child or its pipes behind.
  Stop();
  signal(SIGPIPE, SIG_IGN);  // a vanished server must not end the test process
  int in[2], out[2];
  // in carries commands to the child's stdin and out carries its stdout back. O_CLOEXEC keeps the
  // parent's ends out of the child, while the dup2 copies onto 0 and 1 stay open across exec.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // The system's interpreter when there is one (starts fast), isolated
  // from the user's environment and site packages: the server needs only
  // the standard library.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // The command becomes python3 -I -S <script> ...; -I ignores user environment variables and the
  // user site folder, and -S skips importing site.
  argv.insert(argv.begin(), {python, "-I", "-S"});
  auto args = ArgvOf(argv);
  const int rc = posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes the child's ends, so reading fromServer_ sees end of file once the child
  // exits.
  close(in[0]);
  close(out[1]);
  toServer_ = in[1];
  fromServer_ = out[0];
  // The pipe ends are already stored, so Stop closes them on this failure path too.
  if (rc != 0) {
    pid_ = -1;
    if (err) *err = "cannot start python3";
    Stop();
    return false;
  }
  // The first line must be "PORT <n>", and up to 15 seconds are allowed for the interpreter to
  // start. A timeout or an early exit gives "", which fails the prefix test.
  const std::string first = ReadLine(15000);
  if (first.rfind("PORT ", 0) != 0) {
    if (err) *err = "the server did not start: " + first;
    Stop();
    return false;
  }
  // Parses after the five-character prefix: "PORT 43817" gives 43817, and a non-number gives 0,
  // which reports failure.
  port_ = std::atoi(first.c_str() + 5);
  return port_ > 0;
}

void TCloudLogPeer::Stop() {
  // Each step checks its own handle, so on an idle peer Stop only clears the buffer and the port.
  if (toServer_ >= 0) {
    const char q[] = "quit\n";
    (void)!write(toServer_, q, sizeof q - 1);
    close(toServer_);
    toServer_ = -1;
  }
  if (pid_ > 0) {
    // Give it a moment to close its sockets, then make sure it is gone.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    bool gone = false;
    while (std::chrono::steady_clock::now() < until) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      // r < 0 means the child can no longer be waited for, and that is treated as gone too.
      if (r == pid_ || r < 0) {
        gone = true;
        break;
      }
      usleep(10000);
    }
    // After five seconds of polling every 10 ms, the child is killed and then reaped.
    if (!gone) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (fromServer_ >= 0) {
    close(fromServer_);
    fromServer_ = -1;
  }
  // Leftover partial lines are dropped, so the next server's replies start clean.
  buffered_.clear();
  port_ = 0;
}

std::string TCloudLogPeer::Base() const {
  return std::string(plain_ ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_);
}

std::string TCloudLogPeer::Url() const { return Base() + "/isapi/rodirivdb.qxlm"; }

// Returns the next line without its newline, taking it from buffered_ first and reading the pipe
// until the deadline. Bytes past the newline stay buffered for the next call. Timeout, end of
// file, a read error or a closed pipe all give "", so an empty line and a failure look alike.
std::string TCloudLogPeer::ReadLine(int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || fromServer_ < 0) return {};
    pollfd p{fromServer_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again. The remaining time is recomputed each
    // pass, so the deadline still ends the wait.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fromServer_, buf, sizeof buf);
    if (n <= 0) return {};
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

std::string TCloudLogPeer::Command(const std::string& line) {
  // Gives "" without writing when no server runs. A short or failed write also gives "", and each
  // reply is awaited for up to 10 seconds.
  if (toServer_ < 0) return {};
  const std::string l = line + "\n";
  if (write(toServer_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return {};
  return ReadLine(10000);
}

bool TCloudLogPeer::AddToken(const std::string& token, const std::vector<std::string>& serials) {
  std::string list;
  // Joins the serials with commas: {"a","b"} sends "token T a,b". No serials leave a trailing
  // space and an empty list.
  for (const auto& s : serials) list += (list.empty() ? "" : ",") + s;
  return Command("token " + token + " " + list) == "OK";
}

bool TCloudLogPeer::SetTable(
    const std::vector<TCloudDive>& dives,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& configs,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& po2) {
  const auto& c = TestCertificates();
  if (c.Dir.empty()) return false;
  // Strings go into the JSON unescaped, so serials and map keys must hold no quotes or
  // backslashes.
  std::string j = "{\"dives\": [";
  for (size_t i = 0; i < dives.size(); ++i) {
    if (i) j += ", ";
    j += "{\"serial\": \"" + dives[i].Serial + "\", \"number\": " +
         std::to_string(dives[i].Number) + ", \"hex\": \"" + Hex(dives[i].Record) + "\"}";
  }
  auto map = [](const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& m) {
    std::string s = "{";
    for (size_t i = 0; i < m.size(); ++i) {
      if (i) s += ", ";
      s += "\"" + m[i].first + "\": \"" + Hex(m[i].second) + "\"";
    }
    return s + "}";
  };
  j += "], \"configs\": " + map(configs) + ", \"po2\": " + map(po2) + "}";
  // The process id and port in the name keep tables of different processes or peers apart, for
  // example table_4021_43817.json.
  const std::string path = c.Dir + "/table_" + std::to_string(getpid()) + "_" +
                           std::to_string(port_) + ".json";
  if (!WriteText(path, j)) return false;
  return Command("table " + path) == "OK";
}

std::string TCloudLogPeer::LastQuery() {
  const std::string r = Command("last");
  // Only a "LAST " reply yields text. Any other reply, including "" from a vanished server, gives
  // "".
  if (r.rfind("LAST ", 0) == 0) return r.substr(5);
  return {};
}

int TCloudLogPeer::RequestCount() {
  const std::string r = Command("count");
  // -1 marks a reply without the COUNT prefix, which keeps failure apart from zero requests.
  if (r.rfind("COUNT ", 0) != 0) return -1;
  return std::atoi(r.c_str() + 6);
}
