/*
 * Moves the graph layers' colours and visible flags between the layer array and two binary
 * settings values. Reading opens the key read-only, reads both blocks through ReadBlock and passes
 * them to ApplyDrawLayerSettings. Writing encodes all layers and writes both values, creating the
 * key when needed.
 */
#include "views/drawlayers.h"

#include "core/settingsstore.h"
#include "core/bytes.h"

void ApplyDrawLayerSettings(TDrawLayerDetailsArray& Layers,
                            const std::optional<std::vector<std::uint8_t>>& Colors,
                            const std::optional<std::vector<std::uint8_t>>& Active) {
  if (!Colors) return;
  const std::size_t cs = Colors->size();
  // An 8-byte block sets layers 0 and 1 only; the other layers keep their colours.
  if (cs > 0 && cs % 4 == 0 && cs <= DrawLayerCount * 4) {
    // Each colour is four little-endian bytes.
    for (std::size_t i = 0; i < cs / 4; ++i) Layers[i].Color = LE32(Colors->data() + 4 * i);
  }
  if (!Active) return;
  const std::size_t as = Active->size();
  if (as >= 1 && as <= DrawLayerCount) {
    for (std::size_t i = 0; i < as; ++i) Layers[i].Visible = (*Active)[i] != 0;
  }
}

std::array<std::uint8_t, DrawLayerCount * 4> EncodeDrawLayerColors(const TDrawLayerDetailsArray& Layers) {
  std::array<std::uint8_t, DrawLayerCount * 4> out{};
  for (std::size_t i = 0; i < DrawLayerCount; ++i) PutLE32(out.data() + 4 * i, Layers[i].Color);
  return out;
}

std::array<std::uint8_t, DrawLayerCount> EncodeDrawLayerActive(const TDrawLayerDetailsArray& Layers) {
  std::array<std::uint8_t, DrawLayerCount> out{};
  for (std::size_t i = 0; i < DrawLayerCount; ++i) out[i] = Layers[i].Visible ? 1 : 0;
  return out;
}

namespace {

// A byte-block value, or nothing when it is absent, of another type or
// cannot be read whole.
std::optional<std::vector<std::uint8_t>> ReadBlock(TRegistry& Reg, const char* Name) {
  if (!Reg.ValueExists(Name)) return std::nullopt;
  // An empty vector is rejected by size in ApplyDrawLayerSettings but still lets Active be read. A
  // nullopt for Colors stops reading altogether.
  if (Reg.GetDataType(Name) != rdBinary) return std::vector<std::uint8_t>{};  // present, unusable size
  const int size = Reg.GetDataSize(Name);
  if (size < 0) return std::vector<std::uint8_t>{};
  std::vector<std::uint8_t> data = Reg.ReadBinaryData(Name);
  // A short read counts as unusable.
  if (static_cast<int>(data.size()) != size) return std::vector<std::uint8_t>{};
  return data;
}

}  // namespace

void ReadDrawLayerSettings(TDrawLayerDetailsArray& Layers) {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(QVRegistryKey)) return;
  // Without colours, the visible flags are never applied.
  if (!reg.ValueExists(DrawLayerColorsValue)) {
    reg.CloseKey();
    return;
  }
  const auto colors = ReadBlock(reg, DrawLayerColorsValue);
  const auto active = ReadBlock(reg, DrawLayerActiveValue);
  ApplyDrawLayerSettings(Layers, colors, active);
  reg.CloseKey();
}

bool WriteDrawLayerSettings(const TDrawLayerDetailsArray& Layers) {
  TRegistry reg;
  if (!reg.OpenKey(QVRegistryKey, true)) return false;
  const auto colors = EncodeDrawLayerColors(Layers);
  const auto active = EncodeDrawLayerActive(Layers);
  bool ok = reg.WriteBinaryData(DrawLayerColorsValue, colors.data(), static_cast<int>(colors.size()));
  // The flags are written even when the colours failed, and the result reports either failure.
  ok = reg.WriteBinaryData(DrawLayerActiveValue, active.data(), static_cast<int>(active.size())) && ok;
  // A failed close also makes the result false.
  return reg.CloseKey() && ok;
}
