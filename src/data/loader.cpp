#include "data/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>

#include "data/devicelayouts.h"
#include "core/folders.h"
#include "data/vaz3log.h"

namespace {

using namespace LoaderSteps;

// Offsets in a raw X1/DR5 dive file.
constexpr std::size_t X1HeaderOffset = 256;
constexpr std::size_t X1IdentityOffset = 328;
constexpr std::size_t X1IdentitySize = 16;
constexpr std::size_t X1ConfigOffset = 344;

std::mutex FirmwareLock;
std::string LastFirmware;

void SetFirmware(const std::string& Text) {
  std::lock_guard<std::mutex> lock(FirmwareLock);
  LastFirmware = Text;
  Firmware = Text;
}

enum class TX1Outcome { Converted, Truncated, NotConverted };

std::uint8_t ByteAt(std::span<const std::uint8_t> File, std::size_t Offset) {
  return Offset < File.size() ? File[Offset] : 0;
}

// What a sample on a gas slot breathes, worked out once per dive.
struct TSlotGas {
  float FO2 = 0, FN2 = 0, FHe = 0;
  std::int32_t Kind = 0;  // circuit kind on a closed-circuit dive
};

// What the extended-sample loop needs of the dive, fixed before it starts.
struct TX1SampleSteps {
  const std::uint8_t* Raw = nullptr;  // the first stored sample
  std::size_t Count = 0;              // samples to convert (all in the data)
  std::size_t Size = 0;               // bytes per stored sample
  bool Cells = false;                 // 22-byte samples with cell data
  std::int32_t DepthUnits = 0;
  float DepthPerAtm = 0, SurfaceAta = 0;
  std::int32_t SampleRate = 0;
  // By slot byte >> 2, which reaches 63: slots beyond the table are empty
  // (oxygen).
  std::array<TSlotGas, 64> Slots;
};

// Converts the extended samples in place into the block right after the
// first marker, with their cell entries (Cells: one per sample) and circuit
// changes, and fills the ceiling gaps as it goes. Returns the greatest
// depth. A function of its own (not inlined into the long conversion) so
// that its working values stay in registers while the samples are written.
[[gnu::noinline]] float ConvertX1Samples(const TX1SampleSteps& In, TSampleWriter& Out,
                                         PO2Cells* Cells, TCircuitChanges* Changes) {
  // One working sample: the steps below set every field that an extended
  // sample carries, so nothing of the previous sample is left over, and the
  // fields they do not set stay 0.
  TDiveSeg seg{};
  float maxDepth = 0;
  std::int32_t lastKind = 0;  // the circuit kind in force (the main one at first)
  TCeilingGaps gaps(In.SampleRate);
  // The dive's values as locals: the bytes written below could otherwise be
  // taken to change them, and they would be read again for every sample.
  const std::size_t count = In.Count, size = In.Size;
  const bool withCells = In.Cells;
  const std::int32_t units = In.DepthUnits;
  const float perAtm = In.DepthPerAtm, surfaceAta = In.SurfaceAta;
  const std::uint8_t* raw = In.Raw;
  std::uint8_t* to = Out.Room(count);
  std::uint8_t* const block = Out.Block();  // sample n + 1 is the n-th logged one
  for (std::size_t n = 0; n < count; ++n, raw += size, to += DiveSegSize) {
    TLogDiveDataStructV1 s;
    DecodeLogSample({raw, size}, withCells, s);
    DepthAndTemperature(seg, s.Depth, s.Temperature, units, maxDepth);
    const TSlotGas& gas = In.Slots[s.GasSlot()];
    if (Changes && gas.Kind != lastKind && Changes->Add(gas.Kind, static_cast<std::int32_t>(n)))
      lastKind = gas.Kind;
    seg.FO2 = gas.FO2;
    seg.FN2 = gas.FN2;
    seg.FHe = gas.FHe;
    const bool usable = withCells && (s.Cells.Flags & 0x08) == 0 && (s.Cells.Flags >> 4) != 0;
    InspiredGas(seg, s.SetPoint, usable, perAtm, surfaceAta);
    seg.Ceiling = CeilingFromStopDepth(s.StopDepth, units);
    seg.StopTime = s.StopTime;
    const std::int32_t q = s.TTSNDL >> 2;
    seg.TTS = (seg.StopTime != 0 && q != 16383) ? q : 0;
    seg.NDL = seg.StopTime == 0 ? q : 0;
    seg.RawStatus = s.Status;
    EncodeDiveSeg(seg, to);
    if (Cells) Cells[n] = s.Cells;
    // Every logged sample but the last takes part in the gap filling.
    if (n + 2 <= count) gaps.Next(block, static_cast<std::int64_t>(n) + 1, seg.Ceiling);
  }
  Out.Commit(count);
  return maxDepth;
}

// The X1/DR5 conversion: header at 256, identity text at 328, configuration
// block at 344, then the gas entries and the samples.
// With HeaderOnly nothing is written to Stream: the header alone is worked
// out (its greatest depth from the samples' depth words, without their cell
// and circuit-change blocks).
TX1Outcome X1LogToSWDive(std::span<const std::uint8_t> File, TMemoryStream& Stream,
                         TDiveData& Header, std::int32_t& SampleRate, float& DepthPerAtm,
                         std::string& FirmwareText, bool HeaderOnly = false) {
  std::array<std::uint8_t, DiveHeaderSize> hb{};
  for (std::size_t i = 0; i < DiveHeaderSize; ++i) hb[i] = ByteAt(File, X1HeaderOffset + i);
  TDiveHeaderStruct dh;
  DecodeDiveHeader(hb, dh);

  const std::uint8_t f = SampleFormat(dh.LogFlags);
  std::string identity;
  for (std::size_t i = 0; i < X1IdentitySize; ++i) {
    const std::uint8_t c = ByteAt(File, X1IdentityOffset + i);
    if (c == 0) break;
    identity.push_back(static_cast<char>(c));
  }
  if (identity.find("DR5") == std::string::npos) identity += "-X1";

  // Length test, in 64 bits so that no count wraps.
  const std::uint64_t perSample = f != 0 ? 18 : 6;
  if (std::uint64_t(dh.SampleCount) * perSample > File.size()) return TX1Outcome::Truncated;

  const double interval = DataLogIntervalAt(dh.LogInterval);
  const auto rate = static_cast<std::int32_t>(std::nearbyint(interval * 4));
  if (!SampleRateUsable(rate)) return TX1Outcome::NotConverted;

  // Configuration block and gas entries.
  TLogDiveConfig cfg;
  const auto rest = X1ConfigOffset < File.size() ? File.subspan(X1ConfigOffset)
                                                 : std::span<const std::uint8_t>();
  DecodeLogDiveConfig(rest, f == 0, cfg);
  TGasTable gases{};
  std::size_t sampleStart = X1ConfigOffset + LogDiveConfigSizeBasic;
  if (f != 0) {
    const std::size_t gasStart = X1ConfigOffset + cfg.Length;
    for (std::size_t k = 0; k < cfg.GasCount; ++k) {
      TGasEntry e{};
      for (std::size_t i = 0; i < e.size(); ++i) e[i] = ByteAt(File, gasStart + 6 * k + i);
      if (e[5] < GasSlots) gases[e[5]] = e;  // slots beyond the table are not kept
    }
    sampleStart = gasStart + 6 * std::size_t(cfg.GasCount);
  }

  TDiveData h;
  for (std::size_t i = 0; i < DescriptionSize && i < File.size() && File[i] != 0; ++i)
    h.Description[i] = static_cast<char>(File[i]);
  h.LogVersion = dh.SampleVersion;
  h.DiveNumber = dh.DiveIndex + 1;
  h.DepthUnits = (dh.LogFlags & LogFlagsImperial) ? 1 : 0;
  h.TempUnits = h.DepthUnits;
  h.GFLow = 0;
  h.GFHigh = 0;
  if (f != 0) {
    h.Model = cfg.Model();
    if (h.Model == 5) {
      h.Conservatism = cfg.Conservatism();
      h.GFHigh = cfg.GFHigh;
    } else if (h.Model == 4) {
      h.Conservatism = 0;
      h.GFLow = cfg.GFLow;
      h.GFHigh = cfg.GFHigh;
    } else {
      h.Conservatism = cfg.Conservatism();
    }
  } else {
    h.Conservatism = 0;
    h.Model = 0;
  }
  const auto dash = identity.find('-');
  h.Serial = identity.substr(0, std::min(dash, SerialMaxLength));
  FirmwareText = dash == std::string::npos ? std::string() : identity.substr(dash + 1);
  h.SourceModel = -1;
  h.StartTime = RTCSecToDateTime(dh.StartTime);
  h.EndTime = RTCSecToDateTime(dh.EndTime);
  h.SurfaceInterval = static_cast<std::int32_t>(dh.SurfaceSeconds / 60);
  h.DiveMinutes = static_cast<std::int32_t>(dh.DurationSeconds / 60);
  if (f != 0) {
    const std::uint8_t a = cfg.Battery34, b = cfg.Battery35;
    // The larger reading is the start one, unless the end one is missing.
    if (a >= b || b == 255) {
      h.BatteryStart = a;
      h.BatteryEnd = b;
    } else {
      h.BatteryStart = b;
      h.BatteryEnd = a;
    }
    h.CNSStart = cfg.CNSStart;
    h.CNSEnd = cfg.CNSEnd;
  } else {
    h.BatteryStart = h.BatteryEnd = 0;
    h.CNSStart = h.CNSEnd = 0;
  }
  h.SurfacePressure = dh.SurfacePressure;
  h.MaxDepth = 0;
  h.DiveFlags = 0;
  h.Reserved1 = h.Reserved2 = 0;
  const float surfaceAta = SurfaceAtaFor(h.SurfacePressure);
  const bool cellData = dh.SampleVersion >= 2 && (dh.LogFlags & LogFlagsCells) != 0;
  if (f == 2) h.BailSwaps = std::make_shared<TBailSwap>();
  const float depthPerAtm = DepthPerAtmFor(h.DepthUnits, cfg.WaterType);

  // Samples: as many as the header counts, the file holds and a loaded dive
  // may hold.
  const std::size_t size = f == 0 ? LogSampleBasicSize : LogSampleSize(dh.SampleVersion, dh.LogFlags);
  const std::uint64_t fit = sampleStart < File.size() ? (File.size() - sampleStart) / size : 0;
  const std::size_t wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>({dh.SampleCount, fit, MaxLoadedSamples - 2}));
  if (HeaderOnly) {
    // The depth word leads every sample layout, and a depth's value in
    // either unit grows with its word: the greatest word gives the greatest
    // depth, as the conversion sample by sample finds it.
    std::uint16_t deepest = 0;
    const std::uint8_t* raw = File.data() + sampleStart;
    for (std::size_t n = 0; n < wanted; ++n, raw += size) deepest = std::max(deepest, LE16(raw));
    float maxDepth = 0;
    if (wanted > 0) {
      TDiveSeg seg{};
      DepthAndTemperature(seg, deepest, 0, h.DepthUnits, maxDepth);
    }
    h.MaxDepth = maxDepth;
    h.SampleCount = dh.SampleCount == 0 ? 0 : static_cast<std::int32_t>(wanted + 2);
    Header = std::move(h);
    SampleRate = rate;
    DepthPerAtm = depthPerAtm;
    return TX1Outcome::Converted;
  }
  TSampleWriter out(Stream, wanted + 2);
  out.Append(DiveSegStartEndMarker);
  std::shared_ptr<TPO2Array> cells;
  if (cellData) {
    // Entries for both markers and every sample (basic samples carry no
    // cell data: theirs stay zero).
    cells = std::make_shared<TPO2Array>(wanted + 2);
  }
  std::optional<TCircuitChanges> changes;
  if (h.BailSwaps) changes.emplace(*h.BailSwaps);
  float maxDepth = 0;
  if (f == 0) {
    TDiveSeg seg{};
    seg.Circuit = ctNone;
    const std::uint8_t* raw = File.data() + sampleStart;
    for (std::size_t n = 0; n < wanted; ++n, raw += size) {
      TLogDiveDataStructBT s;
      DecodeLogSampleBT({raw, size}, s);
      DepthAndTemperature(seg, s.Depth, s.Temperature, h.DepthUnits, maxDepth);
      out.Append(seg);
    }
  } else {
    TX1SampleSteps steps;
    steps.Raw = File.data() + sampleStart;
    steps.Count = wanted;
    steps.Size = size;
    steps.Cells = cellData;
    steps.DepthUnits = h.DepthUnits;
    steps.DepthPerAtm = depthPerAtm;
    steps.SurfaceAta = surfaceAta;
    steps.SampleRate = rate;
    for (std::size_t k = 0; k < steps.Slots.size(); ++k) {
      static const TGasEntry empty{};
      const TGasEntry& gas = k < GasSlots ? gases[k] : empty;
      TDiveSeg g;
      GasFractions(g, gas);
      steps.Slots[k] = {g.FO2, g.FN2, g.FHe, gas[5] >= 25 ? 2 : gas[5] >= 20 ? 1 : 0};
    }
    maxDepth = ConvertX1Samples(steps, out, cells ? cells->data() + 1 : nullptr,
                                changes ? &*changes : nullptr);
  }
  h.MaxDepth = maxDepth;
  out.Append(DiveSegStartEndMarker);
  // A header that counts no samples keeps its count of 0 (the block still
  // holds the two markers); a log that ends early ends the dive there.
  h.SampleCount = dh.SampleCount == 0 ? 0 : static_cast<std::int32_t>(out.Written());
  if (cells) h.PO2CellArray = std::move(cells);
  out.WriteHeader(h);

  Header = std::move(h);
  SampleRate = rate;
  DepthPerAtm = depthPerAtm;
  return TX1Outcome::Converted;
}

}  // namespace

std::string LoaderFirmware() {
  std::lock_guard<std::mutex> lock(FirmwareLock);
  return LastFirmware;
}

namespace {

// The load on a file's bytes in Content, which it works in (unpacks) and
// may hand over to Stream.
// With HeaderOnly an X1/DR5 log's samples are not converted and Stream is
// left empty (see LoadToSWDiveHeader).
bool LoadContent(std::vector<std::uint8_t>& Content, TMemoryStream& Stream,
                 const std::string& FileName, std::int32_t& SampleRate, float& DepthPerAtm,
                 bool& IsDeviceLog, bool& IsTDCLog, TDiveData* Header, std::string* FirmwareText,
                 bool HeaderOnly = false) {
  TPackOutcome unpacked = TPackOutcome::NotPacked;
  const bool importForm = SmallToLarge(Content, &unpacked);
  if (unpacked == TPackOutcome::Failed)
    throw std::runtime_error("cannot unpack dive file " + FileName);
  const TLargeKind kind = ClassifyLargeForm(Content, FileName);
  if (kind == TLargeKind::TooShort) {
    Stream.clear();
    SampleRate = -1;
    IsDeviceLog = false;
    IsTDCLog = false;
    return false;
  }
  IsDeviceLog = kind != TLargeKind::Internal;
  IsTDCLog = kind == TLargeKind::VAZ3Log;
  auto notConverted = [&] {
    Stream = std::move(Content);
    SampleRate = -1;
    return false;
  };
  if (!IsDeviceLog || importForm) return notConverted();

  TDiveData header;
  std::string firmware;
  std::int32_t rate = 0;
  float perAtm = 0;
  if (IsTDCLog) {
    if (!TDCLogToSWDive(Content.data(), Content.size(), FileName, Stream, header, rate, perAtm,
                        firmware))
      return notConverted();
  } else {
    switch (X1LogToSWDive(Content, Stream, header, rate, perAtm, firmware, HeaderOnly)) {
      case TX1Outcome::Truncated:
        Stream.clear();
        return !HeaderOnly;  // a header-only load says so plainly
      case TX1Outcome::NotConverted:
        return notConverted();
      case TX1Outcome::Converted:
        break;
    }
  }
  SetFirmware(firmware);
  SampleRate = rate;
  DepthPerAtm = perAtm;
  if (Header) *Header = std::move(header);
  if (FirmwareText) *FirmwareText = std::move(firmware);
  return true;
}

// The file entry's working buffer, kept between the loads of a thread so
// that loading dive after dive does not allocate and fault in a buffer for
// each. Up to 8 MB is kept, enough for the file of a dive of several days
// at one sample a second, so that long dives do not fault in fresh memory
// on every load either; a buffer grown past that is let go after its load.
constexpr std::size_t KeptBufferMax = 8u << 20;
thread_local std::vector<std::uint8_t> FileBuffer;

}  // namespace

bool LoadToSWDiveFormatFromBytes(std::vector<std::uint8_t> Content, TMemoryStream& Stream,
                                 const std::string& FileName, std::int32_t& SampleRate,
                                 float& DepthPerAtm, bool& IsDeviceLog, bool& IsTDCLog,
                                 TDiveData* Header, std::string* FirmwareText) {
  return LoadContent(Content, Stream, FileName, SampleRate, DepthPerAtm, IsDeviceLog, IsTDCLog,
                     Header, FirmwareText);
}

namespace {

// Reads FileName into the thread's FileBuffer (which TLetGo trims after the
// load). Read in pieces up to a bound: no stored dive file comes near it,
// and a special file or a huge one must not make the loader allocate
// without limit. Plain system calls: a load of dive after dive should cost
// one open, one stat and a read or two per file.
void ReadDiveFile(const std::string& FileName) {
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open dive file " + FileName);
  struct TClose {
    int Fd;
    ~TClose() { ::close(Fd); }
  } closer{fd};
  struct stat st{};
  const bool stated = ::fstat(fd, &st) == 0;
  if (stated && S_ISDIR(st.st_mode)) throw std::runtime_error("cannot read dive file " + FileName);
  if (stated && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > MaxLargeFormSize)
    throw std::runtime_error("dive file too large: " + FileName);
  std::vector<std::uint8_t>& content = FileBuffer;
  // The stated size and one byte more (which shows a file grown since),
  // then whatever more there is (a special file states none), in pieces up
  // to the bound. The buffer's old bytes are read over, not wiped first.
  std::size_t piece = stated && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  std::size_t had = 0;
  for (;;) {
    if (had > MaxLargeFormSize) throw std::runtime_error("dive file too large: " + FileName);
    if (content.size() < had + piece) content.resize(had + piece);
    const ssize_t got = ::read(fd, content.data() + had, piece);
    if (got < 0) {
      if (errno == EINTR) continue;
      content.resize(had);
      throw std::runtime_error("cannot read dive file " + FileName);
    }
    if (got == 0) break;
    had += static_cast<std::size_t>(got);
    piece = 4096;
  }
  content.resize(had);
}

// Lets the thread's file buffer go after a load when it grew unusually large.
struct TLetGo {
  ~TLetGo() {
    if (FileBuffer.capacity() > KeptBufferMax) std::vector<std::uint8_t>().swap(FileBuffer);
  }
};

}  // namespace

bool LoadToSWDiveFormat(TMemoryStream& Stream, const std::string& FileName,
                        std::int32_t& SampleRate, float& DepthPerAtm, bool& IsDeviceLog,
                        bool& IsTDCLog, TDiveData* Header, std::string* FirmwareText) {
  TLetGo letGo;
  ReadDiveFile(FileName);
  return LoadContent(FileBuffer, Stream, FileName, SampleRate, DepthPerAtm, IsDeviceLog, IsTDCLog,
                     Header, FirmwareText);
}

namespace {

// The header-only load on a file's bytes in Content (which it works in).
bool HeaderFromContent(std::vector<std::uint8_t>& Content, const std::string& FileName, TDiveData& Header,
                       std::int32_t& SampleRate, float& DepthPerAtm, bool& IsDeviceLog, bool& IsTDCLog) {
  // A VAZ-3 log's records are converted in full (its greatest depth and
  // sample count come from walking them); the block goes to a stream the
  // thread keeps.
  thread_local TMemoryStream scratch;
  const bool converted = LoadContent(Content, scratch, FileName, SampleRate, DepthPerAtm, IsDeviceLog,
                                     IsTDCLog, &Header, nullptr, /*HeaderOnly=*/true);
  // Not converted, the stream holds the file's large form in what was the
  // content's buffer: the buffer goes back to it.
  const bool ok = converted && (!IsTDCLog || (Header.SampleCount >= 0 && scratch.size() > DiveDataSize &&
                                              (scratch.size() - DiveDataSize) / DiveSegSize >=
                                                  static_cast<std::size_t>(Header.SampleCount)));
  if (!converted && scratch.capacity() > Content.capacity()) Content.swap(scratch);
  if (scratch.capacity() > KeptBufferMax) TMemoryStream().swap(scratch);
  return ok;
}

}  // namespace

bool LoadToSWDiveHeader(const std::string& FileName, TDiveData& Header, std::int32_t& SampleRate,
                        float& DepthPerAtm, bool& IsDeviceLog, bool& IsTDCLog) {
  TLetGo letGo;
  ReadDiveFile(FileName);
  return HeaderFromContent(FileBuffer, FileName, Header, SampleRate, DepthPerAtm, IsDeviceLog, IsTDCLog);
}

bool LoadToSWDiveHeaderFromBytes(std::vector<std::uint8_t> Content, const std::string& FileName,
                                 TDiveData& Header, std::int32_t& SampleRate, float& DepthPerAtm,
                                 bool& IsDeviceLog, bool& IsTDCLog) {
  return HeaderFromContent(Content, FileName, Header, SampleRate, DepthPerAtm, IsDeviceLog, IsTDCLog);
}

bool FileHoldsDive(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > MaxLargeFormSize)
    return false;
  std::string data;
  if (!ReadFileBytes(Path, data)) return false;
  std::vector<std::uint8_t> content(data.begin(), data.end());
  switch (ClassifyStoredFile(content)) {
    case TStoredForm::Import:
      return content.size() > 4;
    case TStoredForm::Small: {
      TPackOutcome outcome = TPackOutcome::Failed;
      SmallToLarge(content, &outcome);
      if (outcome != TPackOutcome::Unpacked) return false;
      break;
    }
    case TStoredForm::Large:
      break;
  }
  const std::string name = std::filesystem::path(Path).filename().string();
  if (IsLargeFormDive(content, name)) return true;
  TMemoryStream stream;
  std::int32_t rate = 0;
  float perAtm = 0;
  bool device = false, tdc = false;
  try {
    return LoadToSWDiveFormatFromBytes(std::move(content), stream, name, rate, perAtm, device, tdc) &&
           !stream.empty();
  } catch (const std::exception&) {
    return false;
  }
}
