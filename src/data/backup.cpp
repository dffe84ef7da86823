#include "data/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/folders.h"

namespace {

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names of the regular files of Folder ending with one of Suffixes, sorted.
std::vector<std::string> FilesWithSuffix(const std::string& Folder, std::initializer_list<const char*> Suffixes) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    const std::string name = it->path().filename().string();
    for (const char* s : Suffixes)
      if (name.size() > std::strlen(s) && name.ends_with(s)) {
        names.push_back(name);
        break;
      }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void SetModificationTime(const std::string& path, time_t mtime) {
  const struct timespec t[2] = {{0, UTIME_OMIT}, {mtime, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// Copies Source to Target through WriteFileAtomic and gives the copy the
// source's modification time.
bool CopyKeepingTime(const std::string& Source, const std::string& Target) {
  struct stat st {};
  std::string data;
  if (::stat(Source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ReadFileBytes(Source, data)) return false;
  if (!WriteFileAtomic(Target, data)) return false;
  const struct timespec t[2] = {{0, UTIME_OMIT}, st.st_mtim};
  ::utimensat(AT_FDCWD, Target.c_str(), t, 0);
  return true;
}

std::string ZipErrorText(zip_error_t* error) {
  const char* s = zip_error_strerror(error);
  return s ? s : "unknown error";
}

std::string ZipOpenErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = ZipErrorText(&error);
  zip_error_fini(&error);
  return text;
}

struct TZipCloser {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);
  }
};
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;

// What an entry of an imported archive becomes.
enum class TEntryUse { Skip, DataFile, Companion };

TEntryUse UseOf(const std::string& base) {
  if (base == BookmarksFileName || base == SNMapIniName) return TEntryUse::Companion;
  for (const char* s : {".qxdive", ".txt", ".calib"})
    if (base.size() > std::strlen(s) && base.ends_with(s)) return TEntryUse::DataFile;
  return TEntryUse::Skip;
}

// Why an entry name cannot be trusted, or empty when it can: absolute
// paths, drive letters, backslashes and any ".." step are refused.
std::string UnsafeName(const std::string& name) {
  if (name.empty()) return "has no name";
  if (name[0] == '/') return "names an absolute path";
  if (name.find('\\') != std::string::npos) return "holds a backslash";
  if (name.size() >= 2 && name[1] == ':') return "names a drive";
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto slash = name.find('/', start);
    const std::string step = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (step == "..") return "points outside its folder";
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return {};
}

bool IsSymlinkEntry(zip_t* z, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

struct TPlannedEntry {
  zip_uint64_t Index = 0;
  std::string Base;
  TEntryUse Use = TEntryUse::Skip;
  time_t MTime = 0;
};

// Unpacks one entry into Target (a new file), reading at most Cap bytes.
bool UnpackEntry(zip_t* z, const TPlannedEntry& e, const std::string& Target, std::uint64_t Cap,
                 std::string& Error) {
  ::unlink(Target.c_str());  // a second entry of the same base name replaces the first
  const int fd = ::open(Target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Error = "\"" + e.Base + "\" could not be unpacked: " + std::strerror(errno);
    return false;
  }
  zip_file_t* f = zip_fopen_index(z, e.Index, 0);
  bool ok = f != nullptr;
  if (!ok) Error = "\"" + e.Base + "\" could not be read: " + ZipErrorText(zip_get_error(z));
  std::uint64_t total = 0;
  char buf[64 * 1024];
  while (ok) {
    const zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      Error = "\"" + e.Base + "\" is damaged: " + ZipErrorText(zip_file_get_error(f));
      ok = false;
      break;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > Cap) {
      Error = "\"" + e.Base + "\" unpacks to more than " + std::to_string(Cap >> 20) + " MB.";
      ok = false;
      break;
    }
    for (zip_int64_t off = 0; off < n;) {
      const ssize_t w = ::write(fd, buf + off, static_cast<std::size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        Error = "\"" + e.Base + "\" could not be unpacked: " + std::strerror(errno);
        ok = false;
        break;
      }
      off += w;
    }
  }
  if (f) zip_fclose(f);
  if (::close(fd) != 0 && ok) {
    Error = "\"" + e.Base + "\" could not be unpacked: " + std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(Target.c_str());
  return ok;
}

// Moves a staged file into the data folder: a rename when both lie on one
// file system, else a copy written atomically.
bool PlaceFile(const std::string& Staged, const std::string& Target) {
  if (::rename(Staged.c_str(), Target.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  const bool ok = CopyKeepingTime(Staged, Target);
  ::unlink(Staged.c_str());
  return ok;
}

}  // namespace

std::vector<std::string> BackupFileList(const std::string& DataFolder, const std::vector<std::string>& CalibFiles) {
  std::vector<std::string> files;
  for (const auto& name : FilesWithSuffix(DataFolder, {".qxdive", ".txt"})) files.push_back(DataFolder + name);
  for (const char* companion : {BookmarksFileName, SNMapIniName})
    if (IsRegularFile(DataFolder + companion)) files.push_back(DataFolder + companion);
  for (const auto& name : CalibFiles)
    if (!name.empty() && name.find('/') == std::string::npos && IsRegularFile(DataFolder + name))
      files.push_back(DataFolder + name);
  return files;
}

TBackupResult WriteBackupArchive(const std::string& ArchivePath, const std::vector<std::string>& Files,
                                 const TBackupProgress& Progress) {
  TBackupResult result;
  int err = 0;
  // libzip builds the archive in a temporary file beside ArchivePath and
  // renames it into place in zip_close; ZIP_TRUNCATE starts from an empty
  // archive whatever the path holds now.
  TZipPtr z(zip_open(ArchivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
  if (!z) {
    result.Error = "The archive \"" + ArchivePath + "\" could not be created: " + ZipOpenErrorText(err);
    return result;
  }
  for (const auto& path : Files) {
    zip_source_t* src = zip_source_file(z.get(), path.c_str(), 0, -1);
    if (!src) {
      result.Error = "\"" + path + "\" could not be read: " + ZipErrorText(zip_get_error(z.get()));
      return result;
    }
    const std::string name = BaseName(path);
    if (zip_file_add(z.get(), name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(src);
      result.Error = "\"" + name + "\" could not be added: " + ZipErrorText(zip_get_error(z.get()));
      return result;
    }
  }
  const std::size_t total = Files.size();
  struct TState {
    const TBackupProgress* Progress;
    std::size_t Total;
    std::size_t Last;
  } state{&Progress, total, static_cast<std::size_t>(-1)};
  if (Progress && total > 0) {
    zip_register_progress_callback_with_state(
        z.get(), 1.0 / static_cast<double>(total),
        [](zip_t*, double done, void* ud) {
          auto* s = static_cast<TState*>(ud);
          const auto n = static_cast<std::size_t>(done * static_cast<double>(s->Total) + 0.5);
          if (n != s->Last) {
            s->Last = n;
            (*s->Progress)(std::min(n, s->Total), s->Total);
          }
        },
        nullptr, &state);
  }
  if (total == 0) {
    // libzip writes no file for an empty archive; an empty backup is still
    // a valid archive: the 22-byte end record alone.
    const std::string empty("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    std::string error;
    if (!WriteFileAtomic(ArchivePath, empty, -1, &error)) {
      result.Error = "The archive \"" + ArchivePath + "\" could not be written: " + error;
      return result;
    }
    result.Ok = true;
    return result;
  }
  if (zip_close(z.get()) != 0) {
    result.Error = "The archive \"" + ArchivePath + "\" could not be written: " + ZipErrorText(zip_get_error(z.get()));
    // Files are read while the archive is written: name one that went away.
    for (const auto& path : Files)
      if (::access(path.c_str(), R_OK) != 0) {
        result.Error += " (\"" + path + "\": " + std::strerror(errno) + ")";
        break;
      }
    return result;  // the unique_ptr discards the half-built archive
  }
  z.release();
  result.Ok = true;
  result.Entries = total;
  if (Progress) Progress(total, total);
  return result;
}

TImportResult ImportBackupArchive(const std::string& ArchivePath, const std::string& DataFolder,
                                  const std::string& Staging, std::uint64_t EntryCap, const TBackupProgress& Progress) {
  TImportResult result;
  int err = 0;
  TZipPtr z(zip_open(ArchivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!z) {
    result.Error = "\"" + ArchivePath + "\" is not a readable zip archive (" + ZipOpenErrorText(err) + ").";
    return result;
  }
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  std::vector<TPlannedEntry> plan;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      result.Error = "Entry " + std::to_string(i + 1) + " of the archive cannot be read.";
      return result;
    }
    const std::string name = st.name;
    const std::string why = UnsafeName(name);
    if (!why.empty()) {
      result.Error = "The archive entry \"" + name + "\" " + why + "; the archive was not imported.";
      return result;
    }
    if (IsSymlinkEntry(z.get(), index)) {
      result.Error = "The archive entry \"" + name + "\" is a symbolic link; the archive was not imported.";
      return result;
    }
    if (!name.empty() && name.back() == '/') continue;  // a folder
    TPlannedEntry e{index, BaseName(name), TEntryUse::Skip, (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0};
    e.Use = UseOf(e.Base);
    if (e.Use == TEntryUse::Skip) continue;
    if ((st.valid & ZIP_STAT_SIZE) && st.size > EntryCap) {
      result.Error = "The archive entry \"" + name + "\" unpacks to " + std::to_string(st.size) +
                     " bytes, more than " + std::to_string(EntryCap >> 20) + " MB; the archive was not imported.";
      return result;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      result.Error = "The archive entry \"" + name + "\" is encrypted; the archive was not imported.";
      return result;
    }
    plan.push_back(e);
  }

  // Unpack everything first: a damaged entry stops the import before the
  // data folder is touched.
  const std::size_t total = plan.size() * 2;
  std::size_t done = 0;
  for (const auto& e : plan) {
    std::string error;
    if (!UnpackEntry(z.get(), e, Staging + e.Base, EntryCap, error)) {
      result.Error = error + " The archive was not imported.";
      return result;
    }
    if (e.MTime != 0) SetModificationTime(Staging + e.Base, e.MTime);
    if (Progress) Progress(++done, total);
  }

  // Later entries of the same base name have replaced earlier ones; each
  // file is placed once, in archive order of its last entry.
  std::vector<std::string> placed;
  for (auto it = plan.rbegin(); it != plan.rend(); ++it) {
    if (std::find(placed.begin(), placed.end(), it->Base) != placed.end()) continue;
    placed.push_back(it->Base);
  }
  std::reverse(placed.begin(), placed.end());
  for (const auto& base : placed) {
    if (UseOf(base) == TEntryUse::Companion) {
      (base == BookmarksFileName ? result.BookmarksFile : result.SNMapFile) = Staging + base;
    } else {
      if (!PlaceFile(Staging + base, DataFolder + base)) {
        result.Error = "\"" + base + "\" could not be written into the data folder: " + std::strerror(errno);
        return result;
      }
      ++result.FilesWritten;
      if (base.ends_with(".qxdive")) result.DiveFiles.push_back(base);
    }
    if (Progress) Progress(++done, total);
  }
  if (Progress) Progress(total, total);
  result.Ok = true;
  return result;
}

std::string PlannerDataFolder(const std::string& DataFolder, const std::string& Home) {
  std::size_t from = 0;
  if (!Home.empty() && DataFolder.size() > Home.size() && DataFolder.compare(0, Home.size(), Home) == 0 &&
      DataFolder[Home.size()] == '/')
    from = Home.size();
  std::string lower = DataFolder;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto at = lower.find("quorvanta", from);
  if (at == std::string::npos) return DataFolder;
  return DataFolder.substr(0, at) + "tessaline" + DataFolder.substr(at + 9);
}

std::int32_t ImportPlannerFolder(const std::string& Source, const std::string& DataFolder,
                                 const TBackupProgress& Progress) {
  const auto dives = FilesWithSuffix(Source, {".kjdive"});
  if (Progress) Progress(0, dives.size());
  std::int32_t added = 0;
  std::size_t done = 0;
  for (const auto& name : dives) {
    const std::string target = DataFolder + name.substr(0, name.size() - 7) + ".qxdive";
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 && CopyKeepingTime(Source + name, target)) ++added;
    if (Progress) Progress(++done, dives.size());
  }
  for (const auto& name : FilesWithSuffix(Source, {".txt", ".calib"})) CopyKeepingTime(Source + name, DataFolder + name);
  return added;
}
