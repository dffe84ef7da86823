/*
 * Describes the dive computers' flash and record layouts. A per-chip page table, selected by the
 * global Flash_Chip, gives page numbers, and the dive index and log rings are computed from them.
 * Fixed records are decoded from little-endian (X1) or big-endian (DR5) bytes through shared
 * helpers that take the byte-order reader as a function pointer, and they are encoded
 * little-endian only. Lookup tables and text helpers turn stored codes into interval, density, gas
 * and run-time text.
 */
#include "data/devicelayouts.h"

#include <cstring>

#include "core/bytes.h"

// Chip column for the table lookups; it is atomic so a reader on another thread sees a whole
// value. The start value 0, like any value other than 2 or 3, selects chip 1's column.
std::atomic<std::int32_t> Flash_Chip{0};

namespace {

// Readers that pick the byte order once, so the record layouts below are
// written only once for both devices.
using Read16 = std::uint16_t (*)(const std::uint8_t*);
using Read32 = std::uint32_t (*)(const std::uint8_t*);

// One layout for both byte orders: r16 decides whether the bytes are read little- or big-endian.
void DecodeFlashStateWith(const std::uint8_t* p, Read16 r16, TFlashStateStruct& o) {
  for (int i = 0; i < 4; ++i) o.Unused[i] = r16(p + 2 * i);
  o.DiveCount = r16(p + 8);
  o.FlashSignature = r16(p + 10);
}

void DecodeDiveHeaderWith(const std::uint8_t* p, Read16 r16, Read32 r32, TDiveHeaderStruct& o) {
  o.Unused0 = p[0];
  o.SampleVersion = p[1];
  o.SurfacePressure = r16(p + 2);
  o.StartTime = r32(p + 4);
  o.EndTime = r32(p + 8);
  o.SurfaceSeconds = r32(p + 12);
  o.DurationSeconds = r32(p + 16);
  o.Unused20[0] = r32(p + 20);
  o.Unused20[1] = r32(p + 24);
  o.SampleCount = r32(p + 28);
  o.Unused32 = r16(p + 32);
  o.MaxDepth = r16(p + 34);
  o.Unused36[0] = r16(p + 36);
  o.Unused36[1] = r16(p + 38);
  o.DiveIndex = r16(p + 40);
  o.SampleStartPage = r16(p + 42);
  o.SampleStartOffset = r16(p + 44);
  for (int i = 0; i < 4; ++i) o.Unused46[i] = r16(p + 46 + 2 * i);
  for (int i = 0; i < 6; ++i) o.Unused54[i] = static_cast<std::int16_t>(r16(p + 54 + 2 * i));
  o.ConfigPage = r16(p + 66);
  o.ConfigOffset = r16(p + 68);
  o.LogFlags = p[70];
  o.LogInterval = p[71];
}

}  // namespace

// Row-major, three columns per row, read at Row * 3 + column. Each last page equals first + count
// - 1 (chip 1 index: 6 + 195 - 1 = 200; log: 201 + 3800 - 1 = 4000), which the ring arithmetic
// below depends on.
const std::array<std::uint16_t, FlashPageRows * 3> FlashPageTable = {
    // chip 1, chip 2, chip 3
    6,    7,    4,     // 0 first dive index page
    195,  168,  200,   // 1 number of dive index pages
    200,  174,  203,   // 2 last dive index page
    201,  175,  204,   // 3 first log page
    3800, 3325, 3798,  // 4 number of log pages
    4000, 3499, 4001,  // 5 last log page
    4001, 3500, 4002,  // 6 unnamed row, kept with the table
    4002, 3500, 4003,  // 7 unnamed row, kept with the table
    4003, 3507, 4004,  // 8 bookmark page
    4004, 3514, 4005,  // 9 PO2 calibration page "o"
    4005, 3521, 4006,  // 10 PO2 calibration page "f"
    4006, 3528, 4007,  // 11 unnamed row, kept with the table
    4007, 3535, 4008,  // 12 unnamed row, kept with the table
    4008, 3542, 4009,  // 13 unnamed row, kept with the table
    3,    3577, 2,     // 14 unnamed row, kept with the table
    4,    3578, 3,     // 15 unnamed row, kept with the table
    2,    2,    1,     // 16 settings page
    528,  528,  512,   // 17 page size
};

std::uint16_t Flash_Page_ConstantFor(std::int32_t Chip, std::uint16_t Row) {
  if (Row >= FlashPageRows) return 0;
  // Any chip other than 2 or 3 uses column 0; for chip 2, row 9 reads entry 28, which is 3514. A
  // row past the table gives 0.
  const std::size_t col = Chip == 2 ? 1 : Chip == 3 ? 2 : 0;
  return FlashPageTable[Row * 3 + col];
}

std::uint16_t Flash_Page_Constant(std::uint16_t Row) { return Flash_Page_ConstantFor(Flash_Chip.load(), Row); }

std::uint16_t DiveIndexPageFor(std::int32_t Chip, std::uint32_t DiveIndex) {
  const std::uint32_t first = Flash_Page_ConstantFor(Chip, FP_FirstIndexPage);
  const std::uint32_t count = Flash_Page_ConstantFor(Chip, FP_IndexPageCount);
  // Wraps round the index ring: with H headers per page on chip 1, index 0 lands on page 6 and
  // index 195 × H lands on page 6 again.
  return static_cast<std::uint16_t>(first + (DiveIndex / DiveHeadersPerPage) % count);
}

std::uint16_t DiveIndexPage(std::uint32_t DiveIndex) { return DiveIndexPageFor(Flash_Chip.load(), DiveIndex); }

bool DiveIndexRingWrapped(std::uint32_t DiveIndex) {
  // True once the index has gone round the ring at least once on the current chip.
  return DiveIndex >= DiveHeadersPerPage * Flash_Page_Constant(FP_IndexPageCount);
}

std::int64_t LogRingPageFor(std::int32_t Chip, std::int64_t Page) {
  const std::int64_t first = Flash_Page_ConstantFor(Chip, FP_FirstLogPage);
  const std::int64_t last = Flash_Page_ConstantFor(Chip, FP_LastLogPage);
  const std::int64_t count = Flash_Page_ConstantFor(Chip, FP_LogPageCount);
  // Pages up to the last are returned unchanged, including pages below the first; beyond the last,
  // chip 1 page 4001 maps to 201 + 3800 % 3800 = 201 and page 4002 to 202.
  if (Page <= last) return Page;
  // Same as subtracting the ring length until the page is at most the last
  // one, without looping over a huge page number.
  return first + (Page - first) % count;
}

std::int64_t LogRingPage(std::int64_t Page) { return LogRingPageFor(Flash_Chip.load(), Page); }

// On chip 1, page 4000 is followed by page 201.
std::int64_t NextLogPage(std::int64_t Page) { return LogRingPage(Page + 1); }

// ---- Records ---------------------------------------------------------------

bool DecodeFlashState(std::span<const std::uint8_t> In, TFlashStateStruct& Out) {
  if (In.size() < FlashStateSize) return false;
  DecodeFlashStateWith(In.data(), LE16, Out);
  return true;
}

// The same 12-byte layout read big-endian; there is only a little-endian encoder.
bool DecodeFlashStateBE(std::span<const std::uint8_t> In, TFlashStateStruct& Out) {
  if (In.size() < FlashStateSize) return false;
  DecodeFlashStateWith(In.data(), BE16, Out);
  return true;
}

void EncodeFlashState(const TFlashStateStruct& In, std::uint8_t* Out) {
  for (int i = 0; i < 4; ++i) PutLE16(Out + 2 * i, In.Unused[i]);
  PutLE16(Out + 8, In.DiveCount);
  PutLE16(Out + 10, In.FlashSignature);
}

bool DecodeDeviceData(std::span<const std::uint8_t> In, TDeviceDataStruct& Out) {
  if (In.size() < DeviceDataSize) return false;
  const std::uint8_t* p = In.data();
  Out.Unused0 = LE32(p);
  Out.Unused4 = LE32(p + 4);
  // Firmware and serial text are copied as raw bytes, not read as numbers.
  std::memcpy(Out.DeviceFirmware.data(), p + 8, 4);
  std::memcpy(Out.DeviceSerialText.data(), p + 12, 8);
  Out.Unused20 = LE32(p + 20);
  Out.HardwareVersion = static_cast<std::int16_t>(LE16(p + 24));
  Out.FlashVariant = LE16(p + 26);
  for (int i = 0; i < 3; ++i) Out.Unused28[i] = LE16(p + 28 + 2 * i);
  return true;
}

void EncodeDeviceData(const TDeviceDataStruct& In, std::uint8_t* Out) {
  PutLE32(Out, In.Unused0);
  PutLE32(Out + 4, In.Unused4);
  std::memcpy(Out + 8, In.DeviceFirmware.data(), 4);
  std::memcpy(Out + 12, In.DeviceSerialText.data(), 8);
  PutLE32(Out + 20, In.Unused20);
  PutLE16(Out + 24, static_cast<std::uint16_t>(In.HardwareVersion));
  PutLE16(Out + 26, In.FlashVariant);
  for (int i = 0; i < 3; ++i) PutLE16(Out + 28 + 2 * i, In.Unused28[i]);
}

std::int32_t X1FlashChip(const TDeviceDataStruct& Device) {
  // Chip 2 only for hardware versions 55 to 99 with flash variant 7; every other X1 gives chip 1,
  // and chip 3 is never returned here.
  return (Device.HardwareVersion > 54 && Device.HardwareVersion < 100 && Device.FlashVariant == 7) ? 2 : 1;
}

bool DecodeDeviceDataDR5(std::span<const std::uint8_t> In, TDeviceDataStruct_DR5& Out) {
  if (In.size() < DeviceDataDR5Size) return false;
  const std::uint8_t* p = In.data();
  Out.Unused0 = BE32(p);
  Out.Unused4 = BE32(p + 4);
  std::memcpy(Out.DeviceFirmware.data(), p + 8, 4);
  std::memcpy(Out.Unused12.data(), p + 12, 8);
  // Unlike the X1 layout, the serial is a big-endian number here and bytes 12 to 19 are kept
  // unread.
  Out.DeviceSerialNumber = BE32(p + 20);
  Out.HardwareVersion = static_cast<std::int16_t>(BE16(p + 24));
  Out.RecordCheck = BE16(p + 26);
  for (int i = 0; i < 4; ++i) Out.Unused28[i] = BE16(p + 28 + 2 * i);
  std::memcpy(Out.Unused36.data(), p + 36, 16);
  return true;
}

bool DecodeDiveHeader(std::span<const std::uint8_t> In, TDiveHeaderStruct& Out) {
  if (In.size() < DiveHeaderSize) return false;
  DecodeDiveHeaderWith(In.data(), LE16, LE32, Out);
  return true;
}

bool DecodeDiveHeaderDR5(std::span<const std::uint8_t> In, TDiveHeaderStruct& Out) {
  if (In.size() < DiveHeaderSize) return false;
  DecodeDiveHeaderWith(In.data(), BE16, BE32, Out);
  // Only the start and end times are shifted by DR5EpochShift; every other field keeps its decoded
  // value.
  Out.StartTime -= DR5EpochShift;
  Out.EndTime -= DR5EpochShift;
  return true;
}

// Always little-endian, so a header decoded from a DR5 is written back in X1 byte order, with the
// shifted times.
void EncodeDiveHeader(const TDiveHeaderStruct& h, std::uint8_t* p) {
  p[0] = h.Unused0;
  p[1] = h.SampleVersion;
  PutLE16(p + 2, h.SurfacePressure);
  PutLE32(p + 4, h.StartTime);
  PutLE32(p + 8, h.EndTime);
  PutLE32(p + 12, h.SurfaceSeconds);
  PutLE32(p + 16, h.DurationSeconds);
  PutLE32(p + 20, h.Unused20[0]);
  PutLE32(p + 24, h.Unused20[1]);
  PutLE32(p + 28, h.SampleCount);
  PutLE16(p + 32, h.Unused32);
  PutLE16(p + 34, h.MaxDepth);
  PutLE16(p + 36, h.Unused36[0]);
  PutLE16(p + 38, h.Unused36[1]);
  PutLE16(p + 40, h.DiveIndex);
  PutLE16(p + 42, h.SampleStartPage);
  PutLE16(p + 44, h.SampleStartOffset);
  for (int i = 0; i < 4; ++i) PutLE16(p + 46 + 2 * i, h.Unused46[i]);
  for (int i = 0; i < 6; ++i) PutLE16(p + 54 + 2 * i, static_cast<std::uint16_t>(h.Unused54[i]));
  PutLE16(p + 66, h.ConfigPage);
  PutLE16(p + 68, h.ConfigOffset);
  p[70] = h.LogFlags;
  p[71] = h.LogInterval;
}

std::array<std::uint8_t, DiveHeaderSize> EncodeDiveHeader(const TDiveHeaderStruct& In) {
  std::array<std::uint8_t, DiveHeaderSize> a{};
  EncodeDiveHeader(In, a.data());
  return a;
}

bool DecodeLogDiveConfig(std::span<const std::uint8_t> In, bool Basic, TLogDiveConfig& Out) {
  if (In.size() < LogDiveConfigSizeBasic) return false;
  // Bytes past the end of In read as 0, so a full decode of a basic-sized block leaves the
  // extended fields at 0.
  auto at = [&](std::size_t i) -> std::uint8_t { return i < In.size() ? In[i] : 0; };
  namespace O = LogDiveConfigOfs;
  TLogDiveConfig c;
  c.WaterType = at(O::WaterType);
  // With Basic, only WaterType is taken and the rest keep TLogDiveConfig's defaults; Out is
  // replaced whole in either case.
  if (!Basic) {
    c.Length = at(O::Length);
    c.GasCount = at(O::GasCount);
    c.ModelByte = at(O::ModelByte);
    c.CNSStart = at(O::CNSStart);
    c.CNSEnd = at(O::CNSEnd);
    c.Battery34 = at(O::Battery34);
    c.Battery35 = at(O::Battery35);
    c.GFLow = at(O::GFLow);
    c.GFHigh = at(O::GFHigh);
  }
  Out = c;
  return true;
}

bool DecodeLogGasMix(std::span<const std::uint8_t> In, TLogGasMixStruct& Out) {
  if (In.size() < LogGasMixSize) return false;
  Out.Unused0 = In[0];
  Out.Nitrogen = static_cast<std::int8_t>(In[1]);
  Out.Helium = static_cast<std::int8_t>(In[2]);
  Out.Use = static_cast<std::int8_t>(In[3]);
  Out.GasSet = In[4];
  Out.Slot = In[5];
  return true;
}

void EncodeLogGasMix(const TLogGasMixStruct& In, std::uint8_t* Out) {
  Out[0] = In.Unused0;
  Out[1] = static_cast<std::uint8_t>(In.Nitrogen);
  Out[2] = static_cast<std::uint8_t>(In.Helium);
  Out[3] = static_cast<std::uint8_t>(In.Use);
  Out[4] = In.GasSet;
  Out[5] = In.Slot;
}

std::uint8_t GasOxygenPercent(const TLogGasMixStruct& Gas) {
  // Nitrogen 50 and helium 20 give 30.
  return static_cast<std::uint8_t>(100 - Gas.Nitrogen - Gas.Helium);
}

std::size_t LogSampleSize(std::uint8_t SampleVersion, std::uint8_t LogFlags) {
  if (SampleFormat(LogFlags) == 0) return LogSampleBasicSize;
  // Version 1 samples are extended size even when the cells flag is set.
  if (SampleVersion == 1) return LogSampleExtendedSize;
  return (LogFlags & LogFlagsCells) ? LogSampleCellsSize : LogSampleExtendedSize;
}

void EncodeLogSampleBT(const TLogDiveDataStructBT& In, std::uint8_t* Out) {
  PutLE16(Out, In.Depth);
  PutLE16(Out + 2, static_cast<std::uint16_t>(In.Temperature));
  PutLE16(Out + 4, In.Unused4);
}

void EncodeLogSample(const TLogDiveDataStructV1& s, bool WithCells, std::uint8_t* p) {
  PutLE16(p, s.Depth);
  PutLE16(p + 2, static_cast<std::uint16_t>(s.Temperature));
  PutLE16(p + 4, s.Unused4[0]);
  PutLE16(p + 6, s.Unused4[1]);
  PutLE16(p + 8, s.StopDepth);
  PutLE16(p + 10, s.TTSNDL);
  p[12] = s.SetPoint;
  p[13] = s.StopTime;
  p[14] = s.GasSlot4;
  p[15] = s.Unused15;
  PutLE16(p + 16, s.Status);
  // Without cells, bytes 18 to 21 of p are not written.
  if (WithCells) {
    p[18] = s.Cells.Flags;
    p[19] = s.Cells.Cell[0];
    p[20] = s.Cells.Cell[1];
    p[21] = s.Cells.Cell[2];
  }
}

// ---- Tables ----------------------------------------------------------------

const std::array<double, 8> DataLogIntervalFloat = {0.25, 0.5, 1, 2, 5, 10, 30, 60};
// Each divider is the interval above times four (0.25 × 4 = 1, 60 × 4 = 240), a factor RunTimeStr
// divides back out.
const std::array<std::uint8_t, 8> LogPeriodDivider = {1, 2, 4, 8, 20, 40, 120, 240};
const std::array<float, 6> WaterDensity = {1.000f, 1.017f, 1.020f, 1.025f, 1.030f, 1.000f};

double DataLogIntervalAt(std::uint32_t LogInterval) {
  // Codes past the table give 0, while WaterDensityAt falls back to 1.000 instead.
  return LogInterval < DataLogIntervalFloat.size() ? DataLogIntervalFloat[LogInterval] : 0.0;
}

std::uint8_t LogPeriodDividerAt(std::uint32_t LogInterval) {
  return LogInterval < LogPeriodDivider.size() ? LogPeriodDivider[LogInterval] : 0;
}

float WaterDensityAt(std::uint32_t WaterType) {
  return WaterType < WaterDensity.size() ? WaterDensity[WaterType] : 1.000f;
}

// ---- Clock and helpers -----------------------------------------------------

TDateTime RTCSecToDateTime(std::uint32_t Seconds) {
  // Whole days plus the fraction of a day, offset by 36526: 90000 s gives 36526 + 1 + 3600/86400,
  // about 36527.042.
  return static_cast<double>(Seconds / 86400u + 36526u) + static_cast<double>(Seconds % 86400u) / 86400.0;
}

// Shifts of 32 or more give 0 rather than an undefined shift.
std::uint32_t Bit(std::uint8_t N) { return N < 32 ? (1u << N) : 0u; }

std::string GasSetStr(std::uint8_t Set) {
  static const char* const names[] = {"BT", "OC", "SCR", "CCR", "Bail 1", "Bail 2"};
  return Set < 6 ? names[Set] : "";
}

std::string MixSelectStr(std::uint8_t Slot) {
  // Slots 0–9 are OC 1–10, 10–19 are CCR 1–10, 20–24 are Bail_1 1–5 and higher slots are Bail_2:
  // slot 21 gives "Bail_1 2".
  if (Slot <= 9) return "OC " + std::to_string(Slot + 1);
  if (Slot <= 19) return "CCR " + std::to_string(Slot - 9);
  if (Slot <= 24) return "Bail_1 " + std::to_string(Slot - 19);
  return "Bail_2 " + std::to_string(Slot - 24);
}

std::string MixUseStr(std::int8_t Use, std::uint8_t Imperial) {
  if (Use == -1) return "BottomMix";
  if (Use == 0) return "ppAuto";
  // Use counts steps of 10 ft or 3 m: 7 gives "70ft" or "21m".
  if (Imperial != 0) return std::to_string(Use * 10) + "ft";
  return std::to_string(Use * 3) + "m";
}

std::string BinStr(std::uint16_t Value) {
  std::string s(16, '0');
  for (int i = 0; i < 16; ++i)
    if (Value & (1u << (15 - i))) s[i] = '1';
  return s;
}

std::string BinStr(std::uint8_t Value) {
  std::string s(8, '0');
  for (int i = 0; i < 8; ++i)
    if (Value & (1u << (7 - i))) s[i] = '1';
  return s;
}

std::string RunTimeStr(std::int32_t Samples, std::int32_t Interval) {
  const std::int64_t divider = Interval >= 0 ? LogPeriodDividerAt(static_cast<std::uint32_t>(Interval)) : 0;
  // Samples × divider / 4: 100 samples at code 4 (divider 20) give 500 s, shown as "0:8:20".
  // Fields are not zero-padded, and an unknown or negative code gives "0:0:0".
  std::int64_t t = static_cast<std::int64_t>(Samples) * divider / 4;
  const bool negative = t < 0;
  if (negative) t = -t;
  return (negative ? "-" : "") + std::to_string(t / 3600) + ":" + std::to_string((t / 60) % 60) + ":" +
         std::to_string(t % 60);
}

void Flash_ConvertToSST(std::uint16_t& Page, std::uint16_t& Offset) {
  // Offset must be computed before Page is divided: page 15 with offset 10 gives offset 1 × 528 +
  // 10 = 538 and page 2.
  Offset = static_cast<std::uint16_t>((Page % 7) * 528 + Offset);
  Page = static_cast<std::uint16_t>(Page / 7);
}

void ExpandTDCLogDataSequential(void* /*Data*/) {}
