#pragma once
// Backup and import of the dive collection.
//
// A backup is one zip archive whose members carry no folders: every dive
// file and description of the data folder, the bookmark store, the serial
// map and the newest calibration files. Import reads such an archive (or
// one made by any zip tool) back: dive files, descriptions and calibration
// files go into the data folder, replacing files of the same name; the
// bookmark store and the serial map are only unpacked, for the caller to
// merge into its own.
//
// Archives are read and written in-process with libzip. An archive comes
// from outside, so extraction trusts none of its names: every entry is
// checked before anything is written; an entry that climbs out of its
// folder, names an absolute path or is a symbolic link refuses the whole
// archive, and so does an entry that unpacks to more than a cap. Entries
// are unpacked by base name into a private staging folder first and moved
// into the data folder only when all of them were read intact, so a damaged
// archive leaves the data folder as it was.
//
// The dive-planning application's own data folder is imported by plain
// copies (PlannerDataFolder, ImportPlannerFolder).
//
// No Qt and no windows here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Called after each entry written or read: Done of Total.
using TBackupProgress = std::function<void(std::size_t Done, std::size_t Total)>;

// The backup archive's default name (without ".zip").
inline constexpr const char* BackupDefaultName = "qxdlm_dives";
inline constexpr const char* BookmarksFileName = "Bookmarks.dat";
inline constexpr const char* SNMapIniName = "sn_map.ini";
// Largest unpacked size accepted for one entry of an imported archive.
inline constexpr std::uint64_t BackupEntryCap = 256ull << 20;

// The files of a backup, full paths: every regular "*.qxdive" and "*.txt"
// of DataFolder (ending with "/"), sorted by name, then Bookmarks.dat and
// sn_map.ini, then each of CalibFiles (names without folder); missing
// companions and calibration files are left out.
std::vector<std::string> BackupFileList(const std::string& DataFolder,
                                        const std::vector<std::string>& CalibFiles);

struct TBackupResult {
  bool Ok = false;
  std::size_t Entries = 0;
  std::string Error;  // why it failed, for the user
};

// Writes Files into a fresh archive at ArchivePath, each under its base
// name. The archive is built beside ArchivePath and renamed over it only
// when complete: an existing archive is replaced as a whole (no member of
// an older backup lingers) and is left untouched when the backup fails.
TBackupResult WriteBackupArchive(const std::string& ArchivePath, const std::vector<std::string>& Files,
                                 const TBackupProgress& Progress = nullptr);

struct TImportResult {
  bool Ok = false;
  std::string Error;                   // why it failed, for the user
  std::vector<std::string> DiveFiles;  // base names of the archive's "*.qxdive" entries
  std::size_t FilesWritten = 0;        // files placed in the data folder
  std::string BookmarksFile;           // Staging + "Bookmarks.dat" when the archive held one
  std::string SNMapFile;               // Staging + "sn_map.ini" when the archive held one
};

// Imports ArchivePath: its "*.qxdive", "*.txt" and "*.calib" entries go into
// DataFolder (ending with "/") under their base names, replacing existing
// files and keeping the entries' modification times; Bookmarks.dat and
// sn_map.ini are unpacked into Staging (a private, empty folder ending with
// "/", which also holds the other files until they are moved). Any other
// entry is ignored. On failure nothing in DataFolder has changed.
TImportResult ImportBackupArchive(const std::string& ArchivePath, const std::string& DataFolder,
                                  const std::string& Staging, std::uint64_t EntryCap = BackupEntryCap,
                                  const TBackupProgress& Progress = nullptr);

// ---- The dive-planning application's data folder --------------------------

// DataFolder with its first "quorvanta" (any letter case) replaced by
// "tessaline". The search starts after Home when DataFolder lies below it,
// so a user name holding the word does not bend the path.
std::string PlannerDataFolder(const std::string& DataFolder, const std::string& Home);

// Copies the planner's dives from Source into DataFolder (both ending with
// "/"): each "*.kjdive" becomes "<name>.qxdive" unless that file exists,
// keeping its modification time; every "*.txt" and "*.calib" is copied
// under its own name, replacing existing files and keeping times (failures
// are skipped). Progress counts the ".kjdive" files. Returns how many dive
// files were added.
std::int32_t ImportPlannerFolder(const std::string& Source, const std::string& DataFolder,
                                 const TBackupProgress& Progress = nullptr);
