/*
 * Turns a whole-memory log image into dives and saves them as dive files. ProcLogData checks and
 * reads the file, then hands the bytes to ProcLogImage. That function finds the final block, cuts
 * the image down to whole records and runs the repair passes. It then rotates a wrapped log and
 * pairs each head with its tail, and BuildDive converts each pair. The results land in the shared
 * Dives vector, which DiveFilesSavesDetails walks to write each dive through DiveSaveToFile.
 */
#include "data/logimage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/bytes.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/devicelayouts.h"
#include "data/divefile.h"
#include "data/loader.h"
#include "data/serialmap.h"

// Filled by ProcLogData, emptied by CleanUpDives, read by DiveFilesSavesDetails.
std::vector<TSWRodiRiv> Dives;

namespace {

// Records beginning with this word are zeroed, and a trailing run of these words is cut from the
// image.
constexpr std::uint32_t ErasedWord = 0xFFFFFFFFu;
// First LongWord of a dive-1 head and tail: the tag, then dive number 1
// big-endian.
constexpr std::uint32_t DiveOneHead = 0x0100FFFFu;
constexpr std::uint32_t DiveOneTail = 0x0100FEFFu;
constexpr std::uint16_t DefaultIntervalSeconds = 10;

// A trailing partial record is ignored: 131090 bytes give 8192 records, and the last 2 bytes are
// never read.
std::size_t WholeRecords(std::size_t Size) { return Size / LogRecordSize; }

// The tag is the record's first Word read little-endian, so the bytes FF FF give the head tag
// 0xFFFF.
std::uint16_t TagOf(const std::uint8_t* Record) { return LE16(Record); }

// Positions (record offsets) of every record with this tag, in image order.
std::vector<std::size_t> FindAll(const std::uint8_t* Image, std::size_t Size, std::uint16_t Tag) {
  std::vector<std::size_t> at;
  for (std::size_t r = 0; r < WholeRecords(Size); ++r)
    if (TagOf(Image + r * LogRecordSize) == Tag) at.push_back(r * LogRecordSize);
  return at;
}

// Pos is a record's byte offset; the dive number is bytes 2 and 3, read big-endian.
std::uint16_t DiveNumberAt(const std::uint8_t* Image, std::size_t Pos) {
  return BE16(Image + Pos + LogOfs::DiveNumber);
}

// True when the values rise strictly from one to the next.
bool Rising(const std::vector<std::uint16_t>& v) {
  // An empty or one-element vector counts as rising.
  for (std::size_t i = 1; i < v.size(); ++i)
    if (v[i] <= v[i - 1]) return false;
  return true;
}

// One sample record to a sample of the dive form.
TDiveSeg SampleFromRecord(const std::uint8_t* Rec, std::int32_t DepthUnits) {
  TDiveSeg seg;
  // The raw Word is in tenths: 253 gives a depth of 25.3.
  seg.Depth = static_cast<float>(BE16(Rec + LogOfs::Depth)) / 10.0f;
  seg.Temperature = static_cast<float>(static_cast<std::int16_t>(BE16(Rec + LogOfs::Temperature)));
  // Oxygen is capped at 100 and helium at what remains, so FN2 never goes negative: O2 80 and He
  // 40 give He 20 and N2 0.
  const int o2 = std::min<int>(Rec[LogOfs::Oxygen], 100);
  const int he = std::min<int>(Rec[LogOfs::Helium], 100 - o2);
  seg.FO2 = static_cast<float>(o2) / 100.0f;
  seg.FHe = static_cast<float>(he) / 100.0f;
  seg.FN2 = static_cast<float>(100 - o2 - he) / 100.0f;
  // Only closed circuit passes the setpoint byte on; open circuit passes 0.
  const bool closed = Rec[LogOfs::Circuit] == 0;
  const float depthPerAtm = DepthUnits == 1 ? LogDepthPerAtmFeet : LogDepthPerAtmMetres;
  LoaderSteps::InspiredGas(seg, closed ? Rec[LogOfs::SetPoint] : 0, false, depthPerAtm, 1.0f);
  return seg;
}

// Records zeroed by the repair passes look like this, so the sample walk skips them.
bool AllZero(const std::uint8_t* Rec) {
  return std::all_of(Rec, Rec + LogRecordSize, [](std::uint8_t b) { return b == 0; });
}

// The dive between the head at Head and the tail at Tail (both inside Image).
TSWRodiRiv BuildDive(const std::vector<std::uint8_t>& Image, std::size_t Head, std::size_t Tail,
                     const std::string& Serial, std::int32_t DepthUnits, std::int32_t TempUnits) {
  const std::uint8_t* img = Image.data();
  TSWRodiRiv d;
  TDiveData& h = d.Header;
  h.DiveNumber = DiveNumberAt(img, Head);
  h.Serial = Serial;
  h.DepthUnits = DepthUnits;
  h.TempUnits = TempUnits;
  h.StartTime = RTCSecToDateTime(BE32(img + Head + LogOfs::Time));
  h.EndTime = RTCSecToDateTime(BE32(img + Tail + LogOfs::Time));
  h.SurfacePressure = 1013.0f;
  h.CNSEnd = 255;
  const std::uint32_t start = BE32(img + Head + LogOfs::Time);
  const std::uint32_t end = BE32(img + Tail + LogOfs::Time);
  // A tail time at or before the head time gives 0 minutes; 3600 seconds apart gives 60.
  h.DiveMinutes = end > start ? static_cast<std::int32_t>((end - start) / 60) : 0;
  d.Samples.push_back(DiveSegStartEndMarker);
  // Sample records follow the head block up to the tail; a head that is
  // shorter than a block (the tail follows at once) has no samples.
  for (std::size_t p = Head + LogBlockSize; p + LogRecordSize <= Tail; p += LogRecordSize) {
    const std::uint8_t* rec = img + p;
    if (AllZero(rec)) continue;  // erased or repaired record
    const TDiveSeg seg = SampleFromRecord(rec, DepthUnits);
    h.MaxDepth = std::max(h.MaxDepth, seg.Depth);
    d.Samples.push_back(seg);
  }
  d.Samples.push_back(DiveSegStartEndMarker);
  // The count includes both marker samples.
  h.SampleCount = static_cast<std::int32_t>(d.Samples.size());
  return d;
}

}  // namespace

const std::uint8_t* SearchIdent(const std::uint8_t* Image, std::size_t Size, std::uint16_t Tag, bool Backwards) {
  if (!Image) return nullptr;
  const std::size_t n = WholeRecords(Size);
  for (std::size_t k = 0; k < n; ++k) {
    // Backwards maps k to records n-1 down to 0; with no whole record, nothing is searched and
    // nullptr is returned.
    const std::size_t r = Backwards ? n - 1 - k : k;
    if (TagOf(Image + r * LogRecordSize) == Tag) return Image + r * LogRecordSize;
  }
  return nullptr;
}

bool FindBlankMem(const std::uint8_t* Image, std::int32_t& Size) {
  if (!Image || Size <= 0) {
    Size = 0;
    return false;
  }
  // Size is rounded down to whole LongWords, and the count walks back from the last one until the
  // first word that is not erased: 16 bytes ending in two erased words give Size 8.
  std::size_t words = static_cast<std::size_t>(Size) / 4;
  std::size_t blank = 0;
  while (blank < words && LE32(Image + (words - 1 - blank) * 4) == ErasedWord) ++blank;
  Size = static_cast<std::int32_t>(blank * 4);
  return blank > 0;
}

bool EraseInvalid_FFFFFFFF_Blocks(std::uint8_t* Image, std::size_t Size) {
  bool any = false;
  for (std::size_t r = 0; r < WholeRecords(Size); ++r) {
    std::uint8_t* rec = Image + r * LogRecordSize;
    if (LE32(rec) == ErasedWord) {
      // Zeroing instead of removing keeps every other record at its offset.
      std::fill(rec, rec + LogRecordSize, 0);
      any = true;
    }
  }
  return any;
}

bool EraseDiveOneIndexes(std::uint8_t* Image, std::size_t Size) {
  bool any = false;
  for (std::size_t r = 0; r < WholeRecords(Size); ++r) {
    std::uint8_t* rec = Image + r * LogRecordSize;
    const std::uint32_t w = LE32(rec);
    // Comparing the whole first LongWord matches the tag and dive number 1 at once.
    if (w == DiveOneHead || w == DiveOneTail) {
      std::fill(rec, rec + LogRecordSize, 0);
      any = true;
    }
  }
  return any;
}

bool EraseDiveOneIndexesV2(std::uint8_t* Image, std::size_t Size) {
  std::uint8_t* head = nullptr;
  std::uint8_t* tail = nullptr;
  for (std::size_t r = 0; r < WholeRecords(Size); ++r) {
    std::uint8_t* rec = Image + r * LogRecordSize;
    const std::uint32_t w = LE32(rec);
    // With several matches, the last one of each kind is kept.
    if (w == DiveOneHead) head = rec;
    if (w == DiveOneTail) tail = rec;
  }
  // When both or neither exist, nothing is zeroed.
  std::uint8_t* lone = (head && !tail) ? head : (tail && !head) ? tail : nullptr;
  if (!lone) return false;
  std::fill(lone, lone + LogRecordSize, 0);
  return true;
}

bool EraseLogWrapProblems(std::uint8_t* Image, std::size_t Size) {
  const auto heads = FindAll(Image, Size, LogHeadTag);
  const auto tails = FindAll(Image, Size, LogTailTag);
  if (heads.empty() || tails.empty()) return false;
  std::vector<std::uint16_t> hn, tn;
  for (auto p : heads) hn.push_back(DiveNumberAt(Image, p));
  for (auto p : tails) tn.push_back(DiveNumberAt(Image, p));
  // Only the first tail is zeroed, and only when every other check holds.
  if (!Rising(hn) || !Rising(tn) || tails.front() >= heads.front()) return false;
  std::fill(Image + tails.front(), Image + tails.front() + LogRecordSize, 0);
  return true;
}

// Swapping with an empty vector also gives the capacity back, which clear would not.
void CleanUpDives() { std::vector<TSWRodiRiv>().swap(Dives); }

// Image is taken by value, so it can be cut, zeroed and rotated without touching the caller's
// bytes.
std::int32_t ProcLogImage(std::vector<std::uint8_t> Image, std::vector<TSWRodiRiv>& Out, std::string& Serial) {
  Out.clear();
  Serial.clear();
  if (Image.size() < LogImageMinSize || Image.size() > LogImageMaxSize) return LogBadSize;

  // The final block: at its place, or else the last one anywhere.
  std::size_t finalPos = LogFinalOffset;
  // The minimum size is 131072 plus 16, so the tag read at this offset is always inside the image.
  if (LE16(Image.data() + LogFinalOffset) != LogFinalTag) {
    const std::uint8_t* f = SearchIdent(Image.data(), Image.size(), LogFinalTag, true);
    if (!f) return LogNoFinal;
    finalPos = static_cast<std::size_t>(f - Image.data());
  }
  const std::uint8_t* fin = Image.data() + finalPos;
  char serial[9];
  // Each byte becomes two lowercase hex digits; the 8 digits and the terminator fill serial
  // exactly.
  std::snprintf(serial, sizeof serial, "%.2x%.2x%.2x%.2x", fin[LogOfs::Serial], fin[LogOfs::Serial + 1],
                fin[LogOfs::Serial + 2], fin[LogOfs::Serial + 3]);
  Serial = serial;
  // Any byte other than 1 counts as 0.
  const std::int32_t depthUnits = fin[LogOfs::DepthUnits] == 1 ? 1 : 0;
  const std::int32_t tempUnits = fin[LogOfs::TempUnits] == 1 ? 1 : 0;

  // Cut the final block and the erased words before it.
  Image.resize(finalPos);
  std::int32_t blank = static_cast<std::int32_t>(Image.size());
  if (FindBlankMem(Image.data(), blank)) Image.resize(Image.size() - static_cast<std::size_t>(blank));
  // A partial record left after the cuts is dropped, so every later offset is record-aligned.
  Image.resize(WholeRecords(Image.size()) * LogRecordSize);

  // The erased-record pass must run first: a record starting with four FF bytes also carries the
  // head tag, and it would otherwise be taken for the head of dive 65535.
  EraseInvalid_FFFFFFFF_Blocks(Image.data(), Image.size());
  EraseDiveOneIndexesV2(Image.data(), Image.size());
  EraseLogWrapProblems(Image.data(), Image.size());

  auto heads = FindAll(Image.data(), Image.size(), LogHeadTag);
  auto tails = FindAll(Image.data(), Image.size(), LogTailTag);
  if (heads.empty()) return LogNoHead;
  if (tails.empty()) return LogNoTail;

  // A wrapped log: the oldest dive begins at the last head and runs on at
  // the image's start. Rotate so that it comes first.
  if (tails.front() < heads.front() &&
      DiveNumberAt(Image.data(), heads.back()) == DiveNumberAt(Image.data(), tails.front())) {
    // The rotation point is a record offset, so records stay aligned; the positions are then found
    // anew.
    std::rotate(Image.begin(), Image.begin() + static_cast<std::ptrdiff_t>(heads.back()), Image.end());
    heads = FindAll(Image.data(), Image.size(), LogHeadTag);
    tails = FindAll(Image.data(), Image.size(), LogTailTag);
  }

  // Walk from head to head: each head is closed by the first tail after it
  // that comes before the next head and carries its dive number.
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const std::size_t head = heads[i];
    // The last head may run to the image's end.
    const std::size_t limit = i + 1 < heads.size() ? heads[i + 1] : Image.size();
    // Tails were found in image order and are therefore sorted, so upper_bound gives the first
    // tail after the head.
    auto t = std::upper_bound(tails.begin(), tails.end(), head);
    if (t == tails.end() || *t >= limit) continue;  // head without its tail
    // A tail with another number drops this head; it is not searched past.
    if (DiveNumberAt(Image.data(), *t) != DiveNumberAt(Image.data(), head)) continue;
    Out.push_back(BuildDive(Image, head, *t, Serial, depthUnits, tempUnits));
  }
  if (Out.empty()) return LogNoWholeDive;

  // Surface intervals between consecutive dive numbers, in rounded minutes.
  for (auto& later : Out)
    for (const auto& earlier : Out)
      if (earlier.Header.DiveNumber + 1 == later.Header.DiveNumber) {
        // The difference of the two times is scaled by 1440, the minutes in a day.
        const double minutes = (later.Header.StartTime - earlier.Header.EndTime) * 1440.0;
        // A negative, non-finite or huge interval leaves the field as it was. When several dives
        // share a number, the last match wins.
        if (std::isfinite(minutes) && minutes >= 0 && minutes < 1e9)
          later.Header.SurfaceInterval = static_cast<std::int32_t>(std::llround(minutes));
      }
  return LogParsed;
}

std::int32_t ProcLogData(const std::string& FileName, bool /*Flag*/) {
  // Dives is emptied even when the file later fails its checks.
  CleanUpDives();
  struct stat st {};
  // Only a regular file in the allowed size range is read at all.
  if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size < static_cast<off_t>(LogImageMinSize) || st.st_size > static_cast<off_t>(LogImageMaxSize))
    return LogBadSize;
  std::string data;
  if (!ReadFileBytes(FileName, data)) return LogBadSize;
  std::string serial;
  // The serial goes unused here; each dive header already carries it.
  return ProcLogImage(std::vector<std::uint8_t>(data.begin(), data.end()), Dives, serial);
}

std::int32_t DiveSaveToFile(const TSWRodiRiv& Dive, const std::string& Folder, bool Overwrite,
                            TNotDurable* NotDurable) {
  const auto name = DiveFileName(Dive.Header.Serial, Dive.Header.DiveNumber, Dive.Header.StartTime);
  // No file name can be made for this dive, so nothing is written.
  if (!name) return -1;
  std::string path = Folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += *name;
  struct stat st {};
  // lstat means a symbolic link at the path also counts as an existing file.
  if (!Overwrite && ::lstat(path.c_str(), &st) == 0) return -1;
  TSWDive block;
  block.Header = Dive.Header;
  // The count is taken from the samples as they are written, markers included.
  block.Header.SampleCount = static_cast<std::int32_t>(Dive.Samples.size());
  block.Samples = Dive.Samples;
  const auto bytes = block.Encode();
  if (!WriteFileAtomic(path, std::string(bytes.begin(), bytes.end()), -1, nullptr, NotDurable)) return -1;
  // The serial map is written after every saved file, with the same durability report.
  WriteIniFile(Dive.Header.Serial, NotDurable);
  return Dive.Header.DiveNumber;
}

bool DiveFilesSavesDetails(bool ShowMessage, int X, int Y, void (*OnStatus)(const std::string&)) {
  std::string saved;
  TNotDurable notDurable;
  for (const auto& d : Dives) {
    // Dives with negative numbers are never saved.
    if (d.Header.DiveNumber < 0) continue;
    const std::int32_t n = DiveSaveToFile(d, DiveData, false, &notDurable);
    // A dive already on disk, or one that failed to save, is left out of the list without a word.
    if (n < 0) continue;
    if (!saved.empty()) saved += ",  ";
    saved += std::to_string(n);
  }
  // The survey hand-off of the participation box never happens here: that
  // box stays disabled, so ShowMessage changes nothing further.
  (void)ShowMessage;
  if (!saved.empty()) {
    if (OnStatus) OnStatus("Saved new dives...");
    std::string text = "Dive data transfer status.|These following dives were added to the database:  \n\n" + saved;
    if (notDurable)
      text += "\n\nTheir files " + NotDurableWords(notDurable.Errno, true) + ". The data folder is " +
              notDurable.Folder + ".";
    // A warning box appears when any write could not be flushed to disk.
    MessageDlgPosEx(text, notDurable ? mtWarning : mtInformation, MsgBtns({mbOK}), 0, X + 50, Y + 100);
    return true;
  }
  MessageDlgPosEx("Dive data transfer status.|No new dives to record", mtInformation, MsgBtns({mbOK}), 0,
                  X + 50, Y + 100);
  return false;
}
