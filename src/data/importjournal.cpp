#include "data/importjournal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/folders.h"

namespace {

TImportHooks g_plainHooks;
TImportHooks* g_hooks = &g_plainHooks;

constexpr const char* JournalHeaderPrefix = "qximport journal ";

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Name in the open folder Dir, not followed when a link; a folder that is
// not there (-1) holds nothing.
bool ExistsAt(int Dir, const std::string& Name, struct stat* St = nullptr) {
  struct stat st {};
  if (Dir < 0 || ::fstatat(Dir, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (St) *St = st;
  return true;
}

// Folder without its final "/" (which would make open() follow a link).
std::string Trimmed(const std::string& Folder) {
  std::string f = Folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

int OpenFolderNoLink(int Dir, const std::string& Name) {
  return ::openat(Dir, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A staging folder and its "old/" and "new/", each opened without following
// a link; a sub-folder not made yet stays -1.
struct TStagingDirs {
  int Stage = -1, Old = -1, New = -1;
  std::string Problem;  // why the folder is not as an import makes it
  bool Foreign = false;  // it is another account's
  TStagingDirs() = default;
  TStagingDirs(const TStagingDirs&) = delete;
  TStagingDirs& operator=(const TStagingDirs&) = delete;
  ~TStagingDirs() {
    for (int fd : {Stage, Old, New})
      if (fd >= 0) ::close(fd);
  }
  bool Open(const std::string& Staging) {
    Stage = OpenFolderNoLink(AT_FDCWD, Trimmed(Staging));
    if (Stage < 0) {
      Problem = errno == ELOOP || errno == ENOTDIR ? "it is a link or not a folder" : std::strerror(errno);
      return false;
    }
    struct stat st {};
    if (::fstat(Stage, &st) != 0 || st.st_uid != ::geteuid()) {
      Foreign = true;
      Problem = "it belongs to another account";
      return false;
    }
    for (auto [fd, name] : {std::pair<int*, const char*>{&Old, "old"}, {&New, "new"}}) {
      *fd = OpenFolderNoLink(Stage, name);
      if (*fd >= 0 || errno == ENOENT) continue;
      Problem = std::string("its \"") + name + "\" is " +
                (errno == ELOOP || errno == ENOTDIR ? "a link or not a folder" : std::strerror(errno));
      return false;
    }
    return true;
  }
};

// A name on one line: "%", CR and LF are written as "%25", "%0D", "%0A".
std::string Escape(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '%')
      out += "%25";
    else if (c == '\n')
      out += "%0A";
    else if (c == '\r')
      out += "%0D";
    else
      out += c;
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    const int hi = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
    const int lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Flushes an open file or folder through the hooks: 0 or an errno.
int SyncFd(int Fd) { return Fd < 0 ? EBADF : g_hooks->SyncFile(Fd); }

// Flushes one file or folder through the hooks: 0 or an errno.
int SyncPath(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return errno;
  const int e = g_hooks->SyncFile(fd);
  ::close(fd);
  return e;
}

// One flush of the file system for every staged file, the journal and the
// staging folder's entries; when that flush fails, each of them is flushed
// by itself. 0 or the errno of the first that could not be flushed.
int FlushStagedGroup(const std::string& Staging, const std::vector<std::string>& Names) {
  const int fd = ::open(Staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    const int e = g_hooks->SyncFileSystem(fd);
    ::close(fd);
    if (e == 0) return 0;
  }
  for (const auto& name : Names)
    if (const int e = SyncPath(Staging + name, false)) return e;
  if (const int e = SyncPath(Staging + ImportJournalName, false)) return e;
  // The links that keep each staged file recognisable, when there are any.
  if (Exists(Staging + ImportNewFolder))
    if (const int e = SyncPath(Staging + ImportNewFolder, true)) return e;
  return SyncPath(Staging, true);
}

// Renames Name of FromDir to Name of ToDir unless that exists (then
// EEXIST); a file system that cannot tell gets a plain rename.
int RenameNoReplaceAt(int FromDir, const std::string& From, int ToDir, const std::string& To) {
  if (::renameat2(FromDir, From.c_str(), ToDir, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (ExistsAt(ToDir, To)) return EEXIST;
  return ::renameat(FromDir, From.c_str(), ToDir, To.c_str()) == 0 ? 0 : errno;
}

int RenameNoReplace(const std::string& From, const std::string& To) {
  return RenameNoReplaceAt(AT_FDCWD, From, AT_FDCWD, To);
}

// Whether the file Now (what a placed name holds) is the one the import
// placed there, by the link kept in "new/". Without that link (a journal
// of the earlier form) it cannot be told, and the name counts as placed.
bool HoldsPlacedFile(const TStagingDirs& Dirs, const std::string& Name, const struct stat& Now) {
  struct stat placed {};
  if (!ExistsAt(Dirs.New, Name, &placed)) return true;
  return placed.st_dev == Now.st_dev && placed.st_ino == Now.st_ino;
}

bool ValidName(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

}  // namespace

int TImportHooks::SyncFileSystem(int Fd) { return ::syncfs(Fd) == 0 ? 0 : errno; }
int TImportHooks::SyncFile(int Fd) { return ::fsync(Fd) == 0 ? 0 : errno; }

void SetImportHooks(TImportHooks* Hooks) { g_hooks = Hooks ? Hooks : &g_plainHooks; }

std::string ImportJournalText(const TImportJournal& Journal) {
  std::string text = JournalHeaderPrefix + std::to_string(Journal.Form) + "\n";
  text += "data " + Escape(Journal.DataFolder) + "\n";
  text += "archive " + Escape(Journal.Archive) + "\n";
  text += "names " + std::to_string(Journal.Names.size()) + "\n";
  for (const auto& n : Journal.Names) text += (n.HadOld ? "old " : "new ") + Escape(n.Base) + "\n";
  text += "end\n";
  return text;
}

bool ParseImportJournal(const std::string& Text, TImportJournal& Journal) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < Text.size()) {
    const auto nl = Text.find('\n', start);
    if (nl == std::string::npos) return false;  // every line ends with a line feed
    lines.push_back(Text.substr(start, nl - start));
    start = nl + 1;
  }
  if (lines.size() < 5 || lines.back() != "end") return false;
  TImportJournal j;
  if (lines[0] == JournalHeaderPrefix + std::string("1"))
    j.Form = 1;
  else if (lines[0] == JournalHeaderPrefix + std::to_string(ImportJournalForm))
    j.Form = ImportJournalForm;
  else
    return false;
  auto field = [&](const std::string& line, const char* key, std::string& value) {
    const std::string prefix = std::string(key) + " ";
    return line.compare(0, prefix.size(), prefix) == 0 && Unescape(line.substr(prefix.size()), value);
  };
  std::string count;
  if (!field(lines[1], "data", j.DataFolder) || !field(lines[2], "archive", j.Archive) ||
      !field(lines[3], "names", count))
    return false;
  if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos || count.size() > 9) return false;
  if (std::stoul(count) != lines.size() - 5) return false;
  // An absolute folder; a NUL would cut the path the system is given.
  if (j.DataFolder.empty() || j.DataFolder.front() != '/' || j.DataFolder.back() != '/' ||
      j.DataFolder.find('\0') != std::string::npos || j.Archive.find('\0') != std::string::npos)
    return false;
  for (std::size_t i = 4; i + 1 < lines.size(); ++i) {
    TImportJournal::TName n;
    if (field(lines[i], "old", n.Base))
      n.HadOld = true;
    else if (!field(lines[i], "new", n.Base))
      return false;
    if (!ValidName(n.Base)) return false;
    j.Names.push_back(std::move(n));
  }
  Journal = std::move(j);
  return true;
}

bool ReadImportJournal(const std::string& Staging, TImportJournal& Journal) {
  TStagingDirs dirs;
  if (!dirs.Open(Staging)) return false;
  const int fd = ::openat(dirs.Stage, ImportJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok && ParseImportJournal(text, Journal);
}

std::string StagingFolderProblem(const std::string& Staging, bool* Foreign) {
  TStagingDirs dirs;
  const bool ok = dirs.Open(Staging);
  if (Foreign) *Foreign = dirs.Foreign;
  return ok ? std::string() : dirs.Problem;
}

TStagingLock TryLockImportStaging(const std::string& Staging, int* Fd, bool Create, std::string* Error) {
  *Fd = -1;
  TStagingDirs dirs;
  if (!dirs.Open(Staging)) {
    if (Error) *Error = "The staging folder \"" + Staging + "\" cannot be used: " + dirs.Problem + ".";
    return TStagingLock::Failed;
  }
  const int fd = ::openat(dirs.Stage, ImportLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC | (Create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    if (errno == ENOENT && !Create) return TStagingLock::Absent;
    if (Error) *Error = "The lock of \"" + Staging + "\" cannot be opened: " + std::strerror(errno) + ".";
    return TStagingLock::Failed;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return TStagingLock::Held;
    if (Error) *Error = "The lock of \"" + Staging + "\" cannot be taken: " + std::strerror(e) + ".";
    return TStagingLock::Failed;
  }
  *Fd = fd;
  return TStagingLock::Taken;
}

int FlushImportFolder(const std::string& Path) { return SyncPath(Path, true); }

bool ImportFullyPlaced(const std::string& Staging, const TImportJournal& Journal) {
  TStagingDirs dirs;
  if (!dirs.Open(Staging)) return false;
  const int data = ::open(Journal.DataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (data < 0) return false;
  bool placed = true;
  for (const auto& n : Journal.Names) {
    if (ExistsAt(dirs.Stage, n.Base) ||                    // still staged
        (n.HadOld && !ExistsAt(dirs.Old, n.Base)) ||       // given back
        (!n.HadOld && !ExistsAt(data, n.Base))) {          // removed again
      placed = false;
      break;
    }
  }
  ::close(data);
  return placed;
}

bool ImportTakingBack(const std::string& Staging) {
  TStagingDirs dirs;
  return dirs.Open(Staging) && ExistsAt(dirs.Stage, ImportTakeBackMark);
}

bool TakeBackImport(const std::string& Staging, const TImportJournal& Journal, TTakeBack* Result) {
  TTakeBack local;
  TTakeBack& r = Result ? *Result : local;
  r = {};
  // Everything happens through the staging folder and its "old/" and
  // "new/" as the import made them; a link in their place stops here,
  // before anything moves.
  TStagingDirs dirs;
  if (!dirs.Open(Staging)) {
    r.Problem = dirs.Problem;
    return false;
  }
  const int data = ::open(Journal.DataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (data < 0) return false;
  // The mark first: from here on the next start takes back too, even when
  // every name happens to hold its new file at that moment.
  const int mark = ::openat(dirs.Stage, ImportTakeBackMark, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (mark >= 0) ::close(mark);
  SyncFd(dirs.Stage);
  g_hooks->Step(TImportStep::TakingBack, {});
  bool ok = true;
  for (auto it = Journal.Names.rbegin(); it != Journal.Names.rend(); ++it) {
    const std::string& name = it->Base;
    const bool staged = ExistsAt(dirs.Stage, name);
    if (it->HadOld) {
      if (!ExistsAt(dirs.Old, name)) continue;  // not begun, or given back already
      if (staged) {
        ::unlinkat(dirs.Old, name.c_str(), 0);  // linked, but the name still holds its old file
        continue;
      }
    } else if (staged) {
      continue;  // never placed
    }
    // Placed. A name that holds another file now than the import put there
    // (saved again, or removed, since) keeps what the diver left.
    struct stat now {};
    const bool present = ExistsAt(data, name, &now);
    if (it->HadOld ? !present || !HoldsPlacedFile(dirs, name, now)
                   : present && !HoldsPlacedFile(dirs, name, now)) {
      r.Kept.push_back(name);
      continue;
    }
    if (it->HadOld) {
      if (::renameat(dirs.Old, name.c_str(), data, name.c_str()) != 0) {
        ok = false;
        continue;
      }
    } else if (!present) {
      continue;  // gone already
    } else if (::unlinkat(data, name.c_str(), 0) != 0) {
      if (errno != ENOENT) ok = false;
      continue;
    }
    ++r.Restored;
    g_hooks->Step(TImportStep::GivenBack, name);
  }
  SyncFd(data);
  ::close(data);
  return ok;
}

bool PlaceImportFiles(const std::string& Staging, const std::string& DataFolder, const std::string& Archive,
                      const std::vector<std::string>& Names, const std::function<void()>& PlacedOne,
                      std::string& Error, bool* KeepStaging, TNotDurable* NotDurable) {
  if (KeepStaging) *KeepStaging = false;
  auto cannotWrite = [&Error](const std::string& name, const std::string& why) {
    Error = "\"" + name + "\" could not be written into the data folder: " + why;
  };
  // What each name holds now; a folder in the way refuses the import before
  // anything moves.
  TImportJournal journal{DataFolder, Archive, {}};
  for (const auto& name : Names) {
    struct stat st {};
    if (::lstat((DataFolder + name).c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        cannotWrite(name, "a folder of that name is in the way");
        return false;
      }
      journal.Names.push_back({name, true});
    } else if (errno == ENOENT) {
      journal.Names.push_back({name, false});
    } else {
      cannotWrite(name, std::strerror(errno));
      return false;
    }
  }
  // "old/" and "new/" first, and in "new/" a link to each staged file, by
  // which taking back knows the file it placed (a file system without hard
  // links places them all the same, without that check). Then the journal,
  // and one flush for it and every staged file: all of them are on disk
  // before the first name changes.
  std::string tmp, error;
  const std::string journalPath = Staging + ImportJournalName;
  for (const char* sub : {ImportOldFolder, ImportNewFolder})
    if (::mkdir((Staging + sub).c_str(), 0700) != 0 && errno != EEXIST) {
      Error = "The staging folder could not be prepared: " + std::string(std::strerror(errno));
      return false;
    }
  for (const auto& name : Names)
    if (::link((Staging + name).c_str(), (Staging + ImportNewFolder + name).c_str()) != 0 && errno != EEXIST &&
        errno != EPERM && errno != ENOTSUP && errno != EMLINK) {
      Error = "The staging folder could not be prepared: " + std::string(std::strerror(errno));
      return false;
    }
  if (!WriteTempBeside(journalPath, ImportJournalText(journal), 0600, false, tmp, &error) ||
      ::rename(tmp.c_str(), journalPath.c_str()) != 0) {
    if (error.empty()) error = std::strerror(errno);
    if (!tmp.empty()) ::unlink(tmp.c_str());
    ::unlink(journalPath.c_str());
    Error = "The staging folder could not be prepared: " + error;
    return false;
  }
  if (const int e = FlushStagedGroup(Staging, Names)) {
    ::unlink(journalPath.c_str());
    Error = "The unpacked files could not be written to disk: " + std::string(std::strerror(e));
    return false;
  }
  g_hooks->Step(TImportStep::Journaled, {});

  // Each name holds its old or its new file at any moment, and nothing
  // needs space: the old file is linked into "old/", the new one renamed
  // over it.
  for (const auto& n : journal.Names) {
    const std::string target = DataFolder + n.Base;
    int e = 0;
    if (n.HadOld) {
      if (::link(target.c_str(), (Staging + ImportOldFolder + n.Base).c_str()) != 0) e = errno;
      if (e == 0) g_hooks->Step(TImportStep::OldLinked, n.Base);
      if (e == 0 && ::rename((Staging + n.Base).c_str(), target.c_str()) != 0) e = errno;
    } else {
      // A file that came since the check is not overwritten unseen.
      e = RenameNoReplace(Staging + n.Base, target);
    }
    if (e != 0) {
      cannotWrite(n.Base, e == EEXIST && !n.HadOld ? std::string("a file of that name came while it was imported")
                                                    : std::string(std::strerror(e)));
      if (!TakeBackImport(Staging, journal)) {
        if (KeepStaging) *KeepStaging = true;
        Error += "  Some files could not be given back yet; the next start gives them back.";
      }
      return false;
    }
    g_hooks->Step(TImportStep::Placed, n.Base);
    if (PlacedOne) PlacedOne();
  }
  // A failed flush undoes nothing: every name holds its new file, and the
  // caller says that the import may not survive a power cut.
  const int flushed = FlushImportFolder(DataFolder);
  if (NotDurable) NotDurable->Note(flushed, DataFolder);
  g_hooks->Step(TImportStep::AllPlaced, {});
  return true;
}

bool TImportStaging::Lock(std::string* Error) {
  if (lock_ >= 0) return true;
  const TStagingLock got = TryLockImportStaging(path_, &lock_, true, Error);
  if (got == TStagingLock::Held && Error) *Error = "The staging folder \"" + path_ + "\" is in use.";
  return got == TStagingLock::Taken;
}

TImportStaging::~TImportStaging() {
  if (!keep_ && !path_.empty()) {
    // The journal goes first: a kill while the rest is removed leaves a
    // plain leftover, not an import to finish again. The folder is named
    // without its final "/", so a link in its place is removed, not
    // followed.
    ::unlink((path_ + ImportJournalName).c_str());
    std::error_code ec;
    std::filesystem::remove_all(Trimmed(path_), ec);
  }
  // The lock goes last: until the folder is gone, no start takes it for a
  // cut import.
  if (lock_ >= 0) ::close(lock_);
}
