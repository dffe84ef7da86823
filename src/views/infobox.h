#pragma once
// The info box of the dive window: which sample lies under a click on the
// graph, and the lines that describe it (time, depth, pressure, rate, water
// temperature, mix, oxygen cells or set-point, inspired gases, stop or
// no-stop time). The lookup uses the graph's own scales, so the mark lands
// on the sample drawn under the click.
#include <cstdint>
#include <string>
#include <vector>

#include "data/divedata.h"
#include "views/graphscales.h"

struct TInfoLookup {
  bool Inside = false;    // the point lies strictly inside the plot rectangle
  bool HasLines = false;  // a sample was found (the dive has depth and samples)
  std::int32_t Sample = 0;
  int PointX = 0, PointY = 0;  // the sample's point on the profile, paint-box coordinates
  float SampleWidth = 0;       // pixels per sample
  std::int32_t SamplesPerMin = 0;
};

// The sample nearest to the paint-box point (x, y) of a Width x Height
// graph. TextWidth000 is the width of "000" in the graph's font.
TInfoLookup LookupInfoSample(const TSWDive& Dive, int Width, int Height, bool TextVisible,
                             int TextWidth000, bool IsDeviceLog, std::int32_t SampleRate, int x,
                             int y);

// The vertical speed at sample D in depth units per minute, positive while
// descending, with Step samples to 10 seconds: the depth against the mean of
// the three samples Step, 2 Step and 3 Step back (samples outside the dive
// read as the surface marker). The graph's rate bars draw the same figure.
double VerticalSpeedAt(const TSWDive& Dive, std::int64_t D, std::int64_t Step);
// The same over samples that all exist (0 <= D - 3 Step, D below the count):
// the graph's rate bars take it for every sample.
inline double VerticalSpeedAt(const TDiveSeg* Samples, std::int64_t D, std::int64_t Step) {
  const double mean =
      (static_cast<double>(Samples[D - 3 * Step].Depth) + Samples[D - 2 * Step].Depth + Samples[D - Step].Depth) / 3;
  return (Samples[D].Depth - mean) * 3;
}

// The vertical speed of the info box: VerticalSpeedAt with 10-second steps,
// 0 for the first 40 seconds.
double InfoVerticalSpeed(const TSWDive& Dive, std::int32_t D, bool IsDeviceLog, std::int32_t SampleRate);

// The lines of sample D.
std::vector<std::string> BuildInfoLines(const TSWDive& Dive, std::int32_t D, std::int32_t SamplesPerMin,
                                        bool IsDeviceLog, std::int32_t SampleRate, float DepthPerAtm);
