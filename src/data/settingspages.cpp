/*
 * Holds the two module-level settings images and turns them into TDeviceSettings. Before a
 * transfer, both images are filled with 0xFF. CopyX1SettingsPage or CopyDR5SettingsPage then
 * checks a page's identifier and copies the page in. Later, X1SettingsLayout or DR5SettingsLayout
 * picks the layout from the stored identifier and the image size. ReadX1Settings or
 * ReadDR5Settings read fixed offsets through bounded byte readers, with kLayouts giving each
 * layout's gas tables and model block. The vocabulary tables turn decoded numbers into the
 * devices' words; a number outside a table comes back as its decimal index.
 */
#include "data/settingspages.h"

#include <algorithm>

#include "core/bytes.h"

// Starts as all 0xFF, so the identifier word reads 0xFFFFFFFF. That matches none of the three X1
// identifiers, so X1SettingsLayout gives slNone until a page is copied.
TUserSettingsStruct X1UserSettings = [] {
  TUserSettingsStruct a;
  a.fill(0xFF);
  return a;
}();

// Starts as all 0xFF for the same reason: DR5SettingsLayout finds no DR5 identifier until
// CopyDR5SettingsPage has run.
TDR5SettingsStruct DR5UserSettings = [] {
  TDR5SettingsStruct a;
  a.fill(0xFF);
  return a;
}();

namespace {

using Bytes = std::span<const std::uint8_t>;

// Plain byte readers. A read that does not fit in the span gives 0; callers
// check sizes first, this only keeps a wrong offset from reading past a page.
std::uint8_t U8(Bytes b, std::size_t at) { return at < b.size() ? b[at] : 0; }

// Reinterprets the unsigned byte, so 0xFF reads as -1, the value GasMOD uses for a bottom mix.
std::int8_t S8(Bytes b, std::size_t at) { return static_cast<std::int8_t>(U8(b, at)); }

// The size test comes before the read, so a field whose two bytes are not both inside the span
// reads as 0 rather than reading half a field.
std::uint16_t U16LE(Bytes b, std::size_t at) { return at + 2 > b.size() ? 0 : LE16(b.data() + at); }

std::uint16_t U16BE(Bytes b, std::size_t at) { return at + 2 > b.size() ? 0 : BE16(b.data() + at); }

std::uint32_t U32LE(Bytes b, std::size_t at) { return at + 4 > b.size() ? 0 : LE32(b.data() + at); }

std::uint32_t U32BE(Bytes b, std::size_t at) { return at + 4 > b.size() ? 0 : BE32(b.data() + at); }

// One row per layout: record size, the offsets of the 10 OC mixes, 10 diluents, 5 + 5 bailout
// mixes and the model block, the block's form, and the bailout-alarm pair. With 8-byte gas
// entries, OC entry 3 of layout 2 starts at 84 + 3 * 8 = 108.
constexpr TSettingsLayoutInfo kLayouts[] = {
    {slX1Layout1, TUserSettingsStruct_1_Size, 64, 144, 224, 264, 384, mbfSingle, std::nullopt},
    {slX1Layout2, TUserSettingsStruct_2_Size, 84, 164, 244, 284, 404, mbfPlain, 60},
    {slX1Layout3, TUserSettingsStruct_3_Size, 64, 144, 224, 264, 384, mbfPacked, 60},
    {slDR5, TDR5SettingsStruct_Size, 12, 92, 172, 212, 332, mbfPacked, 401},
};

// Entry i lies at offset + i * TGasStructSize. An entry that does not fit in the image is left as
// the default, unused entry that ReadGasStruct returns.
template <std::size_t N>
void ReadGasTable(Bytes image, std::size_t offset, std::array<TGasStruct, N>& out) {
  for (std::size_t i = 0; i < N; ++i) out[i] = ReadGasStruct(image, offset + i * TGasStructSize);
}

// Gas tables and the model block, which every layout has at its own offsets.
void ReadLayoutParts(Bytes image, const TSettingsLayoutInfo& info, TDeviceSettings& s) {
  // The image passed in is already cut to the layout's record size. Any offset past it therefore
  // reads 0 and cannot reach the 0xFF tail of the image.
  s.Layout = info.Layout;
  ReadGasTable(image, info.OCMixes, s.OCMixes);
  ReadGasTable(image, info.Diluents, s.Diluents);
  ReadGasTable(image, info.Bailout1Mixes, s.Bailout1Mixes);
  ReadGasTable(image, info.Bailout2Mixes, s.Bailout2Mixes);
  // Layout 1 has no bailout alarms, so both stay 0 for it.
  if (info.BailoutAlarms) {
    s.BailoutAlarms[0] = U8(image, *info.BailoutAlarms);
    s.BailoutAlarms[1] = U8(image, *info.BailoutAlarms + 1);
  }
  s.ModelForm = info.ModelForm;
  // All nine bytes are kept raw so that callers can decode a packed block themselves with the
  // PackedModel* helpers.
  for (std::size_t i = 0; i < ModelBlockBytes; ++i)
    s.ModelBlock[i] = U8(image, info.ModelSettings + i);
  // The single-model form keeps ceiling, last stop and extended stops in bytes 2..4. Plain and
  // packed forms use bytes 6..8, after three model bytes and three conservatism bytes.
  if (info.ModelForm == mbfSingle) {
    s.CeilingMode = s.ModelBlock[2];
    s.LastStop = s.ModelBlock[3];
    s.ExtendedStops = s.ModelBlock[4];
  } else {
    s.CeilingMode = s.ModelBlock[6];
    s.LastStop = s.ModelBlock[7];
    s.ExtendedStops = s.ModelBlock[8];
  }
}

// --- vocabulary texts (the devices' own words, spelling included) ---
constexpr std::string_view kDiveModeStr[] = {"BottomTimer", "OpenCircuit", "ClosedCircuit",
                                             "SemiCircuit"};
constexpr std::string_view kDiveModeStrTDC[] = {"BottomTimer", "OpenCircuit", "SemiCircuit",
                                                "ClosedCircuit"};
constexpr std::string_view kDataLogInterval[] = {"0.25", "0.50", "1", "2", "5", "10", "30", "60"};
constexpr std::string_view kSalineStr[] = {"Fresh",    "Mixed",     "Low salt",
                                           "Med salt", "High salt", "EN13319"};
constexpr std::string_view kModelStr[] = {"Gauge mode", "VPM-B",  "VPM-B/E",
                                          "VPM-B/FBO",  "ZHL-GF", "VPM-B + GFS"};
constexpr std::string_view kDepthUnitStr[] = {"Meters", "Feet"};
constexpr std::string_view kTempUnitStr[] = {"Celsius", "Fahranheit"};
constexpr std::string_view kSpeedUnitStr[] = {"mps", "fpm", "percent", "mpm"};
constexpr std::string_view kAlarmStr[] = {"Off", "Silent", "On"};
constexpr std::string_view kCeilingStr[] = {"Stops", "Stops", "Stops", "Direct"};
constexpr std::string_view kLastStopStr[] = {"3m", "4.5m", "6m", "10ft", "15ft", "20ft"};
constexpr std::string_view kTapStrengthStr[] = {"Soft", "Med", "Hard"};
constexpr std::string_view kOffOnStr[] = {"Off", "On"};
constexpr std::string_view kUWDisplayStr[] = {"Small", "Big"};
constexpr std::string_view kOLEDStr[] = {"Off", "Low", "Med", "High"};
constexpr std::string_view kOLEDDR5Str[] = {"Auto", "Low", "Med", "High"};
constexpr std::string_view kFlipScreenStr[] = {"Top up", "Btm up"};
constexpr std::string_view kExtraInfoStr[] = {"Temp", "AvgDepth", "CNS", "ppO2", "CNS ppO2", "All"};
constexpr std::string_view kSleepModeTimeoutStr[] = {"None",    "15 mins",  "30 mins", "2 hours",
                                                     "6 hours", "12 hours", "to 6PM",  "Always"};
constexpr std::string_view kLoggedStr[] = {"Depth", "DepthTemp", "DepthTempAccel"};
constexpr std::string_view kSafetyStop[] = {"Off", "3 min", "5 min"};

}  // namespace

// constinit makes each table constant-initialised, so code that runs during other static
// initialisation can index it safely.
constinit const TVocabTable DiveModeStr{kDiveModeStr};
constinit const TVocabTable DiveModeStrTDC{kDiveModeStrTDC};
constinit const TVocabTable DataLogInterval{kDataLogInterval};
constinit const TVocabTable SalineStr{kSalineStr};
constinit const TVocabTable ModelStr{kModelStr};
constinit const TVocabTable DepthUnitStr{kDepthUnitStr};
constinit const TVocabTable TempUnitStr{kTempUnitStr};
constinit const TVocabTable SpeedUnitStr{kSpeedUnitStr};
constinit const TVocabTable AlarmStr{kAlarmStr};
constinit const TVocabTable CeilingStr{kCeilingStr};
constinit const TVocabTable LastStopStr{kLastStopStr};
constinit const TVocabTable TapStrengthStr{kTapStrengthStr};
constinit const TVocabTable OffOnStr{kOffOnStr};
constinit const TVocabTable UWDisplayStr{kUWDisplayStr};
constinit const TVocabTable OLEDStr{kOLEDStr};
constinit const TVocabTable OLEDDR5Str{kOLEDDR5Str};
constinit const TVocabTable FlipScreenStr{kFlipScreenStr};
constinit const TVocabTable ExtraInfoStr{kExtraInfoStr};
constinit const TVocabTable SleepModeTimeoutStr{kSleepModeTimeoutStr};
constinit const TVocabTable LoggedStr{kLoggedStr};
constinit const TVocabTable SafetyStop{kSafetyStop};

// Out-of-range indices never read past the table. For example, AlarmStr[7] gives "7" and
// AlarmStr[-1] gives "-1".
std::string TVocabTable::operator[](std::int64_t index) const {
  if (Has(index)) return std::string(Entries_[static_cast<std::size_t>(index)]);
  return std::to_string(index);
}

// Same bounds test as operator[], but the caller picks the text shown for an index outside the
// table.
std::string TVocabTable::Or(std::int64_t index, std::string_view fallback) const {
  if (Has(index)) return std::string(Entries_[static_cast<std::size_t>(index)]);
  return std::string(fallback);
}

void ClearUserSettingsImages() {
  X1UserSettings.fill(0xFF);
  DR5UserSettings.fill(0xFF);
}

// A page must hold at least the 4-byte identifier at offset 4, read little-endian.
bool CopyX1SettingsPage(std::span<const std::uint8_t> page) {
  if (page.size() < SettingsIdOffset + 4) return false;
  const std::uint32_t id = U32LE(page, SettingsIdOffset);
  if (id != UserSettings_ID_1 && id != UserSettings_ID_2 && id != UserSettings_ID_3) return false;
  // A flash page is shorter than the image: copy the page, keep the 0xFF tail.
  const std::size_t n = std::min({page.size(), X1SettingsPageSize, X1UserSettings.size()});
  // n is the smallest of the page length, 528 and 740. A 600-byte page copies 528 bytes, and bytes
  // 528..739 of the image keep their earlier contents.
  std::copy_n(page.begin(), n, X1UserSettings.begin());
  return true;
}

// The page stays big-endian; only the identifier check reads it in that order.
bool CopyDR5SettingsPage(std::span<const std::uint8_t> page) {
  if (page.size() < DR5UserSettingsSize) return false;
  if (U32BE(page, SettingsIdOffset) != DR5Settings_ID) return false;
  std::copy_n(page.begin(), DR5UserSettingsSize, DR5UserSettings.begin());
  // Byte i receives bits 8i..8i+7 of the identifier, so bytes 4..7 hold it least significant
  // first. DR5SettingsLayout depends on this when it reads the word with U32LE.
  for (std::size_t i = 0; i < 4; ++i)
    DR5UserSettings[SettingsIdOffset + i] = static_cast<std::uint8_t>(DR5Settings_ID >> (8 * i));
  return true;
}

// Linear search over the four rows of kLayouts.
const TSettingsLayoutInfo* SettingsLayoutInfo(int layout) {
  for (const auto& l : kLayouts)
    if (l.Layout == layout) return &l;
  return nullptr;
}

TSettingsLayout X1SettingsLayout(std::span<const std::uint8_t> image) {
  // An image shorter than 8 bytes cannot hold the identifier.
  if (image.size() < SettingsIdOffset + 4) return slNone;
  TSettingsLayout layout = slNone;
  switch (U32LE(image, SettingsIdOffset)) {
    case UserSettings_ID_1: layout = slX1Layout1; break;
    case UserSettings_ID_2: layout = slX1Layout2; break;
    case UserSettings_ID_3: layout = slX1Layout3; break;
    default: return slNone;
  }
  // The layout here is one of the three X1 rows, so SettingsLayoutInfo cannot return nullptr. An
  // image shorter than that row's record size gives slNone.
  return image.size() >= SettingsLayoutInfo(layout)->Size ? layout : slNone;
}

TSettingsLayout DR5SettingsLayout(std::span<const std::uint8_t> image) {
  if (image.size() < TDR5SettingsStruct_Size) return slNone;
  // Reads little-endian because CopyDR5SettingsPage rewrote the identifier in that order.
  return U32LE(image, SettingsIdOffset) == DR5Settings_ID ? slDR5 : slNone;
}

TGasStruct ReadGasStruct(std::span<const std::uint8_t> image, std::size_t offset) {
  TGasStruct g;
  // Comparing offset with the size first keeps the subtraction from wrapping when offset lies past
  // the end.
  if (offset > image.size() || image.size() - offset < TGasStructSize) return g;
  g.GasSetpoint = U8(image, offset);
  g.GasN2 = S8(image, offset + 1);
  g.GasHe = S8(image, offset + 2);
  g.GasMOD = S8(image, offset + 3);
  g.GasEnabled = U8(image, offset + 4);
  return g;
}

// Byte k bits 0..2. For byte 0x2C (44): 44 & 7 = 4, which is the index of "ZHL-GF" in ModelStr.
std::uint8_t PackedModelNumber(std::span<const std::uint8_t> block, int k) {
  if (k < 0 || k > 2) return 0;
  return U8(block, static_cast<std::size_t>(k)) & 0x07;
}

// Bits 3..7 of the same byte: 0x2C >> 3 = 5, which the header reads as a GF low of 25.
std::uint8_t PackedModelHighBits(std::span<const std::uint8_t> block, int k) {
  if (k < 0 || k > 2) return 0;
  return U8(block, static_cast<std::size_t>(k)) >> 3;
}

// Conservatism of model k lies three bytes after its model byte, in bits 0..2.
std::uint8_t PackedConservatism(std::span<const std::uint8_t> block, int k) {
  if (k < 0 || k > 2) return 0;
  return U8(block, static_cast<std::size_t>(3 + k)) & 0x07;
}

// Bits 3..7 of byte 3 + k, read with a right shift of three, as PackedModelHighBits does for byte
// k.
std::uint8_t PackedParamHighBits(std::span<const std::uint8_t> block, int k) {
  if (k < 0 || k > 2) return 0;
  return U8(block, static_cast<std::size_t>(3 + k)) >> 3;
}

// X1SettingsLayout has already checked the identifier and that the image is at least the record
// size. After that, first() cannot throw, and every read is bounded by the record.
std::optional<TDeviceSettings> ReadX1Settings(std::span<const std::uint8_t> image) {
  const TSettingsLayout layout = X1SettingsLayout(image);
  if (layout == slNone) return std::nullopt;
  const Bytes b = image.first(SettingsLayoutInfo(layout)->Size);

  TDeviceSettings s;
  s.IsDR5 = false;
  // Bytes 12..58 lie at the same offsets in all three X1 layouts. Multi-byte words are
  // little-endian.
  s.DepthUnits = U8(b, 12);
  s.TempUnits = U8(b, 13);
  s.Salinity = U8(b, 14);
  s.Brightness = U8(b, 15);
  s.SpeedUnits = U8(b, 16);
  s.SurfaceMenuTime = U8(b, 17);
  s.SurfaceDisplayTime = U8(b, 18);
  s.UnderwaterMenuTime = U8(b, 19);
  s.CompassDisplayTime = U8(b, 20);
  s.MenuTaps = U8(b, 21);
  s.TapStrength = U8(b, 22);
  s.LogPeriod = U8(b, 23);
  s.DepthAlarms[0] = U16LE(b, 28);
  s.DepthAlarms[1] = U16LE(b, 30);
  s.AscentSpeedAlarm = U16LE(b, 32);
  s.DescentSpeedAlarm = U16LE(b, 34);
  s.RuntimeAlarmMinutes = U16LE(b, 36);
  s.RuntimeAlarmSeconds = U16LE(b, 38);
  s.AlarmMode = U8(b, 42);
  s.DiveType = U8(b, 43);
  s.FlipScreen = U8(b, 44);
  s.UWDisplay = U8(b, 45);
  s.StartingSP = U8(b, 49);
  s.StandbyTime = U8(b, 52);
  s.ExtraInfo = U8(b, 53);
  s.BuzzerLevel = U8(b, 54);
  s.MagneticVariation = S8(b, 55);
  s.SPSwapFlags = U8(b, 56);
  s.SPSwapValue = U8(b, 57);
  s.DisplayOptions = U8(b, 58);
  ReadLayoutParts(b, *SettingsLayoutInfo(layout), s);
  return s;
}

// Decodes only an image whose identifier CopyDR5SettingsPage has stored in little-endian order;
// every other multi-byte field is read big-endian.
std::optional<TDeviceSettings> ReadDR5Settings(std::span<const std::uint8_t> image) {
  if (DR5SettingsLayout(image) != slDR5) return std::nullopt;
  const Bytes b = image.first(TDR5SettingsStruct_Size);

  TDeviceSettings s;
  s.IsDR5 = true;
  // The DR5 has a single depth alarm, so DepthAlarms[1] stays 0.
  s.DepthAlarms[0] = U16BE(b, 366);
  s.AscentSpeedAlarm = U16BE(b, 368);
  s.DescentSpeedAlarm = U16BE(b, 370);
  // One 32-bit count of seconds, split into the two runtime fields. For example, 3725 gives 62
  // minutes and 5 seconds.
  const std::uint32_t runtime = U32BE(b, 376);
  s.RuntimeAlarmMinutes = runtime / 60;
  s.RuntimeAlarmSeconds = runtime % 60;
  s.TempUnits = U8(b, 383);
  s.DepthUnits = U8(b, 384);
  s.Salinity = U8(b, 385);
  s.Brightness = U8(b, 387);
  s.FlipScreen = U8(b, 388);
  s.LogPeriod = U8(b, 389);
  s.UnderwaterMenuTime = U8(b, 391);
  s.DiveType = U8(b, 393);
  s.StartingSP = U8(b, 397);
  s.SPSwapFlags = U8(b, 399);
  s.SPSwapValue = U8(b, 400);
  s.SurfaceMenuTime = U16BE(b, 404);
  s.SurfaceDisplayTime = U16BE(b, 406);
  // ReadLayoutParts runs the packed branch, which sets ExtendedStops from block byte 8. The next
  // line clears it again.
  ReadLayoutParts(b, *SettingsLayoutInfo(slDR5), s);
  s.ExtendedStops = 0;  // the DR5 block has no extended-stops byte in use
  return s;
}
