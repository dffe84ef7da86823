#pragma once
// The DR5's two copies in the data folder, "device.data" and "flash.data",
// replaced as one pair: after a kill or a power cut at any point the data
// folder holds both from one download, the earlier pair or the new one.
//
// A copy writes both new files, each flushed, into a staging folder of its
// own in the data folder, ".qxdr5pair.<pid>.<n>/". Then the journal
// "placing" (an empty file) is made there and the staging folder flushed,
// which puts the staged names and the journal on disk together: from this
// point on the pair is to be placed. Placing renames the staged "device.data" and
// then "flash.data" over the data folder's, flushes the data folder, and
// removes the journal, then the staging folder. What the disk holds tells
// how far the placing came: a staged file still in the staging folder was
// not placed, one that is gone was. When the flush of the data folder
// fails, the pair is in place but may not survive a power cut: the journal
// stays, so that whoever finishes the staging folder next (the next copy,
// or the next start) flushes the data folder again before it goes.
//
// The copying program holds a lock (flock) on "copying.lock" in its staging
// folder from the moment the folder is made until it is gone. At the next
// start (FinishCutDR5Pairs) a staging folder whose lock is free, whatever
// process has the id in its name by then, is finished when it holds the
// journal (the names not yet placed are placed; the file each replaces is
// the earlier pair's) and removed when it does not (nothing of the earlier
// pair was touched). A staging folder of another account (one left by the
// program run under sudo, say) is never touched: ForeignDR5PairStagings
// names it for the diver. A new pair finishes
// any such staging folder before its own journal is written, so there is
// never more than one journal, and an earlier pair is never placed over a
// later one.
//
// The start-up removal of temporary files (RemoveStaleTemporaries) leaves
// the staging folders alone: they are folders, their names are none of the
// temporary names, and the staged files inside carry their plain names.
//
// No Qt here.
#include <string>
#include <vector>

#include "data/leftovers.h"

inline constexpr const char* DR5PairStagingPrefix = ".qxdr5pair.";
inline constexpr const char* DR5PairJournalName = "placing";
inline constexpr const char* DR5PairLockName = "copying.lock";

// Why a staging folder could not be made or its pair placed.
struct TDR5PairError {
  std::string Why;
  // The system's reason (an errno) when the disk refused a write, a rename
  // or a flush; 0 when there is none to give.
  int Errno = 0;
  // The journal was on disk: the staging folder stays for the next copy or
  // start to finish (a rename failed, or the flush after them).
  bool Journaled = false;
  // The pair is in the data folder, but the flush that makes it durable
  // failed: it may not survive a power cut.
  bool Placed = false;
};

// A new, empty staging folder in DataFolder (ending with "/"): its path
// ending with "/", or empty with *Error set.
std::string MakeDR5PairStaging(const std::string& DataFolder, TDR5PairError* Error = nullptr);

// Places the pair staged in Staging (both files written and flushed there
// under their plain names) into DataFolder, as described above. False with
// *Error when it could not: before the journal was on disk, nothing was
// placed and Staging is removed; after it (a rename that failed, or the
// flush of the data folder after both renames, Error->Placed) Staging stays
// with its journal for the next copy or start to finish.
bool PlaceDR5Pair(const std::string& Staging, const std::string& DataFolder, TDR5PairError* Error = nullptr);

// Removes a staging folder whose pair is not to be placed.
void DropDR5PairStaging(const std::string& Staging);

// What FinishCutDR5Pairs did.
struct TDR5PairRecovery {
  int Finished = 0;  // pairs whose journal was there: placed
  int Removed = 0;   // staging folders without a journal: removed, the earlier pair kept
  int Kept = 0;      // could not be finished or removed: kept for the next start
  int Errno = 0;     // the system's reason why the last of those kept could not be finished, when known
};

// Finishes or removes the staging folders in DataFolder (ending with "/")
// whose lock is free (their copy ended). Called at start, before any DR5
// download of this program.
TDR5PairRecovery FinishCutDR5Pairs(const std::string& DataFolder);
// The same for the staging folders the start's listing of the data folder
// found.
TDR5PairRecovery FinishCutDR5Pairs(const TLeftoverScan& Scan);

// The staging folders Scan found in the data folder that belong to another
// account and whose copy is not at work, which FinishCutDR5Pairs leaves
// alone: for the diver to settle under that account.
std::vector<TForeignStaging> ForeignDR5PairStagings(const TLeftoverScan& Scan);

// ---- What tests see of the placing ----------------------------------------

enum class TDR5PairStep {
  Staged,        // both copies written and flushed in the staging folder; no journal yet
  Journaled,     // the journal is on disk; nothing placed yet
  DevicePlaced,  // "device.data" holds the new copy
  FlashPlaced,   // "flash.data" holds the new copy
  Done,          // the journal and the staging folder are gone
};

// The steps of every copy and of the finishing, and its flushes of files
// and folders (by default fsync, giving 0 or an errno).
class TDR5PairHooks {
 public:
  virtual ~TDR5PairHooks() = default;
  virtual void Step(TDR5PairStep /*Step*/) {}
  virtual int SyncFile(int Fd, const std::string& Path);
};

// Hooks from now on; nullptr: the plain ones. Set it before a copy starts.
void SetDR5PairHooks(TDR5PairHooks* Hooks);

// Flushes the open file or folder Fd (at Path) through the hooks: 0 or an
// errno.
int SyncDR5PairFile(int Fd, const std::string& Path);
