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
// archive, and so do two entries of one base name, an entry that unpacks to
// more than it declares or than a cap, an archive that unpacks to more than
// a total cap or holds more entries than a count cap, and a data folder's
// disk without the room for it. Entries are unpacked by base name into a program-owned staging
// folder on the data folder's own file system and moved into the data folder
// only when all of them were read intact, by renames that need no space; a
// failure while they are placed takes every placed file back, so a failed
// import leaves the data folder as it was. The staged files reach the disk
// (one flush for all of them) before the first is placed, and the data
// folder is flushed after the last; a journal in the staging folder lets the
// next start finish or take back an import a kill cut short
// (importjournal.h). An entry named like a dive that is in no form a dive
// file is stored in (text, a picture, an empty file, a small form that does
// not unpack) is skipped and named in the result; every other one is kept,
// also a dive the loader cannot show (a log cut short).
//
// Temporaries carry names the next start recognises (leftovers.h): the
// staging folders ".qximport.<pid>.*" beside (or, on another file system, in)
// the data folder, and the archive being built ".qxbackup.<pid>.*" in the
// backup folder.
//
// The dive-planning application's own data folder is imported by plain
// copies (PlannerDataFolder, ImportPlannerFolder).
//
// No Qt and no windows here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/folders.h"

// Called after each entry written or read: Done of Total.
using TBackupProgress = std::function<void(std::size_t Done, std::size_t Total)>;

// The backup archive's default name (without ".zip").
inline constexpr const char* BackupDefaultName = "qxdlm_dives";
inline constexpr const char* BookmarksFileName = "Bookmarks.dat";
inline constexpr const char* SNMapIniName = "sn_map.ini";
// Largest unpacked size accepted for one entry of an imported archive.
inline constexpr std::uint64_t BackupEntryCap = 256ull << 20;
// Largest unpacked size of all the entries an import uses, and the most
// entries an archive may hold: far above any diver's collection (a backup
// of 10,000 dives with notes holds 11,001 entries and about 80 MB), so that
// every backup the program makes imports back. What guards the disk is that
// no entry may unpack to more than it declares and that the declared sizes
// must fit the free space of the data folder's disk.
inline constexpr std::uint64_t BackupTotalCap = 64ull << 30;
inline constexpr std::size_t BackupEntryCountCap = 1000000;
// Names of the program's temporaries of backup and import (leftovers.h).
inline constexpr const char* BackupTempPrefix = ".qxbackup.";
inline constexpr const char* ImportStagingPrefix = ".qximport.";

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
  // Ok, but the folder that holds the archive could not be flushed after
  // the archive took its name: it may not survive a power cut.
  TNotDurable NotDurable;
};

// The message text (heading "|" body) about a backup archive in place whose
// folder could not be flushed after it.
std::string BackupNotDurableMessage(const std::string& ArchivePath, const TNotDurable& Why);

// How a backup makes its archive durable: the finished archive is flushed
// to disk before it is renamed into place, and the folder that holds it
// after, so that a power cut after the backup reported success finds the new
// archive whole (or the old one), never an empty or missing file. The
// default flushes with fsync; tests count the flushes, and the benchmark
// leaves them out, through their own.
class TBackupFlush {
 public:
  virtual ~TBackupFlush() = default;
  // Flushes the content of the file open as Fd (its path: Path); 0 or an errno.
  virtual int FlushFile(int Fd, const std::string& Path);
  // Flushes Folder (ending with "/"), which makes a rename in it durable;
  // 0 or an errno (by default the core's FlushFolder).
  virtual int FlushFolder(const std::string& Folder);
};

// Writes Files into a fresh archive at ArchivePath, each under its base
// name. The archive is built in WorkFolder (the backup folder; empty: the
// archive's own folder) under a ".qxbackup." name and moved over ArchivePath
// only when complete and flushed to disk (through Flush; nullptr: fsync): an
// existing archive is replaced as a whole (no member of an older backup
// lingers) and is left untouched when the backup fails. The archive holds
// every dive and note, so it is readable by this account only (0600, also
// when it replaces a wider one).
TBackupResult WriteBackupArchive(const std::string& ArchivePath, const std::vector<std::string>& Files,
                                 const TBackupProgress& Progress = nullptr, const std::string& WorkFolder = {},
                                 TBackupFlush* Flush = nullptr);

struct TImportLimits {
  std::uint64_t EntryCap = BackupEntryCap;          // one entry, unpacked
  std::uint64_t TotalCap = BackupTotalCap;          // every entry used, unpacked
  std::size_t EntryCountCap = BackupEntryCountCap;  // entries of the archive
  // Left free on the data folder's disk beyond the files themselves, for the
  // stores merged and stamped after the import: SpareSpace plus one part in
  // SpareDivisor of the files' size (0: none), so that a small import still
  // fits a nearly full disk and a large one keeps room in proportion.
  std::uint64_t SpareSpace = 64ull << 10;
  std::uint64_t SpareDivisor = 10;
};

struct TImportResult {
  bool Ok = false;
  std::string Error;                        // why it failed, for the user
  std::vector<std::string> DiveFiles;       // base names of the dive files placed
  std::vector<std::string> SkippedEntries;  // entries named like a dive without a dive file form
  std::size_t FilesWritten = 0;             // files placed in the data folder
  std::string BookmarksFile;                // the unpacked "Bookmarks.dat" when the archive held one
  std::string SNMapFile;                    // the unpacked "sn_map.ini" when the archive held one
  std::string StagingFolder;                // where they lie, ending with "/"
  // Ok, but the data folder could not be flushed after the files took their
  // names: they may not survive a power cut.
  TNotDurable NotDurable;
  // Holds the staging folder: it is removed with the last copy of the
  // result. Until then its journal says the import's files are placed, so
  // a kill before the caller's bookkeeping (merging the companion stores)
  // is done leaves that bookkeeping to the next start: let go of it as
  // soon as the bookkeeping is done.
  std::shared_ptr<void> Staging;
};

// Imports ArchivePath: its "*.qxdive", "*.txt" and "*.calib" entries go into
// DataFolder (ending with "/", existing) under their base names, replacing
// existing files and keeping the entries' modification times; Bookmarks.dat
// and sn_map.ini are unpacked into the staging folder for the caller to
// merge. Any other entry is ignored. On failure nothing in DataFolder has
// changed. Error never says "not imported": the caller says that once.
TImportResult ImportBackupArchive(const std::string& ArchivePath, const std::string& DataFolder,
                                  const TImportLimits& Limits = {}, const TBackupProgress& Progress = nullptr);

// A new staging folder for an import into DataFolder: ".qximport.<pid>.*"
// beside it when that lies on the same file system, else inside it. Ends with
// "/"; empty (with *Error) when none could be made.
std::string MakeImportStaging(const std::string& DataFolder, std::string* Error = nullptr);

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
// files were added. *NotDurable (when given) says when copies took their
// names but the data folder could not be flushed after them.
std::int32_t ImportPlannerFolder(const std::string& Source, const std::string& DataFolder,
                                 const TBackupProgress& Progress = nullptr, TNotDurable* NotDurable = nullptr);

// The sentence about imported files in place whose data folder could not be
// flushed after them (for the import's messages).
std::string ImportNotDurableText(const TNotDurable& Why);
