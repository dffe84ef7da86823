#pragma once
// The 17 layers of the profile graph in their fixed order, each with a
// colour ($00BBGGRR: red in the low byte) and a visible flag. Each dive
// window holds its own array (DrawLayers); the user's choice for all dive
// windows is kept in the settings values "ColorSelections" (17 colours, 4
// bytes each, little-endian) and "ActiveElements" (17 bytes, 1 visible).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

enum TDrawLayer : int {
  dlDive = 0,
  dlDeco,
  dlInspiredO2,
  dlInspiredN2,
  dlInspiredHe,
  dlppGrid,
  dlGrid,
  dlText,
  dlScenery,
  dlATA,
  dlWaterT,
  dlGasMix,
  dlBackGround,
  dlVSI,
  dlTTS,
  dlBookmark,
  dlPO2Cells,
};
constexpr std::size_t DrawLayerCount = 17;

struct TDrawLayerDetails {
  std::uint32_t Color = 0;  // $00BBGGRR
  bool Visible = false;
  bool operator==(const TDrawLayerDetails&) const = default;
};

using TDrawLayerDetailsArray = std::array<TDrawLayerDetails, DrawLayerCount>;

// Captions, default colours and default visibility, indexed by TDrawLayer.
inline constexpr std::array<std::string_view, DrawLayerCount> TDRAWLAYERSTR = {
    "DiveLine", "Deco",    "InspiredO2", "InspiredN2", "InspiredHe", "ppGrid",
    "DepthGrid", "Text",   "Scenery",    "ATAGrid",    "WaterTemp",  "GasMix",
    "BackGround", "Asc/dec rate", "TimeToSurf", "Bookmark", "PO2 cells"};
inline constexpr std::array<std::uint32_t, DrawLayerCount> TDRAWLAYERCOLOR = {
    0x000000, 0x4080FF, 0x00FF00, 0x008080, 0xFF0000, 0xC0C0C0, 0xC0C0C0, 0x808080, 0xFF0000,
    0xC0C0C0, 0xFF00FF, 0xFFAAFF, 0xFFFFFF, 0x008000, 0xA0BEFF, 0x00FFFF, 0x808080};
inline constexpr std::array<bool, DrawLayerCount> TDRAWLAYERDEFAULTON = {
    true,  true,  false, false, false, false, true,  true, true,
    false, false, true,  false, false, false, false, false};

// The default layers: default colours, the six default layers visible.
constexpr TDrawLayerDetailsArray DefaultDrawLayers() {
  TDrawLayerDetailsArray a{};
  for (std::size_t i = 0; i < DrawLayerCount; ++i) a[i] = {TDRAWLAYERCOLOR[i], TDRAWLAYERDEFAULTON[i]};
  return a;
}

// Names of the two settings values.
inline constexpr const char* DrawLayerColorsValue = "ColorSelections";
inline constexpr const char* DrawLayerActiveValue = "ActiveElements";

// Red, green and blue of a $00BBGGRR colour.
constexpr int ColorRed(std::uint32_t c) { return static_cast<int>(c & 0xFF); }
constexpr int ColorGreen(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int ColorBlue(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr std::uint32_t RGBColor(int r, int g, int b) {
  return static_cast<std::uint32_t>(r & 0xFF) | (static_cast<std::uint32_t>(g & 0xFF) << 8) |
         (static_cast<std::uint32_t>(b & 0xFF) << 16);
}

// Applies stored values over Layers. Colors (when given) is taken only when
// its size is a non-zero multiple of 4 and at most 68 bytes: the first
// size / 4 layers take its colours. Active is looked at only when Colors is
// given (whatever its size) and taken when it holds 1 to 17 bytes: the
// first size layers take them as visible flags (non-zero visible). Values
// of any other size are ignored and leave those layers as they were.
void ApplyDrawLayerSettings(TDrawLayerDetailsArray& Layers,
                            const std::optional<std::vector<std::uint8_t>>& Colors,
                            const std::optional<std::vector<std::uint8_t>>& Active);

// The two values as they are stored: 68 and 17 bytes.
std::array<std::uint8_t, DrawLayerCount * 4> EncodeDrawLayerColors(const TDrawLayerDetailsArray& Layers);
std::array<std::uint8_t, DrawLayerCount> EncodeDrawLayerActive(const TDrawLayerDetailsArray& Layers);

// Reads the stored values of the settings key over Layers (which the caller
// has set to the defaults). A missing key or a missing "ColorSelections"
// leaves Layers as they are.
void ReadDrawLayerSettings(TDrawLayerDetailsArray& Layers);
// Writes both values, creating the key when missing. False when the
// settings file could not be written.
bool WriteDrawLayerSettings(const TDrawLayerDetailsArray& Layers);
