#pragma once
// What a backup or an import cut short by a crash or a kill leaves behind,
// and its removal at the next start.
//
// A backup builds its archive in the backup folder as ".qxbackup.<pid>.*"
// (with libzip's own temporary beside it under the same prefix); an import
// stages its files in ".qximport.<pid>.*" folders beside the data folder or,
// when that is another file system, inside it. A program still at work (a
// second instance, a command-line tool) keeps its own: an import's staging
// folder is its importer's while that holds the folder's lock
// (importjournal.h); for a backup temporary, and a staging folder without a
// lock file, the process named in it must have ended. An import's staging
// folder that holds a journal is an import cut short while it placed its
// files: it is finished or taken back first (RecoverCutImports), and the
// plain removal leaves it alone. A staging folder of another account is
// never settled or removed here, whoever runs; ForeignImportStagings names
// it, for the diver to settle under that account. No Qt and no windows here.
//
// Every leftover of the program is named with the prefix of its own hidden
// names, ".qx" (kOwnTemporaryPrefix): the temporaries of saves, the
// staging folders of imports and of the DR5's copies. A start lists the
// data folder and the folder that holds it once each (ScanLeftovers), and
// every kind of settling takes its own from that one listing, so that a
// data folder of tens of thousands of dives is read once for all of them,
// not once for each kind.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The entries of one folder that may be the program's leftovers: those
// whose names begin with ".qx", in the order the folder lists them. A step
// that takes its kind from here looks at each of its names again when it
// comes to it (an earlier step may have settled or removed it); what
// appears after the listing is no leftover of an ended process.
struct TLeftoverFolder {
  std::string Path;                // ending with "/"; empty: no such folder
  std::vector<std::string> Names;  // names only, without the folder
};

// One listing of Folder (none when it cannot be listed).
TLeftoverFolder ListLeftovers(const std::string& Folder);

// The data folder's leftovers and those of the folder that holds it, where
// an import stages beside the data folder when it can.
struct TLeftoverScan {
  TLeftoverFolder Beside;  // Path empty when the data folder is "/"
  TLeftoverFolder Data;
  // The one of the two listed as Folder (ending with "/" or not), or null.
  const TLeftoverFolder* Listed(const std::string& Folder) const;
};

// One listing each of DataFolder and the folder that holds it.
TLeftoverScan ScanLeftovers(const std::string& DataFolder);

// Removes the backup temporaries of BackupFolder and the import staging
// folders beside and inside DataFolder left by processes that have ended
// (for a staging folder with a lock file: whose lock is free), except those
// holding a journal. Links are not followed. Returns how many
// were removed.
int RemoveBackupAndImportLeftovers(const std::string& DataFolder, const std::string& BackupFolder);
// The same for the staging folders Scan found.
int RemoveBackupAndImportLeftovers(const TLeftoverScan& Scan, const std::string& BackupFolder);

// True for a name of the form Prefix + "<pid>." + anything.
bool IsLeftoverName(const std::string& Name, const std::string& Prefix, long* Pid = nullptr);

// A staging folder of another account (one an import or a copy left while
// the program ran under sudo, say). Nothing in it is this account's to
// settle, move or remove, and it may not even be able to look in; the
// diver is told instead.
struct TForeignStaging {
  std::string Folder;       // ending with "/"
  unsigned long Owner = 0;  // its owner's user id
};

// The folders of Folder named Prefix + "<pid>." that belong to another
// account and are not at work: the lock LockName inside is free or, when
// there is no lock to look at (none yet, or the folder cannot be looked
// in), the process named in it has ended. Only looked at: nothing is
// opened for writing, no link is followed. In name order.
std::vector<TForeignStaging> ForeignStagingFolders(const TLeftoverFolder& Folder, const std::string& Prefix,
                                                   const std::string& LockName);

// The import staging folders of another account that Scan found beside and
// inside the data folder, which RecoverCutImports and
// RemoveBackupAndImportLeftovers leave alone.
std::vector<TForeignStaging> ForeignImportStagings(const TLeftoverScan& Scan);

// An import into DataFolder whose process ended while it placed its files,
// or before the bookkeeping after the placing was done.
enum class TCutImportOutcome {
  TakenBack,   // not every file was placed: the data folder is as before
  Placed,      // every file was placed: the caller finishes the bookkeeping
  Unreadable,  // its journal cannot be read: its staging folder is kept
  Altered,     // its staging folder is not as the import made it: nothing was touched, it is kept
};

struct TCutImport {
  TCutImportOutcome Outcome = TCutImportOutcome::TakenBack;
  std::string Archive;        // the archive it imported
  std::string StagingFolder;  // ending with "/"
  std::size_t Files = 0;      // the files it places
  std::size_t Restored = 0;   // TakenBack: names given their old file back, or removed
  bool Whole = true;          // TakenBack: every name is as before (else the next start goes on)
  // TakenBack: names saved again (or removed) after the import placed them,
  // which keep what the diver left.
  std::vector<std::string> Kept;
  std::string Problem;        // Altered: what is not as the import made it
  // Placed: the dive files placed (base names), and the companion stores
  // unpacked into the staging folder (empty when the archive held none).
  std::vector<std::string> DiveFiles;
  std::string BookmarksFile, SNMapFile;
  // Holds the staging folder, which is removed with the last copy (kept
  // when unreadable or not wholly taken back).
  std::shared_ptr<void> Staging;
};

// Finds the staging folders of imports into DataFolder that hold a journal
// and whose lock is free (whatever process now has the id in the folder's
// name; a folder of the earlier form, without a lock file, counts as free)
// and, for each, takes the import back or, when every file was placed,
// flushes the data folder and leaves the bookkeeping to the caller. The
// lock is held until the result lets go of the folder. Call it before
// RemoveBackupAndImportLeftovers; let go of the results once their
// bookkeeping is done.
std::vector<TCutImport> RecoverCutImports(const std::string& DataFolder);
// The same for the staging folders Scan found.
std::vector<TCutImport> RecoverCutImports(const TLeftoverScan& Scan);
