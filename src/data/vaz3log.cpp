/*
 * Turns the raw VAZ-3 part of a dive file into dive samples. The header and configuration structs
 * decode and encode their bytes at fixed offsets, and each covers every byte of its block, so a
 * decode followed by an encode gives back the same bytes. TDCLogDataReadFields decodes one packed
 * record into a field array that the caller keeps from record to record, so fields a record leaves
 * out keep their last values; the log-data version is also held by the caller and passed in.
 * TDCLogToSWDive reads the header, configuration, gas table and description, walks the records
 * from TDCLogStart, and hands each sample to the loader steps and a TSampleWriter.
 */
#include "data/vaz3log.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "data/loadersteps.h"
#include "core/bytes.h"

namespace {

// Bytes a field occupies in its decoded entry, by field index: 0-3 four,
// 4-9 two, 10-13 one, 14 none.
constexpr std::array<std::uint8_t, TDCLogFieldCount> FieldEntryBytes = {4, 4, 4, 4, 2, 2, 2,
                                                                       2, 2, 2, 1, 1, 1, 1, 0};

}  // namespace

// Index 1 is zero because version-1 records have no sensors field: the mask walk skips that index,
// so bit 1 selects field 2.
const std::array<std::uint8_t, TDCLogFieldCount> TDC_LogData_Field_Size_V1 = {
    4, 0, 4, 4, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 0};
const std::array<std::uint8_t, TDCLogFieldCount> TDC_LogData_Field_Size_V2 = {
    4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 0};

TTDCRodirivheader_v4 TTDCRodirivheader_v4::Decode(const std::uint8_t* p) {
  TTDCRodirivheader_v4 h;
  auto& o = h.Open;
  o.Format = p[0];
  o.DiveMode = p[1];
  o.SurfacePressure = LE16(p + 2);
  o.DiveNumber = LE32(p + 4);
  o.StartTime = LE32(p + 8);
  o.SurfaceSeconds = LE32(p + 12);
  o.SampleInterval = p[16];
  o.Units = p[17];
  o.Flags = p[18];
  // The cast keeps negative offsets (zones west of UTC) negative.
  o.UTCOffset = static_cast<std::int8_t>(p[19]);
  o.CNSStart = p[20];
  o.BatteryStart = p[21];
  o.FirmwareVersion = LE16(p + 22);
  auto& c = h.Close;
  c.EndTime = LE32(p + 24);
  c.DurationSeconds = LE32(p + 28);
  c.SampleCount = LE32(p + 32);
  c.Unused36 = LE32(p + 36);
  c.Unused40 = LE16(p + 40);
  c.EndRecordMissing = LE16(p + 42);
  // Unused fields are still read so that Encode writes them back unchanged.
  for (int i = 0; i < 3; ++i) c.Unused44[i] = LE16(p + 44 + 2 * i);
  for (int i = 0; i < 2; ++i) c.Unused50[i] = static_cast<std::int16_t>(LE16(p + 50 + 2 * i));
  c.Unused54 = LE16(p + 54);
  for (int i = 0; i < 2; ++i) c.Unused56[i] = static_cast<std::int16_t>(LE16(p + 56 + 2 * i));
  c.CNSEnd = p[60];
  c.BatteryEnd = p[61];
  c.Unused62 = LE16(p + 62);
  return h;
}

void TTDCRodirivheader_v4::Encode(std::uint8_t* p) const {
  const auto& o = Open;
  p[0] = o.Format;
  p[1] = o.DiveMode;
  PutLE16(p + 2, o.SurfacePressure);
  PutLE32(p + 4, o.DiveNumber);
  PutLE32(p + 8, o.StartTime);
  PutLE32(p + 12, o.SurfaceSeconds);
  p[16] = o.SampleInterval;
  p[17] = o.Units;
  p[18] = o.Flags;
  p[19] = static_cast<std::uint8_t>(o.UTCOffset);
  p[20] = o.CNSStart;
  p[21] = o.BatteryStart;
  PutLE16(p + 22, o.FirmwareVersion);
  const auto& c = Close;
  PutLE32(p + 24, c.EndTime);
  PutLE32(p + 28, c.DurationSeconds);
  PutLE32(p + 32, c.SampleCount);
  PutLE32(p + 36, c.Unused36);
  PutLE16(p + 40, c.Unused40);
  PutLE16(p + 42, c.EndRecordMissing);
  for (int i = 0; i < 3; ++i) PutLE16(p + 44 + 2 * i, c.Unused44[i]);
  for (int i = 0; i < 2; ++i) PutLE16(p + 50 + 2 * i, static_cast<std::uint16_t>(c.Unused50[i]));
  PutLE16(p + 54, c.Unused54);
  for (int i = 0; i < 2; ++i) PutLE16(p + 56 + 2 * i, static_cast<std::uint16_t>(c.Unused56[i]));
  p[60] = c.CNSEnd;
  p[61] = c.BatteryEnd;
  PutLE16(p + 62, c.Unused62);
}

TTDCRodirivconfig_v4 TTDCRodirivconfig_v4::Decode(const std::uint8_t* p) {
  TTDCRodirivconfig_v4 c;
  for (int i = 0; i < 4; ++i) c.Bytes0[i] = p[i];
  for (int i = 0; i < 4; ++i) c.Words4[i] = LE16(p + 4 + 2 * i);
  c.Bytes12 = {p[12], p[13]};
  for (int i = 0; i < 7; ++i) c.Bytes14[i] = p[14 + i];
  c.Short21 = static_cast<std::int8_t>(p[21]);
  c.WaterType = p[22];
  c.Byte23 = p[23];
  for (int g = 0; g < 5; ++g)
    for (int i = 0; i < 4; ++i) c.ModelSettings.Groups[g][i] = p[24 + 4 * g + i];
  for (int i = 0; i < 4; ++i) c.Bytes44[i] = p[44 + i];
  return c;
}

void TTDCRodirivconfig_v4::Encode(std::uint8_t* p) const {
  for (int i = 0; i < 4; ++i) p[i] = Bytes0[i];
  for (int i = 0; i < 4; ++i) PutLE16(p + 4 + 2 * i, Words4[i]);
  p[12] = Bytes12[0];
  p[13] = Bytes12[1];
  for (int i = 0; i < 7; ++i) p[14 + i] = Bytes14[i];
  p[21] = static_cast<std::uint8_t>(Short21);
  p[22] = WaterType;
  p[23] = Byte23;
  for (int g = 0; g < 5; ++g)
    for (int i = 0; i < 4; ++i) p[24 + 4 * g + i] = ModelSettings.Groups[g][i];
  for (int i = 0; i < 4; ++i) p[44 + i] = Bytes44[i];
}

std::uint16_t TDCLogDataReadFields(const std::uint8_t* Data, std::size_t Avail,
                                   TTDCRodiRivDataStructV2& Fields, std::uint16_t& Words,
                                   std::uint16_t& Version) {
  Words = 0;
  // With fewer than 2 bytes Words stays 0, which tells the caller that the log ends here.
  if (Avail < 2) return 0;
  const std::uint16_t m = LE16(Data);
  // Zero and 0xFFFF words, like the end marker, take one word and change no field.
  if (m == 0 || m == TDCEndMarker || m == 0xFFFF) {
    Words = 1;
    return m;
  }
  if (m == TDCVersionMarker) {
    // A version marker cut off by the end of the file leaves Words at 0, so the log ends there.
    if (Avail < 4) return m;
    Version = LE16(Data + 2);
    Words = 2;
    return m;
  }
  // Version comes from a version marker read in an earlier call, or from the caller's default.
  const auto& sizes = Version == 1 ? TDC_LogData_Field_Size_V1 : TDC_LogData_Field_Size_V2;

  // First pass: the record's length, so that a record running past the end
  // of the file changes nothing.
  std::size_t total = 0;
  std::size_t advance = 0;
  {
    int f = 0;
    for (int bit = 0; bit < 16; ++bit, ++f) {
      if (bit == 1 && Version == 1) ++f;  // version 1 has no sensors field
      if (f >= TDCLogFieldCount) break;   // bits beyond the field table are ignored
      if (m & (1u << bit)) {
        total += FieldEntryBytes[f];
        advance += sizes[f];
      }
    }
  }
  // The fields are packed without gaps and the record is padded to whole words: a mask of bit 10
  // alone gives total 1, so 4 bytes and Words 2; bits 4 and 5 give total 4, so 6 bytes and Words
  // 3.
  const std::size_t recordBytes = 2 + (total + 1) / 2 * 2;
  // This check comes before any copy, so a truncated record leaves Fields and Version untouched.
  if (recordBytes > Avail || 2 + advance > Avail) return m;

  const std::uint8_t* pos = Data + 2;
  int f = 0;
  for (int bit = 0; bit < 16; ++bit, ++f) {
    if (bit == 1 && Version == 1) ++f;
    if (f >= TDCLogFieldCount) break;
    if (m & (1u << bit)) {
      // Only the field's own bytes are copied; the rest of the entry keeps its bytes from earlier
      // records.
      for (int i = 0; i < FieldEntryBytes[f]; ++i) Fields[f].b[i] = pos[i];
      pos += sizes[f];
    }
  }
  Words = static_cast<std::uint16_t>(1 + (total + 1) / 2);
  return m;
}

namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr double UnixEpochDays = 25569.0;

// The result is in days from 1899-12-30, in local time: Seconds 86400 with QuarterHours 4 gives
// 25569 + 1 + 4/96, one day and one hour after the epoch.
TDateTime UnixToDateTime(std::uint32_t Seconds, std::int8_t QuarterHours) {
  return UnixEpochDays + Seconds / 86400.0 + QuarterHours / 96.0;
}

// "1812-3456: VAZ-3" from a name "18123456_...": the first 8 characters with
// "-" before the fifth. A name shorter than that gives what it has.
std::string TDCSerialFromName(const std::string& FileName) {
  std::string name = FileName;
  const auto slash = name.find_last_of('/');
  // The folder is removed so that only the base name gives the serial.
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::string s = name.substr(0, 8);
  // A name of 4 characters or fewer gets no dash, so "123" gives "123: VAZ-3".
  if (s.size() > 4) s.insert(4, "-");
  return s + ": VAZ-3";
}

}  // namespace

bool TDCLogToSWDive(const std::uint8_t* File, std::size_t Size, const std::string& FileName,
                    TMemoryStream& Stream, TDiveData& Header, std::int32_t& SampleRate,
                    float& DepthPerAtm, std::string& FirmwareText) {
  using namespace LoaderSteps;
  // Header, configuration and gas count as far as the file holds them; the
  // bytes beyond its end read as 0.
  std::array<std::uint8_t, TDCGasTableOffset> fixed{};
  // The file's first 370 bytes are copied into a zeroed buffer, so a file too short for the header
  // and configuration decodes the missing bytes as 0 and never reads past its end.
  std::copy_n(File, std::min(Size, fixed.size()), fixed.begin());
  const auto hdr = TTDCRodirivheader_v4::Decode(fixed.data() + TDCHeaderOffset);
  const auto cfg = TTDCRodirivconfig_v4::Decode(fixed.data() + TDCConfigOffset);
  const auto& o = hdr.Open;
  const auto& c = hdr.Close;

  const std::uint32_t count = c.SampleCount;
  const std::int32_t rate = o.SampleInterval * 4;
  // The count includes the start and end markers, so below 3 there is no room for a sample. This
  // check also keeps count - 2 below from wrapping around.
  if (count < 3 || !SampleRateUsable(rate)) return false;

  TDiveData h;
  const std::uint8_t mode = o.DiveMode;

  // Gas table: file order from slot 0; entries beyond the 30 slots are not
  // kept (the log still starts after all of them).
  TGasTable gases{};
  // A file that ends before offset 368 reads as having no gases.
  const std::size_t n = fixed[TDCGasCountOffset];
  // In bottom-timer mode (0) the gas table stays all zero, so every sample gets slot 0's zero
  // fractions.
  if (mode != 0) {
    for (std::size_t k = 0; k < n && k < std::size_t(GasSlots); ++k) {
      const std::size_t at = TDCGasTableOffset + TDCGasEntrySize * k;
      for (std::size_t i = 0; i < TDCGasEntrySize; ++i)
        gases[k][i] = at + i < Size ? File[at + i] : 0;
    }
  }

  // Description: the first 256 bytes up to the first NUL.
  for (std::size_t i = 0; i < DescriptionSize && i < Size && File[i] != 0; ++i)
    h.Description[i] = static_cast<char>(File[i]);

  h.LogVersion = o.Format;
  h.DiveNumber = static_cast<std::int32_t>(o.DiveNumber);
  h.DepthUnits = o.Units >> 4;
  h.TempUnits = o.Units & 0x0F;
  h.GFLow = 0;
  h.GFHigh = 0;
  // Which settings are read depends on the model byte. Model 5 takes its GF high from the
  // surfacing GF, model 4 takes both GFs and no conservatism, and any other model takes only the
  // conservatism.
  if (mode != 0) {
    const auto& ms = cfg.ModelSettings;
    h.Model = ms.Model();
    if (h.Model == 5) {
      h.Conservatism = ms.Conservatism();
      h.GFHigh = ms.GFSurface();
    } else if (h.Model == 4) {
      h.Conservatism = 0;
      h.GFLow = ms.GFLow();
      h.GFHigh = ms.GFHigh();
    } else {
      h.Conservatism = ms.Conservatism();
    }
  } else {
    h.Conservatism = 0;
    h.Model = 0;
  }

  char fw[16];
  // The version is printed as hundreds, a dot, then two digits: 123 gives "1.23" and 105 gives
  // "1.05".
  std::snprintf(fw, sizeof fw, "%d.%.2d", o.FirmwareVersion / 100, o.FirmwareVersion % 100);
  h.Serial = TDCSerialFromName(FileName);
  // Unlike h.Model, this is read in bottom-timer mode as well.
  h.SourceModel = cfg.ModelSettings.Model();
  h.StartTime = UnixToDateTime(o.StartTime, o.UTCOffset);
  // The end time uses the opening part's UTC offset too.
  h.EndTime = UnixToDateTime(c.EndTime, o.UTCOffset);
  h.SurfaceInterval = static_cast<std::int32_t>(o.SurfaceSeconds / 60);
  // Whole minutes, rounded down: 599 seconds gives 9.
  h.DiveMinutes = static_cast<std::int32_t>(c.DurationSeconds / 60);
  h.BatteryStart = o.BatteryStart;
  h.BatteryEnd = c.BatteryEnd;
  h.CNSStart = o.CNSStart;
  h.CNSEnd = c.CNSEnd;
  // An end value below the start value is replaced by 255.
  if (h.CNSEnd < h.CNSStart) h.CNSEnd = 255;
  h.SurfacePressure = o.SurfacePressure;
  h.MaxDepth = 0;
  h.DiveFlags = c.EndRecordMissing == 0xFFFF ? DiveFlagNoEndRecord : 0;
  h.Reserved1 = 0;
  h.Reserved2 = 0;
  const float surfaceAta = SurfaceAtaFor(h.SurfacePressure);

  const bool cellData = (o.Flags & 1) != 0;
  // Only CCR mode (3) gets a bail-swap list; changes records into it the circuit of each sample.
  if (mode == 3) h.BailSwaps = std::make_shared<TBailSwap>();
  const float depthPerAtm = DepthPerAtmFor(h.DepthUnits, cfg.WaterType);

  // Every record is at least one word, so the file bounds the samples it
  // can yield whatever its header claims; a loaded dive bounds them too.
  const std::size_t logStart = TDCLogStart(n);
  // Every record is at least one word, so the records left in the file bound the samples. Size
  // 1000 with 2 gases gives logStart (370 + 12 + 3) / 4 * 4 = 384 and 308 records.
  const std::size_t maxRecords = logStart < Size ? (Size - logStart) / 2 : 0;
  const std::size_t allowed = static_cast<std::size_t>(std::min<std::uint64_t>(
      {count - 2, maxRecords, MaxLoadedSamples - 2}));
  TSampleWriter out(Stream, allowed + 2);
  std::shared_ptr<TPO2Array> cells;
  if (cellData) {
    cells = std::make_shared<TPO2Array>();
    // The reserve is capped so that an inflated sample count in the header cannot force a large
    // allocation up front.
    cells->reserve(std::min<std::size_t>(allowed, 1u << 16) + 2);
    // The cell list keeps one entry per written sample, markers included, so its indexes match the
    // samples'.
    cells->push_back({});  // the first marker's entry
  }
  std::optional<TCircuitChanges> changes;
  if (h.BailSwaps) changes.emplace(*h.BailSwaps);

  out.Append(DiveSegStartEndMarker);
  TTDCRodiRivDataStructV2 fields{};
  std::uint16_t version = TDCDefaultLogVersion;
  std::size_t pos = logStart;
  // r counts every record read, markers and version records included.
  std::uint64_t r = 0;
  while (pos < Size) {
    ++r;
    std::uint16_t words = 0;
    const std::uint16_t m = TDCLogDataReadFields(File + pos, Size - pos, fields, words, version);
    if (words == 0) break;  // the record runs past the end of the file
    pos += std::size_t(words) * 2;
    if (m == TDCVersionMarker) continue;
    if (m == TDCEndMarker) break;
    // The first record gives no sample, but its field values carry into the following samples.
    if (r == 1) continue;
    // Because of the markers, records 2 to count - 1 at most become samples: a count of 5 writes
    // records 2, 3 and 4, and with the two markers that makes 5.
    if (r >= count) break;
    // Written() includes the start marker, so this caps the samples at allowed.
    if (out.Written() - 1 >= allowed) break;

    TDiveSeg seg{};
    DepthAndTemperature(seg, fields[tdc_data_depth].Word(), fields[tdc_data_temp].SmallInt(),
                        h.DepthUnits, h.MaxDepth);
    const std::uint8_t bail = fields[tdc_data_bail_stops].Byte();
    const std::uint8_t mix = fields[tdc_data_mixselect].Byte();
    // The bail bits override the dive mode as the gas class, and 0x80 wins over 0x40. The class is
    // matched against byte 4 of each gas entry and the mix against byte 5; when nothing matches,
    // slot 0 is used.
    int gasClass = mode;
    if (bail & 0x80)
      gasClass = 4;
    else if (bail & 0x40)
      gasClass = 5;
    int slot = 0;
    for (int k = 0; k < GasSlots; ++k) {
      if (gases[k][4] == gasClass && gases[k][5] == mix) {
        slot = k;
        break;
      }
    }
    GasFractions(seg, gases[slot]);
    if (changes) {
      const int kind = gasClass == 5 ? 2 : gasClass == 4 ? 1 : 0;
      changes->Add(kind, static_cast<std::int32_t>(r));
    }
    const std::uint32_t po2data = fields[tdc_data_po2data].LongWord();
    // Cell data counts only when bit 3 of the top byte is clear and the top three bytes are not
    // all zero.
    const bool usable = cellData && (fields[tdc_data_po2data].Byte(3) & 0x08) == 0 &&
                        (po2data >> 8) != 0;
    InspiredGas(seg, fields[tdc_data_ppo2].Byte(), usable, depthPerAtm, surfaceAta);
    seg.Ceiling = CeilingFromStopDepth(fields[tdc_data_stopdepth].Word(), h.DepthUnits);
    const std::uint8_t sn = fields[tdc_data_stop_ndl_time].Byte();
    // Bit 7 set means a stop time in the low 7 bits (0x85 gives 5), and bit 7 clear means the NDL
    // (0x0A gives 10).
    seg.StopTime = (sn & 0x80) ? (sn & 0x7F) : 0;
    seg.NDL = ((sn & 0x80) == 0 && seg.StopTime == 0) ? (sn & 0x7F) : 0;
    seg.TTS = fields[tdc_data_tts_time].Word();
    seg.RawStatus = fields[tdc_data_errorflag].LongWord();
    if (cells) {
      // Stored with its four bytes reversed, so that byte 0 holds the flags.
      const PO2Cells e{static_cast<std::uint8_t>(po2data >> 24),
                       {static_cast<std::uint8_t>(po2data >> 16),
                        static_cast<std::uint8_t>(po2data >> 8),
                        static_cast<std::uint8_t>(po2data)}};
      cells->push_back(e);
      // The first sample often comes before the cells report; it takes the
      // second sample's readings.
      if (cells->size() == 3 && (*cells)[1].Flags == 0) (*cells)[1] = e;
    }
    out.Append(seg);
  }
  out.Append(DiveSegStartEndMarker);
  // The count includes both markers.
  h.SampleCount = static_cast<std::int32_t>(out.Written());

  if (cells) {
    // This entry belongs to the closing marker and keeps the cell list the same length as the
    // samples.
    cells->push_back({});  // the last marker's entry
    h.PO2CellArray = std::move(cells);
  }
  if (mode != 0) out.FillCeilingGaps(rate);
  // The header is written after the samples because it needs the final SampleCount and MaxDepth.
  out.WriteHeader(h);

  // The outputs are set only here, and nothing after the check at 368 returns false, so a failed
  // call touches none of them.
  Header = std::move(h);
  SampleRate = rate;
  DepthPerAtm = depthPerAtm;
  FirmwareText = fw;
  return true;
}
