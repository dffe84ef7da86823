#pragma once
// A demo dive of the device peers loaded as the program loads a downloaded
// X1 or DR5 dive.
#include <cstdint>
#include <string>
#include <vector>

#include "data/loader.h"
#include "peers/x1sim.h"

namespace demodives {

// The dive as the program loads it: description, index entry, identity,
// configuration block with its gases, and the samples (the DR5 transfer
// stores the same host-order form).
inline bool LoadSimDive(const x1sim::SimDive& d, TSWDive& dive, TDiveData& header, float& depthPerAtm) {
  x1sim::X1SimFlash flash;
  flash.SetDevice("00054321", "5.12");
  flash.AddDive(d);
  std::vector<std::uint8_t> image(256, 0);
  const auto entry = flash.Entry(0);
  image.insert(image.end(), entry.begin(), entry.end());
  std::string identity = "00054321-5.12";
  identity.resize(16, '\0');
  image.insert(image.end(), identity.begin(), identity.end());
  const auto cfg = flash.ConfigBytes(0);
  const auto smp = flash.SampleBytes(0);
  image.insert(image.end(), cfg.begin(), cfg.end());
  image.insert(image.end(), smp.begin(), smp.end());
  TMemoryStream st;
  std::int32_t rate = 0;
  bool dev = false, tdc = false;
  if (!LoadToSWDiveFormatFromBytes(image, st, "00054321_001_01-Jan-2020.qxdive", rate, depthPerAtm, dev,
                                   tdc, &header))
    return false;
  return TSWDive::Decode(st, dive);
}

}  // namespace demodives
