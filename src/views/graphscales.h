#pragma once
// The scales of the profile graph: the plot rectangle, samples per minute,
// the time ticks, the full-scale depth and the pixels per sample and per
// depth unit. The painter and the info-box lookup both use this one
// function, so a click always finds the sample that is drawn under it.
//
// The label width (text width of "000" in the graph's font) is an input, so
// the arithmetic does not depend on the fonts of the machine.
#include <cmath>
#include <cstdint>

#include "data/divedata.h"

// Nearest whole number, a half going to the even one (inline: the painter
// places every sample with it).
inline std::int64_t GraphNearest(double v) {
  // Adding and taking away 1.5 x 2^52 leaves v rounded to a whole number in
  // the default rounding mode (half to even), as nearbyint does, without a
  // library call; exact for |v| below 2^51 (and kept as written, since
  // floating-point sums are not reassociated without fast-math).
  constexpr double kRound = 6755399441055744.0;
  if (v > -1.0e15 && v < 1.0e15) return static_cast<std::int64_t>((v + kRound) - kRound);
  if (!std::isfinite(v)) return 0;
  if (v > 9.0e15) return static_cast<std::int64_t>(9.0e15);
  if (v < -9.0e15) return static_cast<std::int64_t>(-9.0e15);
  return static_cast<std::int64_t>(std::nearbyint(v));  // default rounding: half to even
}

// Samples per minute of a dive: 240 div SampleRate for a converted device
// log (at least 1, also for intervals above a minute), 6 for a dive in the
// internal form or without a usable interval.
std::int32_t GraphSamplesPerMin(bool IsDeviceLog, std::int32_t SampleRate);

struct TGraphScaleInput {
  int Width = 0;        // paint box
  int Height = 0;
  bool TextVisible = true;   // the dlText layer: wider side margins
  int TextWidth000 = 0;      // text width of "000" in the graph's font
  std::int32_t SampleCount = 0;  // markers included
  bool IsDeviceLog = true;
  std::int32_t SampleRate = 40;  // quarter seconds
  float MaxDepth = 0;
  std::int32_t DepthUnits = 0;   // 1 feet, else metres
};

struct TGraphScales {
  // Plot rectangle.
  int L = 0, T = 0, R = 0, B = 0;
  std::int32_t SamplesPerMin = 1;
  int TickWidth = 1;           // Nearest(1.4 x width of "000"), at least 1
  int TicksFit = 1;            // (R - L) div TickWidth, at least 1
  std::int32_t MinutesPerTick = 5;
  std::int64_t SamplesPerTick = 5;
  // Depth: full scale, grid step and pixels per depth unit.
  double FullDepth = 0;
  double DepthStep = 3;
  double PxPerDepth = 0;
  // Time: columns (samples raised to a whole number of ticks) and pixels per sample.
  std::int64_t Columns = 0;
  double PxPerSample = 0;
  int RightSpace = 0;          // plot pixels right of the last sample
  // False when the dive has no depth or no samples (only the background is
  // drawn and the lookup finds nothing) or the plot has no room.
  bool HasData = false;
  bool HasRoom = false;        // R > L and B > T

  // Column of a sample.
  int X(std::int64_t Sample) const {
    return L + static_cast<int>(GraphNearest(static_cast<double>(Sample) * PxPerSample));
  }
  // Row of a depth.
  int YD(double Depth) const { return T + static_cast<int>(GraphNearest(Depth * PxPerDepth)); }
  // (x, y) lies strictly inside the plot rectangle.
  bool PlotContains(int x, int y) const { return L < x && x < R && T < y && y < B; }
};

TGraphScales ComputeGraphScales(const TGraphScaleInput& In);

// Samples of a dive that the views plot and index: the header's
// SampleCount, never more than the loaded block holds, 0 when negative.
std::int32_t GraphSampleCount(const TSWDive& Dive);

// The scales of Dive's graph in a Width x Height paint box, as the painter
// draws it and the info-box lookup finds its samples.
TGraphScales DiveGraphScales(const TSWDive& Dive, int Width, int Height, bool TextVisible,
                             int TextWidth000, bool IsDeviceLog, std::int32_t SampleRate);

// The sample under a paint-box column: (x - L) / pixels per sample rounded
// (a half to the even sample), held within 1 and SampleCount - 2.
std::int32_t GraphSampleAt(const TGraphScales& S, int x, std::int32_t SampleCount);

// The smallest skip s >= 1 for which Available div max(1, Count div s) >= Need;
// when no skip gives room, the one that leaves one label (Count + 1 or 1).
std::int64_t GraphLabelSkip(std::int64_t Available, std::int64_t Count, std::int64_t Need);
