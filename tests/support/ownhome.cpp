// Every test program runs in a HOME and a temporary folder of its own.
//
// The program keeps its settings, dive folders and lock below HOME (and the
// settings below XDG_CONFIG_HOME when that is set), and writes some files
// under fixed names into the temporary folder (the X1 driver image, for
// one). Before main runs, this file points HOME at an empty folder of this
// process's own, TMPDIR at an empty folder inside it, and clears the XDG
// base folders, so a test that makes no HOME of its own still writes
// nothing into the account's real home, and test programs running side by
// side (a program and its second run with other fonts, say) never meet in
// either. Tests that make their own HOME or TMPDIR set it over these; child
// processes a test starts inherit them. The folder goes when the process
// ends; one left by a killed process is removed by the next test program.
// A test program that a test starts as its own helper process (to hold a
// lock, to serve a socket) shares the folders of the test that started it,
// so both sides find the same files and socket names.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kPrefix = "qv-test-home.";
// Names the folder of the test program that made it, for its children.
const char* const kOwnerVariable = "QV_TEST_OWN_FOLDER";

void SweepLeftovers(const fs::path& Tmp) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Tmp, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    const std::string rest = name.substr(std::strlen(kPrefix));
    const auto dot = rest.find('.');
    if (dot == std::string::npos || dot == 0 || rest.find_first_not_of("0123456789") != dot) continue;
    const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code rec;
      fs::remove_all(e.path(), rec);
    }
  }
}

struct TOwnHome {
  fs::path Folder;
  pid_t Owner = 0;

  TOwnHome() {
    if (const char* parent = std::getenv(kOwnerVariable); parent && *parent) return;
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    SweepLeftovers(tmp);
    const std::string templ = (tmp / (kPrefix + std::to_string(::getpid()) + ".XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
      std::fprintf(stderr, "own home: cannot make %s: %s\n", templ.c_str(), std::strerror(errno));
      std::_Exit(2);
    }
    Folder = buf.data();
    Owner = ::getpid();
    const fs::path home = Folder / "home", tmpdir = Folder / "tmp";
    fs::create_directory(home, ec);
    fs::create_directory(tmpdir, ec);
    // As the system's: tests that drop to another user still reach their
    // folders in the temporary folder, and may make their own there.
    ::chmod(Folder.c_str(), 0711);
    ::chmod(tmpdir.c_str(), 01777);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    ::setenv(kOwnerVariable, Folder.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
      ::unsetenv(v);
  }

  ~TOwnHome() {
    // A forked child that ends normally leaves the folder to its parent.
    if (Owner == 0 || ::getpid() != Owner) return;
    std::error_code ec;
    fs::remove_all(Folder, ec);
  }
};

const TOwnHome gOwnHome;

}  // namespace
