#pragma once
// Placing the files of an import as one unit, across a kill or a power cut.
//
// An import unpacks every file into its staging folder first (backup.h).
// From the moment the staging folder is made until it is removed, the
// importing process holds a lock (flock) on "importing.lock" inside it: the
// lock, not the process id in the folder's name, tells a later start that
// the import is still at work. Process ids are handed out again, at once
// after a reboot, so an id that names a running process says nothing.
//
// Before the first staged file takes its place in the data folder, a
// journal, "placing.journal", is written into the staging folder: the data
// folder, the archive, and every name to be placed with whether a file of
// that name was there. Each staged file is also linked into "new/", which
// keeps the file that an import places recognisable (its inode cannot be
// handed to another file while the link exists). The journal and the staged
// files are then flushed to disk together, with one flush of their file
// system. Placing a name links the file there (if any) into "old/" and
// renames the staged file over the name, so the name always holds the old
// or the new file; after the last name the data folder is flushed.
//
// The journal itself never changes: what the disk holds tells how far the
// placing came. A name whose staged file is still in the staging folder was
// not placed; one whose staged file is gone was placed, and the file it
// replaced waits in "old/". Taking an import back writes a mark first, so a
// second kill while taking back goes on taking back. Taking back gives a
// name its old file (or removes it) only while the name still holds the
// very file the import placed there: a name saved again since keeps the
// diver's file.
//
// Taking back works only inside the staging folder as the import made it:
// the folder, "old/" and "new/" are opened without following links, and
// every move goes through those open folders. A staging folder that is a
// link, or whose "old/" or "new/" is not a folder of its own, is left as it
// is.
//
// At the next start (RecoverCutImports, leftovers.h) an import whose lock is
// free is finished when every name was placed (only the bookkeeping after
// the placing is left, which the caller does), else taken back whole. Its
// staging folder goes only after that. A journal of the earlier form 1
// (written before imports held a lock or linked their files into "new/") is
// settled the same way, without the check of what each name holds.
//
// No Qt and no windows here.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/folders.h"

// Names inside a staging folder (next to the staged files, whose names end
// in ".qxdive", ".txt" or ".calib" or are the two companion stores).
inline constexpr const char* ImportJournalName = "placing.journal";
inline constexpr const char* ImportTakeBackMark = "taking-back";
inline constexpr const char* ImportOldFolder = "old/";
inline constexpr const char* ImportNewFolder = "new/";
inline constexpr const char* ImportLockName = "importing.lock";
// The journal form this program writes; form 1 is still read.
inline constexpr int ImportJournalForm = 2;

struct TImportJournal {
  std::string DataFolder;  // ending with "/"
  std::string Archive;     // the archive imported, for the diver
  struct TName {
    std::string Base;
    bool HadOld = false;  // a file of that name was in the data folder
    bool operator==(const TName&) const = default;
  };
  std::vector<TName> Names;
  int Form = ImportJournalForm;  // 1: no lock, no links in "new/"
  bool operator==(const TImportJournal&) const = default;
};

// The journal as stored, and back. Names may hold any byte but NUL and "/"
// (and are neither "." nor ".."), the data folder is an absolute path
// without NUL; a text that is cut short, breaks these or is not a journal
// gives false.
std::string ImportJournalText(const TImportJournal& Journal);
bool ParseImportJournal(const std::string& Text, TImportJournal& Journal);

// Reads the journal of Staging (ending with "/"; the journal is not read
// through a link): false when there is none or it cannot be read.
bool ReadImportJournal(const std::string& Staging, TImportJournal& Journal);

// Why Staging (ending with "/") is not a staging folder as an import makes
// it, or empty when it is: it must be a folder of this account, not a link,
// and its "old/" and "new/", where present, folders that are not links.
// *Foreign (when given) tells a folder of another account, which is none of
// this account's business.
std::string StagingFolderProblem(const std::string& Staging, bool* Foreign = nullptr);

// The lock an import holds on its staging folder (see above).
enum class TStagingLock {
  Taken,   // this caller holds it now (*Fd)
  Held,    // another holder has it: that import is at work
  Absent,  // the folder has no lock file (and Create was false)
  Failed,  // the staging folder or its lock file cannot be opened (*Error)
};
// Takes the lock of Staging (ending with "/") without waiting. With Create
// the lock file is made when missing (a staging folder of the earlier form
// has none). Neither the folder nor the lock file is reached through a link.
TStagingLock TryLockImportStaging(const std::string& Staging, int* Fd, bool Create, std::string* Error = nullptr);

// Places the staged files Names of Staging into DataFolder (both ending with
// "/") as described above; Archive is recorded for the diver. PlacedOne is
// called after each name. On failure the names placed so far are taken back
// and Error says why; when not even that succeeded (*KeepStaging true) the
// staging folder holds what the next start needs to finish taking back and
// must stay. When every name is placed but the data folder cannot be
// flushed after them, the import is done all the same (true; nothing is
// taken back) and *NotDurable (when given) says that it may not survive a
// power cut.
bool PlaceImportFiles(const std::string& Staging, const std::string& DataFolder, const std::string& Archive,
                      const std::vector<std::string>& Names, const std::function<void()>& PlacedOne,
                      std::string& Error, bool* KeepStaging = nullptr, TNotDurable* NotDurable = nullptr);

// How far the placing of Journal came, from what the disk holds.
bool ImportFullyPlaced(const std::string& Staging, const TImportJournal& Journal);
bool ImportTakingBack(const std::string& Staging);

// What taking an import back did.
struct TTakeBack {
  std::size_t Restored = 0;  // names given their old file back, or removed
  // Names saved again after the import placed them: they keep the file
  // they hold now (the diver's), not the one the import replaced.
  std::vector<std::string> Kept;
  std::string Problem;  // the staging folder is not as the import made it: nothing was touched
};

// Takes the import of Staging back: the mark first, then every placed name
// (in reverse order) gets its old file back or is removed, unless it holds
// another file than the import placed there; then the data folder is
// flushed. Returns true when every name is as before or kept the diver's
// file.
bool TakeBackImport(const std::string& Staging, const TImportJournal& Journal, TTakeBack* Result = nullptr);

// Flushes the folder Path (its entries: renames into it become durable)
// through the hooks: 0 or an errno.
int FlushImportFolder(const std::string& Path);

// A staging folder held by an import's result, with its lock: removed, its
// journal first, when the last holder lets go, unless Keep was called; the
// lock goes after that.
class TImportStaging {
 public:
  // LockFd: the lock already held on it (from TryLockImportStaging), or -1.
  explicit TImportStaging(std::string Path, int LockFd = -1) : path_(std::move(Path)), lock_(LockFd) {}
  ~TImportStaging();
  TImportStaging(const TImportStaging&) = delete;
  TImportStaging& operator=(const TImportStaging&) = delete;
  const std::string& Path() const { return path_; }
  void Keep() { keep_ = true; }
  // Makes and takes the lock of a fresh staging folder; false (Error) when
  // it cannot be made.
  bool Lock(std::string* Error = nullptr);

 private:
  std::string path_;
  int lock_ = -1;
  bool keep_ = false;
};

// ---- What tests and the benchmark see of the placing ----------------------

enum class TImportStep {
  Journaled,   // the journal and every staged file are on disk; nothing placed yet
  OldLinked,   // Name's old file is linked into "old/"; Name still holds it
  Placed,      // Name holds its new file
  AllPlaced,   // every name placed and the data folder flushed
  TakingBack,  // the take-back mark is on disk; nothing given back yet
  GivenBack,   // Name holds its old file again, or is gone when it had none
};

// The steps of every import and its flushes. The flushes default to the
// real ones (syncfs and fsync, giving 0 or an errno); a test counts them,
// the benchmark leaves them out to measure their cost.
class TImportHooks {
 public:
  virtual ~TImportHooks() = default;
  virtual void Step(TImportStep /*Step*/, const std::string& /*Name*/) {}
  virtual int SyncFileSystem(int Fd);
  virtual int SyncFile(int Fd);
};

// Hooks for the imports from now on; nullptr: the plain ones. Set it before
// an import starts, not during one.
void SetImportHooks(TImportHooks* Hooks);
