#pragma once
// Shared by the VAZ-3 cloud tests: a temporary home for the data folder and
// the settings file, VAZ-3 dive records from the fixture builder, and
// replies of the cloud log service built byte by byte.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settingsstore.h"
#include "data/fixture_builder.h"
#include "core/folders.h"

namespace cloudtest {

using Bytes = std::vector<std::uint8_t>;

// A fresh data folder and settings file for one test; the globals are put
// back afterwards.
struct TempHome {
  std::string root, data, settings;
  std::string oldData, oldPath, oldName;
  TempHome() {
    std::string t = (std::filesystem::temp_directory_path() / "qvvaz3XXXXXX").string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    root = t;
    data = root + "/divedata/";
    settings = root + "/settings/";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(settings);
    oldData = DiveData;
    oldPath = RegistryXMLPath;
    oldName = RegistryXMLFileName;
    DiveData = data;
    RegistryXMLPath = settings;
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
  }
  ~TempHome() {
    DiveData = oldData;
    RegistryXMLPath = oldPath;
    RegistryXMLFileName = oldName;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string SettingsFile() const { return settings + "quorvanta_rodiriv.conf"; }
  // Names of the files in the data folder.
  std::set<std::string> DataFiles() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(data)) names.insert(e.path().filename().string());
    return names;
  }
  // Every file below the temporary root (to find files written elsewhere).
  std::set<std::string> AllFiles() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file()) names.insert(e.path().lexically_relative(root).string());
    return names;
  }
};

// Writes settings values into the key (creating it).
inline void StoreSettings(const std::vector<std::pair<std::string, std::string>>& values) {
  TRegistry reg;
  if (!reg.OpenKey(QVRegistryKey, true)) throw std::runtime_error("settings key");
  for (const auto& [name, value] : values) reg.WriteString(name, value);
  if (!reg.CloseKey()) throw std::runtime_error("settings write");
}

// A settings value, or "<absent>".
inline std::string StoredSetting(const std::string& name) {
  TRegistry reg;
  if (!reg.OpenKey(QVRegistryKey, false)) return "<absent>";
  const std::string v = reg.ValueExists(name) ? reg.ReadString(name) : "<absent>";
  reg.CloseKey();
  return v;
}

// Unix seconds of a UTC date and time.
inline std::uint32_t UnixTime(int y, int m, int d, int hh, int mm) {
  // Days from civil (proleptic Gregorian).
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = era * 146097L + static_cast<long>(doe) - 719468L;
  return static_cast<std::uint32_t>(days * 86400L + hh * 3600L + mm * 60L);
}

// One VAZ-3 dive log as the service hands it out: an open-circuit dive on
// air whose samples have the given depths (centimetres).
inline Bytes CloudRecord(std::uint32_t number, std::uint32_t startUnix, std::int8_t utcOffset,
                         const std::vector<std::uint32_t>& depthsCm = {1000, 2500, 1200}) {
  fixtures::Vaz3Dive d;
  d.Header.Open.DiveMode = 1;
  d.Header.Open.SurfacePressure = 1013;
  d.Header.Open.DiveNumber = number;
  d.Header.Open.StartTime = startUnix;
  d.Header.Open.UTCOffset = utcOffset;
  d.Header.Open.SampleInterval = 10;
  d.Header.Open.FirmwareVersion = 305;
  d.Header.Close.EndTime = startUnix + 600;
  d.Header.Close.DurationSeconds = 600;
  d.Gases = {fixtures::Gas(79, 0, 1, 0)};
  d.Records = {fixtures::Vaz3VersionMarker(2)};
  for (auto cm : depthsCm) d.Records.push_back(fixtures::Vaz3Data({{tdc_data_depth, cm}}));
  d.Records.push_back(fixtures::Vaz3End());
  return fixtures::Vaz3LogBytes(d);
}

// A configuration block the import accepts (marker word, version 4).
inline Bytes ConfigBlock(std::size_t size = 48) {
  Bytes b(size, 0x11);
  const std::uint8_t head[8] = {0xCC, 0x11, 0x11, 0xCC, 4, 0, 0, 0};
  for (std::size_t i = 0; i < 8 && i < size; ++i) b[i] = head[i];
  return b;
}

inline void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void AddU32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  PutU32(b, b.size() - 4, v);
}
inline void AddText(Bytes& b, const std::string& s, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
}

struct IndexedRecord {
  std::uint32_t Number;
  Bytes Record;
};

// LOG section: head, index (number, offset, size), records back to back.
inline Bytes LogSection(const std::string& sn9, const std::vector<IndexedRecord>& dives) {
  Bytes s;
  AddText(s, "LOG", 3);
  AddText(s, sn9, 9);
  AddU32(s, static_cast<std::uint32_t>(12 * dives.size()));
  AddU32(s, 0);
  std::uint32_t offset = 0;
  for (const auto& d : dives) {
    AddU32(s, d.Number);
    AddU32(s, offset);
    AddU32(s, static_cast<std::uint32_t>(d.Record.size()));
    offset += static_cast<std::uint32_t>(d.Record.size());
  }
  for (const auto& d : dives) s.insert(s.end(), d.Record.begin(), d.Record.end());
  return s;
}

// CFG section: the block starts at offset 16 of the section.
inline Bytes CfgSection(const std::string& sn9, const Bytes& block) {
  Bytes s;
  AddText(s, "CFG", 3);
  AddText(s, sn9, 9);
  AddU32(s, static_cast<std::uint32_t>(block.size()));
  s.insert(s.end(), block.begin(), block.end());
  while (s.size() < 20) s.push_back(0);
  return s;
}

inline Bytes PO2Section(const std::string& sn9, std::size_t dataSize = 16) {
  Bytes s;
  AddText(s, "PO2", 3);
  AddText(s, sn9, 9);
  AddU32(s, static_cast<std::uint32_t>(dataSize));
  AddU32(s, 0);
  s.resize(s.size() + dataSize, 0x55);
  return s;
}

// The reply: section count, their lengths, the sections.
inline std::string Reply(const std::vector<Bytes>& sections) {
  Bytes r;
  AddU32(r, static_cast<std::uint32_t>(sections.size()));
  for (const auto& s : sections) AddU32(r, static_cast<std::uint32_t>(s.size()));
  for (const auto& s : sections) r.insert(r.end(), s.begin(), s.end());
  return std::string(r.begin(), r.end());
}

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace cloudtest
