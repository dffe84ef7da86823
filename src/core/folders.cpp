/*
 * Supplies the program's folder names and the low-level file helpers its stores use. NameFolders
 * fills the global path strings from the home folder, and MakeMissingFolders creates them.
 * WriteFileAtomic writes a fsynced temporary beside the target, renames it over the target, then
 * flushes the folder through the replaceable hook. TGroupCommit stages many unflushed temporaries,
 * can flush ahead in the background through TBackgroundFlush, and commits them with one filesystem
 * flush before the renames. Temporaries carry the writer's pid and a counter, so
 * RemoveStaleTemporaries can remove those whose writer has ended.
 */
#include "core/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "core/numformat.h"

// Empty until NameFolders runs; every path built below depends on it having run.
std::string FPMD, FPAD, DiveData, ViruVodo, DiveExport, GasMixesFile, GasMixSelectFile;
std::string AppFolder, AppName, NewVersionLink, Firmware;
std::string RegistryXMLPath, RegistryXMLFileName;

namespace {

bool IsDir(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeOneDir(const std::string& p, int mode = 0777) {
  if (p.empty()) return false;
  if (::mkdir(p.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  return errno == EEXIST && IsDir(p);
}

// Drops trailing slashes but keeps a lone "/", so "/a//" becomes "/a" and "/" stays "/".
std::string StripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Parses an optionally signed decimal integer with optional surrounding
// blanks; the whole text must be used.
bool ParseInt(const std::string& s, long long& out) {
  std::size_t i = 0, n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  while (n > i && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
  bool neg = false;
  // A sign with nothing after it fails at the next check, so "+", "-" and a blank-only text all
  // return false.
  if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= n) return false;
  long long v = 0;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Caps the magnitude at 2^40 so v can never overflow; callers range-check the result
    // themselves.
    if (v > (1LL << 40)) return false;
  }
  out = neg ? -v : v;
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Shifts the year to begin in March, so the leap day is the last day of the year; eras are
  // 400-year cycles of 146097 days. Example: 2000-03-01 gives era 5, yoe 0, doy 0, so 730485 -
  // 719468 = 11017.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool IsLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(long long y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}


// Makes temporary names from one process unique across threads and calls; OwnTemporaryPath
// increments it.
std::atomic<unsigned> g_tempCounter{0};

}  // namespace

// Prefers HOME, then the account's passwd entry, then ".", so the result is never empty.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return StripSlash(home);
  std::vector<char> buf(16384);
  struct passwd pw{};
  struct passwd* res = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir &&
      *res->pw_dir)
    return StripSlash(res->pw_dir);
  return ".";
}

bool ForceDirectories(const std::string& Path, int Mode) {
  std::string p = StripSlash(Path);
  if (p.empty()) return false;
  if (IsDir(p)) return true;
  // Create each missing level from the top down.
  for (std::size_t pos = p.find('/', 1); pos != std::string::npos; pos = p.find('/', pos + 1)) {
    const std::string part = p.substr(0, pos);
    // A part that exists but is not a folder makes MakeOneDir fail, and the whole call returns
    // false.
    if (!IsDir(part) && !MakeOneDir(part, Mode)) return false;
  }
  return MakeOneDir(p, Mode);
}

void FoldersInit() {
  NameFolders();
  MakeMissingFolders();
}

// DiveData and the two gas mix files are built from FPMD, so FPMD must be set before them.
void NameFolders() {
  const std::string h = HomeFolder();
  FPMD = h + "/.quorvanta/";
  FPAD = h + "/Library/Quorvanta/";
  DiveData = FPMD + "divedata/";
  ViruVodo = FPAD + "Viruvodo/";
  DiveExport = h + "/Documents/Quorvanta Dives/";
  RegistryXMLPath = FPAD;
  RegistryXMLFileName = "quorvanta_rodiriv.conf";
  AppFolder = "Quorvanta Rodiriv";
  AppName = "Quorvanta Rodiriv";
  GasMixesFile = DiveData + "gasmixes.dat";
  GasMixSelectFile = DiveData + "gasmixselect.dat";
}

void MakeMissingFolders() {
  // Failures are ignored here: the module that needs a folder reports it
  // when it cannot write there.
  // The data root, the data folder (dive logs, the DAN participation file)
  // and the settings folder are private to this account.
  MakeOneDir(StripSlash(FPMD), PrivateFolderMode);
  ForceDirectories(FPAD, PrivateFolderMode);
  ForceDirectories(DiveData, PrivateFolderMode);
  ForceDirectories(DiveExport);
}

// Bijective base 26 with no zero digit: 1 is "a", 26 is "z" and 27 is "aa" (n 27 becomes 26,
// giving 'a' and n 1; then 0, giving 'a'). N of 0 or less gives "".
std::string A2Z(std::int32_t N) {
  std::string out;
  long long n = N;
  while (n > 0) {
    --n;
    out.insert(out.begin(), static_cast<char>('a' + n % 26));
    n /= 26;
  }
  return out;
}

// Inverse of A2Z, taking either case: "aa" is 1*26+1 = 27. Empty text, any non-letter, or a value
// above INT32_MAX gives 0.
std::int32_t Z2A(const std::string& Key) {
  if (Key.empty()) return 0;
  long long v = 0;
  for (char c : Key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return 0;
    v = v * 26 + (c - 'a' + 1);
    if (v > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(v);
}

// Expects exactly five comma-separated fields; the first is ignored and the other four become the
// rectangle. "x,10,20,300,400" gives {10,20,300,400}. Any other field count, or a field that fails
// ParseInt or leaves the int32 range, gives the fallback.
TRect Ini2FormPos(const std::string& Text) {
  const TRect fallback{20, 20, 400, 400};
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = Text.find(',', start);
    fields.push_back(Text.substr(start, comma == std::string::npos ? std::string::npos
                                                                   : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (fields.size() != 5) return fallback;
  long long v[4];
  for (int i = 0; i < 4; ++i) {
    if (!ParseInt(fields[i + 1], v[i]) || v[i] < INT32_MIN || v[i] > INT32_MAX) return fallback;
  }
  return TRect{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
               static_cast<std::int32_t>(v[2]), static_cast<std::int32_t>(v[3])};
}

void ByteSwap(std::uint32_t& Value) {
  Value = ((Value & 0x000000FFu) << 24) | ((Value & 0x0000FF00u) << 8) |
          ((Value & 0x00FF0000u) >> 8) | ((Value & 0xFF000000u) >> 24);
}

void ByteSwap(std::uint16_t& Value) {
  Value = static_cast<std::uint16_t>(((Value & 0x00FFu) << 8) | ((Value & 0xFF00u) >> 8));
}

// Returns the 1-based position of the extension's first character, or 0 without a dot: "a.txt" has
// its dot at index 1 and returns 2.
std::int32_t PosFileExt(const std::string& Name) {
  const std::size_t p = Name.rfind('.');
  return p == std::string::npos ? 0 : static_cast<std::int32_t>(p + 1);
}

// Reads day-month-year text: the day from the first two characters, the year from the last four,
// and the month from the text between the first two dashes. Each part that cannot be read takes
// today's value. The result counts days from 1899-12-30, so 1970-01-01 gives 0 - (-25569) = 25569.
std::int32_t DiveFileDate(const std::string& DateText) {
  std::time_t now = std::time(nullptr);
  std::tm today{};
  ::localtime_r(&now, &today);

  long long day, year;
  if (!ParseInt(DateText.substr(0, 2), day)) day = today.tm_mday;
  if (!ParseInt(DateText.size() > 4 ? DateText.substr(DateText.size() - 4) : DateText, year))
    year = today.tm_year + 1900;

  std::string monthText;
  const std::size_t d1 = DateText.find('-');
  if (d1 != std::string::npos) {
    const std::size_t d2 = DateText.find('-', d1 + 1);
    if (d2 != std::string::npos) monthText = DateText.substr(d1 + 1, d2 - d1 - 1);
  }
  if (monthText.empty()) monthText = "xxxx";

  int month = 0;
  // Matches the month text exactly, case included, against ShortMonthNames.
  for (int i = 0; i < 12; ++i)
    if (monthText == ShortMonthNames[i]) month = i + 1;
  if (month == 0) {
    switch (monthText[0] >= 'A' && monthText[0] <= 'Z' ? monthText[0] - 'A' + 'a' : monthText[0]) {
      case 'a': month = 4; break;
      case 'd': month = 12; break;
      case 'f': month = 2; break;
      case 'j': month = 6; break;
      case 'm': month = 3; break;
      case 'n': month = 11; break;
      case 'o': month = 10; break;
      case 's': month = 9; break;
      default: month = today.tm_mon + 1; break;
    }
  }

  // Pulls day 31 back to the last day of a 30-day month, and a February day over 29 back to 29,
  // before validation.
  if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) day = 30;
  if (month == 2) {
    if (day > 29) day = 29;
    if (day > 28 && year % 4 != 0) day = 28;
  }

  // Whatever the clamps leave out of range throws instead of returning a date.
  if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month))
    throw std::invalid_argument("'" + DateText + "' is not a valid date");
  return static_cast<std::int32_t>(DaysFromCivil(year, static_cast<unsigned>(month),
                                                 static_cast<unsigned>(day)) -
                                   DaysFromCivil(1899, 12, 30));
}

// Each of the three low bytes becomes 0xFF when it is 128 or less and 0 otherwise; the top byte is
// dropped. 0x00C00080 gives 0x0000FFFF.
std::uint32_t InverseColor(std::uint32_t Color) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t ch = (Color >> shift) & 0xFFu;
    if (ch <= 128) out |= 0xFFu << shift;
  }
  return out;
}

// Reads the whole file in 64 KiB chunks and retries reads interrupted by a signal. On any failure
// Data is left empty, and *NotFound is true only when the open failed with ENOENT.
bool ReadFileBytes(const std::string& Path, std::string& Data, bool* NotFound,
                   std::string* Error) {
  Data.clear();
  if (NotFound) *NotFound = false;
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (NotFound) *NotFound = errno == ENOENT;
    if (Error) *Error = Path + ": " + std::strerror(errno);
    return false;
  }
  char buf[65536];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r == 0) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      if (Error) *Error = Path + ": " + std::strerror(errno);
      ::close(fd);
      Data.clear();
      return false;
    }
    Data.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  return true;
}

namespace {

std::string FolderOf(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  // "a.txt" gives ".", "/a" gives "/", and "/x/y" gives "/x".
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : Path.substr(0, slash));
}

// Reads errno when called, so callers that run close or unlink first must restore errno before
// calling it.
bool FailWith(std::string* Error, const std::string& what) {
  if (Error) *Error = what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

std::string OwnTemporaryPath(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  // The pid tells processes apart and the counter tells calls apart; IsOwnTemporaryName reads the
  // pid back from this suffix.
  const std::string suffix =
      ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(g_tempCounter.fetch_add(1));
  // A name that already is one of the program's own hidden names (the base
  // an export names its temporaries after) only gets the suffix.
  if (Path.compare(nameAt, 3, kOwnTemporaryPrefix) == 0) return Path + suffix;
  // "dir/name" becomes "dir/", then the prefix, ".", "name" and the suffix. The folder is kept, so
  // the temporary sits on the target's filesystem and a later rename can replace the target.
  return Path.substr(0, nameAt) + kOwnTemporaryPrefix + "." + Path.substr(nameAt) + suffix;
}

bool WriteTempBeside(const std::string& Path, std::string_view Data, int Mode, bool Flush, std::string& Tmp,
                     std::string* Error) {
  auto fail = [&](const std::string& what) { return FailWith(Error, what); };
  // The temporary name is unique per process and call; O_EXCL refuses to
  // reuse anything that is already there.
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = OwnTemporaryPath(Path);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode >= 0 ? Mode : 0666);
    // Only a name clash is retried with a fresh name; any other open error ends the call.
    if (fd < 0 && errno != EEXIST) return fail("cannot create " + tmp);
  }
  if (fd < 0) return fail("cannot create a temporary file beside " + Path);

  // When Mode equals NewFileMode, no fchmod follows and the umask-filtered creation mode stays.
  // When Mode is negative, the existing target's mode bits are copied, or the creation mode stays
  // if there is no target. Any other mode is set exactly, since open's mode passes through the
  // umask.
  int keepMode = Mode;
  if (keepMode == NewFileMode) {
    keepMode = -1;
  } else if (keepMode < 0) {
    struct stat st{};
    if (::stat(Path.c_str(), &st) == 0) keepMode = static_cast<int>(st.st_mode & 07777);
  }
  if (keepMode >= 0 && ::fchmod(fd, static_cast<mode_t>(keepMode)) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    // Restores the fchmod error that close and unlink may have overwritten, so FailWith reports
    // the real cause.
    errno = e;
    return fail("cannot set the mode of " + tmp);
  }

  std::size_t done = 0;
  // Loops because write may store fewer bytes than asked.
  while (done < Data.size()) {
    const ssize_t w = ::write(fd, Data.data() + done, Data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      errno = e;
      return fail("cannot write " + tmp);
    }
    done += static_cast<std::size_t>(w);
  }
  const bool synced = !Flush || ::fsync(fd) == 0;
  // Saves the fsync error before close can overwrite errno; a failed close also counts as a failed
  // write.
  const int syncErr = errno;
  if (::close(fd) != 0 || !synced) {
    const int e = synced ? errno : syncErr;
    ::unlink(tmp.c_str());
    errno = e;
    return fail("cannot write " + tmp);
  }
  // Tmp is set only on success; on every failure path the temporary has already been removed.
  Tmp = tmp;
  return true;
}

int TFolderFlushHook::FlushFolder(int Fd, const std::string&) { return ::fsync(Fd) == 0 ? 0 : errno; }

namespace {

TFolderFlushHook g_plainFolderFlush;
// Atomic so a hook set on one thread is seen by flushes on others; the hook is not owned and must
// outlive its use.
std::atomic<TFolderFlushHook*> g_folderFlush{&g_plainFolderFlush};

}  // namespace

void SetFolderFlushHook(TFolderFlushHook* Hook) { g_folderFlush = Hook ? Hook : &g_plainFolderFlush; }

int FlushFolder(const std::string& Folder) {
  const std::string folder = Folder.empty() ? "." : StripSlash(Folder);
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Reports EIO when open somehow leaves errno at 0, so a failure is never returned as success.
  if (dfd < 0) return errno != 0 ? errno : EIO;
  const int e = g_folderFlush.load()->FlushFolder(dfd, folder);
  ::close(dfd);
  return e;
}

int FlushFolderOf(const std::string& Path) { return FlushFolder(FolderOf(Path)); }

// Finishes a sentence whose subject the caller writes, for example "...is in place, but the
// computer's disk could not store it safely (<reason>): it may not survive a power cut".
std::string NotDurableWords(int Errno, bool Plural) {
  return std::string(Plural ? "are" : "is") + " in place, but the computer's disk could not store " +
         (Plural ? "them" : "it") + " safely (" + std::strerror(Errno) + "): " + (Plural ? "they" : "it") +
         " may not survive a power cut";
}

bool WriteFileAtomic(const std::string& Path, const std::string& Data, int Mode, std::string* Error,
                     TNotDurable* NotDurable) {
  std::string tmp;
  if (!WriteTempBeside(Path, Data, Mode, true, tmp, Error)) return false;
  // The temporary is already fsynced, so the rename swaps in complete data and readers see either
  // the old file or the new one.
  if (::rename(tmp.c_str(), Path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    return FailWith(Error, "cannot replace " + Path);
  }
  // Make the rename itself durable. A failure here does not undo the write
  // (Path holds Data for every reader); the caller learns that it may not
  // survive a power cut.
  const int e = FlushFolderOf(Path);
  // Passes the flush result to NotDurable even when it is 0.
  if (NotDurable) NotDurable->Note(e, FolderOf(Path));
  return true;
}

// ---- Background flush ------------------------------------------------------------

struct TBackgroundFlush::TState {
  // Flush is the work to run and Every is the byte step between runs. Written is the running total
  // and Next is the total that triggers the next run. Pending, Stopping and NoThread are guarded
  // by M and are cleared only inside Run, the constructor or the flag's own path.
  std::function<int()> Flush;
  std::size_t Every;
  std::mutex M;
  std::condition_variable Cv;
  std::size_t Written = 0, Next = 0;
  bool Pending = false, Stopping = false, NoThread = false;
  int Error = 0;
  std::thread Thread;

  void Run() {
    std::unique_lock<std::mutex> lock(M);
    for (;;) {
      // Stopping wins over Pending, so a stop never waits for one more flush.
      Cv.wait(lock, [this] { return Pending || Stopping; });
      if (Stopping) return;
      Pending = false;
      // Runs the flush unlocked so Wrote never blocks behind a slow disk. Thresholds crossed
      // meanwhile only set Pending, giving one more run rather than one per threshold.
      lock.unlock();
      const int e = Flush();
      lock.lock();
      // Keeps only the first error; Stop returns it.
      if (e != 0 && Error == 0) Error = e;
    }
  }
};

TBackgroundFlush::TBackgroundFlush(std::function<int()> Flush, std::size_t Every)
    : s_(std::make_unique<TState>()) {
  s_->Flush = std::move(Flush);
  // Every is at least 1, so Next always moves forward.
  s_->Every = std::max<std::size_t>(Every, 1);
  s_->Next = s_->Every;
}

TBackgroundFlush::~TBackgroundFlush() { Stop(); }

void TBackgroundFlush::Wrote(std::size_t Bytes) {
  TState& s = *s_;
  {
    std::lock_guard<std::mutex> lock(s.M);
    s.Written += Bytes;
    if (s.Written < s.Next || s.Stopping || s.NoThread) return;
    // Sets the next threshold from the current total. Example with Every at 1 MiB: writes of 600
    // KiB and 600 KiB reach 1.2 MiB, which passes 1 MiB, so Next becomes 2.2 MiB.
    s.Next = s.Written + s.Every;
    s.Pending = true;
    if (!s.Thread.joinable()) {
      try {
        // Starts the thread on the first threshold only. Capturing s by reference holds because
        // TState lives on the heap and Stop joins the thread before s_ is freed.
        s.Thread = std::thread([&s] { s.Run(); });
      } catch (const std::system_error&) {
        s.NoThread = true;  // the flush at the end does it all
        return;
      }
    }
  }
  // Notifies after the lock is released, so the woken thread can take M at once.
  s.Cv.notify_one();
}

int TBackgroundFlush::Stop() {
  TState& s = *s_;
  {
    std::lock_guard<std::mutex> lock(s.M);
    s.Stopping = true;
  }
  s.Cv.notify_one();
  // A second Stop finds the thread already joined and just returns the stored error.
  if (s.Thread.joinable()) s.Thread.join();
  return s.Error;
}

// ---- Group commit ------------------------------------------------------------------

TGroupCommit::~TGroupCommit() {
  // Stops the background thread before closing its descriptor, then removes any temporaries that
  // were never committed.
  EndFlushAhead();
  Discard();
}

void TGroupCommit::FlushAhead(const std::string& Folder, std::size_t Every) {
  EndFlushAhead();
  aheadFd_ = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Without the folder descriptor there is no flush ahead, and Wrote does nothing.
  if (aheadFd_ < 0) return;  // Commit's flush does it all
  const int fd = aheadFd_;
  // The lambda holds the descriptor by value; EndFlushAhead stops the thread before closing it, so
  // syncfs never runs on a closed descriptor.
  ahead_ = std::make_unique<TBackgroundFlush>([fd] { return ::syncfs(fd) == 0 ? 0 : errno; }, Every);
}

void TGroupCommit::Wrote(std::size_t Size) {
  // What the file takes on disk: whole blocks.
  if (ahead_) ahead_->Wrote((Size + 4095) / 4096 * 4096);
}

bool TGroupCommit::EndFlushAhead() {
  // True when no flush ahead ran, or when it ran without error.
  const bool ok = !ahead_ || ahead_->Stop() == 0;
  ahead_.reset();
  if (aheadFd_ >= 0) ::close(aheadFd_);
  aheadFd_ = -1;
  return ok;
}

bool TGroupCommit::Stage(const std::string& Path, std::string_view Data, int Mode, std::string* Error) {
  std::string tmp;
  // Leaves the data unflushed; Commit's single syncfs covers it.
  if (!WriteTempBeside(Path, Data, Mode, false, tmp, Error)) return false;
  staged_.push_back({Path, tmp});
  Wrote(Data.size());
  return true;
}

bool TGroupCommit::StageAs(const std::string& Path, const std::string& TempBase, std::string_view Data, int Mode,
                           std::string* Error) {
  // Takes the mode from Path, the file being replaced, because WriteTempBeside would otherwise
  // look at TempBase.
  if (Mode < 0) {
    struct stat st{};
    if (::stat(Path.c_str(), &st) == 0) Mode = static_cast<int>(st.st_mode & 07777);
  }
  std::string tmp;
  if (!WriteTempBeside(TempBase, Data, Mode, false, tmp, Error)) return false;
  staged_.push_back({Path, tmp});
  Wrote(Data.size());
  return true;
}

// Takes over a temporary the caller already wrote; Commit renames or removes it like the others,
// but it adds nothing to the flush-ahead count.
void TGroupCommit::Adopt(const std::string& Path, const std::string& Tmp) { staged_.push_back({Path, Tmp}); }

void TGroupCommit::Discard() {
  for (const auto& s : staged_) ::unlink(s.Tmp.c_str());
  staged_.clear();
}

std::size_t TGroupCommit::Commit(const std::function<bool(const std::string& Path)>& StillWanted,
                                 std::vector<std::string>* Replaced, TNotDurable* NotDurable) {
  if (staged_.empty()) {
    EndFlushAhead();
    return 0;
  }
  // One flush for the whole group: every staged file is on disk before
  // any of them takes its real name. A flush ahead still under way goes on
  // beside it (the two wait for the disk together).
  bool flushed = false;
  // syncfs flushes the whole filesystem holding the first staged file's folder.
  const int dfd = ::open(FolderOf(staged_.front().Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    flushed = ::syncfs(dfd) == 0;
    ::close(dfd);
  }
  // A failed flush ahead reported its error to itself alone: the files are
  // then flushed one by one, as when the group's flush fails.
  if (!EndFlushAhead()) flushed = false;
  std::size_t done = 0;
  std::vector<std::string> folders;
  for (const auto& s : staged_) {
    bool ok = true;
    if (!flushed) {  // fall back to a flush per file
      const int fd = ::open(s.Tmp.c_str(), O_WRONLY | O_CLOEXEC);
      ok = fd >= 0 && ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
    }
    // A file that fails its own fsync, that StillWanted turns down, or whose rename fails is not
    // renamed, and its temporary is removed. Example: three staged with one turned down returns 2.
    if (ok && (!StillWanted || StillWanted(s.Path)) && ::rename(s.Tmp.c_str(), s.Path.c_str()) == 0) {
      ++done;
      if (Replaced) Replaced->push_back(s.Path);
      const std::string folder = FolderOf(s.Path);
      // Collects each folder once, so a folder holding several replaced files is flushed a single
      // time.
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    } else {
      ::unlink(s.Tmp.c_str());
    }
  }
  staged_.clear();
  // The renames made durable; a folder that cannot be flushed keeps its
  // files replaced, and the caller learns that they may not survive a
  // power cut.
  for (const auto& f : folders) {
    const int e = FlushFolder(f);
    if (NotDurable) NotDurable->Note(e, f);
  }
  return done;
}

namespace {

// An empty range is false, so empty pid or counter fields fail.
bool AllDigits(const std::string& s, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

bool IsOwnTemporaryName(const std::string& Name, long* Pid) {
  // ".qx<name>.tmp<pid>_<counter>", <name> not empty
  constexpr std::size_t prefix = sizeof kOwnTemporaryPrefix - 1;
  // Needs the prefix plus at least one more character.
  if (Name.size() <= prefix || Name.compare(0, prefix, kOwnTemporaryPrefix) != 0) return false;
  const std::size_t tmp = Name.rfind(".tmp");
  // Uses the last ".tmp" and requires a non-empty name between it and the prefix.
  if (tmp == std::string::npos || tmp <= prefix) return false;
  const std::size_t us = Name.find('_', tmp + 4);
  // The pid may have at most 10 digits, and the counter must be digits up to the end. A name
  // ending ".tmp42_7" passes with *Pid 42; one ending ".tmp42_" fails.
  if (us == std::string::npos || us - (tmp + 4) > 10 || !AllDigits(Name, tmp + 4, us) ||
      !AllDigits(Name, us + 1, Name.size()))
    return false;
  if (Pid) *Pid = std::strtol(Name.c_str() + tmp + 4, nullptr, 10);
  return true;
}

int RemoveStaleTemporaries(const std::string& Folder, std::time_t Before) {
  DIR* d = ::opendir(Folder.c_str());
  // A folder that cannot be opened counts as nothing removed.
  if (!d) return 0;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    if (IsOwnTemporaryName(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(d);
  return RemoveStaleTemporariesAmong(Folder, names, Before);
}

bool ListFileNames(const std::string& Folder, std::string_view Suffix, std::unordered_set<std::string>& Names) {
  DIR* d = ::opendir(Folder.empty() ? "." : Folder.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    // Adds to Names without clearing it. A name must be strictly longer than Suffix, so the bare
    // suffix is skipped. Entries whose type the filesystem leaves unknown are added too.
    if (n.size() > Suffix.size() && n.ends_with(Suffix) && e->d_type != DT_DIR) Names.emplace(n);
  }
  ::closedir(d);
  return true;
}

int RemoveStaleTemporariesAmong(const std::string& Folder, const std::vector<std::string>& Names,
                                std::time_t Before) {
  const std::string dir = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
  const long self = static_cast<long>(::getpid());
  int removed = 0;
  for (const std::string& name : Names) {
    long pid = 0;
    if (!IsOwnTemporaryName(name, &pid)) continue;
    struct stat st{};
    // lstat so a link is never followed; only regular files are removed.
    if (::lstat((dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_mtime >= Before) continue;  // a save of a program started since
    // A writer still running keeps its file. This process's own id on a
    // file older than its start was an earlier process's.
    const bool ended = pid == self || pid <= 0 || pid > INT_MAX ||
                       (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    if (ended && ::unlink((dir + name).c_str()) == 0) ++removed;
  }
  return removed;
}
