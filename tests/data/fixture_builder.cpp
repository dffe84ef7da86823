/*
 * Lays out X1/DR5 and VAZ-3 dives as raw bytes from the field tables in fixture_builder.h. For X1,
 * the log is the configuration block, then the gas entries (not for basic dives), then the
 * samples; big-endian output swaps each header field and sample word. The large form puts a
 * NUL-terminated description, the header and a 16-byte identity in front of that log. For VAZ-3,
 * the header, configuration and gas count are encoded into a zeroed block, the gas entries follow,
 * and the block is sized to the log start for the stated gas count. Records are then appended as
 * little-endian words, and each version marker changes how the data records after it are masked.
 */
#include "data/fixture_builder.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "data/divedata.h"
#include "data/divefile.h"

namespace fixtures {

namespace {

// Reversing a 2- or 4-byte field turns its little-endian bytes into big-endian order.
void Swap(Bytes& b, std::size_t at, std::size_t width) {
  std::reverse(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + width));
}

// Sample format 0 selects BasicSamples and the short configuration block; any other format selects
// Samples.
bool IsBasic(const X1Dive& d) { return SampleFormat(d.Header.LogFlags) == 0; }

// Returns the payload width of a VAZ-3 field index: 0–3 take four bytes, 4–9 two, 10–13 one. Any
// other index takes none, so it adds only a mask bit.
std::size_t FieldBytes(int Field) {
  if (Field < 0 || Field >= TDCLogFieldCount) return 0;
  if (Field <= 3) return 4;
  if (Field <= 9) return 2;
  if (Field <= 13) return 1;
  return 0;
}

Bytes Description(const std::string& Text) {
  Bytes b(DescriptionSize, 0);
  // Copies at most DescriptionSize - 1 bytes, so the last byte is always NUL and longer text is
  // cut.
  std::copy_n(Text.begin(), std::min(Text.size(), DescriptionSize - 1), b.begin());
  return b;
}

}  // namespace

// ---- X1 / DR5 ---------------------------------------------------------------

TDiveHeaderStruct X1Dive::DefaultHeader() {
  TDiveHeaderStruct h;
  h.SampleVersion = 2;
  h.SurfacePressure = 1013;
  h.LogFlags = 1;     // open circuit, metric, no cells
  h.LogInterval = 5;  // 10 seconds
  return h;
}

TLogGasMixStruct Gas(int N2, int He, std::uint8_t Set, std::uint8_t Slot) {
  TLogGasMixStruct g;
  // The percentages are narrowed to signed bytes.
  g.Nitrogen = static_cast<std::int8_t>(N2);
  g.Helium = static_cast<std::int8_t>(He);
  g.GasSet = Set;
  g.Slot = Slot;
  return g;
}

TLogDiveDataStructV1 Sample(std::uint16_t DepthCm, std::int16_t TempTenths, std::uint8_t Slot,
                            std::uint16_t StopCm, std::uint16_t TTSNDLMinutes,
                            std::uint8_t SetPoint, std::uint8_t StopMinutes,
                            std::uint16_t Status) {
  TLogDiveDataStructV1 s;
  s.Depth = DepthCm;
  s.Temperature = TempTenths;
  // The slot is stored times four, so slot 2 becomes 8; slots above 63 lose their high bits.
  s.GasSlot4 = static_cast<std::uint8_t>(Slot << 2);
  s.StopDepth = StopCm;
  // Minutes are stored in quarters, so 15 minutes becomes 60, truncated to 16 bits.
  s.TTSNDL = static_cast<std::uint16_t>(TTSNDLMinutes * 4);
  s.SetPoint = SetPoint;
  s.StopTime = StopMinutes;
  s.Status = Status;
  return s;
}

std::size_t X1SampleSize(const X1Dive& Dive) {
  if (IsBasic(Dive)) return LogSampleBasicSize;
  return LogSampleSize(Dive.Header.SampleVersion, Dive.Header.LogFlags);
}

Bytes X1ConfigBytes(const X1Dive& Dive) {
  const X1Config& c = Dive.Config;
  // The block is at least 4 bytes so that bytes 2 and 3 fit even when Length is 0. put drops bytes
  // past the end, so with Length 36 GFLow, GFHigh and any poke from 36 on are lost.
  Bytes b(IsBasic(Dive) ? LogDiveConfigSizeBasic : std::max<std::size_t>(c.Length, 4), 0);
  auto put = [&](std::size_t at, std::uint8_t v) {
    if (at < b.size()) b[at] = v;
  };
  put(2, c.WaterType);
  if (!IsBasic(Dive)) {
    put(0, c.Length);
    // An explicit GasCount lets the block state a count that differs from the entries written
    // after it.
    put(3, c.GasCount ? *c.GasCount : static_cast<std::uint8_t>(Dive.Gases.size()));
    // Model fills the low nibble and Conservatism the high one: Model 3 with Conservatism 2 gives
    // 0x23.
    put(5, static_cast<std::uint8_t>((c.Model & 0x0F) | (c.Conservatism << 4)));
    put(32, c.CNSStart);
    put(33, c.CNSEnd);
    put(34, c.Battery34);
    put(35, c.Battery35);
    put(36, c.GFLow);
    put(37, c.GFHigh);
  }
  // Pokes come last so they override the computed bytes, and they also reach the basic block.
  for (const auto& [at, v] : c.Pokes) put(at, v);
  return b;
}

Bytes X1HeaderBytes(const X1Dive& Dive, ByteOrder Order) {
  TDiveHeaderStruct h = Dive.Header;
  // Counts the sample table that matches the dive's format.
  if (!Dive.KeepSampleCount)
    h.SampleCount = static_cast<std::uint32_t>(IsBasic(Dive) ? Dive.BasicSamples.size()
                                                              : Dive.Samples.size());
  if (Order == ByteOrder::Big) {
    // The shift is added before encoding and only for big-endian output.
    h.StartTime += DR5EpochShift;
    h.EndTime += DR5EpochShift;
  }
  const auto a = EncodeDiveHeader(h);
  Bytes b(a.begin(), a.end());
  if (Order == ByteOrder::Big) {
    // Field widths of the 72-byte entry from byte 2 (bytes 0, 1, 70, 71 are
    // single bytes).
    Swap(b, 2, 2);
    // Swaps the seven 4-byte fields at 4, 8, …, 28.
    for (std::size_t at = 4; at < 32; at += 4) Swap(b, at, 4);
    // Swaps the nineteen 2-byte fields at 32, 34, …, 68.
    for (std::size_t at = 32; at < 70; at += 2) Swap(b, at, 2);
  }
  return b;
}

Bytes X1SampleBytes(const X1Dive& Dive, std::size_t Index, ByteOrder Order) {
  const std::size_t size = X1SampleSize(Dive);
  Bytes b(size, 0);
  if (IsBasic(Dive)) {
    EncodeLogSampleBT(Dive.BasicSamples.at(Index), b.data());
  } else {
    // Encode the full 22 bytes and keep what the layout stores.
    Bytes full(LogSampleCellsSize, 0);
    EncodeLogSample(Dive.Samples.at(Index), true, full.data());
    // An 18-byte layout keeps bytes 0–17 of the 22 encoded.
    std::copy_n(full.begin(), size, b.begin());
  }
  if (Order == ByteOrder::Big) {
    // 3 words cover the 6-byte basic sample and 9 cover the first 18 bytes; the last 4 bytes of a
    // 22-byte sample are left as they are.
    const std::size_t words = IsBasic(Dive) ? 3 : 9;  // the cell bytes keep their order
    for (std::size_t w = 0; w < words; ++w) Swap(b, 2 * w, 2);
  }
  return b;
}

Bytes X1LogBytes(const X1Dive& Dive, ByteOrder Order) {
  Bytes b = X1ConfigBytes(Dive);
  if (!IsBasic(Dive)) {
    for (const auto& g : Dive.Gases) {
      std::uint8_t e[LogGasMixSize];
      EncodeLogGasMix(g, e);
      b.insert(b.end(), e, e + LogGasMixSize);
    }
  }
  const std::size_t n = IsBasic(Dive) ? Dive.BasicSamples.size() : Dive.Samples.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Bytes s = X1SampleBytes(Dive, i, Order);
    b.insert(b.end(), s.begin(), s.end());
  }
  return b;
}

// Always little-endian: description, 72-byte header, 16-byte identity holding at most 15
// characters, then the log.
Bytes X1LargeForm(const X1Dive& Dive) {
  Bytes b = Description(Dive.Description);
  const Bytes h = X1HeaderBytes(Dive);
  b.insert(b.end(), h.begin(), h.end());
  Bytes id(16, 0);
  std::copy_n(Dive.Identity.begin(), std::min<std::size_t>(Dive.Identity.size(), 15), id.begin());
  b.insert(b.end(), id.begin(), id.end());
  const Bytes log = X1LogBytes(Dive);
  b.insert(b.end(), log.begin(), log.end());
  return b;
}

// ---- VAZ-3 ------------------------------------------------------------------

Vaz3Record Vaz3Data(std::vector<std::pair<int, std::uint32_t>> Fields) {
  Vaz3Record r;
  r.RecordKind = Vaz3Record::Data;
  r.Fields = std::move(Fields);
  return r;
}

Vaz3Record Vaz3VersionMarker(std::uint16_t Version) {
  Vaz3Record r;
  r.RecordKind = Vaz3Record::Version;
  r.Word = Version;
  return r;
}

Vaz3Record Vaz3End() {
  Vaz3Record r;
  r.RecordKind = Vaz3Record::End;
  return r;
}

Vaz3Record Vaz3Empty(std::uint16_t Word) {
  Vaz3Record r;
  r.RecordKind = Vaz3Record::Empty;
  r.Word = Word;
  return r;
}

Vaz3Record Vaz3Raw(std::vector<std::uint16_t> Words) {
  Vaz3Record r;
  r.RecordKind = Vaz3Record::Raw;
  r.Words = std::move(Words);
  return r;
}

TTDCRodirivheader_v4 Vaz3Dive::DefaultHeader() {
  TTDCRodirivheader_v4 h;
  h.Open.Format = 4;
  h.Open.DiveMode = 1;
  h.Open.SurfacePressure = 1013;
  h.Open.SampleInterval = 10;
  return h;
}

// Non-data kinds return their words directly; only a data record builds a mask and payload.
std::vector<std::uint16_t> Vaz3RecordWords(const Vaz3Record& Record, std::uint16_t Version) {
  switch (Record.RecordKind) {
    case Vaz3Record::Version:
      return {TDCVersionMarker, Record.Word};
    case Vaz3Record::End:
      return {TDCEndMarker};
    case Vaz3Record::Empty:
      return {Record.Word};
    case Vaz3Record::Raw:
      return Record.Words;
    case Vaz3Record::Data:
      break;
  }
  // Sorting by index keeps the payload in bit order whatever order the fields were given in. A
  // duplicated field sets its bit once but is written twice.
  auto fields = Record.Fields;
  std::sort(fields.begin(), fields.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::uint16_t mask = 0;
  Bytes payload;
  for (const auto& [field, value] : fields) {
    if (field < 0 || field >= TDCLogFieldCount) throw std::invalid_argument("no such field");
    int bit = field;
    if (Version == 1) {
      if (field == tdc_data_sensors) throw std::invalid_argument("version 1 has no sensors field");
      // Version 1 has no sensors bit, so indices above 1 move down one bit: field 3 sets bit 2.
      if (field > 1) bit = field - 1;
    }
    mask = static_cast<std::uint16_t>(mask | (1u << bit));
    for (std::size_t i = 0; i < FieldBytes(field); ++i)
      payload.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  // An odd payload gets a zero byte so it fills whole words.
  if (payload.size() % 2) payload.push_back(0);
  std::vector<std::uint16_t> words{mask};
  for (std::size_t i = 0; i < payload.size(); i += 2)
    words.push_back(static_cast<std::uint16_t>(payload[i] | payload[i + 1] << 8));
  return words;
}

std::uint32_t Vaz3DefaultSampleCount(const Vaz3Dive& Dive) {
  std::uint32_t n = 0;
  for (const auto& r : Dive.Records)
    if (r.RecordKind == Vaz3Record::Data || r.RecordKind == Vaz3Record::Empty) ++n;
  const bool lostFirst =
      !Dive.Records.empty() && Dive.Records.front().RecordKind != Vaz3Record::Version &&
      Dive.Records.front().RecordKind != Vaz3Record::End;
  // [Data, Data, End] gives 2 - 1 + 2 = 3; [Version, Data, Data, End] gives 2 + 2 = 4.
  if (lostFirst && n > 0) --n;
  return n + 2;
}

Bytes Vaz3LogBytes(const Vaz3Dive& Dive) {
  TTDCRodirivheader_v4 h = Dive.Header;
  if (!Dive.KeepSampleCount) h.Close.SampleCount = Vaz3DefaultSampleCount(Dive);
  const std::size_t gasCount = Dive.GasCount ? *Dive.GasCount : Dive.Gases.size();
  // Offsets below are those of the dive file less its 256-byte description.
  const std::size_t base = TDCHeaderOffset;
  // Zero-fills everything from the header up to the gas table, so unset bytes are 0.
  Bytes b(TDCGasTableOffset - base, 0);
  h.Encode(b.data());
  Dive.Config.Encode(b.data() + (TDCConfigOffset - base));
  // Writes the stated count, which may differ from the entries appended next.
  b[TDCGasCountOffset - base] = static_cast<std::uint8_t>(gasCount);
  for (const auto& g : Dive.Gases) {
    std::uint8_t e[LogGasMixSize];
    EncodeLogGasMix(g, e);
    b.insert(b.end(), e, e + LogGasMixSize);
  }
  // Records start on a 4-byte boundary of the dive file, counted from the
  // stated gas count.
  b.resize(TDCLogStart(gasCount) - base, 0);
  std::uint16_t version = TDCDefaultLogVersion;
  for (const auto& r : Dive.Records) {
    for (std::uint16_t w : Vaz3RecordWords(r, version)) {
      b.push_back(static_cast<std::uint8_t>(w));
      b.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    // The version changes after its own marker is written, so it governs only the records that
    // follow.
    if (r.RecordKind == Vaz3Record::Version) version = r.Word;
  }
  return b;
}

Bytes Vaz3LargeForm(const Vaz3Dive& Dive) {
  Bytes b = Description(Dive.Description);
  const Bytes log = Vaz3LogBytes(Dive);
  b.insert(b.end(), log.begin(), log.end());
  return b;
}

// ---- Files and text ---------------------------------------------------------

Bytes PackSmall(const Bytes& Large) {
  TMemoryStream s = Large;
  // LargeToSmall rewrites the stream in place; a false return becomes an exception.
  if (!LargeToSmall(s)) throw std::runtime_error("cannot pack");
  return s;
}

void WriteFile(const std::string& Path, const Bytes& Data) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + Path);
  out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  // A failed write is reported even when the file opened.
  if (!out) throw std::runtime_error("cannot write " + Path);
}

Bytes ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + Path);
  // Reads every byte; an empty file gives empty Bytes.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A digit pair may be split by whitespace or a comment: "a # x" then a newline and "b" gives 0xab.
Bytes FromHex(const std::string& Text) {
  Bytes b;
  int high = -1;
  bool comment = false;
  for (char ch : Text) {
    if (comment) {
      if (ch == '\n') comment = false;
      continue;
    }
    if (ch == '#') {
      comment = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(ch))) continue;
    int v;
    if (ch >= '0' && ch <= '9')
      v = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      v = ch - 'A' + 10;
    else
      throw std::invalid_argument(std::string("not a hex digit: ") + ch);
    if (high < 0) {
      high = v;
    } else {
      b.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return b;
}

std::string ToHex(const Bytes& Data, std::size_t PerLine) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < Data.size(); ++i) {
    s += digits[Data[i] >> 4];
    s += digits[Data[i] & 15];
    // A newline follows every PerLine bytes and the last byte, and a space follows every other
    // byte. PerLine 0 gives one line: PerLine 2 with 01 02 03 gives "01 02\n03\n", and empty data
    // gives "".
    s += (PerLine && (i + 1) % PerLine == 0) || i + 1 == Data.size() ? '\n' : ' ';
  }
  return s;
}

}  // namespace fixtures
