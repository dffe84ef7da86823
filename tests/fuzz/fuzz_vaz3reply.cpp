// libFuzzer target: any bytes as a reply of the VAZ-3 cloud log service,
// imported into an empty data folder. An import that stops early says why
// in its last line; every file it writes lies in that folder and is a dive
// file or a configuration file.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/tdcimport.h"

namespace {

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

std::string g_folder;

void RemoveFolder();

// A folder of its own for the run, removed when the run ends.
const std::string& Folder() {
  if (g_folder.empty()) {
    std::string t = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/qvfuzzXXXXXX");
    if (!::mkdtemp(t.data())) std::abort();
    g_folder = t + "/";
    std::atexit(RemoveFolder);
  }
  return g_folder;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Checks and removes what the import wrote.
void CheckAndEmpty(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) std::abort();
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    Check(EndsWith(n, ".qxdive") || EndsWith(n, ".qxconfig"));
    ::unlink((folder + n).c_str());
  }
  ::closedir(d);
}

void RemoveFolder() {
  if (DIR* d = ::opendir(g_folder.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        ::unlink((g_folder + e->d_name).c_str());
    ::closedir(d);
  }
  ::rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string reply(reinterpret_cast<const char*>(Data), Size);
  const TTDCImportResult r = TDCImportReply(reply, {"1805-2345", "2001-0042"}, Folder());
  Check(!r.Lines.empty());
  if (!r.Complete) Check(r.Lines.back().rfind("Error", 0) == 0);
  CheckAndEmpty(Folder());
  return 0;
}
