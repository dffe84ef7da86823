#pragma once
// Where the system keeps its files, set once at start-up (folder texts end
// with "/"), and small helpers shared by many modules.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>
#include <string>
#include <string_view>
#include <unordered_set>

extern std::string FPMD;        // ~/.quorvanta/ (hidden data root)
extern std::string FPAD;        // ~/Library/Quorvanta/ (settings folder)
extern std::string DiveData;    // FPMD + "divedata/": dive files and every data store
extern std::string ViruVodo;    // FPAD + "Viruvodo/": backups (created when a backup is made)
extern std::string DiveExport;  // ~/Documents/Quorvanta Dives/: default export folder
extern std::string GasMixesFile;
extern std::string GasMixSelectFile;
extern std::string AppFolder;
extern std::string AppName;
extern std::string NewVersionLink;  // set by the update check
extern std::string Firmware;        // set by the dive loader

// The settings store's file: folder and name (see app/settingsstore.h).
extern std::string RegistryXMLPath;
extern std::string RegistryXMLFileName;

// Module start-up: sets the globals from HOME and creates the missing data,
// settings and export folders. Runs after every other module's start-up.
// The backup folder ViruVodo is not created here; a backup creates it.
// The two halves, for the program's start, which makes nothing before it
// holds its claim on the data root: NameFolders sets the globals only,
// MakeMissingFolders creates the folders.
void FoldersInit();
void NameFolders();
void MakeMissingFolders();

// The user's home folder without a trailing "/": $HOME, else the password
// database entry of the current user, else ".".
std::string HomeFolder();

// Modes of what holds personal details (the settings, the data folder with
// the DAN participation file): readable by this account only.
inline constexpr int PrivateFileMode = 0600;
inline constexpr int PrivateFolderMode = 0700;

// Creates Path and every missing parent folder, each new one with Mode
// (less the umask); folders that exist keep theirs. True when the folder
// exists afterwards.
bool ForceDirectories(const std::string& Path, int Mode = 0777);

// A plain rectangle. Ini2FormPos fills Right and Bottom with the stored
// window's width and height (the window keeps its size).
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// Bijective base-26 letter key of N >= 1: 1 "a" ... 26 "z", 27 "aa" ...
// 702 "zz"; beyond that the same counting goes on with three letters
// (703 "aaa"). Empty for N < 1.
std::string A2Z(std::int32_t N);

// Inverse of A2Z for keys made of letters a..z (either case); 0 when Key is
// empty, holds anything else or does not fit in 32 bits.
std::int32_t Z2A(const std::string& Key);

// Parses a stored window position "state,Left,Top,Width,Height": the field
// before the first comma is skipped, the four integers that follow become
// Left, Top, Right and Bottom. Anything that does not convert gives
// 20, 20, 400, 400.
TRect Ini2FormPos(const std::string& Text);

// Byte order reversal for big-endian device data.
void ByteSwap(std::uint32_t& Value);
void ByteSwap(std::uint16_t& Value);

// 1-based position of the last "." in Name, 0 when there is none.
std::int32_t PosFileExt(const std::string& Name);

// Day number (days since 1899-12-30) of the date part "dd-mmm-yyyy" of a
// dive file name, used to sort the dive list. Lenient by design: a day or
// year that is no number takes today's, an unknown month name is guessed
// from its first letter, and days beyond the month's end are pulled back.
// Throws std::invalid_argument when no date can be formed even so (day 0,
// day 32, year 0).
std::int32_t DiveFileDate(const std::string& DateText);

// High-contrast colour for text on Color ($00BBGGRR): each of red, green and
// blue becomes 255 when it is at most 128, else 0.
std::uint32_t InverseColor(std::uint32_t Color);

// Files renamed into place whose folder could not be flushed afterwards:
// every reader sees them, but the disk may not keep the renames across a
// power cut (the name may then hold the earlier file again, or none). A
// writer that reports this undoes nothing: what it placed stays placed.
struct TNotDurable {
  int Errno = 0;       // the system's reason for the first such folder; 0: every folder was flushed
  std::string Folder;  // that folder, without a final "/"
  explicit operator bool() const { return Errno != 0; }
  // Keeps the first failure (Error 0 changes nothing).
  void Note(int Error, const std::string& FolderName) {
    if (Error == 0 || Errno != 0) return;
    Errno = Error;
    Folder = FolderName;
    while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  }
  void Note(const TNotDurable& Other) { Note(Other.Errno, Other.Folder); }
};

// The words for placed files that may not survive a power cut, with the
// system's reason: "is in place, but the computer's disk could not store it
// safely (<reason>): it may not survive a power cut" ("are ... them ...
// they ..." when Plural). Callers put the file's name before and their
// context after.
std::string NotDurableWords(int Errno, bool Plural = false);

// Writes Data to Path through a temporary file in the same folder that is
// flushed to disk and renamed over Path, so readers see the old or the new
// content, never a half-written file. Mode < 0 keeps the mode of an existing
// Path (a new file gets 0666 less the umask); otherwise the file gets Mode.
// On failure Path is left untouched, the temporary file is removed, false is
// returned and *Error (when given) says why. When the flush of the folder
// after the rename fails, the write is done all the same (true, Path holds
// Data) and *NotDurable (when given) says why it may not survive a power cut.
bool WriteFileAtomic(const std::string& Path, const std::string& Data, int Mode = -1,
                     std::string* Error = nullptr, TNotDurable* NotDurable = nullptr);

// Temporary files are hidden and carry the program's own prefix, so that
// the clean-up after a kill can tell them from every file of the diver's.
inline constexpr char kOwnTemporaryPrefix[] = ".qx";

// A new name for a temporary file beside Path (in its folder):
// ".qx.<name>.tmp<pid>_<counter>", or Path + ".tmp<pid>_<counter>" when
// Path's name already starts with ".qx" (a base of the program's own, as
// an export's). Unique within this process.
std::string OwnTemporaryPath(const std::string& Path);

// The pieces of WriteFileAtomic: a new temporary file beside Path holding
// Data (flushed to disk when Flush), its name in Tmp; and flushing the
// folder that holds Path, which makes a rename in it durable (0, or the
// system's reason why it could not be flushed, also when it could not be
// opened). Mode as for WriteFileAtomic, or NewFileMode when the caller
// knows there is no file at Path (a new file's mode, without asking for
// Path's).
constexpr int NewFileMode = -2;
bool WriteTempBeside(const std::string& Path, std::string_view Data, int Mode, bool Flush, std::string& Tmp,
                     std::string* Error = nullptr);
int FlushFolderOf(const std::string& Path);
// The same for a folder named by itself (with or without a final "/").
int FlushFolder(const std::string& Folder);

// How the flushes of folders after renames (FlushFolderOf, FlushFolder,
// WriteFileAtomic, TGroupCommit::Commit) reach the disk: fsync of the open
// folder Fd (named Folder, without a final "/"), giving 0 or an errno. Tests
// put their own in to make such a flush fail.
class TFolderFlushHook {
 public:
  virtual ~TFolderFlushHook() = default;
  virtual int FlushFolder(int Fd, const std::string& Folder);
};
// The hook from now on; nullptr: the plain fsync. Set it while no write
// runs that flushes a folder.
void SetFolderFlushHook(TFolderFlushHook* Hook);

// Flushes to disk in the background while a large write goes on: each time
// Every more bytes have been written, Flush (an fdatasync of the file, or a
// syncfs of its file system, giving 0 or an errno) runs in a thread of its
// own. The disk, and a cache of the drive or of the host behind it, then
// take the data while the rest is made, and the flush at the end waits for
// the last piece only instead of for everything at once. The first failed
// flush is kept: the kernel reports a write-back error once per open file,
// so the flush at the end could miss it. Wrote may be called from several
// threads; without a thread of its own nothing is flushed ahead.
class TBackgroundFlush {
 public:
  TBackgroundFlush(std::function<int()> Flush, std::size_t Every);
  ~TBackgroundFlush();
  TBackgroundFlush(const TBackgroundFlush&) = delete;
  TBackgroundFlush& operator=(const TBackgroundFlush&) = delete;

  void Wrote(std::size_t Bytes);
  // Waits for a flush under way and ends the thread: the errno of the first
  // failed flush, or 0.
  int Stop();

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};

// Many files replaced with one flush (group commit): Stage writes each new
// content to a temporary file beside its path; Commit flushes the file
// system once, then renames every staged file for which StillWanted (when
// given) says yes, and flushes their folders (FlushFolder). A crash before Commit leaves
// every file as it was (the temporaries are not yet under a real name); a
// crash during it leaves each file old or new, never half written. Staged
// files not committed are removed.
class TGroupCommit {
 public:
  TGroupCommit() = default;
  ~TGroupCommit();
  TGroupCommit(const TGroupCommit&) = delete;
  TGroupCommit& operator=(const TGroupCommit&) = delete;
  bool Stage(const std::string& Path, std::string_view Data, int Mode = -1, std::string* Error = nullptr);
  // As Stage, with the temporary file named after TempBase (OwnTemporaryPath;
  // in TempBase's folder, which must be Path's) instead of after Path: for
  // writers whose leftovers must be told apart from every other file in a
  // folder that is not the program's own. Mode < 0 keeps an existing Path's.
  bool StageAs(const std::string& Path, const std::string& TempBase, std::string_view Data, int Mode = -1,
               std::string* Error = nullptr);
  // Takes over Tmp, a closed temporary file in Path's folder written by the
  // caller and not yet flushed, to be committed (or removed) with the rest.
  void Adopt(const std::string& Path, const std::string& Tmp);
  // From now on until Commit, the file system of Folder is flushed in the
  // background each time Every more bytes (whole blocks) have been staged or
  // counted by Wrote (TBackgroundFlush), so that Commit's flush waits for
  // the last files only. When a flush ahead fails, Commit flushes each file
  // by itself, and one that cannot be flushed keeps its old content.
  void FlushAhead(const std::string& Folder, std::size_t Every);
  // Counts Size bytes written to a temporary file that is to be adopted
  // (from any thread).
  void Wrote(std::size_t Size);
  // Returns how many files were replaced; their paths go to Replaced. When
  // a folder could not be flushed after the renames, the files stay
  // replaced and *NotDurable (when given) says why.
  std::size_t Commit(const std::function<bool(const std::string& Path)>& StillWanted = nullptr,
                     std::vector<std::string>* Replaced = nullptr, TNotDurable* NotDurable = nullptr);
  void Discard();
  std::size_t Size() const { return staged_.size(); }

 private:
  struct TStaged {
    std::string Path, Tmp;
  };
  std::vector<TStaged> staged_;
  int aheadFd_ = -1;
  std::unique_ptr<TBackgroundFlush> ahead_;
  // Ends the flushing ahead: false when a flush ahead failed.
  bool EndFlushAhead();
};

// Reads a whole file. False when it cannot be opened or read; *NotFound
// (when given) tells a missing file apart from one that cannot be read.
bool ReadFileBytes(const std::string& Path, std::string& Data, bool* NotFound = nullptr,
                   std::string* Error = nullptr);

// True for the names of the temporary files this program writes while it
// saves (OwnTemporaryPath): ".qx<name>.tmp<pid>_<counter>" with a name of
// at least one character; *Pid (when given) receives the writer's process
// id. No name a diver gives a file ("budget.tmp2024_1", ".holiday.part3")
// is one of them.
bool IsOwnTemporaryName(const std::string& Name, long* Pid = nullptr);

// Removes from Folder (not its subfolders) the temporary files a save cut
// short left behind: regular files whose names IsOwnTemporaryName accepts,
// that were last changed before Before and whose writer has ended (a
// process that no longer runs, or this one's id on a file older than
// Before, an earlier process's). Nothing else is touched, and links are not
// followed. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& Folder, std::time_t Before);

// Adds to Names the name of every entry of Folder (not a folder) whose name
// ends in Suffix and is longer than it: one listing, where asking for each
// name would cost a failed open or stat per absent file. False when the
// folder cannot be listed.
bool ListFileNames(const std::string& Folder, std::string_view Suffix, std::unordered_set<std::string>& Names);

// RemoveStaleTemporaries over Names, entries of Folder that the caller has
// listed already (among others of its own): a start that reads a large
// folder once for every kind of leftover removes its temporaries from that
// listing. Names that are no temporaries are passed over. Returns how many
// were removed.
int RemoveStaleTemporariesAmong(const std::string& Folder, const std::vector<std::string>& Names,
                                std::time_t Before);
