#pragma once
// Shared by the fuzz targets: a finding that is no crash, and a folder of
// the run's own for targets that write files (in memory when /dev/shm is
// there), emptied and removed when the run ends.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzzcommon {

inline void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

inline std::string& FolderName() {
  static std::string folder;
  return folder;
}

// Calls Each(name) for every entry of Folder but "." and "..".
template <typename Fn>
void ForEachEntry(const std::string& Folder, Fn Each) {
  if (DIR* d = ::opendir(Folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") Each(n);
    }
    ::closedir(d);
  }
}

inline void RemoveFolder() {
  const std::string& f = FolderName();
  ForEachEntry(f, [&](const std::string& n) { ::unlink((f + n).c_str()); });
  ::rmdir(f.c_str());
}

// The run's folder, ending in "/".
inline const std::string& Folder() {
  std::string& f = FolderName();
  if (f.empty()) {
    std::string t = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/qvfuzzXXXXXX");
    if (!::mkdtemp(t.data())) std::abort();
    f = t + "/";
    std::atexit(RemoveFolder);
  }
  return f;
}

}  // namespace fuzzcommon
