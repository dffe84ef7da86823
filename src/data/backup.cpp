#include "data/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/folders.h"
#include "data/divefile.h"
#include "data/importjournal.h"
#include "data/loader.h"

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
bool CopyKeepingTime(const std::string& Source, const std::string& Target, TNotDurable* NotDurable) {
  struct stat st {};
  std::string data;
  if (::stat(Source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ReadFileBytes(Source, data)) return false;
  if (!WriteFileAtomic(Target, data, -1, nullptr, NotDurable)) return false;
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

// A cap as the user reads it: whole gigabytes or megabytes.
std::string CapText(std::uint64_t Bytes) {
  if (Bytes >= (1ull << 30) && Bytes % (1ull << 30) == 0) return std::to_string(Bytes >> 30) + " GB";
  return std::to_string(Bytes >> 20) + " MB";
}

// A size in megabytes with one decimal, rounded down (RoundUp: up), so that
// free space is never shown larger, nor a need smaller, than it is.
std::string MegabytesText(std::uint64_t Bytes, bool RoundUp) {
  const std::uint64_t tenths = (Bytes * 10 + (RoundUp ? (1ull << 20) - 1 : 0)) >> 20;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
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
  // The size the archive declares for the entry, which the free space was
  // checked against: an entry that unpacks to more is refused.
  std::uint64_t Declared = UINT64_MAX;
};

// Unpacks one entry into Target (a new file), reading at most Cap bytes and
// no more than the entry declares.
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
      Error = "\"" + e.Base + "\" unpacks to more than " + CapText(Cap) + ".";
      ok = false;
      break;
    }
    if (total > e.Declared) {
      Error = "\"" + e.Base + "\" unpacks to more than the " + std::to_string(e.Declared) +
              " bytes the archive declares for it.";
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

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::atomic<unsigned> g_backupCounter{0};

dev_t DeviceOf(const std::string& path, bool& ok) {
  struct stat st {};
  ok = ::stat(path.c_str(), &st) == 0;
  return st.st_dev;
}

std::string MakeStagingIn(const std::string& Parent) {
  std::string tmpl = Parent + ImportStagingPrefix + std::to_string(::getpid()) + ".XXXXXX";
  if (!::mkdtemp(tmpl.data())) return {};
  return tmpl + "/";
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

int TBackupFlush::FlushFile(int Fd, const std::string&) { return ::fsync(Fd) == 0 ? 0 : errno; }

int TBackupFlush::FlushFolder(const std::string& Folder) { return ::FlushFolder(Folder); }

std::string BackupNotDurableMessage(const std::string& ArchivePath, const TNotDurable& Why) {
  return "Export / backup dive files|The backup \"" + ArchivePath + "\" " + NotDurableWords(Why.Errno) + ".";
}

std::string ImportNotDurableText(const TNotDurable& Why) {
  return "The imported files " + NotDurableWords(Why.Errno, true) + ". The data folder is " + Why.Folder + ".";
}

TBackupResult WriteBackupArchive(const std::string& ArchivePath, const std::vector<std::string>& Files,
                                 const TBackupProgress& Progress, const std::string& WorkFolder,
                                 TBackupFlush* Flush) {
  TBackupResult result;
  TBackupFlush fsyncs;
  if (!Flush) Flush = &fsyncs;
  const std::size_t total = Files.size();
  // The archive is built under a name the next start recognises, in the
  // backup folder; libzip writes it through its own temporary beside that
  // name ("<name>.XXXXXX"), which the same prefix covers. The name is taken
  // first, for this account only: libzip gives its temporary the mode of
  // the file it replaces, so the archive is never readable by others, not
  // even while it is being written.
  const std::string folder = WorkFolder.empty() ? FolderOf(ArchivePath) : WithSlash(WorkFolder);
  const std::string temp = folder + BackupTempPrefix + std::to_string(::getpid()) + "." +
                           std::to_string(g_backupCounter.fetch_add(1)) + ".zip";
  ::unlink(temp.c_str());
  const int made = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PrivateFileMode);
  if (made < 0) {
    result.Error = "The archive \"" + ArchivePath + "\" could not be created: " + std::strerror(errno);
    return result;
  }
  if (total == 0) {
    // libzip writes no file for an empty archive; an empty backup is still
    // a valid archive: the 22-byte end record alone.
    static const char empty[22] = {'P', 'K', 5, 6};
    const bool written = ::write(made, empty, sizeof empty) == static_cast<ssize_t>(sizeof empty);
    const int e = errno;
    ::close(made);
    if (!written) {
      ::unlink(temp.c_str());
      result.Error = "The archive \"" + ArchivePath + "\" could not be written: " + std::strerror(e);
      return result;
    }
  } else {
    ::close(made);
    int err = 0;
    TZipPtr z(zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
    if (!z) {
      ::unlink(temp.c_str());
      result.Error = "The archive \"" + ArchivePath + "\" could not be created: " + ZipOpenErrorText(err);
      return result;
    }
    for (const auto& path : Files) {
      zip_source_t* src = zip_source_file(z.get(), path.c_str(), 0, -1);
      if (!src) {
        ::unlink(temp.c_str());
        result.Error = "\"" + path + "\" could not be read: " + ZipErrorText(zip_get_error(z.get()));
        return result;
      }
      const std::string name = BaseName(path);
      if (zip_file_add(z.get(), name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(src);
        ::unlink(temp.c_str());
        result.Error = "\"" + name + "\" could not be added: " + ZipErrorText(zip_get_error(z.get()));
        return result;
      }
    }
    struct TState {
      const TBackupProgress* Progress;
      std::size_t Total;
      std::size_t Last;
    } state{&Progress, total, static_cast<std::size_t>(-1)};
    if (Progress) {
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
    if (zip_close(z.get()) != 0) {
      result.Error =
          "The archive \"" + ArchivePath + "\" could not be written: " + ZipErrorText(zip_get_error(z.get()));
      // Files are read while the archive is written: name one that went away.
      for (const auto& path : Files)
        if (::access(path.c_str(), R_OK) != 0) {
          result.Error += " (\"" + path + "\": " + std::strerror(errno) + ")";
          break;
        }
      ::unlink(temp.c_str());
      return result;  // the unique_ptr discards the half-built archive
    }
    z.release();
  }
  // The finished archive reaches the disk before it takes the archive's
  // name: a power cut after the rename finds it whole.
  {
    const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int e = fd < 0 ? errno : 0;
    if (fd >= 0) {
      if (::fchmod(fd, PrivateFileMode) != 0) e = errno;
      if (e == 0) e = Flush->FlushFile(fd, temp);
      ::close(fd);
    }
    if (e != 0) {
      ::unlink(temp.c_str());
      result.Error = "The archive \"" + ArchivePath + "\" could not be written: " + std::strerror(e);
      return result;
    }
  }
  if (::rename(temp.c_str(), ArchivePath.c_str()) == 0) {
    // The new name reaches the disk too; when it cannot be made to, the
    // backup is made all the same and the diver learns that it may not
    // survive a power cut.
    const std::string archiveFolder = FolderOf(ArchivePath);
    result.NotDurable.Note(Flush->FlushFolder(archiveFolder), archiveFolder);
  } else {
    // Another file system: the finished archive is copied in place through
    // the atomic writer, which flushes the copy and its folder.
    const int e = errno;
    std::string data, error;
    const bool copied = e == EXDEV && ReadFileBytes(temp, data, nullptr, &error) &&
                        WriteFileAtomic(ArchivePath, data, PrivateFileMode, &error, &result.NotDurable);
    ::unlink(temp.c_str());
    if (!copied) {
      result.Error = "The archive \"" + ArchivePath + "\" could not be written: " +
                     (error.empty() ? std::string(std::strerror(e)) : error);
      return result;
    }
  }
  result.Ok = true;
  result.Entries = total;
  if (Progress && total > 0) Progress(total, total);
  return result;
}

std::string MakeImportStaging(const std::string& DataFolder, std::string* Error) {
  const std::string data = WithSlash(DataFolder);
  bool ok = false;
  const dev_t dataDevice = DeviceOf(data, ok);
  if (!ok) {
    if (Error) *Error = "The data folder \"" + data + "\" cannot be reached: " + std::strerror(errno);
    return {};
  }
  // Beside the data folder, when that is the same file system: then every
  // file moves into the data folder by a rename.
  const std::string trimmed = data.substr(0, data.size() - 1);
  const auto slash = trimmed.find_last_of('/');
  if (slash != std::string::npos) {
    const std::string beside = MakeStagingIn(trimmed.substr(0, slash + 1));
    if (!beside.empty()) {
      bool same = false;
      if (DeviceOf(beside, same) == dataDevice && same) return beside;
      ::rmdir(beside.c_str());
    }
  }
  const std::string inside = MakeStagingIn(data);
  if (inside.empty() && Error) *Error = "No staging folder could be made in \"" + data + "\": " + std::strerror(errno);
  return inside;
}

TImportResult ImportBackupArchive(const std::string& ArchivePath, const std::string& DataFolder,
                                  const TImportLimits& Limits, const TBackupProgress& Progress) {
  TImportResult result;
  int err = 0;
  TZipPtr z(zip_open(ArchivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!z && err == ZIP_ER_EXISTS) {
    result.Error = "\"" + ArchivePath + "\" holds two entries of the same name.";
    return result;
  }
  if (!z) {
    result.Error = "\"" + ArchivePath + "\" is not a readable zip archive (" + ZipOpenErrorText(err) + ").";
    return result;
  }
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > Limits.EntryCountCap) {
    result.Error = "The archive holds " + std::to_string(count) + " entries, more than the " +
                   std::to_string(Limits.EntryCountCap) + " an import takes.";
    return result;
  }
  std::vector<TPlannedEntry> plan;
  std::map<std::string, std::string> nameOfBase;
  std::uint64_t declared = 0;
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
      result.Error = "The archive entry \"" + name + "\" " + why + ".";
      return result;
    }
    if (IsSymlinkEntry(z.get(), index)) {
      result.Error = "The archive entry \"" + name + "\" is a symbolic link.";
      return result;
    }
    if (!name.empty() && name.back() == '/') continue;  // a folder
    TPlannedEntry e{index, BaseName(name), TEntryUse::Skip, (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0};
    if (st.valid & ZIP_STAT_SIZE) e.Declared = st.size;
    e.Use = UseOf(e.Base);
    if (e.Use == TEntryUse::Skip) continue;
    if ((st.valid & ZIP_STAT_SIZE) && st.size > Limits.EntryCap) {
      result.Error = "The archive entry \"" + name + "\" unpacks to " + std::to_string(st.size) +
                     " bytes, more than " + CapText(Limits.EntryCap) + ".";
      return result;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      result.Error = "The archive entry \"" + name + "\" is encrypted.";
      return result;
    }
    // Entries are unpacked by base name: two of one name in different
    // folders leave no way to tell which one the diver wants.
    const auto [seen, fresh] = nameOfBase.emplace(e.Base, name);
    if (!fresh) {
      result.Error = "The archive holds two entries named \"" + e.Base + "\" (\"" + seen->second + "\" and \"" +
                     name + "\").";
      return result;
    }
    declared += (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    if (declared > Limits.TotalCap) {
      result.Error = "The archive unpacks to more than " + CapText(Limits.TotalCap) + " in all.";
      return result;
    }
    plan.push_back(e);
  }

  // The staging folder on the data folder's file system; its free space must
  // hold every file (each at least one block) with room to spare in
  // proportion to them.
  std::string stageError;
  const std::string stage = MakeImportStaging(DataFolder, &stageError);
  if (stage.empty()) {
    result.Error = stageError;
    return result;
  }
  auto owner = std::make_shared<TImportStaging>(stage);
  result.Staging = owner;
  result.StagingFolder = stage;
  // Held until the staging folder is gone: a later start leaves the folder
  // of an import at work alone, whatever process ids say.
  if (!owner->Lock(&result.Error)) return result;
  struct statvfs vfs {};
  if (::statvfs(stage.c_str(), &vfs) == 0) {
    const std::uint64_t block = vfs.f_frsize ? vfs.f_frsize : 4096;
    std::uint64_t files = 0;
    for (const auto& e : plan) {
      const std::uint64_t size = e.Declared == UINT64_MAX ? 0 : e.Declared;
      files += (size + block - 1) / block * block + block;
    }
    const std::uint64_t needed =
        files + Limits.SpareSpace + (Limits.SpareDivisor ? files / Limits.SpareDivisor : 0);
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (free < needed) {
      result.Error = "The disk of the data folder has " + MegabytesText(free, false) + " free; the archive needs " +
                     MegabytesText(needed, true) + ".";
      return result;
    }
  }

  // Unpack everything first: a damaged entry or a full disk stops the import
  // before the data folder is touched.
  const std::size_t total = plan.size() * 2;
  std::size_t done = 0;
  std::uint64_t unpacked = 0;
  std::vector<TPlannedEntry> keep;
  for (const auto& e : plan) {
    std::string error;
    if (!UnpackEntry(z.get(), e, stage + e.Base, Limits.EntryCap, error)) {
      result.Error = error;
      return result;
    }
    struct stat st {};
    if (::stat((stage + e.Base).c_str(), &st) == 0) unpacked += static_cast<std::uint64_t>(st.st_size);
    if (unpacked > Limits.TotalCap) {
      result.Error = "The archive unpacks to more than " + CapText(Limits.TotalCap) + " in all.";
      return result;
    }
    // Staged under its base name, so the file's name is the entry's.
    if (e.Base.ends_with(".qxdive") && !FileHoldsDive(stage + e.Base)) {
      ::unlink((stage + e.Base).c_str());
      result.SkippedEntries.push_back(nameOfBase[e.Base]);
      ++done;
      continue;
    }
    if (e.MTime != 0) SetModificationTime(stage + e.Base, e.MTime);
    keep.push_back(e);
    if (Progress) Progress(++done, total);
  }
  done = plan.size();

  // Place the files as one unit (importjournal.h): a failure takes back
  // what was placed, a kill is finished or taken back at the next start.
  std::vector<std::string> names;
  for (const auto& e : keep) {
    if (e.Use == TEntryUse::Companion)
      (e.Base == BookmarksFileName ? result.BookmarksFile : result.SNMapFile) = stage + e.Base;
    else
      names.push_back(e.Base);
  }
  for (std::size_t i = names.size(); i < keep.size(); ++i)
    if (Progress) Progress(++done, total);
  bool keepStaging = false;
  if (!PlaceImportFiles(stage, WithSlash(DataFolder), ArchivePath, names,
                        [&] {
                          if (Progress) Progress(++done, total);
                        },
                        result.Error, &keepStaging, &result.NotDurable)) {
    if (keepStaging) owner->Keep();
    return result;
  }
  for (const auto& name : names) {
    ++result.FilesWritten;
    if (name.ends_with(".qxdive")) result.DiveFiles.push_back(name);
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
                                 const TBackupProgress& Progress, TNotDurable* NotDurable) {
  const auto dives = FilesWithSuffix(Source, {".kjdive"});
  if (Progress) Progress(0, dives.size());
  std::int32_t added = 0;
  std::size_t done = 0;
  for (const auto& name : dives) {
    const std::string target = DataFolder + name.substr(0, name.size() - 7) + ".qxdive";
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 && CopyKeepingTime(Source + name, target, NotDurable)) ++added;
    if (Progress) Progress(++done, dives.size());
  }
  for (const auto& name : FilesWithSuffix(Source, {".txt", ".calib"}))
    CopyKeepingTime(Source + name, DataFolder + name, NotDurable);
  return added;
}
