#pragma once
// A DR5 as the tests' downloads meet it: its serial, firmware "1.05", a
// number of dives a day apart, and its settings page.
#include <cstdint>

#include "peers/dr5vol.h"
#include "peers/x1sim.h"

namespace dr5vol {

inline DR5Image DeviceImage(int Dives, std::uint32_t Serial) {
  DR5Image img;
  img.SetDevice(Serial, "1.05");
  for (int i = 0; i < Dives; ++i) img.AddDive(x1sim::MakeDive(600000000 + 86400u * i, 2, i));
  img.SetSettings();
  return img;
}

}  // namespace dr5vol
