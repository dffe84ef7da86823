#pragma once
// Placing the files of an import as one unit, across a kill or a power cut.
//
// An import unpacks every file into its staging folder first (backup.h).
// Before the first of them takes its place in the data folder, a journal,
// "placing.journal", is written into the staging folder: the data folder,
// the archive, and every name to be placed with whether a file of that name
// was there. The journal and the staged files are then flushed to disk
// together, with one flush of their file system. Placing a name links the
// file there (if any) into the staging folder's "old/" and renames the
// staged file over the name, so the name always holds the old or the new
// file; after the last name the data folder is flushed.
//
// The journal itself never changes: what the disk holds tells how far the
// placing came. A name whose staged file is still in the staging folder was
// not placed; one whose staged file is gone was placed, and the file it
// replaced waits in "old/". Taking an import back writes a mark first, so a
// second kill while taking back goes on taking back.
//
// At the next start (RecoverCutImports, leftovers.h) an import whose process
// has ended is finished when every name was placed (only the bookkeeping
// after the placing is left, which the caller does), else taken back whole:
// each old file returns to its name and each name placed without one is
// removed. Its staging folder goes only after that.
//
// No Qt and no windows here.
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Names inside a staging folder (next to the staged files, whose names end
// in ".qxdive", ".txt" or ".calib" or are the two companion stores).
inline constexpr const char* ImportJournalName = "placing.journal";
inline constexpr const char* ImportTakeBackMark = "taking-back";
inline constexpr const char* ImportOldFolder = "old/";

struct TImportJournal {
  std::string DataFolder;  // ending with "/"
  std::string Archive;     // the archive imported, for the diver
  struct TName {
    std::string Base;
    bool HadOld = false;  // a file of that name was in the data folder
    bool operator==(const TName&) const = default;
  };
  std::vector<TName> Names;
  bool operator==(const TImportJournal&) const = default;
};

// The journal as stored, and back. Names may hold any byte; a text that is
// cut short or not a journal gives false.
std::string ImportJournalText(const TImportJournal& Journal);
bool ParseImportJournal(const std::string& Text, TImportJournal& Journal);

// Reads the journal of Staging (ending with "/"): false when there is none
// or it cannot be read.
bool ReadImportJournal(const std::string& Staging, TImportJournal& Journal);

// Places the staged files Names of Staging into DataFolder (both ending with
// "/") as described above; Archive is recorded for the diver. PlacedOne is
// called after each name. On failure the names placed so far are taken back
// and Error says why; when not even that succeeded (*KeepStaging true) the
// staging folder holds what the next start needs to finish taking back and
// must stay.
bool PlaceImportFiles(const std::string& Staging, const std::string& DataFolder, const std::string& Archive,
                      const std::vector<std::string>& Names, const std::function<void()>& PlacedOne,
                      std::string& Error, bool* KeepStaging = nullptr);

// How far the placing of Journal came, from what the disk holds.
bool ImportFullyPlaced(const std::string& Staging, const TImportJournal& Journal);
bool ImportTakingBack(const std::string& Staging);

// Takes the import of Staging back: the mark first, then every placed name
// (in reverse order) gets its old file back or is removed; then the data
// folder is flushed. Returns true when every name is as before; *Restored
// (when given) counts the names changed back.
bool TakeBackImport(const std::string& Staging, const TImportJournal& Journal, std::size_t* Restored = nullptr);

// Flushes the folder Path (its entries: renames into it become durable).
void FlushImportFolder(const std::string& Path);

// A staging folder held by an import's result: removed, its journal first,
// when the last holder lets go, unless Keep was called.
class TImportStaging {
 public:
  explicit TImportStaging(std::string Path) : path_(std::move(Path)) {}
  ~TImportStaging();
  TImportStaging(const TImportStaging&) = delete;
  TImportStaging& operator=(const TImportStaging&) = delete;
  const std::string& Path() const { return path_; }
  void Keep() { keep_ = true; }

 private:
  std::string path_;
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
