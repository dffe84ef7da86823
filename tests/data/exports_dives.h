#pragma once
// Dives built in memory for the export tests, handed to the writers through
// their loader parameter, and a folder of real dive files for the loader.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "data/devicelayouts.h"
#include "data/export/loadeddive.h"
#include "data/fixture_builder.h"

namespace exporttest {

// 2021-03-04 10:15 as a date-time.
constexpr double kStart = 44259.0 + 615.0 / 1440.0;
// 2022-01-02 08:30, the clock of the generator block.
constexpr double kNow = 44563.0 + 510.0 / 1440.0;

inline TDiveSeg Seg(float Depth, float O2, float He, float Temp, float Ceiling = 0, int Stop = 0) {
  TDiveSeg s;
  s.Depth = Depth;
  s.FO2 = O2;
  s.FHe = He;
  s.FN2 = 1.0f - O2 - He;
  s.Temperature = Temp;
  s.Ceiling = Ceiling;
  s.StopTime = Stop;
  s.SetPoint = -1;
  return s;
}

// A dive with the given samples between the two markers: dive 42, started
// 2021-03-04 10:15, 47 minutes, ZHL-GF, 10-second samples.
inline TLoadedDive MakeDive(const std::vector<TDiveSeg>& Samples) {
  TLoadedDive d;
  TDiveData& h = d.Dive.Header;
  h.DiveNumber = 42;
  h.StartTime = kStart;
  h.EndTime = kStart + 47.0 / 1440.0;
  h.SurfaceInterval = 130;
  h.SurfacePressure = 1000;
  h.Model = 4;
  h.GFLow = 30;
  h.GFHigh = 70;
  h.CNSStart = 3;
  h.CNSEnd = 12;
  h.BatteryStart = 41;
  h.BatteryEnd = 36;
  h.Serial = "732215";
  d.Dive.Samples.push_back(DiveSegStartEndMarker);
  float maxDepth = 0;
  for (const TDiveSeg& s : Samples) {
    d.Dive.Samples.push_back(s);
    maxDepth = std::max(maxDepth, s.Depth);
  }
  d.Dive.Samples.push_back(DiveSegStartEndMarker);
  h.SampleCount = static_cast<std::int32_t>(d.Dive.Samples.size());
  h.MaxDepth = maxDepth;
  d.SampleRate = 40;
  d.IsDeviceLog = true;
  return d;
}

// The golden dive: air at 6 m, 50 % at 12.25 m with a 3 m stop of 2 and
// then 1 minute, a description with an ampersand and a quoted item.
inline TLoadedDive GoldenDive() {
  TLoadedDive d = MakeDive({Seg(6.0f, 0.21f, 0, 215), Seg(12.25f, 0.5f, 0, 205, 3, 2), Seg(3.0f, 0.5f, 0, 205, 3, 1)});
  d.Dive.Header.SetDescription("Reef & wreck, \"calm sea\"");
  return d;
}

// Paths mapped to dives; any other path fails to load.
struct MemoryDives {
  std::map<std::string, TLoadedDive> Dives;
  TDiveLoadFn Loader() const {
    return [this](const std::string& Path, TLoadedDive& Out) {
      const auto it = Dives.find(Path);
      if (it == Dives.end()) return false;
      Out = it->second;
      return true;
    };
  }
};

// ---- dive files for the loader ----

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TempDir {
 public:
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "qv_exports_XXXXXX").string();
    path_ = mkdtemp(t.data());
    path_ += "/";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// 2021-03-04 10:15:00 on the device clock (seconds since 2000-01-01).
constexpr std::uint32_t kDeviceStart = 668168100u;

// An open-circuit metric dive: air, then 50 % with a 3 m stop, ZHL-GF.
inline fixtures::X1Dive MetricDive() {
  fixtures::X1Dive d;
  d.Header.StartTime = kDeviceStart;
  d.Header.EndTime = kDeviceStart + 47 * 60;
  d.Header.SurfaceSeconds = 130 * 60;
  d.Header.DurationSeconds = 47 * 60;
  d.Header.DiveIndex = 41;
  d.Identity = "732215-1.23";
  d.Config.Length = 42;
  d.Config.Model = 4;
  d.Config.GFLow = 30;
  d.Config.GFHigh = 70;
  d.Config.CNSStart = 3;
  d.Config.CNSEnd = 12;
  d.Config.Battery34 = 41;
  d.Config.Battery35 = 36;
  d.Gases = {fixtures::Gas(79, 0, 0, 0), fixtures::Gas(50, 0, 0, 1)};
  d.Samples = {fixtures::Sample(600, 215, 0, 0, 40), fixtures::Sample(1225, 205, 0, 0, 25),
               fixtures::Sample(900, 205, 1, 300, 4, 0, 2), fixtures::Sample(300, 205, 1, 300, 3, 0, 1),
               fixtures::Sample(100, 210, 1, 0, 99)};
  return d;
}

// A closed-circuit dive in feet and Fahrenheit with oxygen cells, VPM-B.
inline fixtures::X1Dive ImperialCellDive() {
  fixtures::X1Dive d = MetricDive();
  d.Header.LogFlags = 2 | LogFlagsCells | LogFlagsImperial;
  d.Config.Model = 1;
  d.Config.Conservatism = 2;
  d.Gases = {fixtures::Gas(44, 35, 3, 10)};
  d.Samples.clear();
  for (const std::uint16_t cm : {1000, 3000, 2000}) {
    auto s = fixtures::Sample(cm, 180, 10, 0, 30, 130);
    s.Cells = PO2Cells{0x07, {128, 131, 127}};
    d.Samples.push_back(s);
  }
  return d;
}

inline std::string WriteDive(const std::string& folder, const std::string& name, const fixtures::X1Dive& d) {
  const std::string path = folder + name + ".qxdive";
  fixtures::WriteFile(path, fixtures::PackSmall(fixtures::X1LargeForm(d)));
  return path;
}

}  // namespace exporttest
