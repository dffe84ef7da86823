#pragma once
// Dives for painting the profile graph at length: a long closed-circuit dive
// with 1-second samples (what the graph benchmark paints), a short dive with
// 10-second samples, and a rough one whose every series jumps, breaks off
// and reaches the edges of the plot.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "data/bookmarks.h"
#include "data/divedata.h"
#include "views/profilegraph.h"

namespace graphdives {

struct TGraphDive {
  TSWDive Dive;
  std::vector<std::int32_t> MixChanges{1};
  std::vector<TBookMark> Bookmarks;
  std::int32_t SampleRate = 4;  // quarter seconds
  float MaxPP = 0;
};

// The greatest partial pressure of the samples between the markers, and
// the sample count; called once the samples are in.
inline void Finish(TGraphDive& g) {
  TSWDive& d = g.Dive;
  d.Header.SampleCount = static_cast<std::int32_t>(d.Samples.size());
  for (std::size_t i = 1; i + 1 < d.Samples.size(); ++i) {
    const TDiveSeg& s = d.Samples[i];
    g.MaxPP = std::max({g.MaxPP, s.PO2, s.PN2, s.PHe});
    d.Header.MaxDepth = std::max(d.Header.MaxDepth, s.Depth);
  }
}

// Down to 90 m in 5 minutes, an hour there, then up at an even rate to the
// surface at the end, with a little wobble on every sample; the ceiling and
// its time to surface in steps of 3 m on the way up, a switch from trimix
// to EAN50 half-way, three fitted cells and two bail-out switches.
inline TGraphDive LongDive(int hours) {
  TGraphDive g;
  TSWDive& d = g.Dive;
  const int samples = hours * 3600;
  const double total = hours * 60.0;        // minutes
  const double ascent = 90 / (total - 60);  // metres a minute
  d.Header.DepthUnits = 0;
  d.Header.Model = 4;
  d.Header.SurfacePressure = 1013.25f;
  d.Header.PO2CellArray = std::make_shared<TPO2Array>(samples + 2);
  d.Header.BailSwaps = std::make_shared<TBailSwap>();
  d.Header.BailSwaps->Add(1, samples * 5 / 8);
  d.Header.BailSwaps->Add(0, samples * 5 / 8 + 300);
  d.Samples.reserve(samples + 2);
  d.Samples.push_back(DiveSegStartEndMarker);
  for (int i = 1; i <= samples; ++i) {
    TDiveSeg s;
    const double t = i / 60.0;  // minutes
    const double up = std::max(0.0, 90 - (t - 60) * ascent);
    double depth = t < 5 ? t * 18 : t < 60 ? 90 : up;
    depth += 0.4 * std::sin(i / 7.0);  // a diver never keeps still
    s.Depth = static_cast<float>(std::max(0.0, depth));
    s.FO2 = i < samples / 2 ? 0.10f : 0.5f;
    s.FHe = i < samples / 2 ? 0.70f : 0.0f;
    s.FN2 = 1 - s.FO2 - s.FHe;
    s.Circuit = ctClosed;
    s.SetPoint = 1.3f;
    s.PO2 = 1.3f;
    s.PN2 = s.FN2 * (1 + s.Depth / 10);
    s.PHe = s.FHe * (1 + s.Depth / 10);
    s.Ceiling = t > 60 ? static_cast<float>(std::max(0.0, std::floor(up / 3) * 3 - 9)) : 0;
    s.TTS = static_cast<std::int32_t>(s.Ceiling * 2);
    s.Temperature = static_cast<float>(120 + 30 * std::cos(t / 30));
    (*d.Header.PO2CellArray)[static_cast<std::size_t>(i)] = PO2Cells{0x77, {130, 129, 131}};
    d.Samples.push_back(s);
    if (i == samples / 2) g.MixChanges.push_back(i);
  }
  d.Samples.push_back(DiveSegStartEndMarker);
  g.Bookmarks = {TBookMark{1, 3600, "Bottom", "x"}, TBookMark{2, samples * 5 / 6, "Deco", "x"}};
  Finish(g);
  g.MaxPP = 3.5f;
  return g;
}

// Half an hour of 10-second samples: fewer samples than pixel columns.
inline TGraphDive ShortDive() {
  TGraphDive g;
  g.SampleRate = 40;
  TSWDive& d = g.Dive;
  d.Header.DepthUnits = 0;
  d.Header.Model = 4;
  d.Header.SurfacePressure = 1013.25f;
  d.Header.PO2CellArray = std::make_shared<TPO2Array>(182);
  d.Header.BailSwaps = std::make_shared<TBailSwap>();
  d.Header.BailSwaps->Add(2, 100);
  d.Samples.push_back(DiveSegStartEndMarker);
  for (int i = 1; i <= 180; ++i) {
    TDiveSeg s;
    s.Depth = static_cast<float>(i <= 12 ? 2.5 * i : i <= 150 ? 30 + 3 * std::sin(i / 5.0) : 30 - (i - 150));
    const bool nitrox = i >= 60;
    s.FO2 = nitrox ? 0.5f : 0.21f;
    s.FN2 = 1 - s.FO2;
    s.SetPoint = i < 120 ? -1 : 1.2f;
    s.PO2 = s.FO2 * (1 + s.Depth / 10);
    s.PN2 = s.FN2 * (1 + s.Depth / 10);
    s.Temperature = static_cast<float>(200 - i / 3);
    s.Ceiling = (i >= 90 && i <= 160) ? static_cast<float>(3 * ((170 - i) / 25)) : 0;
    s.TTS = static_cast<std::int32_t>(s.Ceiling * 2);
    (*d.Header.PO2CellArray)[static_cast<std::size_t>(i)] =
        PO2Cells{static_cast<std::uint8_t>(i % 17 == 0 ? 0x37 : 0x77), {120, 118, 125}};
    d.Samples.push_back(s);
  }
  d.Samples.push_back(DiveSegStartEndMarker);
  g.MixChanges = {1, 60, 120};
  g.Bookmarks = {TBookMark{0, 600, "Wreck", "x"}, TBookMark{3, 1500, "Up", "x"}};
  Finish(g);
  return g;
}

// Two hours of 1-second samples in feet whose every series misbehaves:
// spikes to the greatest depth and back, stretches at the surface, a
// ceiling that comes and goes from one sample to the next, cells that drop
// out, gases that sit on the bottom row, temperatures from -20 to 40
// degrees, gas changes on neighbouring samples.
inline TGraphDive RoughDive() {
  TGraphDive g;
  TSWDive& d = g.Dive;
  const int samples = 2 * 3600;
  d.Header.DepthUnits = 1;
  d.Header.TempUnits = 1;
  d.Header.Model = 5;
  d.Header.SurfacePressure = 980;
  d.Header.PO2CellArray = std::make_shared<TPO2Array>(samples + 2);
  d.Header.BailSwaps = std::make_shared<TBailSwap>();
  d.Header.BailSwaps->Add(0, 1);
  d.Header.BailSwaps->Add(1, samples / 3);
  d.Header.BailSwaps->Add(2, samples);
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> unit(0, 1);
  d.Samples.push_back(DiveSegStartEndMarker);
  for (int i = 1; i <= samples; ++i) {
    TDiveSeg s;
    double depth = 120 + 60 * std::sin(i / 300.0) + 20 * unit(rng);
    if (i % 97 == 0) depth = 300;                    // a spike to the bottom
    if (i > 2000 && i < 2300) depth = 0;             // back at the surface
    if (i > 5000 && i < 5400) depth = (i % 2) * 250; // from top to bottom each second
    s.Depth = static_cast<float>(depth);
    s.FO2 = 0.18f;
    s.FHe = i < 4000 ? 0.45f : 0.0f;
    s.FN2 = 1 - s.FO2 - s.FHe;
    s.SetPoint = (i / 500) % 3 == 0 ? 0 : 1.3f;
    s.PO2 = static_cast<float>(i % 613 == 0 ? 2.4 : 0.9 + 0.5 * unit(rng));
    s.PN2 = (i / 700) % 2 ? 0 : static_cast<float>(s.FN2 * (1 + depth / 33));
    s.PHe = (i / 900) % 2 ? 0 : static_cast<float>(s.FHe * (1 + depth / 33));
    s.Ceiling = i > 3000 ? static_cast<float>(((i / 40) % 3 == 0 || i % 2) ? 0 : 10 + 20 * unit(rng)) : 0;
    s.TTS = static_cast<std::int32_t>(s.Ceiling);
    s.Temperature = static_cast<float>(i % 1200 < 600 ? -200 : 400) + static_cast<float>(20 * unit(rng));
    const auto valid = static_cast<std::uint8_t>((unit(rng) < 0.9 ? 0x10 : 0) | (unit(rng) < 0.5 ? 0x20 : 0) |
                                                 ((i / 300) % 2 ? 0x40 : 0));
    (*d.Header.PO2CellArray)[static_cast<std::size_t>(i)] =
        PO2Cells{static_cast<std::uint8_t>(0x07 | valid),
                 {static_cast<std::uint8_t>(60 + 100 * unit(rng)), static_cast<std::uint8_t>(i % 255),
                  static_cast<std::uint8_t>(i % 50 == 0 ? 255 : 110)}};
    d.Samples.push_back(s);
  }
  d.Samples.push_back(DiveSegStartEndMarker);
  g.MixChanges = {1, 1500, 1501, 4000, 6000};
  g.Bookmarks = {TBookMark{0, 60, "Start", "x"}, TBookMark{1, 5200, "Yo-yo", "x"},
                 TBookMark{2, 7199, "End", "x"}};
  Finish(g);
  return g;
}

// The state a dive window would paint the dive with, with the default
// layers; the caller turns layers on and off.
inline TProfileGraphState StateOf(const TGraphDive& g) {
  TProfileGraphState st;
  st.SWDive = &g.Dive;
  st.SampleRate = g.SampleRate;
  st.DepthPerAtm = g.Dive.Header.DepthUnits == 1 ? 33 : 10;
  st.MaxPP = g.MaxPP;
  st.MixChanges = &g.MixChanges;
  st.Bookmarks = &g.Bookmarks;
  st.ScenerySeed = 7;
  return st;
}

}  // namespace graphdives
