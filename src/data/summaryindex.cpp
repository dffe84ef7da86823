/*
 * Keeps an index of fixed-size summary records, one per dive file, in memory and in divesmry.dat
 * in the data folder. SummaryDiveNames lists the dive files. DiveSummaryProcDive loads each file,
 * checks its header and sample count, and has FillSummary derive the record. BuildDiveSummary
 * collects records for every name, and PublishDiveSummary installs them and saves them through
 * SaveDiveSummary, which writes the file atomically under a file lock. The index is a shared
 * vector that is replaced whole under g_lock, so readers work on a snapshot without holding the
 * lock. OpenDiveSummary loads the saved file when no index is held yet.
 */
#include "data/summaryindex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "core/bytes.h"
#include "core/filelock.h"
#include "core/folders.h"
#include "core/numformat.h"
#include "data/commatext.h"
#include "data/loader.h"

namespace {

// The in-memory index. Replaced whole (never changed in place while a
// reader may hold it), so a reader takes the pointer under the lock and
// reads without it.
std::mutex g_lock;
// Null and empty are different states. Null means no index at all, and Save and Find then do
// nothing. An empty vector is an index with no dives, and saving it deletes the file.
std::shared_ptr<std::vector<TDiveSmry>> g_index;  // null: no index

// Copying the shared pointer keeps that vector alive for the caller even if a writer swaps in a
// new one meanwhile.
std::shared_ptr<std::vector<TDiveSmry>> Snapshot() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_index;
}

// Length byte first, then at most max bytes of text, so "abc" becomes 3, 'a', 'b', 'c'. Longer
// text is cut at max.
void PutShortString(std::uint8_t* p, const std::string& s, std::size_t max) {
  const std::size_t n = std::min(s.size(), max);
  p[0] = static_cast<std::uint8_t>(n);
  std::memcpy(p + 1, s.data(), n);
}
// The stored length is clipped to max, so a damaged length byte cannot read past the field.
std::string GetShortString(const std::uint8_t* p, std::size_t max) {
  const std::size_t n = std::min<std::size_t>(p[0], max);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// Takes at most SmryCommentsMax bytes of the file. An empty file still returns true, with empty
// text.
bool ReadOldDescription(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[SmryCommentsMax];
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  text.assign(buf, n);
  return true;
}

bool IsRegularFile(const std::string& path, off_t* size = nullptr) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = st.st_size;
  return true;
}

}  // namespace

std::string DiveSummaryFileName() { return DiveData + "divesmry.dat"; }

// The buffer starts zeroed, so unused string bytes and the end of the comments field are zero. A
// comment of exactly SmryCommentsMax bytes is stored without a terminating NUL.
std::array<std::uint8_t, DiveSmrySize> EncodeDiveSmry(const TDiveSmry& s) {
  namespace O = DiveSmryOfs;
  std::array<std::uint8_t, DiveSmrySize> b{};
  std::uint8_t* p = b.data();
  PutLEI32(p + O::Version, s.Version);
  PutShortString(p + O::Filename, s.Filename, SmryFilenameMax);
  PutShortString(p + O::Serial, s.Serial, SmrySerialMax);
  PutLEI32(p + O::DiveNumber, s.DiveNumber);
  PutLEF64(p + O::StartTime, s.StartTime);
  PutLEF64(p + O::DiveTime, s.DiveTime);
  PutLE32(p + O::Units, s.Units);
  PutLEF32(p + O::FN2, s.FN2);
  PutLEF32(p + O::FO2, s.FO2);
  PutLEF32(p + O::FHe, s.FHe);
  PutLEF32(p + O::MaxDepth, s.MaxDepth);
  PutLEF32(p + O::FirstStop, s.FirstStop);
  PutLEI32(p + O::MaxTTS, s.MaxTTS);
  PutLEI32(p + O::Model, s.Model);
  PutLEI32(p + O::Conserve, s.Conserve);
  p[O::Circuit] = s.Circuit;
  PutLEF32(p + O::Elevation, s.Elevation);
  PutLEI32(p + O::CNS_From, s.CNS_From);
  PutLEI32(p + O::CNS_To, s.CNS_To);
  PutLEF32(p + O::Temperature, s.Temperature);
  const std::size_t n = std::min(s.Comments.size(), SmryCommentsMax);
  std::memcpy(p + O::Comments, s.Comments.data(), n);
  return b;
}

// Decodes into a local record, so s stays unchanged when the input is too short. The size is the
// only check; any bytes of the right length decode.
bool DecodeDiveSmry(std::span<const std::uint8_t> In, TDiveSmry& s) {
  namespace O = DiveSmryOfs;
  if (In.size() < DiveSmrySize) return false;
  const std::uint8_t* p = In.data();
  TDiveSmry r;
  r.Version = LEI32(p + O::Version);
  r.Filename = GetShortString(p + O::Filename, SmryFilenameMax);
  r.Serial = GetShortString(p + O::Serial, SmrySerialMax);
  r.DiveNumber = LEI32(p + O::DiveNumber);
  r.StartTime = LEF64(p + O::StartTime);
  r.DiveTime = LEF64(p + O::DiveTime);
  r.Units = LE32(p + O::Units);
  r.FN2 = LEF32(p + O::FN2);
  r.FO2 = LEF32(p + O::FO2);
  r.FHe = LEF32(p + O::FHe);
  r.MaxDepth = LEF32(p + O::MaxDepth);
  r.FirstStop = LEF32(p + O::FirstStop);
  r.MaxTTS = LEI32(p + O::MaxTTS);
  r.Model = LEI32(p + O::Model);
  r.Conserve = LEI32(p + O::Conserve);
  r.Circuit = p[O::Circuit];
  r.Elevation = LEF32(p + O::Elevation);
  r.CNS_From = LEI32(p + O::CNS_From);
  r.CNS_To = LEI32(p + O::CNS_To);
  r.Temperature = LEF32(p + O::Temperature);
  const char* c = reinterpret_cast<const char*>(p + O::Comments);
  // strnlen stops at the first NUL or at the field size, so a comment that fills the whole field
  // is still read within it.
  r.Comments.assign(c, strnlen(c, SmryCommentsMax));
  s = std::move(r);
  return true;
}

// The number is the run of digits from the tenth character up to the next '_'. For
// "ABCDEFGH_123_x" that is "123", giving 123. Too short a name, no digits, a non-digit, or more
// than nine digits all give 0; nine digits at most keeps n within int32.
std::int32_t SummaryDiveNumber(const std::string& Name) {
  if (Name.size() <= 9) return 0;
  const std::string rest = Name.substr(9);
  const std::string digits = rest.substr(0, rest.find('_'));
  if (digits.empty() || digits.size() > 9) return 0;
  std::int32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A header description wins over the old .txt text. Only its first 256 characters are split, and
// each item is followed by a line break, which the last step turns into a blank.
std::string SummaryComments(const std::string& Description,
                            const std::optional<std::string>& OldDescription) {
  std::string c;
  if (Description.empty()) {
    if (OldDescription) c = OldDescription->substr(0, SmryCommentsMax);
  } else {
    for (const std::string& item : SplitCommaText(Description.substr(0, 256))) c += item + "\n";
    c.resize(std::min(c.size(), SmryCommentsMax));
  }
  // The field is NUL-terminated: text after a NUL is not part of it.
  c.resize(strnlen(c.c_str(), c.size()));
  for (char& ch : c)
    if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
  return c;
}

namespace {

// Fills a record from a dive's header and its samples; SampleAt(i) gives
// sample i (0 <= i < Count) with at least the fields the index takes.
template <typename GetSample>
TDiveSmry FillSummary(const TDiveData& h, std::int64_t Count, GetSample SampleAt,
                      const std::string& Name, const std::optional<std::string>& OldDescription) {
  TDiveSmry s;
  s.Version = 1;
  s.Filename = Name.substr(0, SmryFilenameMax);
  s.Serial = h.Serial.substr(0, SmrySerialMax);
  s.DiveNumber = SummaryDiveNumber(Name);
  // Taking the earlier time and the absolute difference keeps the duration positive even when the
  // header has start and end swapped.
  s.StartTime = std::min(h.StartTime, h.EndTime);
  s.DiveTime = std::fabs(h.EndTime - h.StartTime);
  s.Units = static_cast<std::uint32_t>(h.DepthUnits);
  s.MaxDepth = h.MaxDepth;
  s.Model = h.Model;
  s.Elevation = h.SurfacePressure;
  s.CNS_From = h.CNSStart;
  s.CNS_To = h.CNSEnd;

  // The examined samples: 1 .. count - 3 (the markers and the last real
  // sample are left out).
  const std::int64_t count = std::min<std::int64_t>(h.SampleCount, Count);
  TDiveSeg deepest = Count > 0 ? SampleAt(0) : DiveSegStartEndMarker;
  float depth = 0;
  // Rounding keeps order, so the greatest rounded ceiling is the greatest
  // ceiling rounded once.
  float maxCeiling = 0;
  std::int32_t maxTTS = 0;
  for (std::int64_t i = 1; i <= count - 3; ++i) {
    const TDiveSeg seg = SampleAt(i);
    // The test is strictly greater, so the first sample at the greatest depth is the one kept. A
    // sample at depth 0 or less is never chosen.
    if (seg.Depth > depth) {
      depth = seg.Depth;
      deepest = seg;
    }
    maxCeiling = std::max(maxCeiling, seg.Ceiling);
    maxTTS = std::max(maxTTS, seg.TTS);
  }
  s.FN2 = deepest.FN2;
  s.FO2 = deepest.FO2;
  s.FHe = deepest.FHe;
  s.Circuit = static_cast<std::uint8_t>(deepest.Circuit);
  // The sample temperature is in tenths, so 215 becomes 21.5.
  s.Temperature = static_cast<float>(static_cast<double>(deepest.Temperature) * 0.1);
  s.FirstStop = static_cast<float>(std::max<std::int64_t>(0, RoundHalfEven(maxCeiling)));
  s.MaxTTS = maxTTS;

  // For models 5 and 4, GF high goes in the upper 16 bits, with conservatism or GF low below it.
  // GF high 85 with GF low 30 gives 85 * 65536 + 30 = 5570590.
  const auto high = static_cast<std::uint32_t>(h.GFHigh) << 16;
  if (h.Model == 5)
    s.Conserve = static_cast<std::int32_t>(high | static_cast<std::uint32_t>(h.Conservatism));
  else if (h.Model == 4)
    s.Conserve = static_cast<std::int32_t>(high | static_cast<std::uint32_t>(h.GFLow));
  else
    s.Conserve = h.Conservatism;

  s.Comments = SummaryComments(h.DescriptionText(), OldDescription);
  return s;
}

// The fields of sample i of a TSWDive block that the index takes, read in
// place (the caller has checked that the block holds the sample).
TDiveSeg BlockSample(const std::uint8_t* block, std::int64_t i) {
  namespace O = DiveSegOfs;
  // Reads only the fields FillSummary uses, straight from the stream bytes, without copying the
  // whole sample.
  const std::uint8_t* p = block + DiveSegOffset(static_cast<std::size_t>(i));
  TDiveSeg seg;
  seg.Depth = LEF32(p + O::Depth);
  seg.FO2 = LEF32(p + O::FO2);
  seg.FN2 = LEF32(p + O::FN2);
  seg.FHe = LEF32(p + O::FHe);
  seg.Ceiling = LEF32(p + O::Ceiling);
  seg.Temperature = LEF32(p + O::Temperature);
  seg.TTS = LEI32(p + O::TTS);
  seg.Circuit = static_cast<TCircuit>(p[O::Circuit]);
  return seg;
}

}  // namespace

TDiveSmry SummaryOfDive(const TSWDive& Dive, const std::string& Name,
                        const std::optional<std::string>& OldDescription) {
  // Counts the samples from the vector itself, so FillSummary never reads past it even if the
  // header's SampleCount is larger.
  return FillSummary(
      Dive.Header, static_cast<std::int64_t>(Dive.Samples.size()),
      [&](std::int64_t i) { return Dive.Samples[static_cast<std::size_t>(i)]; }, Name, OldDescription);
}

bool DiveSummaryProcDive(TDiveSmry& Smry, const std::string& Name) {
  try {
    TMemoryStream stream;
    std::int32_t rate = 0;
    float depthPerAtm = 0;
    bool isDeviceLog = false, isTDCLog = false;
    // The file is DiveData + Name + ".qxdive", so Name carries neither folder nor extension.
    if (!LoadToSWDiveFormat(stream, DiveData + Name + ".qxdive", rate, depthPerAtm, isDeviceLog,
                            isTDCLog))
      return false;
    // True with an empty stream is a truncated log: nothing to index.
    TDiveData header;
    if (stream.size() < DiveDataSize || !DecodeDiveData(stream, header) || header.SampleCount < 0)
      return false;
    // Only whole samples after the header count. For example, a stream holding the header plus
    // three samples and 5 spare bytes gives 3.
    const auto held = static_cast<std::int64_t>((stream.size() - DiveDataSize) / DiveSegSize);
    // A header that claims more samples than the stream holds is treated as unreadable, not
    // indexed partly.
    if (held < header.SampleCount) return false;
    std::optional<std::string> old;
    // The .txt file is read only when the header has no description, since SummaryComments would
    // ignore it otherwise.
    if (header.DescriptionText().empty()) {
      std::string text;
      if (ReadOldDescription(DiveData + Name + ".txt", text)) old = std::move(text);
    }
    const std::uint8_t* block = stream.data();
    Smry = FillSummary(
        header, held, [block](std::int64_t i) { return BlockSample(block, i); }, Name, old);
    return true;
  } catch (...) {
    return false;
  }
}

// Copies the whole vector, appends, then swaps the pointer. Readers holding the old snapshot keep
// seeing it unchanged.
bool AddDiveSummary(const TDiveSmry& Smry) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto next = std::make_shared<std::vector<TDiveSmry>>(g_index ? *g_index : std::vector<TDiveSmry>{});
  next->push_back(Smry);
  g_index = std::move(next);
  return true;
}

bool AddDiveToSummary(const std::string& Name) {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Creates an empty index if there is none, so that adding the first dive leaves a non-null
    // index.
    if (!g_index) g_index = std::make_shared<std::vector<TDiveSmry>>();
  }
  // Returns false both for a dive already indexed and for a file that cannot be read.
  if (FindDiveSummary(Name)) return false;
  TDiveSmry s;
  if (!DiveSummaryProcDive(s, Name)) return false;
  return AddDiveSummary(s);
}

std::optional<TDiveSmry> FindDiveSummary(const std::string& Name) {
  const auto idx = Snapshot();
  if (!idx) return std::nullopt;
  for (const TDiveSmry& s : *idx)
    if (s.Filename == Name) return s;
  return std::nullopt;
}

bool SaveDiveSummary(std::string* Error, TNotDurable* NotDurable) {
  const auto idx = Snapshot();
  // With no index at all, the file is left alone.
  if (!idx) return false;
  // Another copy of the program may rebuild the index at the same time.
  TFileLock lock(DiveSummaryFileName());
  // An empty index removes the file instead of writing a zero-length one, so DiveSummaryExist then
  // reports false.
  if (idx->empty()) {
    DeleteDiveSummaryFile();
    return true;
  }
  std::string data;
  data.reserve(idx->size() * DiveSmrySize);
  for (const TDiveSmry& s : *idx) {
    const auto b = EncodeDiveSmry(s);
    data.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return WriteFileAtomic(DiveSummaryFileName(), data, -1, Error, NotDurable);
}

// An index already in memory wins, and the file is not read again.
bool OpenDiveSummary() {
  if (Snapshot()) return true;
  std::string data;
  if (!ReadFileBytes(DiveSummaryFileName(), data)) return false;
  auto idx = std::make_shared<std::vector<TDiveSmry>>();
  // A trailing partial record is ignored. A file of 2.5 records gives 2.
  const std::size_t count = data.size() / DiveSmrySize;
  idx->reserve(count);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  for (std::size_t i = 0; i < count; ++i) {
    TDiveSmry s;
    // Every span is exactly one record long, so the size check in DecodeDiveSmry always passes.
    DecodeDiveSmry(std::span<const std::uint8_t>(bytes + i * DiveSmrySize, DiveSmrySize), s);
    idx->push_back(std::move(s));
  }
  std::lock_guard<std::mutex> lock(g_lock);
  // Installs the loaded index only if none was published while the file was being read.
  if (!g_index) g_index = std::move(idx);
  return true;
}

void ClearDiveSummary() {
  std::lock_guard<std::mutex> lock(g_lock);
  // Keeps the no-index state: only an existing index is emptied.
  if (g_index) g_index = std::make_shared<std::vector<TDiveSmry>>();
}

// A missing file or a failed remove is not reported.
void DeleteDiveSummaryFile() { std::remove(DiveSummaryFileName().c_str()); }

// Drops the in-memory index first, then the file, so Find, Save and the getters see no index from
// then on.
void DeleteDiveSummary() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_index.reset();
  }
  DeleteDiveSummaryFile();
}

std::int32_t GetSummaryCount() {
  const auto idx = Snapshot();
  return idx ? static_cast<std::int32_t>(idx->size()) : 0;
}

// Returns a copy, so the record stays valid after the index is replaced.
std::optional<TDiveSmry> GetSummaryItem(std::int32_t I) {
  const auto idx = Snapshot();
  if (!idx || I < 0 || static_cast<std::size_t>(I) >= idx->size()) return std::nullopt;
  return (*idx)[static_cast<std::size_t>(I)];
}

std::vector<TDiveSmry> GetSummaryItems() {
  const auto idx = Snapshot();
  return idx ? *idx : std::vector<TDiveSmry>{};
}

// A zero-length file counts as no summary.
bool DiveSummaryExist() {
  off_t size = 0;
  return IsRegularFile(DiveSummaryFileName(), &size) && size > 0;
}

// Lists names in the data folder ending in ".qxdive", with the extension removed, sorted by byte
// order. A name that contains "DemoDive" is left out.
std::vector<std::string> SummaryDiveNames() {
  std::vector<std::string> names;
  DIR* d = ::opendir(DiveData.c_str());
  if (!d) return names;
  static const std::string ext = ".qxdive";
  while (const dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    const auto p = n.find(ext);
    // Names are taken with their first ".qxdive" removed, as the dive list
    // takes them; only names that end in it are dive files.
    if (p == std::string::npos || n.size() < ext.size() ||
        n.compare(n.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    // Only the first occurrence is erased, so "a.qxdive.qxdive" becomes "a.qxdive".
    n.erase(p, ext.size());
    if (n.find("DemoDive") != std::string::npos) continue;
    names.push_back(std::move(n));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Appends to Out without clearing it. Files that cannot be read are skipped silently.
bool BuildDiveSummary(const std::function<bool()>& StopRequested, std::vector<TDiveSmry>& Out) {
  const std::vector<std::string> names = SummaryDiveNames();
  std::unordered_set<std::string> seen;
  seen.reserve(names.size());
  Out.reserve(Out.size() + names.size());
  for (const std::string& name : names) {
    // A stop request returns false before the next file. Out then keeps the records gathered so
    // far.
    if (StopRequested && StopRequested()) return false;
    // A name that has a record already is not added twice (the lookup the
    // one-by-one AddDiveToSummary does, in constant time).
    if (seen.contains(name)) continue;
    TDiveSmry s;
    if (!DiveSummaryProcDive(s, name)) continue;
    seen.insert(name);
    Out.push_back(std::move(s));
  }
  return true;
}

// The index is replaced before saving, so it holds the new records even when the returned save
// result is false.
bool PublishDiveSummary(std::vector<TDiveSmry> Records, std::string* Error, TNotDurable* NotDurable) {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_index = std::make_shared<std::vector<TDiveSmry>>(std::move(Records));
  }
  return SaveDiveSummary(Error, NotDurable);
}
