// Saving downloaded dives and reading them back, for every device family.
#include <cstring>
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

std::string SaveDiveImage(std::vector<std::uint8_t> image, const std::string& dataFolder,
                          const std::string& name, TGroupCommit* group) {
  const std::string path = dataFolder + name + DiveFileExt;
  // Downloading a dive again must not lose what the diver wrote about it.
  std::uint8_t description[256];
  if (image.size() >= 256 && ExistingDescription(path, description))
    std::memcpy(image.data(), description, 256);
  if (!LargeToSmall(image)) throw std::runtime_error("cannot pack dive " + name);
  // Written beside the target and renamed into place, so a pulled cable or a
  // full disk never leaves half a dive file under the real name.
  std::string error;
  std::string bytes(image.begin(), image.end());
  if (group) {
    if (!group->Stage(path, bytes, -1, &error)) throw std::runtime_error("cannot save " + path + ": " + error);
    return group->LastTemporary();
  }
  if (!WriteFileAtomic(path, bytes, -1, &error))
    throw std::runtime_error("cannot save " + path + ": " + error);
  return path;
}

bool ReloadSavedDive(const std::string& path, TDiveData& header, const std::string& heldIn) {
  TMemoryStream stream;
  std::int32_t rate = 0;
  float depthPerAtm = 0;
  bool isDeviceLog = false, isTDC = false;
  try {
    if (heldIn.empty()) {
      if (!LoadToSWDiveFormat(stream, path, rate, depthPerAtm, isDeviceLog, isTDC)) return false;
    } else {
      // The bytes as they lie on disk, judged under the name they will take.
      std::string bytes;
      if (!ReadFileBytes(heldIn, bytes)) return false;
      if (!LoadToSWDiveFormatFromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), stream, path,
                                       rate, depthPerAtm, isDeviceLog, isTDC))
        return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  // An empty stream after a True result is a log shorter than its header.
  return !stream.empty() && DecodeDiveData(stream, header);
}
