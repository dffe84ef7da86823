/*
 * Stores device calibration pages as files in the data folder and reads them back as calibration
 * records. Saving runs SaveTransferCalibrations, then SaveCalibrationData, then an atomic file
 * write, naming each file from the padded serial, a day number and a page suffix. Reading starts
 * from CalibFiles, a scan of the folder's .calib files: GetLatestCalibFile picks the newest file
 * of each kind per serial by modification time, and GetAllCalibrations decodes every 24-byte
 * record of each valid file into one deduplicated, sorted list. PO2CellText and PO2CalDateText
 * turn record fields into display text.
 */
#include "data/calibrations.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/bytes.h"
#include "core/folders.h"
#include "core/numformat.h"
#include "data/devicelayouts.h"
#include "data/divefile.h"

namespace {

constexpr const char* CalibExt = ".calib";

// The calibration files of the data folder (regular files), in directory
// order, with their modification times.
struct TCalibFile {
  std::string Name;
  struct timespec Modified {};
};

// A folder that cannot be opened gives an empty list; names are joined to DiveData directly, and
// entries that cannot be stat'ed or are not regular files are skipped.
std::vector<TCalibFile> CalibFiles() {
  std::vector<TCalibFile> files;
  DIR* dir = ::opendir(DiveData.c_str());
  if (!dir) return files;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!name.ends_with(CalibExt)) continue;
    struct stat st {};
    if (::stat((DiveData + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({name, st.st_mtim});
  }
  ::closedir(dir);
  return files;
}

bool Newer(const struct timespec& a, const struct timespec& b) {
  // Only a strictly later time counts, so on equal times the file found first is kept.
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::string PadSerial(const std::string& Serial) {
  // "1234" becomes "00001234"; a serial of 8 or more characters is kept as it is.
  return Serial.size() >= 8 ? Serial : std::string(8 - Serial.size(), '0') + Serial;
}

}  // namespace

// Offsets 0, 4, 12, 20, 22 and 23 fill 24 bytes (PO2RecordSize); 21 such records end at 504, where
// the page signature sits.
TPPO2RecordStruct TPPO2RecordStruct::Decode(const std::uint8_t* p) {
  TPPO2RecordStruct r;
  r.CalTimestamp = LE32(p);
  for (std::size_t k = 0; k < 4; ++k) {
    r.CellAirReadings[k] = LE16(p + 4 + 2 * k);
    r.CellHighReadings[k] = LE16(p + 12 + 2 * k);
  }
  r.CalAirPressure = LE16(p + 20);
  r.CalMix = p[22];
  r.CalState = p[23];
  return r;
}

void TPPO2RecordStruct::Encode(std::uint8_t* p) const {
  PutLE32(p, CalTimestamp);
  for (std::size_t k = 0; k < 4; ++k) {
    PutLE16(p + 4 + 2 * k, CellAirReadings[k]);
    PutLE16(p + 12 + 2 * k, CellHighReadings[k]);
  }
  PutLE16(p + 20, CalAirPressure);
  p[22] = CalMix;
  p[23] = CalState;
}

std::optional<std::uint32_t> CalibrationSerialNumber(const std::string& Serial) {
  const std::string s = PadSerial(Serial);
  // At most 10 digits, so the 64-bit sum cannot overflow before the 32-bit check below:
  // "4294967296" is rejected there.
  if (s.empty() || s.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

bool SaveCalibrationData(const std::string& Serial, const std::uint8_t* Page, std::int32_t PageNo,
                         std::optional<std::int32_t> Day, std::string* Error, TNotDurable* NotDurable) {
  const char* suffix = nullptr;
  // PageNo is compared with the current chip's values, so on chip 1 page 4004 gives "_o" and 4005
  // gives "_f".
  if (PageNo == Flash_Page_Constant(FP_PO2CalPageA))
    suffix = "_o";
  else if (PageNo == Flash_Page_Constant(FP_PO2CalPageB))
    suffix = "_f";
  if (!suffix || !Page) {
    if (Error) *Error = "not a calibration page";
    return false;
  }
  const auto number = CalibrationSerialNumber(Serial);
  if (!number) {
    if (Error) *Error = "the serial \"" + Serial + "\" is not a number";
    return false;
  }
  // 507 page bytes plus the 4-byte serial make the 511-byte file that GetAllCalibrations expects.
  std::string content(reinterpret_cast<const char*>(Page), PO2CalibrationPageSize);
  std::uint8_t serial[4];
  PutLE32(serial, *number);
  content.append(reinterpret_cast<const char*>(serial), 4);
  // Serial "1234", day 45000 and page A give "00001234_45000_o.calib"; the same name on the same
  // day makes the write replace the earlier file.
  const std::string name = PadSerial(Serial) + "_" + std::to_string(Day ? *Day : TodayDayNumber()) + suffix + CalibExt;
  return WriteFileAtomic(DiveData + name, content, -1, Error, NotDurable);
}

std::vector<std::string> SaveTransferCalibrations(const std::string& Serial,
                                                  const std::array<std::uint8_t, PO2CalibrationPageSize>& PageA,
                                                  const std::array<std::uint8_t, PO2CalibrationPageSize>& PageB,
                                                  std::optional<std::int32_t> Day) {
  std::vector<std::string> errors;
  const std::pair<const std::array<std::uint8_t, PO2CalibrationPageSize>*, std::uint16_t> pages[] = {
      {&PageA, FP_PO2CalPageA}, {&PageB, FP_PO2CalPageB}};
  for (const auto& [page, row] : pages) {
    // A page without the signature holds no calibrations and is skipped without an error.
    if (LE16(page->data() + PO2CalSignatureOffset) != PO2CalSignature) continue;
    std::string err;
    // A fresh TNotDurable for each page, so page B's report never carries page A's state; a
    // failure on A does not stop B.
    TNotDurable notDurable;
    if (!SaveCalibrationData(Serial, page->data(), Flash_Page_Constant(row), Day, &err, &notDurable))
      errors.push_back("The PO2 calibration page could not be saved: " + err + ".");
    else if (notDurable)
      errors.push_back("The PO2 calibration page " + NotDurableWords(notDurable.Errno) + ". The data folder is " +
                       notDurable.Folder + ".");
  }
  return errors;
}

bool GetLatestCalibFile(std::vector<std::string>& Files, bool WantFiles) {
  Files.clear();
  const auto files = CalibFiles();
  std::set<std::string> serials;
  // The set keeps each 8-character prefix once, in text order; any .calib file makes the result
  // true, even one whose name fits no pattern below.
  for (const auto& f : files) serials.insert(f.Name.substr(0, 8));
  if (serials.empty()) return false;
  if (!WantFiles) return true;
  for (const auto& serial : serials)
    for (const char* kind : {"_f.calib", "_o.calib"}) {
      const TCalibFile* best = nullptr;
      for (const auto& f : files) {
        const std::string& n = f.Name;
        // serial + "_" + five characters + kind
        if (n.size() != serial.size() + 1 + 5 + 8 || n.compare(0, serial.size(), serial) != 0 ||
            n[serial.size()] != '_' || !n.ends_with(kind))
          continue;
        if (!best || Newer(f.Modified, best->Modified)) best = &f;
      }
      if (best) Files.push_back(best->Name);
    }
  return true;
}

bool ComparePO2Calibrations(const TPO2Calibration& A, const TPO2Calibration& B) {
  if (A.CalSerial != B.CalSerial) return A.CalSerial < B.CalSerial;
  return A.CalRecord.CalTimestamp < B.CalRecord.CalTimestamp;
}

bool GetAllCalibrations(std::vector<TPO2Calibration>& List) {
  // Entries are appended to List as it is given; seen only covers records added by this call.
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  for (const auto& f : CalibFiles()) {
    std::string data;
    if (!ReadFileBytes(DiveData + f.Name, data) || data.size() < CalibrationFileSize) continue;
    const auto* b = reinterpret_cast<const std::uint8_t*>(data.data());
    if (LE16(b + PO2CalSignatureOffset) != PO2CalSignature) continue;
    const std::uint32_t serial = LE32(b + PO2CalibrationPageSize);
    for (std::size_t i = 0; i < PO2RecordCount; ++i) {
      const TPPO2RecordStruct r = TPPO2RecordStruct::Decode(b + i * PO2RecordSize);
      if (r.CalTimestamp == PO2EmptySlot) continue;
      if (!seen.insert({r.CalTimestamp, serial}).second) continue;  // the first one added stays
      List.push_back({r, serial});
    }
  }
  // Stable, so entries with equal keys keep the order in which the files were scanned.
  std::stable_sort(List.begin(), List.end(), ComparePO2Calibrations);
  return !List.empty();
}

std::string PO2CellText(const std::array<std::uint16_t, 4>& Raw) {
  if (static_cast<unsigned>(Raw[0]) + Raw[1] + Raw[2] == 0) return "not tested";
  std::string text;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::uint32_t raw = Raw[k];
    // Raw 1000: 1858000 / 1024 = 1814, plus 5 minus 10 gives 1809, shown as "  180.9  "; raw 0
    // gives 5, shown as "   ---   ". Only the first three cells are shown.
    const std::uint16_t v = static_cast<std::uint16_t>(raw * 1858 / 1024 + 5 - raw / 100);
    if (v <= 5)
      text += "   ---   ";
    else
      text += "  " + std::to_string(v / 10) + "." + std::to_string(v % 10) + "  ";
  }
  return text;
}

std::string PO2CalDateText(std::uint32_t Timestamp) {
  const double when = RTCSecToDateTime(Timestamp);
  const std::string date = DiveFileDateText(when);  // "dd-mmm-yyyy"
  if (date.size() != 11) return {};
  // "dd-mmm-yyyy" becomes "dd mmm yy" (the last two year digits) before the clock time; a date
  // text of any other length gives an empty string.
  return date.substr(0, 2) + " " + date.substr(3, 3) + " " + date.substr(9, 2) + ",  " + FormatClockTime(when, true);
}
