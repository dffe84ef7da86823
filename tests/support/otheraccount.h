// Another account's folders for tests that run without root: a user
// namespace and a mount namespace of the test's own, in which a folder of
// the system's (owned by an account the namespace does not know, which it
// shows as user 65534) is bound read-only where the other account's folder
// would be. Mounts made there are seen nowhere else.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

namespace otheraccount {

// What CTest counts as skipped (SKIP_RETURN_CODE): a part that cannot play
// the other account exits with it, never passing.
constexpr int SkipCode = 77;

// The diver's account inside the user namespace (any but the one the
// namespace shows unknown owners as).
constexpr uid_t DiverInNamespace = 1000;

inline bool WriteProcFile(const char* Path, const std::string& Text) {
  std::ofstream f(Path);
  f << Text;
  f.close();
  return static_cast<bool>(f);
}

// Enters a user namespace and a private mount namespace, in which this
// process is DiverInNamespace. Before any thread runs; false with Why when
// the system gives none.
inline bool EnterUserNamespace(std::string& Why) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    Why = std::string("no user namespace can be made here: ") + std::strerror(errno);
    return false;
  }
  const std::string inside = std::to_string(DiverInNamespace) + " ";
  for (const auto& [file, text] : {std::pair<const char*, std::string>{"/proc/self/setgroups", "deny"},
                                   {"/proc/self/uid_map", inside + std::to_string(uid) + " 1"},
                                   {"/proc/self/gid_map", inside + std::to_string(gid) + " 1"}})
    if (!WriteProcFile(file, text)) {
      Why = std::string("the user namespace's accounts cannot be set in ") + file;
      return false;
    }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    Why = std::string("the mount namespace cannot be made private: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Binds a folder of the system's over the (existing, empty) folder Path,
// read-only and keeping the flags the system locked on it; false when none
// can be bound. Unbind it before the folder holding Path is removed.
inline bool BindSystemFolder(const std::string& Path) {
  for (const char* source : {"/usr/share", "/usr", "/etc", "/var"}) {
    struct stat st {};
    if (::lstat(source, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid == ::geteuid()) continue;
    if (::mount(source, Path.c_str(), nullptr, MS_BIND, nullptr) != 0) continue;
    struct statvfs vfs {};
    unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
    if (::statvfs(Path.c_str(), &vfs) == 0) {
      if (vfs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
      if (vfs.f_flag & ST_NODEV) flags |= MS_NODEV;
      if (vfs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
      if (vfs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
      if (vfs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
      if (vfs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    }
    if (::mount(nullptr, Path.c_str(), nullptr, flags, nullptr) == 0) return true;
    ::umount2(Path.c_str(), MNT_DETACH);
  }
  return false;
}

}  // namespace otheraccount
