/*
 * Finds the sample under a click on the dive graph and turns it into the info box's text lines.
 * LookupInfoSample builds the same scales the painter uses and maps the click's x to a sample.
 * BuildInfoLines then describes that sample using the lookup's samples per minute. Every read of a
 * sample goes through SegAt, so any index outside the plotted count reads as the start/end marker
 * rather than past the array.
 */
#include "views/infobox.h"

#include <algorithm>
#include <cmath>

#include "views/divefigures.h"

namespace {

// The limit is the plotted count, not the vector's size, so entries beyond the header's
// SampleCount are never read.
const TDiveSeg& SegAt(const TSWDive& Dive, std::int64_t i) {
  return (i >= 0 && i < GraphSampleCount(Dive)) ? Dive.Samples[static_cast<std::size_t>(i)]
                                                : DiveSegStartEndMarker;
}


}  // namespace

TInfoLookup LookupInfoSample(const TSWDive& Dive, int Width, int Height, bool TextVisible,
                             int TextWidth000, bool IsDeviceLog, std::int32_t SampleRate, int x,
                             int y) {
  TInfoLookup r;
  const TGraphScales s =
      DiveGraphScales(Dive, Width, Height, TextVisible, TextWidth000, IsDeviceLog, SampleRate);
  // Inside is set before the data check, so a caller can tell a click on an empty plot from one
  // outside it.
  r.Inside = s.PlotContains(x, y);
  if (!r.Inside) return r;
  r.SamplesPerMin = s.SamplesPerMin;
  if (!s.HasData) return r;
  r.HasLines = true;
  r.Sample = GraphSampleAt(s, x, GraphSampleCount(Dive));
  r.PointX = s.X(r.Sample);
  // The point follows the sample's depth, not the click's y, so the mark sits on the profile line.
  r.PointY = s.YD(SegAt(Dive, r.Sample).Depth);
  r.SampleWidth = static_cast<float>(s.PxPerSample);
  return r;
}

double VerticalSpeedAt(const TSWDive& Dive, std::int64_t D, std::int64_t Step) {
  // The fast path is taken when all four samples exist. A negative step or an index near either
  // end reads each sample through SegAt instead.
  if (Step >= 0 && D - 3 * Step >= 0 && D < GraphSampleCount(Dive)) return VerticalSpeedAt(Dive.Samples.data(), D, Step);
  const double mean = (static_cast<double>(SegAt(Dive, D - 3 * Step).Depth) + SegAt(Dive, D - 2 * Step).Depth +
                       SegAt(Dive, D - Step).Depth) /
                      3;
  return (SegAt(Dive, D).Depth - mean) * 3;
}

double InfoVerticalSpeed(const TSWDive& Dive, std::int32_t D, bool IsDeviceLog, std::int32_t SampleRate) {
  // Samples per 10 seconds, SampleRate being in quarter seconds: a rate of 4 gives steps of 10. A
  // dive in the internal form, or one without a rate, uses 1.
  const std::int64_t e = (IsDeviceLog && SampleRate > 0) ? 40 / SampleRate : 1;
  // With 10-sample steps, samples 0 to 40 report no speed.
  if (!(4 * e < D)) return 0;
  return VerticalSpeedAt(Dive, D, e);
}

std::vector<std::string> BuildInfoLines(const TSWDive& Dive, std::int32_t D, std::int32_t SamplesPerMin,
                                        bool IsDeviceLog, std::int32_t SampleRate, float DepthPerAtm) {
  std::vector<std::string> lines;
  const TDiveData& hd = Dive.Header;
  const TDiveSeg& s = SegAt(Dive, D);
  const bool feet = hd.DepthUnits == 1;
  const std::string unit = feet ? "ft" : "m";
  // Kept at 1 or more so the time below never divides by zero.
  const std::int32_t spm = std::max<std::int32_t>(1, SamplesPerMin);

  // Minutes as a fraction of a day for the clock format: sample 90 at 6 per minute is 15 minutes,
  // so 15/1440.
  lines.push_back("Time: " + FormatClockTime(static_cast<double>(D) / spm / 1440.0, true));
  lines.push_back("Depth: " + (feet ? FormatFixed(s.Depth, 1) + " ft  " : FormatFixed(s.Depth, 2) + " m  "));
  // Surface pressure is taken in millibar (divided by 1013.25) plus depth over DepthPerAtm. A
  // DepthPerAtm of 0 or less leaves the depth out.
  const double depthAtm = DepthPerAtm > 0 ? s.Depth / DepthPerAtm : 0;
  lines.push_back("Pressure: " + FormatFixed(hd.SurfacePressure / 1013.25 + depthAtm, 2) + " ATA");

  const double rate = InfoVerticalSpeed(Dive, D, IsDeviceLog, SampleRate);
  // A dead band of a sixth of DepthPerAtm per minute: at 10 m per atmosphere, rates within ±1.67
  // m/min show only the bare heading. Negative rates are ascents.
  const double still = DepthPerAtm / 6.0;
  if (rate < -still)
    lines.push_back("Asc rate: " + FormatFixed(-rate, 1) + " " + unit + "/min");
  else if (rate <= still)
    lines.push_back("Asc / Dec:");
  else
    lines.push_back("Dec rate: " + FormatFixed(rate, 1) + " " + unit + "/min");

  double t = s.Temperature;
  // Device-log temperatures are read as tenths of a degree Celsius, converted when TempUnits is 1.
  // Other dives print the stored value as it is.
  if (IsDeviceLog) {
    t = s.Temperature / 10.0;
    if (hd.TempUnits == 1) t = t * 9 / 5 + 32;
  }
  lines.push_back("Water temp: " + FormatFixed(t, 1));
  lines.push_back("Mix: " + MixStr(s));

  if (s.Circuit == ctClosed) {
    std::string cells;
    // Bit k-1 of the sample's Flags marks cell k as present, and readings are in hundredths, so
    // 120 prints as 1.20.
    if (hd.PO2CellArray && D >= 0 && static_cast<std::size_t>(D) < hd.PO2CellArray->size()) {
      const PO2Cells& e = (*hd.PO2CellArray)[static_cast<std::size_t>(D)];
      for (int k = 1; k <= 3; ++k) {
        if (!(e.Flags & (1u << (k - 1)))) continue;
        cells += "PO2_" + std::to_string(k) + ": " + FormatFixed(e.Cell[k - 1] * 0.01, 2);
        if (k < 3) cells += "  ";
      }
    }
    // With no cell readings, a positive set-point is shown; otherwise the open-circuit text is
    // shown.
    if (cells.empty()) cells = s.SetPoint > 0 ? "SetPoint: " + FormatFixed(s.SetPoint, 2) : "Using OC mix";
    lines.push_back(cells);
    // A mix with neither helium nor nitrogen is printed as pure oxygen.
    if (s.FHe != 0 || s.FN2 != 0) {
      lines.push_back("Inspired FO2: " + FormatFixed(s.InspFO2, 2));
      lines.push_back("Inspired FN2: " + FormatFixed(s.InspFN2, 2));
      if (s.FHe > 0) lines.push_back("Inspired FHe: " + FormatFixed(s.InspFHe, 2));
    } else {
      lines.push_back("Inspired FO2: 1.00");
    }
  }

  // A positive ceiling shows the stop and time to surface; otherwise the no-stop time is shown.
  if (s.Ceiling > 0)
    lines.push_back("StopDepth: " + FormatFloat("0.#", s.Ceiling) + " " + unit + "  TTS: " + std::to_string(s.TTS) + " min");
  else
    lines.push_back("NDL: " + std::to_string(s.NDL) + " min");
  return lines;
}
