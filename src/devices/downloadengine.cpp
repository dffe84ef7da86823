/*
 * Downloads new dives from a dive computer's paged memory into .qxdive files in the data folder,
 * along with its bookmark, PO2 calibration and settings pages, and builds the status lines for
 * that. TDiveDownloader finds the highest dive already on disk and walks the device's index ring
 * from the next one. For each dive it reads the configuration and sample pages from the log ring
 * into an image, saves it and reads it back to list it in the result. Saved files gather in a
 * group that is committed on a separate thread when one can be started, and each page read through
 * ReadPage also finishes the previous commit. DownloadDives runs first, then ReadPagesAfterWalk
 * with its outcome.
 */
#include "devices/downloadengine.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "core/settingsstore.h"
#include "core/bytes.h"
#include "data/serialmap.h"
#include "devices/downloadstatus.h"

namespace {

// Keeps a 64-bit progress total within the int32 range that the reporter takes.
std::int32_t Clamp32(std::int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// An index entry as read from a page (already in host byte order).
TDiveHeaderStruct DecodeEntry(const std::uint8_t* entry72) {
  TDiveHeaderStruct e;
  DecodeDiveHeader({entry72, DiveHeaderSize}, e);
  return e;
}

std::int64_t SampleBytesOf(const TDiveHeaderStruct& e) {
  return static_cast<std::int64_t>(LogSampleSize(e.SampleVersion, e.LogFlags));
}

}  // namespace

std::string DivesNotDurableLine(const std::vector<int>& dives, const TNotDurable& why) {
  // A group's dives, first to last: a status line has room for a range, not
  // for every number of a large group.
  std::string which;
  // Only the first and last numbers are named. For example, {12, 13, 14} gives "The files of dives
  // 12 to 14".
  if (dives.size() == 1)
    which = "The file of dive " + std::to_string(dives.front());
  else if (dives.size() == 2)
    which = "The files of dives " + std::to_string(dives.front()) + " and " + std::to_string(dives.back());
  else
    which = "The files of dives " + std::to_string(dives.front()) + " to " + std::to_string(dives.back());
  return "ERROR:  " + which + " " + NotDurableWords(why.Errno, dives.size() > 1) + ". The data folder is " +
         why.Folder + ".";
}

std::string SerialMapNotDurableLine(const TNotDurable& why) {
  return "ERROR:  The serial map sn_map.ini " + NotDurableWords(why.Errno) + ". The data folder is " + why.Folder +
         ".";
}

void RegisterTransferSerial(const std::string& serial8, TDownloadReporter& reporter) {
  TNotDurable notDurable;
  // A serial map that may not survive on disk only adds an error line; the transfer goes on.
  WriteIniFile(serial8, &notDurable);
  if (notDurable) reporter.StatusMsg(SerialMapNotDurableLine(notDurable));
}

std::string NNN(std::int64_t n) {
  std::string s = std::to_string(n);
  // For example, 7 becomes "007" and 1234 stays "1234"; negative numbers are not padded, so -1
  // stays "-1".
  if (n >= 0 && s.size() < 3) s.insert(0, 3 - s.size(), '0');
  return s;
}

std::string Serial8(const std::string& serial) {
  std::string s = serial;
  if (s.size() < 8) s.insert(0, 8 - s.size(), '0');
  return s;
}

std::string SerialWithPin(const std::string& serial, std::uint16_t pin) {
  std::string s = Serial8(serial);
  const std::string digits = std::to_string(pin);
  // The PIN's digits overwrite the leading characters: serial "123" with PIN 42 gives "00000123",
  // then "42000123".
  s.replace(0, digits.size(), digits);
  return s;
}

void SaveDeviceIdentities(const char* firmwareName, const char* serialName, const std::string& firmware,
                          const std::string& serial) {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  // If the key cannot be opened or created, nothing is written and no error is reported.
  if (reg.OpenKey(QVRegistryKey, true)) {
    reg.WriteString(firmwareName, firmware);
    reg.WriteString(serialName, serial);
    reg.CloseKey();
  }
}

void ExecuteTransferSteps(TDownloadReporter& reporter, int noneState, int closedState,
                          const std::string& closedLine, const std::function<void()>& body) {
  reporter.SetState(noneState);
  try {
    body();
  } catch (const std::exception& e) {
    reporter.StatusMsg(std::string("ERROR:  Transfer stopped: ") + e.what());
  } catch (...) {
    reporter.StatusMsg("ERROR:  Transfer stopped.");
  }
  // The closing state and line follow whether the body ends normally or by an exception, and the
  // exception's text comes first.
  reporter.SetState(closedState);
  reporter.StatusMsg(closedLine);
}

bool RetryPageOperation(const std::function<std::uint8_t()>& op,
                        const std::function<bool()>& terminated, TDownloadReporter& reporter) {
  // Three attempts at most: op returns 0 on success, 1 for a failed send, and anything else for a
  // failed read. A termination request ends the loop without the "too many attempts" line.
  for (int n = 1; n <= 3; ++n) {
    if (terminated()) return false;
    const std::uint8_t r = op();
    if (r == 0) return true;
    if (r == 1) reporter.StatusMsg("Failed to send page request - attempt #" + std::to_string(n));
    else reporter.StatusMsg("Failed to read page request - attempt #" + std::to_string(n));
  }
  reporter.StatusMsg("ERROR:  Too many read / write attempts.");
  return false;
}

TDiveDownloader::TDiveDownloader(TPageSource& source, const TDownloadProfile& profile,
                                 const TFlashRows& rows, TDownloadReporter& reporter,
                                 TTransferResult& result, std::string dataFolder)
    : source_(source), profile_(profile), rows_(rows), rep_(reporter), result_(result),
      dataFolder_(std::move(dataFolder)) {
  // The first group flushes ahead from construction on; each group that replaces it in
  // CommitSavedDives is set up the same way.
  FlushAheadOf(*saved_);
}

void TDiveDownloader::FlushAheadOf(TGroupCommit& Group) const {
  // The disk takes the dives of a group while more are read and packed (a
  // flush each megabyte); the group's own flush then waits for the last.
  Group.FlushAhead(dataFolder_, 1u << 20);
}

// Returns the 0-based index of a dive file found by counting up from 1. A run of consecutive files
// goes on past m, but a gap at or beyond m, or past the highest file, stops the count. With files
// 1, 2 and 5 and m = 10, the result is 4; with only file 20 and m = 5, it is -1.
int TDiveDownloader::GetLastSavedDive(const std::string& dataFolder, const std::string& serial8,
                                      int m) {
  // One listing of the folder: the numbers n for which a file
  // serial8_NNN(n)_*.qxdive exists.
  std::set<std::int64_t> numbers;
  std::error_code ec;
  const std::string prefix = serial8 + "_";
  for (std::filesystem::directory_iterator it(dataFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Files must start with the serial and "_" and end in ".qxdive", with a second "_" after the
    // number.
    if (name.size() < prefix.size() + 5 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.size() < 7 || name.compare(name.size() - 7, 7, ".qxdive") != 0) continue;
    const std::size_t us = name.find('_', prefix.size());
    if (us == std::string::npos || us + 7 > name.size()) continue;
    const std::string num = name.substr(prefix.size(), us - prefix.size());
    if (num.empty() || num.size() > 9 ||
        !std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::int64_t n = std::stoll(num);
    // Only the canonical spelling counts: "07" is rejected because NNN(7) is "007".
    if (NNN(n) == num) numbers.insert(n);
  }
  int last = -1;
  for (std::int64_t i = 0;; ++i) {
    if (numbers.count(i + 1)) {
      last = static_cast<int>(i);
      continue;
    }
    if (i >= m) break;
    // Nothing stored beyond the highest file: stop early instead of counting up to m.
    if (numbers.empty() || i + 1 > *numbers.rbegin()) break;
  }
  return last;
}

int TDiveDownloader::NextRingPage(int page) const {
  return page + 1 > rows_.LogLast ? rows_.LogFirst : page + 1;
}

int TDiveDownloader::IntoRing(std::int64_t page) const {
  // A ring of zero or fewer pages leaves the page as it is, which keeps the loop below from
  // running forever; only pages above LogLast are folded back.
  if (rows_.LogPages <= 0) return static_cast<int>(page);
  while (page > rows_.LogLast) page -= rows_.LogPages;
  return static_cast<int>(page);
}

bool TDiveDownloader::ReadEntry(int diveIndex, std::uint8_t* entry72) {
  std::vector<std::uint8_t> page(static_cast<std::size_t>(profile_.PageSize));
  // Each index page holds seven 72-byte entries in a ring of IndexPages pages. For example, index
  // 15 reads page IndexFirst + 2 at byte 72.
  const int pageNo = rows_.IndexFirst + (diveIndex / 7) % rows_.IndexPages;
  if (!ReadPage(pageNo, page.data())) return false;
  if (profile_.ConvertIndexPage) profile_.ConvertIndexPage(page.data());
  std::memcpy(entry72, page.data() + 72 * (diveIndex % 7), 72);
  return true;
}

TWalkOutcome TDiveDownloader::DownloadDives(int diveCount) {
  // Whatever ends the walk (its end, a failed page, a termination request or
  // an exception), the dives saved and read back so far take their names:
  // beside the next page read after a walk to its end, else at once.
  TWalkOutcome outcome = TWalkOutcome::Close;
  // The destructor runs on every exit, even an exception. It starts the commit of the pending
  // group and, unless the walk completed, waits for it at once; after a completed walk, the next
  // ReadPage waits instead. Because outcome is held by reference, the destructor sees the value
  // set by WalkDives, or Close if it threw.
  struct CommitAtEnd {
    TDiveDownloader& d;
    const TWalkOutcome& outcome;
    ~CommitAtEnd() {
      d.CommitSavedDives();
      if (outcome != TWalkOutcome::Done) d.FinishCommit();
    }
  } commitAtEnd{*this, outcome};
  lastCommit_ = std::chrono::steady_clock::now();
  outcome = WalkDives(diveCount);
  return outcome;
}

TDiveDownloader::~TDiveDownloader() {
  try {
    FinishCommit();
  } catch (...) {
    // A destructor must not throw; the files are on disk or in temporaries.
  }
}

bool TDiveDownloader::ReadPage(int page, std::uint8_t* buffer) {
  // The device read comes before the wait, so the transfer overlaps the commit running in the
  // background.
  const bool read = source_.PageGetRead(page, buffer);
  FinishCommit();
  return read;
}

void TDiveDownloader::CommitSavedDives() {
  // Only one commit can be in flight, because flushing_ holds a single one.
  FinishCommit();
  if (saved_->Size() == 0) return;
  lastCommit_ = std::chrono::steady_clock::now();
  flushing_ = std::make_unique<TFlushing>();
  TFlushing& f = *flushing_;
  // Later saves go into a fresh group while the old group, with its paths and numbers, is
  // committed.
  f.Group = std::exchange(saved_, std::make_unique<TGroupCommit>());
  FlushAheadOf(*saved_);
  f.Paths = std::exchange(inGroup_, {});
  f.Numbers = std::exchange(inGroupNumbers_, {});
  try {
    // The task refers to f inside flushing_, which FinishCommit keeps alive until it has waited on
    // Done.
    f.Done = std::async(std::launch::async, [&f] { f.Group->Commit(nullptr, &f.Replaced, &f.NotDurable); });
  } catch (const std::system_error&) {
    f.Group->Commit(nullptr, &f.Replaced, &f.NotDurable);  // no thread to spare: flushed here and now
  }
}

void TDiveDownloader::FinishCommit() {
  if (!flushing_) return;
  const std::unique_ptr<TFlushing> f = std::move(flushing_);
  // get rethrows any exception from Commit; the destructor swallows it.
  if (f->Done.valid()) f->Done.get();
  // A dive of the group that could not take its name is not a new dive.
  const std::set<std::string> done(f->Replaced.begin(), f->Replaced.end());
  auto& dives = result_.NewDives;
  for (auto it = dives.begin(); it != dives.end();) {
    const std::string path = dataFolder_ + it->FileName + ".qxdive";
    // Only dives of this group that are missing from Replaced are dropped from the new dives;
    // dives from earlier groups are untouched.
    if (std::find(f->Paths.begin(), f->Paths.end(), path) != f->Paths.end() && done.count(path) == 0) {
      rep_.StatusMsg(FormatText("ERROR:  Cannot save dive %d.", it->DiveNumber));
      it = dives.erase(it);
    } else {
      ++it;
    }
  }
  // The dives in place whose renames the disk may not keep: they stay new
  // dives, and the diver learns that they may not survive a power cut.
  if (f->NotDurable) {
    std::vector<int> placed;
    // Paths and Numbers are paired by position.
    for (std::size_t i = 0; i < f->Paths.size() && i < f->Numbers.size(); ++i)
      if (done.count(f->Paths[i])) placed.push_back(f->Numbers[i]);
    if (!placed.empty()) rep_.StatusMsg(DivesNotDurableLine(placed, f->NotDurable));
  }
}

TWalkOutcome TDiveDownloader::WalkDives(int diveCount) {
  const std::string& fam = profile_.Family;
  const int ps = profile_.PageSize;
  if (diveCount == 0) {
    rep_.StatusMsg("ERROR:  No dives recorded in this " + fam + " memory.");
    return TWalkOutcome::Close;
  }
  // LastDive and FirstDive are 0-based indexes, while the messages show them plus one.
  LastDive = diveCount - 1;
  rep_.StatusMsg("Last dive in " + fam + " rodiriv memory is dive #" + NNN(LastDive + 1));
  LastSavedDive = GetLastSavedDive(dataFolder_, Serial8(result_.SerialText), LastDive);
  FirstDive = LastSavedDive;
  if (FirstDive >= 0)
    rep_.StatusMsg("Last dive saved to disk for " + fam + " sn" + result_.SerialText + " is #" +
                   NNN(LastSavedDive + 1));
  if (FirstDive == LastDive) {
    rep_.StatusMsg("No new dives to download.");
    return TWalkOutcome::NoNewDives;
  }
  // The disk holds dives numbered beyond the device's count, so the download starts again from
  // dive 1.
  if (LastDive < FirstDive) {
    rep_.StatusMsg("ERROR: Dives numbers saved on disk are higher than dives in " + fam +
                   " memory (disk=" + std::to_string(FirstDive + 1) + ", " + fam + "=" +
                   std::to_string(LastDive + 1) + ").");
    rep_.StatusMsg("WARNING: Adjusting lowest available dive number to 001.  Upload may not "
                   "proceed correctly as a result.");
    FirstDive = -1;
  }
  FirstDive = FirstDive + 1;
  rep_.StatusMsg(FormatText("Starting upload of dives %d through to %d", FirstDive + 1, LastDive + 1));

  // End estimate from the newest dive.
  std::uint8_t entry[72];
  if (source_.Terminated() || !ReadEntry(LastDive, entry)) return TWalkOutcome::Close;
  {
    const TDiveHeaderStruct e = DecodeEntry(entry);
    // The end of the newest dive's samples as a byte address, with the offset counted in 16-bit
    // words. For example, page 100, page size 528, offset 10 and 50 six-byte samples give 52800 +
    // 20 + 300 = 53120.
    endEstimate_ = static_cast<std::int64_t>(e.SampleStartPage) * ps +
                   2 * static_cast<std::int64_t>(e.SampleStartOffset) +
                   static_cast<std::int64_t>(e.SampleCount) * SampleBytesOf(e);
  }
  const std::int64_t ringEntries = 7 * static_cast<std::int64_t>(rows_.IndexPages);
  if (LastDive >= ringEntries) {
    // The index ring has wrapped: the entry after the newest is the oldest kept.
    if (source_.Terminated() || !ReadEntry(LastDive + 1, entry)) return TWalkOutcome::Close;
    const TDiveHeaderStruct oldest = DecodeEntry(entry);
    if (oldest.DiveIndex > FirstDive) {
      FirstDive = oldest.DiveIndex;
      rep_.StatusMsg(FormatText("Lowest available dive number is %d", FirstDive + 1));
    }
  }
  rep_.SetState(5);
  // Never walk more dives than the index ring holds.
  const std::int64_t last = std::min<std::int64_t>(LastDive, FirstDive + ringEntries - 1);
  for (std::int64_t i = FirstDive; i <= last; ++i) {
    if (source_.Terminated() || !ReadDive(static_cast<int>(i), i == FirstDive)) {
      EndedInsideWalk = true;
      return TWalkOutcome::Close;
    }
  }
  return TWalkOutcome::Done;
}

bool TDiveDownloader::ReadDive(int i, bool firstOfWalk) {
  const int ps = profile_.PageSize;
  rep_.StatusMsg(FormatText("Reading data for dive number %d", i + 1));
  source_.Pause(20);
  std::uint8_t entry[72];
  if (!ReadEntry(i, entry)) return false;
  // The index page of the first dive is counted in the 3 pages added below.
  if (!firstOfWalk) rep_.Bytes(0, ps);
  const TDiveHeaderStruct e = DecodeEntry(entry);
  const int s = static_cast<int>(SampleBytesOf(e));
  const std::int64_t ringEntries = 7 * static_cast<std::int64_t>(rows_.IndexPages);

  if (firstOfWalk) {
    const std::int64_t start = static_cast<std::int64_t>(e.SampleStartPage) * ps;
    std::int64_t end = endEstimate_;
    // Samples that wrap past the end of the log ring are unwound by one ring length.
    if (end < start) end += static_cast<std::int64_t>(rows_.LogPages) * ps;
    // The sample span plus three pages per dive: the index page and the two configuration pages.
    ProgressTotal = end - start + (static_cast<std::int64_t>(LastDive) - FirstDive + 1) * 3 * ps;
    if (i >= ringEntries) ProgressTotal += ps;
    rep_.Bytes(Clamp32(ProgressTotal), 0);
    rep_.Bytes(0, 3 * ps);
    if (i >= ringEntries) rep_.Bytes(0, ps);
  }

  auto inRing = [this](int page) { return page >= rows_.LogFirst && page <= rows_.LogLast; };
  const std::int64_t sampleBytes = static_cast<std::int64_t>(e.SampleCount) * s;
  // Device numbers are not trusted: pages outside the log ring, a
  // configuration block that does not start inside its page, or samples that
  // would not fit in the whole ring mean the dive's log is gone.
  const bool plausible = inRing(e.ConfigPage) && inRing(e.SampleStartPage) &&
                         2 * static_cast<int>(e.ConfigOffset) < ps &&
                         2 * static_cast<int>(e.SampleStartOffset) < ps &&
                         sampleBytes <= static_cast<std::int64_t>(rows_.LogPages) * ps;
  // Two pages are read because the configuration block may start in one page and run into the next
  // page of the ring.
  std::vector<std::uint8_t> two(2 * static_cast<std::size_t>(ps));
  if (plausible) {
    source_.Pause(20);
    if (!ReadPage(e.ConfigPage, two.data())) return false;
    rep_.Bytes(0, ps);
    const int second = NextRingPage(e.ConfigPage);
    if (!ReadPage(second, two.data() + ps)) return false;
    rep_.Bytes(0, ps);
  }
  const std::uint8_t* block = two.data() + 2 * static_cast<std::size_t>(e.ConfigOffset % ps);
  // An entry whose index differs from i means its slot now holds another dive.
  bool available = plausible && e.DiveIndex == i;
  if (available) {
    const std::uint8_t kind = block[0];
    // Kind 4 carries no gas count in byte 3, while kinds 36 and 42 must carry a nonzero one.
    available = (kind == 4 || kind == 36 || kind == 42) && block[1] <= 2 && block[2] <= 5 &&
                (kind == 4 ? block[3] == 0 : block[3] != 0);
  }
  if (!available) {
    rep_.StatusMsg(FormatText("Dive log information for dive %d is no longer available", i + 1));
    // A dive without its log is skipped, and the walk goes on.
    return true;
  }

  // End-time repair on the copy of the entry.
  if (e.EndTime < e.StartTime && e.StartTime != 0 && e.DurationSeconds != 0)
    PutLE32(entry + 8, e.StartTime + e.DurationSeconds);

  // The image: description field, entry, identity field, then the log from
  // the configuration block on.
  const std::int64_t gases = block[0] == 4 ? 0 : block[3];
  // The smallest image size: the samples, plus 6 bytes per gas unless a sample is 6 bytes, plus
  // the profile's extra bytes.
  const std::int64_t initial =
      (s == 6 ? sampleBytes : sampleBytes + 6 * gases) + profile_.ImageExtra;
  std::vector<std::uint8_t> image;
  image.reserve(static_cast<std::size_t>(std::max<std::int64_t>(initial, 0)) + ps);
  image.assign(256, 0);
  image.insert(image.end(), entry, entry + 72);
  std::string identity = result_.SerialText + "-" + result_.FirmwareText + profile_.IdentitySuffix;
  // Cutting to 15 characters leaves at least one NUL in the 16-byte field.
  if (identity.size() > 15) identity.resize(15);
  std::uint8_t idField[16] = {};
  std::memcpy(idField, identity.data(), identity.size());
  image.insert(image.end(), idField, idField + 16);
  const std::size_t from = 2 * static_cast<std::size_t>(e.ConfigOffset);
  image.insert(image.end(), two.begin() + static_cast<std::ptrdiff_t>(from), two.end());

  // The page after the last sample page. For example, with the configuration at sample start page
  // 100, 1000 sample bytes and 528-byte pages, stop is 103 and current starts at 102, so only page
  // 102 is read.
  const int stop = IntoRing(static_cast<std::int64_t>(e.SampleStartPage) + 2 + sampleBytes / ps);
  int current = IntoRing(static_cast<std::int64_t>(NextRingPage(e.ConfigPage)) + 1);
  std::vector<std::uint8_t> page(static_cast<std::size_t>(ps));
  // guard caps the reads at one ring's worth when stop is never reached.
  for (int guard = 0; current != stop && guard < rows_.LogPages; ++guard) {
    if (source_.Terminated()) return false;
    source_.Pause(20);
    if (!ReadPage(current, page.data())) return false;
    rep_.Bytes(0, ps);
    image.insert(image.end(), page.begin(), page.end());
    current = NextRingPage(current);
  }
  if (static_cast<std::int64_t>(image.size()) < initial)
    image.resize(static_cast<std::size_t>(initial), 0);
  if (profile_.ConvertImage) profile_.ConvertImage(image, e);

  // Save, then read back through the loader for the list of new dives.
  const std::string serial8 = Serial8(result_.SerialText);
  const std::string name = DiveBaseName(serial8, i + 1, e.StartTime);
  const std::string path = dataFolder_ + name + ".qxdive";
  // The folder is listed once per downloader; if listing fails, existing_ stays null.
  if (!listed_) {
    listed_ = true;
    auto names = std::make_unique<std::unordered_set<std::string>>();
    if (ListDiveFileNames(dataFolder_, *names)) existing_ = std::move(names);
  }
  std::vector<std::uint8_t> savedBytes =
      SaveDiveImage(image, dataFolder_, name, saved_.get(), &packer_, existing_.get());
  inGroup_.push_back(path);
  inGroupNumbers_.push_back(i + 1);
  TNewDiveUpload nd;
  const bool reloaded = ReloadSavedImage(path, std::move(savedBytes), nd.Header);
  rep_.StatusMsg("Saving data for dive number " + std::to_string(i + 1) + " as " + name + ".qxdive");
  // The file stays in the group and is committed; only the listing as a new dive is skipped.
  if (!reloaded) {
    rep_.StatusMsg(FormatText("ERROR:  Dive %d was saved but cannot be read back.", i + 1));
    return true;
  }
  nd.DiveNumber = i + 1;
  nd.Serial = result_.SerialText;
  nd.FileName = name;
  result_.NewDives.push_back(std::move(nd));
  // Commits go by elapsed time, not by dive count.
  if (std::chrono::steady_clock::now() - lastCommit_ >= CommitEvery) CommitSavedDives();
  return true;
}

bool TDiveDownloader::ReadBookmarks() {
  std::vector<std::uint8_t> page(static_cast<std::size_t>(profile_.PageSize));
  source_.Pause(20);
  rep_.StatusMsg("Reading bookmark data.");
  if (!ReadPage(rows_.Bookmark, page.data())) {
    rep_.StatusMsg("Unable to retrieve bookmark data.");
    return false;
  }
  std::memcpy(result_.BookmarkPage.data(), page.data(), DeviceBookmarkPageSize);
  result_.BookmarkPageRead = true;
  return true;
}

void TDiveDownloader::ReadCalibrationPages() {
  std::vector<std::uint8_t> page(static_cast<std::size_t>(profile_.PageSize));
  source_.Pause(20);
  rep_.StatusMsg("Searching for PO2 calibration data.");
  // A page counts only with the marker word; a failed read of page A does not prevent the read of
  // page B.
  if (ReadPage(rows_.CalA, page.data()) &&
      LE16(page.data() + PO2CalMarkerOffset) == PO2CalPageMarkerWord) {
    std::memcpy(result_.PO2CalPageA.data(), page.data(), PO2CalPageSize);
    rep_.StatusMsg("Reading PO2 calibration data.");
  }
  if (ReadPage(rows_.CalB, page.data()) &&
      LE16(page.data() + PO2CalMarkerOffset) == PO2CalPageMarkerWord)
    std::memcpy(result_.PO2CalPageB.data(), page.data(), PO2CalPageSize);
}

bool TDiveDownloader::ReadPagesAfterWalk(TWalkOutcome outcome) {
  if (outcome == TWalkOutcome::Done) {
    // Bookmarks are read only after a completed walk, and a failed read there skips the
    // calibration and settings pages.
    if (source_.Terminated() || !ReadBookmarks()) return false;
  }
  if (source_.Terminated()) return false;
  ReadCalibrationPages();
  if (source_.Terminated()) return false;
  return ReadSettingsPage();
}

bool TDiveDownloader::ReadSettingsPage() {
  std::vector<std::uint8_t> page(static_cast<std::size_t>(profile_.PageSize));
  source_.Pause(20);
  rep_.StatusMsg("Searching for " + profile_.Family + " configuration.");
  if (!ReadPage(rows_.Settings, page.data())) return false;
  if (profile_.AcceptSettingsPage && profile_.AcceptSettingsPage(page.data())) {
    result_.SettingsPage = page;
    result_.SettingsPageRead = true;
    rep_.StatusMsg("Reading " + profile_.Family + " configuration details.");
  }
  // A page the profile rejects, or a profile with no check, still counts as success; only a failed
  // read returns false.
  return true;
}
