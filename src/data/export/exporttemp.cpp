/*
 * Finds and removes export temporaries, files named ".qxexport.tmp" plus digits, "_", digits,
 * where the first digits are the writing process's id. ExportTempBase gives the base path that
 * temporaries are written beside. RemoveExportTemporaries deletes each such regular file in a
 * folder when its writer is this process or no longer exists, or when it was last modified a day
 * or more ago.
 */
#include "data/export/exporttemp.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

constexpr const char kBase[] = ".qxexport";
constexpr const char kPrefix[] = ".qxexport.tmp";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
constexpr std::time_t kAbandoned = 24 * 60 * 60;  // no export runs this long

bool Digits(const std::string& S, std::size_t From, std::size_t To) {
  // Empty runs and runs over 18 digits are refused, so WriterOf's std::stoll on a name that passed
  // IsExportTemporaryName cannot overflow a long long.
  if (From >= To || To - From > 18) return false;
  for (std::size_t i = From; i < To; ++i)
    if (S[i] < '0' || S[i] > '9') return false;
  return true;
}

// The process id in an export temporary's name.
long long WriterOf(const std::string& Name) {
  const std::size_t us = Name.find('_', kPrefixLength);
  return std::stoll(Name.substr(kPrefixLength, us - kPrefixLength));
}

}  // namespace

std::string ExportTempBase(const std::string& Folder) {
  if (Folder.empty()) return kBase;
  return Folder.back() == '/' ? Folder + kBase : Folder + "/" + kBase;
}

bool IsExportTemporaryName(const std::string& Name) {
  if (Name.compare(0, kPrefixLength, kPrefix) != 0) return false;
  const std::size_t us = Name.find('_', kPrefixLength);
  return us != std::string::npos && Digits(Name, kPrefixLength, us) && Digits(Name, us + 1, Name.size());
}

int RemoveExportTemporaries(const std::string& Folder) {
  const std::string dir = Folder.empty() ? std::string("./") : Folder.back() == '/' ? Folder : Folder + "/";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!IsExportTemporaryName(name)) continue;
    struct stat st{};
    if (::lstat((dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const long long pid = WriterOf(name);
    // Signal 0 only probes whether the process exists; ESRCH means it does not. Ids outside
    // 1..0x7FFFFFFF count as ended.
    const bool ended = pid == ::getpid() || pid <= 0 || pid > 0x7FFFFFFF ||
                       (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    // Even a live id loses its file after a day, since the id may belong to another process by
    // then.
    if (!ended && now - st.st_mtime < kAbandoned) continue;  // another program's export, still running
    if (::unlink((dir + name).c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}
