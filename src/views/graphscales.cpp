/*
 * Turns a paint-box size, the width of a label and a dive's sample count and depth into the
 * graph's scales: the plot rectangle, time ticks, full-scale depth, and pixels per sample and per
 * depth unit. DiveGraphScales fills the input from a dive and hands it to ComputeGraphScales.
 * GraphSampleAt reverses the column placement for a click, and GraphLabelSkip thins scale labels
 * to fit. No state is kept between calls, so each result depends only on its arguments.
 */
#include "views/graphscales.h"

#include <algorithm>
#include <cmath>

std::int32_t GraphSamplesPerMin(bool IsDeviceLog, std::int32_t SampleRate) {
  // A rate of 4 gives 60 samples per minute; a rate of 300 gives 240 div 300 = 0, which is raised
  // to 1.
  if (!IsDeviceLog || SampleRate <= 0) return 6;
  return std::max<std::int32_t>(1, 240 / SampleRate);
}

TGraphScales ComputeGraphScales(const TGraphScaleInput& In) {
  TGraphScales s;
  const int side = In.TextVisible ? 35 : 25;
  s.L = side;
  s.T = 25;
  s.R = In.Width - side;
  s.B = In.Height - 25;
  s.HasRoom = s.R > s.L && s.B > s.T;

  s.SamplesPerMin = GraphSamplesPerMin(In.IsDeviceLog, In.SampleRate);
  // A "000" 20 pixels wide gives 28 pixels per tick.
  s.TickWidth = std::max<int>(1, static_cast<int>(GraphNearest(1.4 * In.TextWidth000)));
  // A plot narrower than one label still gets one tick, so the search for
  // the tick spacing ends.
  s.TicksFit = std::max(1, (s.R - s.L) / s.TickWidth);
  const double minutes = static_cast<double>(In.SampleCount) / s.SamplesPerMin;
  // Minutes per tick grow in fives until the ticks fit. For example, 600 samples at 6 per minute
  // is 100 minutes; with 10 ticks fitting, 5 needs 20 ticks, so it settles at 10.
  s.MinutesPerTick = 5;
  while (s.TicksFit < minutes / s.MinutesPerTick) s.MinutesPerTick += 5;
  s.SamplesPerTick = static_cast<std::int64_t>(s.SamplesPerMin) * s.MinutesPerTick;

  // The time scale is filled before this return, so a dive without data still reports
  // SamplesPerMin and tick sizes.
  s.HasData = In.MaxDepth > 0 && In.SampleCount >= 1;
  if (!s.HasData) return s;

  // Full-scale depth: at least 70 ft or 21 m, a whole number of grid steps.
  const bool feet = In.DepthUnits == 1;
  const double minimum = feet ? 70 : 21;
  s.DepthStep = feet ? 10 : 3;
  double d = std::max<double>(In.MaxDepth, minimum);
  // For example, metres with MaxDepth 22.4: truncated to 22 plus 1 is 23, then 24, the next
  // multiple of 3. A MaxDepth of 18 becomes the minimum 21, already whole, and is kept.
  if (std::fmod(d, s.DepthStep) != 0) {
    d = std::trunc(d) + 1;
    while (std::fmod(d, s.DepthStep) != 0) d += 1;
  }
  s.FullDepth = d;
  s.PxPerDepth = (s.B - s.T) / d;

  const std::int64_t n = In.SampleCount;
  // Sample count raised to whole ticks: 605 samples at 60 per tick give 660 columns, so the last
  // tick lands on R.
  s.Columns = n % s.SamplesPerTick == 0 ? n : (n / s.SamplesPerTick + 1) * s.SamplesPerTick;
  s.PxPerSample = static_cast<double>(s.R - s.L) / static_cast<double>(s.Columns);
  s.RightSpace = (s.R - s.L) - static_cast<int>(GraphNearest(static_cast<double>(n - 1) * s.PxPerSample));
  return s;
}

std::int32_t GraphSampleCount(const TSWDive& Dive) {
  const auto held = static_cast<std::int64_t>(Dive.Samples.size());
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(Dive.Header.SampleCount, 0, held));
}

TGraphScales DiveGraphScales(const TSWDive& Dive, int Width, int Height, bool TextVisible,
                             int TextWidth000, bool IsDeviceLog, std::int32_t SampleRate) {
  TGraphScaleInput in;
  in.Width = Width;
  in.Height = Height;
  in.TextVisible = TextVisible;
  in.TextWidth000 = TextWidth000;
  in.SampleCount = GraphSampleCount(Dive);
  in.IsDeviceLog = IsDeviceLog;
  in.SampleRate = SampleRate;
  in.MaxDepth = Dive.Header.MaxDepth;
  in.DepthUnits = Dive.Header.DepthUnits;
  return ComputeGraphScales(in);
}

std::int32_t GraphSampleAt(const TGraphScales& S, int x, std::int32_t SampleCount) {
  // Without data PxPerSample keeps its 0 default; sample 1 is returned instead of dividing by
  // zero.
  if (S.PxPerSample <= 0) return 1;
  std::int64_t d = GraphNearest((x - S.L) / S.PxPerSample);
  // The minimum is taken before the maximum, so with fewer than three samples the result is 1.
  d = std::min<std::int64_t>(d, SampleCount - 2);
  d = std::max<std::int64_t>(d, 1);
  return static_cast<std::int32_t>(d);
}

std::int64_t GraphLabelSkip(std::int64_t Available, std::int64_t Count, std::int64_t Need) {
  if (Need <= 0) return 1;
  // Available div m >= Need holds exactly for m <= Available div Need.
  const std::int64_t q = Available / Need;
  // For example, Available 100, Count 20 and Need 12 give q = 8 and a skip of 20 div 9 + 1 = 3: 6
  // labels of 16 pixels each.
  if (q < 1) return std::max<std::int64_t>(1, Count + 1);  // no skip gives room
  // The smallest s with Count div s <= q.
  return std::max<std::int64_t>(1, Count / (q + 1) + 1);
}
