#pragma once
// User settings pages of the X1 and the DR5 and the words of the device
// vocabulary (models, units, modes, ...).
//
// The transfer threads copy the device's settings page into one of two
// module-level images; the settings report and the other readers decode the
// images with the byte readers below. Every field is read at an explicit
// offset: the images are never cast to structs.
//
// X1 pages are little-endian. The DR5 page keeps the device's big-endian order
// except for its identifier, which the DR5 copy stores in host (little-endian)
// order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// Settings images

constexpr std::size_t X1UserSettingsSize = 740;   // union of the three X1 layouts
constexpr std::size_t DR5UserSettingsSize = 424;
constexpr std::size_t X1SettingsPageSize = 528;   // one X1 flash page
constexpr std::size_t DR5SettingsPageSize = 512;  // one DR5 flash page

using TUserSettingsStruct = std::array<std::uint8_t, X1UserSettingsSize>;
using TDR5SettingsStruct = std::array<std::uint8_t, DR5UserSettingsSize>;

// The last copied settings pages. Written by a transfer thread while it runs,
// read by the main window only after that thread has ended (no lock).
extern TUserSettingsStruct X1UserSettings;
extern TDR5SettingsStruct DR5UserSettings;

// Fills both images with 0xFF, so an image that no transfer filled carries no
// valid identifier. Done before every X1 or DR5 transfer.
void ClearUserSettingsImages();

// Copies an X1 settings page into X1UserSettings when its identifier names a
// known X1 layout. Only the page's own bytes (at most one 528-byte page) are
// taken; the rest of the image stays as it was (0xFF after a clear).
// Returns false, leaving the image untouched, for an unknown identifier or a
// page too short to hold one.
bool CopyX1SettingsPage(std::span<const std::uint8_t> page);

// Copies a DR5 settings page (device byte order) into DR5UserSettings when its
// big-endian identifier is the DR5's: the first 424 bytes unchanged, then the
// identifier rewritten in little-endian order. Returns false, leaving the
// image untouched, for another identifier or a page shorter than 424 bytes.
bool CopyDR5SettingsPage(std::span<const std::uint8_t> page);

// ---------------------------------------------------------------------------
// Layouts

constexpr std::uint32_t UserSettings_ID_1 = 0x389A01A0;
constexpr std::uint32_t UserSettings_ID_2 = 0x389A01B8;
constexpr std::uint32_t UserSettings_ID_3 = 0x389A01F0;
constexpr std::uint32_t DR5Settings_ID = 0x45AB9DC2;
constexpr std::size_t SettingsIdOffset = 4;

constexpr std::size_t TUserSettingsStruct_1_Size = 416;
constexpr std::size_t TUserSettingsStruct_2_Size = 440;
constexpr std::size_t TUserSettingsStruct_3_Size = 496;
constexpr std::size_t TDR5SettingsStruct_Size = 424;

// Layout numbers: 1..3 the X1 layouts, 4 the DR5 page, 0 none.
enum TSettingsLayout : int {
  slNone = 0,
  slX1Layout1 = 1,
  slX1Layout2 = 2,
  slX1Layout3 = 3,
  slDR5 = 4,
};

// How a layout stores its decompression model settings.
enum TModelBlockForm {
  mbfSingle,  // X1 layout 1: one model; 0 model, 1 conservatism, 2 ceiling, 3 last stop, 4 extended stops
  mbfPlain,   // X1 layout 2: model k in byte k, its conservatism in byte 3 + k
  mbfPacked,  // X1 layout 3 and DR5: bit fields (see PackedModel* below)
};

// Where the parts of one layout lie in its image.
struct TSettingsLayoutInfo {
  TSettingsLayout Layout;
  std::size_t Size;           // record size in bytes
  std::size_t OCMixes;        // 10 TGasStruct
  std::size_t Diluents;       // 10 TGasStruct
  std::size_t Bailout1Mixes;  // 5 TGasStruct
  std::size_t Bailout2Mixes;  // 5 TGasStruct
  std::size_t ModelSettings;  // model block
  TModelBlockForm ModelForm;
  std::optional<std::size_t> BailoutAlarms;  // 2 bytes; layout 1 has none
};

// Offsets of a layout; nullptr for slNone or any other value.
const TSettingsLayoutInfo* SettingsLayoutInfo(int layout);

// Layout of an X1 image by its identifier (slX1Layout1..3, or slNone for any
// other identifier or an image too short for its layout).
TSettingsLayout X1SettingsLayout(std::span<const std::uint8_t> image);
// slDR5 when the image carries the DR5 identifier (little-endian, as stored
// by CopyDR5SettingsPage) and is long enough, else slNone.
TSettingsLayout DR5SettingsLayout(std::span<const std::uint8_t> image);

// ---------------------------------------------------------------------------
// Gas entries

constexpr std::size_t TGasStructSize = 8;

// One entry of a settings gas table (bytes 5..7 are not interpreted).
struct TGasStruct {
  std::uint8_t GasSetpoint = 0;  // hundredths of a bar; 0 = open circuit
  std::int8_t GasN2 = 0;         // nitrogen percent
  std::int8_t GasHe = 0;         // helium percent
  std::int8_t GasMOD = 0;        // -1 bottom mix, 0 by partial pressure, n>0: n*3 m or n*10 ft
  std::uint8_t GasEnabled = 0;   // non-zero: in use

  int OxygenPercent() const { return 100 - GasN2 - GasHe; }
};

// The gas entry at `offset`; a default (unused) entry when it does not fit.
TGasStruct ReadGasStruct(std::span<const std::uint8_t> image, std::size_t offset);

// ---------------------------------------------------------------------------
// Packed model block (X1 layout 3 and DR5). Model k: 0 main, 1 bailout 1,
// 2 bailout 2. Out-of-range k or a short block give 0.

constexpr std::size_t ModelBlockBytes = 9;  // bytes of the block that carry meaning

std::uint8_t PackedModelNumber(std::span<const std::uint8_t> block, int k);   // byte k bits 0..2
std::uint8_t PackedModelHighBits(std::span<const std::uint8_t> block, int k); // byte k bits 3..7 (GF low / 5)
std::uint8_t PackedConservatism(std::span<const std::uint8_t> block, int k);  // byte 3+k bits 0..2
std::uint8_t PackedParamHighBits(std::span<const std::uint8_t> block, int k); // byte 3+k bits 3..7 (GF high or GFS / 5)

// ---------------------------------------------------------------------------
// Decoded settings, common to all layouts. Fields a layout does not have stay 0.

struct TDeviceSettings {
  TSettingsLayout Layout = slNone;
  bool IsDR5 = false;

  std::uint8_t DepthUnits = 0;   // 0 metres, 1 feet
  std::uint8_t TempUnits = 0;
  std::uint8_t Salinity = 0;
  std::uint8_t Brightness = 0;   // X1: OLEDStr, DR5: OLEDDR5Str
  std::uint8_t SpeedUnits = 0;   // X1 only
  std::uint16_t SurfaceMenuTime = 0;     // minutes
  std::uint16_t SurfaceDisplayTime = 0;  // minutes
  std::uint8_t UnderwaterMenuTime = 0;   // seconds
  std::uint8_t CompassDisplayTime = 0;   // X1 only, minutes
  std::uint8_t MenuTaps = 0;             // X1 only
  std::uint8_t TapStrength = 0;          // X1 only
  std::uint8_t LogPeriod = 0;
  std::array<std::uint16_t, 2> DepthAlarms{};  // centimetres; DR5 has one (index 0)
  std::uint16_t AscentSpeedAlarm = 0;   // X1: hundredths of a metre; DR5: cm per minute
  std::uint16_t DescentSpeedAlarm = 0;
  std::uint32_t RuntimeAlarmMinutes = 0;  // X1: the minutes word; DR5: seconds div 60
  std::uint32_t RuntimeAlarmSeconds = 0;  // X1: the seconds word; DR5: seconds mod 60
  std::uint8_t AlarmMode = 0;   // X1 only
  std::uint8_t DiveType = 0;    // DiveModeStr index
  std::uint8_t FlipScreen = 0;
  std::uint8_t UWDisplay = 0;   // X1 only
  std::uint8_t StartingSP = 0;  // hundredths of a bar
  std::uint8_t StandbyTime = 0; // X1 only, 1-based SleepModeTimeoutStr index
  std::uint8_t ExtraInfo = 0;   // X1 only
  std::uint8_t BuzzerLevel = 0; // X1 only
  std::int8_t MagneticVariation = 0;  // X1 only, degrees; <0 west
  std::uint8_t SPSwapFlags = 0;  // bit 4 by time, bit 5 by depth, bits 0..3 exceed check
  std::uint8_t SPSwapValue = 0;
  std::uint8_t DisplayOptions = 0;  // X1 only: bit 0 bookmarks, bit 1 stopwatch
  std::array<std::uint8_t, 2> BailoutAlarms{};  // X1 layouts 2, 3 and DR5

  TModelBlockForm ModelForm = mbfSingle;
  std::array<std::uint8_t, ModelBlockBytes> ModelBlock{};  // first bytes of the model block
  std::uint8_t CeilingMode = 0;
  std::uint8_t LastStop = 0;
  std::uint8_t ExtendedStops = 0;  // X1 only

  std::array<TGasStruct, 10> OCMixes{};
  std::array<TGasStruct, 10> Diluents{};
  std::array<TGasStruct, 5> Bailout1Mixes{};
  std::array<TGasStruct, 5> Bailout2Mixes{};
};

// Decodes an X1 image with the layout its identifier names; nullopt when the
// identifier is unknown or the image is too short for the layout.
std::optional<TDeviceSettings> ReadX1Settings(std::span<const std::uint8_t> image);
// Decodes a DR5 image (multi-byte fields big-endian); nullopt when the
// identifier is not the DR5's or the image is too short.
std::optional<TDeviceSettings> ReadDR5Settings(std::span<const std::uint8_t> image);

// ---------------------------------------------------------------------------
// Vocabulary tables. Indexing is bounded: an entry outside the table gives
// its index as a decimal number (or a fallback of the caller's choosing),
// never a read past the table.

class TVocabTable {
 public:
  constexpr explicit TVocabTable(std::span<const std::string_view> entries) : Entries_(entries) {}
  constexpr std::size_t Count() const { return Entries_.size(); }
  constexpr bool Has(std::int64_t index) const {
    return index >= 0 && static_cast<std::uint64_t>(index) < Entries_.size();
  }
  constexpr std::span<const std::string_view> Entries() const { return Entries_; }
  // The entry's text, or the index in decimal when it lies outside the table.
  std::string operator[](std::int64_t index) const;
  // The entry's text, or `fallback` when the index lies outside the table.
  std::string Or(std::int64_t index, std::string_view fallback) const;

 private:
  std::span<const std::string_view> Entries_;
};

extern const TVocabTable DiveModeStr;         // X1/DR5 dive type
extern const TVocabTable DiveModeStrTDC;      // VAZ-3 dive mode (order differs)
extern const TVocabTable DataLogInterval;     // sample interval texts, seconds
extern const TVocabTable SalineStr;
extern const TVocabTable ModelStr;
extern const TVocabTable DepthUnitStr;
extern const TVocabTable TempUnitStr;
extern const TVocabTable SpeedUnitStr;
extern const TVocabTable AlarmStr;
extern const TVocabTable CeilingStr;
extern const TVocabTable LastStopStr;         // index LastStop + 3 * DepthUnits
extern const TVocabTable TapStrengthStr;
extern const TVocabTable OffOnStr;
extern const TVocabTable UWDisplayStr;
extern const TVocabTable OLEDStr;
extern const TVocabTable OLEDDR5Str;
extern const TVocabTable FlipScreenStr;
extern const TVocabTable ExtraInfoStr;
extern const TVocabTable SleepModeTimeoutStr;
extern const TVocabTable LoggedStr;
extern const TVocabTable SafetyStop;
