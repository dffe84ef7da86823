// Saving downloaded dives and reading them back, for every device family.
#include <dirent.h>

#include <cstring>
#include <span>
#include <string_view>
#include <stdexcept>

#include "data/devicelayouts.h"
#include "data/divefile.h"
#include "core/folders.h"
#include "data/loader.h"
#include "devices/downloadengine.h"

TFlashRows FlashRowsForChip(int chip) {
  auto row = [chip](std::uint16_t r) { return static_cast<int>(Flash_Page_ConstantFor(chip, r)); };
  return {row(0), row(1), row(3), row(4), row(5), row(8), row(9), row(10), row(16)};
}

std::string DiveBaseName(const std::string& serial8, int diveNumber, std::uint32_t startTime) {
  const auto name = DiveFileName(serial8, diveNumber, RTCSecToDateTime(startTime));
  if (!name) throw std::runtime_error("no dive file name for serial " + serial8);
  std::string base = *name;
  const std::size_t ext = base.rfind(DiveFileExt);
  if (ext != std::string::npos) base.resize(ext);
  return base;
}

namespace {

// The description field of an existing dive file, when it has one.
bool ExistingDescription(const std::string& path, std::uint8_t* out256) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return false;
  TMemoryStream s(bytes.begin(), bytes.end());
  if (SmallToLarge(s)) return false;  // import form: no description to take
  if (s.size() < 256) return false;
  std::memcpy(out256, s.data(), 256);
  WipeStream(s);
  return out256[0] != 0;
}

}  // namespace

bool ListDiveFileNames(const std::string& folder, std::unordered_set<std::string>& names) {
  return ListFileNames(folder, DiveFileExt, names);
}

std::vector<std::uint8_t> SaveDiveImage(std::vector<std::uint8_t>& image, const std::string& dataFolder,
                                        const std::string& name, TGroupCommit* group, TPacker* packer,
                                        const std::unordered_set<std::string>* existing, TNotDurable* notDurable) {
  const std::string path = dataFolder + name + DiveFileExt;
  // Downloading a dive again must not lose what the diver wrote about it.
  // The folder's listing says whether there is an older file to ask.
  std::uint8_t description[256];
  const bool older = !existing || existing->count(name + DiveFileExt) > 0;
  if (older && image.size() >= 256 && ExistingDescription(path, description))
    std::memcpy(image.data(), description, 256);
  // A form that already ends in a tag is stored as it is (as LargeToSmall
  // leaves it).
  TMemoryStream packed;
  std::span<const std::uint8_t> bytes(image);
  if (ClassifyStoredFile(image) == TStoredForm::Large) {
    TPacker own;
    if (!(packer ? *packer : own).Pack(image, packed)) throw std::runtime_error("cannot pack dive " + name);
    bytes = packed;
  }
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Written beside the target and renamed into place, so a pulled cable or a
  // full disk never leaves half a dive file under the real name.
  std::string error;
  if (group) {
    if (!group->Stage(path, data, -1, &error)) throw std::runtime_error("cannot save " + path + ": " + error);
  } else if (!WriteFileAtomic(path, std::string(data), -1, &error, notDurable)) {
    throw std::runtime_error("cannot save " + path + ": " + error);
  }
  return {bytes.begin(), bytes.end()};
}

bool ReloadSavedImage(const std::string& path, std::vector<std::uint8_t> savedBytes, TDiveData& header) {
  // Only the loaded form's header is kept: the loader works it out without
  // converting the samples, and it goes through the bytes of the block's
  // header (which leave out the cell and circuit-change blocks).
  TDiveData loaded;
  std::int32_t rate = 0;
  float depthPerAtm = 0;
  bool isDeviceLog = false, isTDC = false;
  try {
    if (!LoadToSWDiveHeaderFromBytes(std::move(savedBytes), path, loaded, rate, depthPerAtm, isDeviceLog, isTDC))
      return false;
  } catch (const std::exception&) {
    return false;
  }
  return DecodeDiveData(EncodeDiveData(loaded), header);
}
