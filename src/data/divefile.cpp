#include "data/divefile.h"

#include "core/numformat.h"

#include "core/bytes.h"
#include "data/devicelayouts.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>

namespace {

std::string BaseName(const std::string& FileName) {
  const auto slash = FileName.find_last_of('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

std::string PadLeft(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), '0') + s;
}

// Overwrites Size bytes at Data with pseudo-random words (a splitmix64
// sequence; the values are never stored), whole 4-byte words only, and keeps
// the compiler from dropping the stores as dead before the memory is freed.
void WipeBytes(std::uint8_t* Data, std::size_t Size) {
  if (Data == nullptr || Size < 4) return;
  std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    reinterpret_cast<std::uintptr_t>(Data);
  std::size_t i = 0;
  for (; i + 8 <= Size; i += 8) {
    x += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    std::memcpy(Data + i, &z, 8);
  }
  if (i + 4 <= Size) {
    const std::uint32_t z = static_cast<std::uint32_t>(x * 0x94D049BB133111EBull >> 32);
    std::memcpy(Data + i, &z, 4);
  }
  asm volatile("" : : "r"(Data) : "memory");
}

// The mask keys of packed size P, from a small table the thread keeps: the
// keys cost hundreds of dependent steps of the generator's seeding, about
// as much as inflating a kilobyte, and the same dive (or dives of one
// length) is often unpacked again. Each thread has its own table, so
// concurrent packings still share nothing.
const std::array<std::uint32_t, 4>& KeysFor(std::size_t P) {
  struct TEntry {
    std::size_t P = 0;
    bool Set = false;
    std::array<std::uint32_t, 4> Keys{};
  };
  thread_local std::array<TEntry, 64> table;
  TEntry& e = table[(static_cast<std::uint64_t>(P) * 0x9E3779B97F4A7C15ull) >> 58];
  if (!e.Set || e.P != P) {
    e.Keys = MaskKeys(P);
    e.P = P;
    e.Set = true;
  }
  return e.Keys;
}

// Masks the first words of a block of deflate data of total length P of
// which the first HeadLen bytes are at Head (HeadLen >= 16 or HeadLen == P).
void MaskHead(std::uint8_t* Head, std::size_t HeadLen, std::size_t P) {
  const std::size_t words = std::min(MaskWordCount(P), HeadLen / 4);
  if (words == 0) return;
  const auto& keys = KeysFor(P);
  for (std::size_t k = 0; k < words; ++k) PutLE32(Head + 4 * k, LE32(Head + 4 * k) ^ keys[k]);
}

// Inflated output: one buffer sized by a guess, which is what the caller
// gets when the guess suffices; the rest, when it does not, in further
// pieces that are joined once at the end. Growing one buffer instead would
// copy at every step and leave plain copies of the dive in freed memory.
struct TInflateBuffers {
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> Data;
    std::size_t Size = 0;  // capacity
    std::size_t Used = 0;
  };
  TMemoryStream Primary;
  std::size_t PrimaryUsed = 0;
  std::vector<Chunk> Extra;
  std::size_t Total = 0;

  ~TInflateBuffers() {
    for (auto& c : Extra) WipeBytes(c.Data.get(), c.Used);
    WipeStream(Primary);
  }
  // The next free room.
  std::uint8_t* Room(std::size_t& size) {
    if (Extra.empty()) {
      size = Primary.size() - PrimaryUsed;
      return Primary.data() + PrimaryUsed;
    }
    auto& c = Extra.back();
    size = c.Size - c.Used;
    return c.Data.get() + c.Used;
  }
  void Produced(std::size_t n) {
    (Extra.empty() ? PrimaryUsed : Extra.back().Used) += n;
    Total += n;
  }
  void AddChunk(std::size_t size) {
    Chunk c;
    c.Data.reset(new std::uint8_t[size]);  // no zero fill: inflate writes it
    c.Size = size;
    Extra.push_back(std::move(c));
  }
  // The whole output as one stream.
  TMemoryStream Take() {
    if (Extra.empty()) {
      Primary.resize(PrimaryUsed);
      return std::move(Primary);
    }
    TMemoryStream out;
    out.reserve(Total);
    out.insert(out.end(), Primary.data(), Primary.data() + PrimaryUsed);
    for (const auto& c : Extra) out.insert(out.end(), c.Data.get(), c.Data.get() + c.Used);
    return out;
  }
};

}  // namespace

// ---- Names ---------------------------------------------------------------------

bool IsValidSerialText(const std::string& Serial) {
  if (Serial.empty() || Serial.size() > SerialMaxLength) return false;
  return std::all_of(Serial.begin(), Serial.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

std::string SerialPart(const std::string& Serial) {
  if (!IsValidSerialText(Serial)) return {};
  return PadLeft(Serial, 8);
}

std::string DiveKey(const std::string& Serial, std::int32_t DiveNumber) {
  char num[16];
  std::snprintf(num, sizeof num, "%.3d", static_cast<int>(DiveNumber));
  return PadLeft(Serial, 8) + "_" + num;
}

std::string DiveKeyFromFileName(const std::string& FileName) {
  const std::string name = BaseName(FileName);
  if (name.size() < 10) return {};
  const auto pos = name.find('_', 9);
  if (pos == std::string::npos) return {};
  return name.substr(0, pos);
}

std::string DiveFileDateText(TDateTime Start) {
  if (!std::isfinite(Start)) return {};
  // Day 0 is 1899-12-30; day 25569 is 1970-01-01. The whole part counts the
  // days, the fraction is the time of day.
  const double whole = std::trunc(Start);
  if (whole < -693593.0 || whole > 2958465.0) return {};  // 0001-01-01 .. 9999-12-31
  long long z = static_cast<long long>(whole) - 25569 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  if (y < 1 || y > 9999) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld-%s-%04lld", d, ShortMonthNames[m - 1], y);
  return buf;
}

std::optional<std::string> DiveFileName(const std::string& Serial, std::int32_t DiveNumber, TDateTime Start) {
  if (!IsValidSerialText(Serial) || DiveNumber < 0) return std::nullopt;
  const std::string date = DiveFileDateText(Start);
  if (date.empty()) return std::nullopt;
  return DiveKey(Serial, DiveNumber) + "_" + date + DiveFileExt;
}

std::string ExportBaseName(const std::string& DiveFilePath) {
  std::string name = DiveFilePath;
  const auto slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const auto dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot, 20);
  if (name.size() > 9 && name[8] == '_') name.erase(0, 9);
  return name;
}

bool IsVAZ3FileName(const std::string& FileName) {
  const std::string name = BaseName(FileName);
  if (name.size() < 2) return false;
  const char a = name[0], b = name[1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  const int v = (a - '0') * 10 + (b - '0');
  return v >= 18 && v <= 34;
}

// ---- Kinds -------------------------------------------------------------------

TStoredForm ClassifyStoredFile(std::span<const std::uint8_t> Content) {
  if (Content.size() < 4) return TStoredForm::Large;
  const std::uint32_t tag = LE32(Content.data() + Content.size() - 4);
  if (tag == SmallFormTag) return TStoredForm::Small;
  if (tag == ImportFormTag) return TStoredForm::Import;
  return TStoredForm::Large;
}

namespace {

// Offsets of the two raw device log forms in a large form.
constexpr std::size_t RawLogOffset = 256;
constexpr std::size_t VAZ3SampleCountOffset = 288;
constexpr std::size_t VAZ3GasCountOffset = 368;
constexpr std::size_t VAZ3GasTableOffset = 370;
constexpr std::size_t X1IdentityOffset = 328;
constexpr std::size_t X1IdentitySize = 16;

// Any of the marks every VAZ-3 log the cloud import writes carries: format
// 4 in its header with a known dive mode and a sample interval; a version
// marker of log-data version 1 or 2 as its first record; a count of samples
// from 3 up to what its records can hold.
bool HasVAZ3Marks(std::span<const std::uint8_t> c) {
  auto byteAt = [&](std::size_t o) -> unsigned { return o < c.size() ? c[o] : 0u; };
  const bool header = byteAt(RawLogOffset) == 4 && byteAt(RawLogOffset + 1) <= 3 &&
                      byteAt(RawLogOffset + 16) >= 1 && byteAt(RawLogOffset + 16) <= 60;
  if (header) return true;
  const std::size_t records = (VAZ3GasTableOffset + 6 * byteAt(VAZ3GasCountOffset) + 3) & ~std::size_t(3);
  if (records + 4 <= c.size() && LE16(c.data() + records) == 0xDA1A) {
    const unsigned version = LE16(c.data() + records + 2);
    if (version == 1 || version == 2) return true;
  }
  if (VAZ3SampleCountOffset + 4 <= c.size() && records <= c.size()) {
    const std::uint64_t count = LE32(c.data() + VAZ3SampleCountOffset);
    if (count >= 3 && count <= (c.size() - records) / 2 + 2) return true;
  }
  return false;
}

// The identity text of an X1/DR5 log: serial digits, "-" and the firmware
// text.
bool HasX1Identity(std::span<const std::uint8_t> c) {
  if (c.size() < X1IdentityOffset + X1IdentitySize) return false;
  std::size_t digits = 0;
  while (digits < X1IdentitySize && c[X1IdentityOffset + digits] >= '0' &&
         c[X1IdentityOffset + digits] <= '9')
    ++digits;
  return digits > 0 && digits < X1IdentitySize && c[X1IdentityOffset + digits] == '-';
}

// The X1/DR5 form: the identity text; a known sample interval; the samples
// its header counts fit in the file (the loader's length test).
bool IsX1Form(std::span<const std::uint8_t> c) {
  if (!HasX1Identity(c)) return false;
  const std::uint8_t logFlags = c[RawLogOffset + 70], logInterval = c[RawLogOffset + 71];
  if (DataLogIntervalAt(logInterval) <= 0) return false;
  const std::uint64_t samples = LE32(c.data() + RawLogOffset + 28);
  return samples * ((logFlags & 3) != 0 ? 18u : 6u) <= c.size();
}

}  // namespace

TLargeKind ClassifyLargeForm(std::span<const std::uint8_t> Content, const std::string& FileName) {
  if (Content.size() < LargeFormMinSize) return TLargeKind::TooShort;
  const auto v = static_cast<std::int32_t>(LE32(Content.data() + 256));
  if (v >= 0 && v <= 255) return TLargeKind::Internal;
  if (!IsVAZ3FileName(FileName)) return TLargeKind::DeviceLog;
  // The name rule stays (stored files rely on it), but an X1 or DR5 serial
  // may begin with 18 to 34 too: a log without any VAZ-3 mark whose X1/DR5
  // form holds is the device log it is.
  return !HasVAZ3Marks(Content) && IsX1Form(Content) ? TLargeKind::DeviceLog : TLargeKind::VAZ3Log;
}

bool IsLargeFormDive(std::span<const std::uint8_t> Content, const std::string& FileName) {
  switch (ClassifyLargeForm(Content, FileName)) {
    case TLargeKind::TooShort:
      return false;
    case TLargeKind::Internal: {
      if (Content.size() < DiveDataSize) return false;
      // A block cut short (fewer samples than counted) is still the dive's
      // block, as a device log cut short is still its log.
      return static_cast<std::int32_t>(LE32(Content.data() + DiveDataOfs::SampleCount)) >= 0;
    }
    case TLargeKind::VAZ3Log:
      return HasVAZ3Marks(Content) || HasX1Identity(Content);
    case TLargeKind::DeviceLog:
      return HasX1Identity(Content);
  }
  return false;
}

// ---- Small form ----------------------------------------------------------------

std::size_t MaskWordCount(std::size_t P) {
  // ((P - 4) mod 4) + 1 with the dividend's sign: 1..4 for P >= 4; for P
  // below 4 no whole word lies inside the data anyway.
  if (P < 4) return 0;
  const std::size_t w = (P - 4) % 4 + 1;
  return std::min(w, P / 4);
}

std::array<std::uint32_t, 4> MaskKeys(std::size_t P) {
  // The first four outputs of std::mt19937 seeded with P, without the rest
  // of its state: output k needs state words k, k + 1 and k + 397 of the
  // seeding (so words 0..400 of 624) and one step of the twist.
  constexpr int N = 624, M = 397, Need = M + 4;
  std::uint32_t x[Need];
  x[0] = static_cast<std::uint32_t>(P);
  for (int i = 1; i < Need; ++i)
    x[i] = 1812433253u * (x[i - 1] ^ (x[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
  static_assert(Need <= N);
  std::array<std::uint32_t, 4> keys{};
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t y0 = (x[k] & 0x80000000u) | (x[k + 1] & 0x7fffffffu);
    std::uint32_t y = x[k + M] ^ (y0 >> 1) ^ ((y0 & 1u) ? 0x9908b0dfu : 0u);
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    keys[k] = static_cast<std::uint32_t>((static_cast<std::uint64_t>(y) * 2147483647ull) >> 32);
  }
  return keys;
}

namespace {

// The description field and the header of a large form.
constexpr std::size_t LargeHeaderEnd = 256 + DiveHeaderSize;

// How large a large form of packed size P whose first LargeHeaderEnd bytes
// are at Head probably is. A device log's header counts its samples: the
// form holds them after its fixed fields, configuration block and gases
// (downloaded images carry up to a few pages more). For other forms a
// guess from the packed size (dive data deflate to about a third); a wrong
// guess costs time, never bytes.
std::size_t GuessLargeSize(const std::uint8_t* Head, std::size_t P) {
  const auto v = static_cast<std::int32_t>(LE32(Head + 256));
  TDiveHeaderStruct h;
  if ((v < 0 || v > 255) && DecodeDiveHeader(std::span<const std::uint8_t>(Head + 256, DiveHeaderSize), h)) {
    const std::uint64_t samples = static_cast<std::uint64_t>(h.SampleCount) * LogSampleSize(h.SampleVersion, h.LogFlags);
    // Deflate never packs more than about 1032 bytes into one.
    if (samples <= 1100ull * P) return LargeHeaderEnd + 16 + static_cast<std::size_t>(samples) + 2048;
  }
  return std::max<std::size_t>(P * 4, 4096);
}

}  // namespace

namespace {

// The inflate stream of a thread's unpackings, reset (not rebuilt) for
// each one.
struct TKeptInflate {
  z_stream Stream{};
  bool Initialised = false;
  ~TKeptInflate() {
    if (Initialised) inflateEnd(&Stream);
  }
  // The stream ready for a new raw deflate input; nullptr when zlib fails.
  z_stream* Ready() {
    if (Initialised) return inflateReset(&Stream) == Z_OK ? &Stream : nullptr;
    if (inflateInit2(&Stream, -15) != Z_OK) return nullptr;
    Initialised = true;
    return &Stream;
  }
};
thread_local TKeptInflate KeptInflate;
// A buffer an unpacking let go, wiped, for the next one of the thread to
// fill; buffers above this size are released.
constexpr std::size_t KeptOutputMax = 8u << 20;
thread_local TMemoryStream SpareOutput;
// Large size over packed size of the thread's last unpacking (at most 16,
// so that one very repetitive form does not oversize the next buffers).
thread_local double LastUnpackRatio = 0;

}  // namespace

void ApplyMask(std::span<std::uint8_t> Data) { MaskHead(Data.data(), Data.size(), Data.size()); }

struct TPacker::TState {
  z_stream def{}, inf{};
  bool defReady = false, infReady = false;
  // Deflate output (packed bytes only) and inflate output (a whole large
  // form, wiped at the end); grown as needed, never zero-filled.
  std::unique_ptr<std::uint8_t[]> out, check;
  std::size_t outCap = 0, checkCap = 0, checkUsed = 0;

  ~TState() {
    if (defReady) deflateEnd(&def);
    if (infReady) inflateEnd(&inf);
    WipeBytes(check.get(), checkUsed);
  }
  static void Reserve(std::unique_ptr<std::uint8_t[]>& Buf, std::size_t& Cap, std::size_t Need) {
    if (Cap >= Need) return;
    Buf.reset();
    Cap = 0;
    Buf.reset(new std::uint8_t[Need]);
    Cap = Need;
  }
};

TPacker::TPacker() : s_(std::make_unique<TState>()) {}
TPacker::~TPacker() = default;

bool TPacker::Pack(std::span<const std::uint8_t> Large, TMemoryStream& Small) {
  Small.clear();
  if (ClassifyStoredFile(Large) != TStoredForm::Large || Large.size() > UINT_MAX / 2) return false;
  try {
    auto& zs = s_->def;
    if (s_->defReady) {
      if (deflateReset(&zs) != Z_OK) return false;
    } else {
      if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
      s_->defReady = true;
    }
    const uLong bound = deflateBound(&zs, static_cast<uLong>(Large.size()));
    TState::Reserve(s_->out, s_->outCap, bound);
    zs.next_in = const_cast<std::uint8_t*>(Large.data());
    zs.avail_in = static_cast<uInt>(Large.size());
    zs.next_out = s_->out.get();
    zs.avail_out = static_cast<uInt>(bound);
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) return false;
    const std::size_t p = zs.total_out;
    Small.reserve(p + 4);
    Small.assign(s_->out.get(), s_->out.get() + p);
    Small.resize(p + 4);
    MaskHead(Small.data(), p, p);
    PutLE32(Small.data() + p, SmallFormTag);
    return true;
  } catch (const std::bad_alloc&) {
    Small.clear();
    return false;
  }
}

bool TPacker::UnpacksTo(std::span<const std::uint8_t> Small, std::span<const std::uint8_t> Large) {
  if (ClassifyStoredFile(Small) != TStoredForm::Small || Large.size() > MaxLargeFormSize) return false;
  const std::size_t p = Small.size() - 4;
  if (p > UINT_MAX) return false;
  // The masked head is unmasked in a copy of its own and fed first; the
  // rest follows straight from Small.
  std::uint8_t head[16];
  const std::size_t headLen = std::min<std::size_t>(p, sizeof head);
  std::memcpy(head, Small.data(), headLen);
  MaskHead(head, headLen, p);
  try {
    auto& zs = s_->inf;
    if (s_->infReady) {
      if (inflateReset(&zs) != Z_OK) return false;
    } else {
      if (inflateInit2(&zs, -15) != Z_OK) return false;
      s_->infReady = true;
    }
    // One byte of room more than Large shows a longer form.
    const std::size_t room = Large.size() + 1;
    TState::Reserve(s_->check, s_->checkCap, room);
    zs.next_out = s_->check.get();
    zs.avail_out = static_cast<uInt>(room);
    const bool split = p > headLen;
    zs.next_in = head;
    zs.avail_in = static_cast<uInt>(headLen);
    int rc = inflate(&zs, split ? Z_NO_FLUSH : Z_FINISH);
    if (split && rc == Z_OK) {
      zs.next_in = const_cast<std::uint8_t*>(Small.data() + headLen);
      zs.avail_in = static_cast<uInt>(p - headLen);
      rc = inflate(&zs, Z_FINISH);
    }
    const std::size_t produced = room - zs.avail_out;
    s_->checkUsed = std::max(s_->checkUsed, produced);
    // The deflate data end with the last byte before the tag, and nothing
    // of the second piece is left unread.
    const bool ended = rc == Z_STREAM_END && zs.avail_in == 0 && (!split || zs.next_in == Small.data() + p);
    return ended && produced == Large.size() && std::memcmp(s_->check.get(), Large.data(), produced) == 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool LargeToSmall(TMemoryStream& Stream, TPackOutcome* Outcome) {
  auto report = [&](TPackOutcome o, bool r) {
    if (Outcome) *Outcome = o;
    return r;
  };
  if (ClassifyStoredFile(Stream) != TStoredForm::Large) return report(TPackOutcome::AlreadyTagged, true);
  try {
    TPacker packer;
    TMemoryStream out;
    if (!packer.Pack(Stream, out)) return report(TPackOutcome::Failed, false);
    Stream.swap(out);
    WipeStream(out);  // the plain large form
    return report(TPackOutcome::Packed, true);
  } catch (const std::bad_alloc&) {
    return report(TPackOutcome::Failed, false);
  }
}

bool SmallToLarge(TMemoryStream& Stream, TPackOutcome* Outcome) {
  auto report = [&](TPackOutcome o, bool r) {
    if (Outcome) *Outcome = o;
    return r;
  };
  const TStoredForm form = ClassifyStoredFile(Stream);
  if (form == TStoredForm::Import) return report(TPackOutcome::ImportForm, true);
  if (form == TStoredForm::Large) return report(TPackOutcome::NotPacked, false);

  const std::size_t p = Stream.size() - 4;
  if (p > UINT_MAX) return report(TPackOutcome::Corrupt, false);
  // Only the first (at most 16) bytes carry the mask. They are unmasked in
  // the caller's stream, so that zlib gets the whole input in one piece, and
  // masked again when the stream is handed back packed.
  const std::size_t headLen = std::min<std::size_t>(p, 16);
  MaskHead(Stream.data(), headLen, p);
  auto packedAgain = [&](TPackOutcome o) {
    MaskHead(Stream.data(), headLen, p);
    return report(o, false);
  };

  try {
    z_stream* kept = KeptInflate.Ready();
    if (!kept) return packedAgain(TPackOutcome::Failed);
    z_stream& zs = *kept;

    TInflateBuffers bufs;
    // The output goes into the buffer an earlier unpacking of this thread
    // let go (wiped), so that unpacking file after file allocates nothing.
    bufs.Primary.swap(SpareOutput);
    const std::size_t cap = MaxLargeFormSize + 1;  // one byte more shows an over-large form
    // The buffer handed to the caller should hold the whole form exactly:
    // zlib then inflates in one call, without a window of its own. A small
    // form gets four times its packed size (dive data deflate to about a
    // third); a larger one gets its description and header first, and what
    // the header says then sizes the buffer (GuessLargeSize).
    const bool small = p <= 16 * 1024;
    std::size_t first = std::max<std::size_t>(4 * p, 4096);
    // Dives unpacked one after another (a folder of one device) pack about
    // alike: the last one's ratio, with a little to spare, spares the
    // regrowing (and zlib's window copies) when four times is too little.
    if (LastUnpackRatio > 4) first = std::max(first, static_cast<std::size_t>(p * LastUnpackRatio * 1.03) + 64);
    bufs.Primary.resize(std::min(small ? first : LargeHeaderEnd, cap));
    bool grown = false;
    std::size_t next = std::min(std::max<std::size_t>(bufs.Primary.size() * 2, 64 * 1024), cap);
    zs.next_in = Stream.data();
    zs.avail_in = static_cast<uInt>(p);
    TPackOutcome result = TPackOutcome::Corrupt;
    for (;;) {
      std::size_t room = 0;
      std::uint8_t* out = bufs.Room(room);
      if (room == 0 && !grown) {
        // The header is in: grow the first buffer to the size it suggests.
        grown = true;
        const std::size_t guess = std::clamp(GuessLargeSize(bufs.Primary.data(), p), bufs.Total + 1, cap);
        bufs.Primary.resize(guess);
        next = std::min(std::max<std::size_t>(guess, 64 * 1024), cap);
        out = bufs.Room(room);
      }
      if (room == 0) {
        if (bufs.Total >= cap) break;  // over-large
        const std::size_t size = std::min(next, cap - bufs.Total);
        bufs.AddChunk(size);
        next = std::min(next * 2, cap);
        out = bufs.Room(room);
      }
      zs.next_out = out;
      zs.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&zs, grown || small ? Z_FINISH : Z_NO_FLUSH);
      bufs.Produced(room - zs.avail_out);
      if (rc == Z_STREAM_END) {
        result = bufs.Total <= MaxLargeFormSize ? TPackOutcome::Unpacked : TPackOutcome::Corrupt;
        break;
      }
      if (rc == Z_OK) continue;
      if (rc == Z_BUF_ERROR) {
        // Out of room (more follows), or out of input before the deflate
        // data ends (truncated: corrupt).
        if (zs.avail_out == 0) continue;
        break;
      }
      if (rc == Z_MEM_ERROR) {
        result = TPackOutcome::Failed;
        break;
      }
      break;  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR: corrupt
    }
    if (result == TPackOutcome::Failed) return packedAgain(result);
    if (result == TPackOutcome::Corrupt) {
      WipeStream(Stream);
      Stream.shrink_to_fit();
      return report(result, false);
    }
    TMemoryStream out = bufs.Take();
    if (p > 0) LastUnpackRatio = std::min(static_cast<double>(out.size()) / static_cast<double>(p), 16.0);
    Stream.swap(out);
    // The packed form is wiped; its buffer is kept for the next unpacking
    // (unless it is unusually large).
    WipeBytes(out.data(), out.size());
    out.clear();
    if (out.capacity() <= KeptOutputMax && SpareOutput.capacity() < out.capacity()) SpareOutput.swap(out);
    WipeStream(out);
    return report(TPackOutcome::Unpacked, false);
  } catch (const std::bad_alloc&) {
    return packedAgain(TPackOutcome::Failed);
  }
}

void WipeStream(TMemoryStream& Stream) {
  WipeBytes(Stream.data(), Stream.size());
  Stream.clear();
  Stream.shrink_to_fit();
}
