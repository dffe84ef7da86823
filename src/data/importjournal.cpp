#include "data/importjournal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/folders.h"

namespace {

TImportHooks g_plainHooks;
TImportHooks* g_hooks = &g_plainHooks;

constexpr const char* JournalHeader = "qximport journal 1";

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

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
  return SyncPath(Staging, true);
}

// Renames From to To unless To exists (then EEXIST); a file system that
// cannot tell gets a plain rename.
int RenameNoReplace(const std::string& From, const std::string& To) {
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (Exists(To)) return EEXIST;
  return ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int TImportHooks::SyncFileSystem(int Fd) { return ::syncfs(Fd) == 0 ? 0 : errno; }
int TImportHooks::SyncFile(int Fd) { return ::fsync(Fd) == 0 ? 0 : errno; }

void SetImportHooks(TImportHooks* Hooks) { g_hooks = Hooks ? Hooks : &g_plainHooks; }

std::string ImportJournalText(const TImportJournal& Journal) {
  std::string text = std::string(JournalHeader) + "\n";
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
  if (lines.size() < 5 || lines[0] != JournalHeader || lines.back() != "end") return false;
  TImportJournal j;
  auto field = [&](const std::string& line, const char* key, std::string& value) {
    const std::string prefix = std::string(key) + " ";
    return line.compare(0, prefix.size(), prefix) == 0 && Unescape(line.substr(prefix.size()), value);
  };
  std::string count;
  if (!field(lines[1], "data", j.DataFolder) || !field(lines[2], "archive", j.Archive) ||
      !field(lines[3], "names", count))
    return false;
  if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos || count.size() > 9) return false;
  if (std::stoul(count) != lines.size() - 5 || j.DataFolder.empty() || j.DataFolder.back() != '/') return false;
  for (std::size_t i = 4; i + 1 < lines.size(); ++i) {
    TImportJournal::TName n;
    if (field(lines[i], "old", n.Base))
      n.HadOld = true;
    else if (!field(lines[i], "new", n.Base))
      return false;
    if (n.Base.empty() || n.Base.find('/') != std::string::npos || n.Base == "." || n.Base == "..") return false;
    j.Names.push_back(std::move(n));
  }
  Journal = std::move(j);
  return true;
}

bool ReadImportJournal(const std::string& Staging, TImportJournal& Journal) {
  std::string text;
  return ReadFileBytes(Staging + ImportJournalName, text) && ParseImportJournal(text, Journal);
}

void FlushImportFolder(const std::string& Path) { SyncPath(Path, true); }

bool ImportFullyPlaced(const std::string& Staging, const TImportJournal& Journal) {
  for (const auto& n : Journal.Names) {
    if (Exists(Staging + n.Base)) return false;                             // still staged
    if (n.HadOld && !Exists(Staging + ImportOldFolder + n.Base)) return false;  // given back
    if (!n.HadOld && !Exists(Journal.DataFolder + n.Base)) return false;        // removed again
  }
  return true;
}

bool ImportTakingBack(const std::string& Staging) { return Exists(Staging + ImportTakeBackMark); }

bool TakeBackImport(const std::string& Staging, const TImportJournal& Journal, std::size_t* Restored) {
  // The mark first: from here on the next start takes back too, even when
  // every name happens to hold its new file at that moment.
  const int mark = ::open((Staging + ImportTakeBackMark).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (mark >= 0) ::close(mark);
  FlushImportFolder(Staging);
  g_hooks->Step(TImportStep::TakingBack, {});
  bool ok = true;
  std::size_t restored = 0;
  for (auto it = Journal.Names.rbegin(); it != Journal.Names.rend(); ++it) {
    const std::string target = Journal.DataFolder + it->Base;
    const std::string old = Staging + ImportOldFolder + it->Base;
    const bool staged = Exists(Staging + it->Base);
    if (it->HadOld) {
      if (!Exists(old)) continue;  // not begun, or given back already
      if (staged) {
        ::unlink(old.c_str());  // linked, but the name still holds its old file
        continue;
      }
      if (::rename(old.c_str(), target.c_str()) != 0) {
        ok = false;
        continue;
      }
    } else if (staged) {
      continue;  // never placed
    } else if (::unlink(target.c_str()) != 0) {
      if (errno != ENOENT) ok = false;
      continue;
    }
    ++restored;
    g_hooks->Step(TImportStep::GivenBack, it->Base);
  }
  FlushImportFolder(Journal.DataFolder);
  if (Restored) *Restored = restored;
  return ok;
}

bool PlaceImportFiles(const std::string& Staging, const std::string& DataFolder, const std::string& Archive,
                      const std::vector<std::string>& Names, const std::function<void()>& PlacedOne,
                      std::string& Error, bool* KeepStaging) {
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
  // The journal, then one flush for it and every staged file: all of them
  // are on disk before the first name changes.
  std::string tmp, error;
  const std::string journalPath = Staging + ImportJournalName;
  if (!WriteTempBeside(journalPath, ImportJournalText(journal), 0600, false, tmp, &error) ||
      ::rename(tmp.c_str(), journalPath.c_str()) != 0 ||
      (::mkdir((Staging + ImportOldFolder).c_str(), 0700) != 0 && errno != EEXIST)) {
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
  FlushImportFolder(DataFolder);
  g_hooks->Step(TImportStep::AllPlaced, {});
  return true;
}

TImportStaging::~TImportStaging() {
  if (keep_ || path_.empty()) return;
  // The journal goes first: a kill while the rest is removed leaves a
  // plain leftover, not an import to finish again.
  ::unlink((path_ + ImportJournalName).c_str());
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
