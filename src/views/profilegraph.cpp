#include "views/profilegraph.h"

#include <QRect>

#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "views/canvas.h"
#include "views/divefigures.h"
#include "views/graphscales.h"
#include "views/infobox.h"

std::function<std::int32_t()> GraphBookmarkTimeSource;

QFont ProfileGraphFont() {
  QFont f;
  f.setPixelSize(12);
  return f;
}

namespace {

constexpr std::uint32_t clRed = 0x0000FF;
constexpr std::uint32_t clFuchsia = 0xFF00FF;
constexpr std::uint32_t clWhite = 0xFFFFFF;

int Nearest(double v) { return static_cast<int>(GraphNearest(v)); }

QString Num(std::int64_t v) { return QString::number(static_cast<qlonglong>(v)); }

// A tint of a colour towards white: each channel c becomes
// c + ((255 - c) div 10) x m.
std::uint32_t Tint(std::uint32_t color, int m) {
  auto ch = [m](int c) { return c + ((255 - c) / 10) * m; };
  return RGBColor(ch(ColorRed(color)), ch(ColorGreen(color)), ch(ColorBlue(color)));
}

class TGraphPainter {
 public:
  TGraphPainter(QPainter& p, int w, int h, const TProfileGraphState& st, const QFont& font,
                TCanvasRecord* record)
      : c_(p, font), W_(w), H_(h), st_(st), ly_(st.DrawLayers) {
    c_.SetRecord(record);
    c_.SetReference(st.ReferenceRendering);
  }

  TProfileGraphResult Run();

 private:
  bool Vis(TDrawLayer l) const { return ly_[l].Visible; }
  std::uint32_t Col(TDrawLayer l) const { return ly_[l].Color; }
  // Sample i of the dive, 0 <= i < n_ (the loops over every sample).
  const TDiveSeg& In(std::int64_t i) const { return samples_[i]; }
  // Sample i; indexes outside the dive read as the surface marker.
  const TDiveSeg& Seg(std::int64_t i) const {
    return (i >= 0 && i < n_) ? dive_->Samples[static_cast<std::size_t>(i)] : DiveSegStartEndMarker;
  }
  // Column of sample i (every series places every sample: computed once).
  int X(std::int64_t i) const {
    return (i >= 0 && i < static_cast<std::int64_t>(xs_.size())) ? xs_[static_cast<std::size_t>(i)] : s_.X(i);
  }
  int YD(double d) const { return s_.YD(d); }
  int YP(double p) const { return s_.B - Nearest(p * pxP_); }
  bool AnyPartialPressure() const {
    return Vis(dlInspiredO2) || Vis(dlInspiredN2) || Vis(dlInspiredHe) || Vis(dlPO2Cells);
  }
  // The right scale is the partial pressures' when any is shown, else the
  // water temperature's.
  bool PartialPressureShown() const { return AnyPartialPressure() && !gauge_; }
  bool WaterTemperatureShown() const { return !PartialPressureShown() && Vis(dlWaterT); }
  // The right-hand scale writes at x; a text that would run past the
  // picture's right edge with the font in use moves left just enough to end
  // inside it, rather than being cut.
  int RightScaleX(int x, const QString& text) { return std::min(x, W_ - 1 - c_.TextWidth(text)); }
  void Line(int x1, int y1, int x2, int y2) { c_.Segment(x1, y1, x2, y2); }
  int AtaOffset() const {
    const double a = st_.DepthPerAtm * s_.PxPerDepth;
    return Nearest(a - dive_->Header.SurfacePressure / 1013.25 * a);
  }

  // Draws samples From to To of a series with LineTo to (X(i), Row(i)).
  // Row(i) may instead return Single, and Single(i) then draws sample i on
  // its own. Of the other samples on one column only those a polyline keeps
  // (TColumnRun) reach the canvas, so the samples cost no more than a
  // column each (in the reference rendering every sample goes through).
  static constexpr int Single = std::numeric_limits<int>::min();
  template <class RowFn, class SingleFn>
  void Series(std::int64_t From, std::int64_t To, RowFn Row, SingleFn DrawSingle);

  void TemperatureRange();
  void DepthOrAtaGrid();
  void PartialPressureGrid();
  void TimeGrid();
  void GasChanges();
  void RateBars();
  void Decompression();
  void TimeToSurface();
  void Ceiling();
  void CellsAndInspired();
  void Cells();
  void Inspired();
  void WaterTemperature();
  void Scenery();
  void Labels();
  void Bookmarks();
  void Profile();
  void BookmarkTarget();
  void InfoCursor();

  TCanvas c_;
  int W_, H_;
  const TProfileGraphState& st_;
  const TDrawLayerDetailsArray& ly_;
  const TSWDive* dive_ = nullptr;
  const TDiveSeg* samples_ = nullptr;
  std::int64_t n_ = 0;
  int th_ = 0;
  TGraphScales s_;
  bool gauge_ = false;
  bool feet_ = false;
  int tMax_ = 0, tMin_ = 0;
  double pxP_ = 0;
  int ataOffset_ = 0;
  std::int64_t ppSkip_ = 1;
  std::vector<int> xs_;  // X of every sample
};

TProfileGraphResult TGraphPainter::Run() {
  TProfileGraphResult res;
  c_.SetFontColor(Col(dlText));
  th_ = c_.TextHeight("X");

  // No dive: the file name and nothing else, not even the background.
  if (!st_.SWDive) {
    c_.TextOut(10, 10, "Unable to locate file, or load data from:");
    c_.TextOut(10, 10 + Nearest(1.5 * th_), QString::fromStdString(st_.DiveFileName));
    return res;
  }
  dive_ = st_.SWDive;
  const TDiveData& hd = dive_->Header;
  n_ = GraphSampleCount(*dive_);
  samples_ = dive_->Samples.data();
  feet_ = hd.DepthUnits == 1;

  // Time scale.
  s_ = DiveGraphScales(*dive_, W_, H_, Vis(dlText), c_.TextWidth("000"), st_.IsDeviceLog, st_.SampleRate);
  res.SamplesPerMinSet = true;
  res.SamplesPerMin = s_.SamplesPerMin;

  gauge_ = hd.Model == 0;
  if (WaterTemperatureShown()) TemperatureRange();

  // Background.
  c_.SetBrush(Col(dlBackGround), TBrushStyle::Solid);
  c_.FillRect(5, 5, W_ - 5, H_ - 5);
  if (!s_.HasData) return res;
  // A paint box too small for a plot area shows the background only.
  if (!s_.HasRoom) return res;

  res.GraphRightSpaceSet = true;
  res.GraphRightSpace = s_.RightSpace;
  xs_.resize(static_cast<std::size_t>(n_));
  for (std::int64_t i = 0; i < n_; ++i) xs_[static_cast<std::size_t>(i)] = s_.X(i);
  pxP_ = (gauge_ || !(st_.MaxPP > 0)) ? 0 : (s_.B - s_.T) / (1.25 * st_.MaxPP);
  ataOffset_ = 0;
  ppSkip_ = GraphLabelSkip(s_.B - s_.T, GraphNearest(st_.MaxPP / 0.1), th_ + 4);

  DepthOrAtaGrid();
  PartialPressureGrid();
  TimeGrid();
  GasChanges();
  RateBars();
  Decompression();
  CellsAndInspired();
  Scenery();
  if (Vis(dlText)) Labels();
  if (Vis(dlBookmark)) Bookmarks();
  if (Vis(dlDive)) Profile();
  if (st_.ShowBookmarkMarker) BookmarkTarget();
  if (st_.InfoVisible) InfoCursor();
  c_.Flush();
  return res;
}

// Temperature range in whole degrees of the unit shown (only the water
// temperature's curve and scale use it).
void TGraphPainter::TemperatureRange() {
  // (Rounding keeps the order, so only the extremes are rounded; a value
  // that is not a number rounds to 0.)
  tMax_ = -40;
  tMin_ = 212;
  float hottest = -std::numeric_limits<float>::infinity(), coldest = std::numeric_limits<float>::infinity();
  bool odd = false;
  for (std::int64_t i = 1; i <= n_ - 2; ++i) {
    const float t = In(i).Temperature;
    if (!std::isfinite(t)) {
      odd = true;
      continue;
    }
    hottest = std::max(hottest, t);
    coldest = std::min(coldest, t);
  }
  if (hottest >= coldest) {
    tMax_ = std::max(tMax_, Nearest(hottest / 10.0 + 2));
    tMin_ = std::min(tMin_, Nearest(coldest / 10.0 - 2));
  }
  if (odd) {
    tMax_ = std::max(tMax_, 0);
    tMin_ = std::min(tMin_, 0);
  }
  if (dive_->Header.TempUnits == 1) {
    tMax_ = Nearest(tMax_ * 9.0 / 5.0) + 32;
    tMin_ = Nearest(tMin_ * 9.0 / 5.0) + 32;
  }
}

template <class RowFn, class SingleFn>
void TGraphPainter::Series(std::int64_t From, std::int64_t To, RowFn Row, SingleFn DrawSingle) {
  const bool every = st_.ReferenceRendering;
  TColumnRun run;
  auto out = [this](QPoint p) { c_.LineTo(p.x(), p.y()); };
  for (std::int64_t i = From; i <= To; ++i) {
    const int y = Row(i);
    if (y == Single) {
      run.Close(out);
      DrawSingle(i);
      continue;
    }
    const QPoint p(X(i), y);
    if (every) {
      out(p);
    } else if (!run.Take(p)) {
      run.Close(out);
      run.Start(p);
    }
  }
  run.Close(out);
}

void TGraphPainter::DepthOrAtaGrid() {
  if (Vis(dlGrid)) {
    c_.SetPen(Col(dlGrid), 1, TPenStyle::Dot);
    for (std::int64_t k = 0;; ++k) {
      const int y = s_.T + Nearest(k * s_.DepthStep * s_.PxPerDepth);
      if (y > s_.B) break;
      Line(s_.L, y, s_.R, y);
    }
  } else if (Vis(dlATA) && st_.DepthPerAtm > 0) {
    c_.SetPen(Col(dlATA), 1, TPenStyle::Dot);
    ataOffset_ = AtaOffset();
    Line(s_.L, s_.T, s_.R, s_.T);
    const double rowStep = st_.DepthPerAtm * s_.PxPerDepth;
    // Rows above the plot are never drawn; start near the first one inside.
    std::int64_t k = ataOffset_ < 0 ? static_cast<std::int64_t>(-ataOffset_ / rowStep) : 0;
    for (;; ++k) {
      const int y = s_.T + ataOffset_ + Nearest(k * rowStep);
      if (y > s_.B) break;
      if (y > s_.T + 2) Line(s_.L, y, s_.R, y);
    }
  }
}

void TGraphPainter::PartialPressureGrid() {
  if (!AnyPartialPressure() || !Vis(dlppGrid) || gauge_ || !(pxP_ > 0)) return;
  c_.SetPen(Col(dlppGrid), 1, TPenStyle::DashDotDot);
  double p = 0;
  for (std::int64_t k = 1;; ++k) {
    p += 0.1;
    const int y = YP(p);
    if (s_.T + th_ > y) break;
    if (k % ppSkip_ == 0) Line(s_.L, y, s_.R, y);
  }
  if (!Vis(dlGrid)) Line(s_.L, s_.B, s_.R, s_.B);
}

void TGraphPainter::TimeGrid() {
  if (!Vis(dlGrid) && !Vis(dlATA) && !Vis(dlppGrid)) return;
  c_.SetPen(Col(dlGrid), 1, TPenStyle::Dot);
  const double tick = static_cast<double>(s_.SamplesPerTick) * s_.PxPerSample;
  for (std::int64_t k = 0;; ++k) {
    const int x = s_.L + Nearest(k * tick);
    if (x > s_.R) break;
    Line(x, s_.T, x, s_.B);
  }
  if (n_ / s_.SamplesPerMin <= 5) {
    for (std::int64_t k = 0;; ++k) {
      const int x = s_.L + Nearest(k * tick / 20);
      if (x > s_.R) break;
      c_.SetPenStyle(k % 4 == 0 ? TPenStyle::Solid : (k % 2 == 0 ? TPenStyle::DashDot : TPenStyle::Dot));
      Line(x, s_.T, x, s_.B);
    }
  }
}

void TGraphPainter::GasChanges() {
  if (!Vis(dlGasMix) || gauge_) return;
  c_.SetPen(Col(dlGasMix), 1, TPenStyle::Solid);
  const int h = th_ + 2;
  Line(s_.L, s_.T - h, s_.L, s_.T);
  if (!st_.MixChanges) return;
  const auto& mc = *st_.MixChanges;
  for (std::size_t j = 1; j < mc.size(); ++j) {
    const int x = X(mc[j]);
    Line(x, s_.T - h, x, Vis(dlDive) ? YD(Seg(mc[j]).Depth) : s_.T);
  }
}

void TGraphPainter::RateBars() {
  if (!Vis(dlVSI) || st_.SampleRate < 1 || st_.SampleRate > 40) return;
  c_.SetPen(Col(dlVSI), 2, TPenStyle::Solid);
  const std::uint32_t base = Col(dlVSI);
  const std::uint32_t tint8 = Tint(base, 8), tint5 = Tint(base, 5), tint2 = Tint(base, 2);
  const double rateStep = feet_ ? 10 : 3;
  const int y0 = s_.T + ataOffset_ +
                 Nearest(std::trunc(s_.FullDepth * 0.33 / rateStep) * rateStep * s_.PxPerDepth);
  const std::int64_t k = 40 / st_.SampleRate;
  for (std::int64_t i = 4 * k; i <= n_ - 1; ++i) {
    const double rate = VerticalSpeedAt(samples_, i, k);
    const double band = std::trunc(std::fabs(rate) / rateStep);
    c_.SetPenColor(band == 0 ? tint8 : band == 1 ? tint5 : band == 2 ? tint2 : base);
    const int y = std::clamp(y0 + Nearest(rate * s_.PxPerDepth), s_.T + 1, s_.B - 1);
    const int x = X(i);
    c_.Segment(x, rate > 0 ? y0 + 1 : y0, x, y);
  }
}

void TGraphPainter::Decompression() {
  if (!Vis(dlDeco)) return;
  if (Vis(dlTTS)) TimeToSurface();
  Ceiling();
}

void TGraphPainter::TimeToSurface() {
  c_.SetPen(Col(dlTTS), 1, TPenStyle::Dot);
  const double threshold = feet_ ? 10 : 3;
  const std::int64_t spt = s_.SamplesPerTick;
  for (std::int64_t i = spt; i <= n_ - 1; i += spt) {  // the samples on a time tick
    const TDiveSeg& sg = Seg(i);
    if (!(sg.Ceiling > threshold)) continue;
    const int yc = YD(sg.Ceiling);
    const int xt = s_.L + Nearest((static_cast<double>(i) + static_cast<double>(sg.TTS) * s_.SamplesPerMin) *
                                  s_.PxPerSample);
    Line(xt, s_.T, X(i), yc);
    // The label rises at 30 degrees from the ceiling point.
    if (Vis(dlText)) c_.TextOutRotated(X(i) + sg.TTS / 10, yc - 15, Num(sg.TTS) + " min", 30.0);
  }
}

void TGraphPainter::Ceiling() {
  c_.SetPen(Col(dlDeco), 2, TPenStyle::Solid);
  c_.MoveTo(s_.L, s_.T);
  // The hatched area under the ceiling is drawn without the forecasts only.
  const bool hatch = !Vis(dlTTS);
  std::vector<QPoint> pts;
  auto add = [&](int x, int y) {
    if (!hatch) return;
    const QPoint q(x, y);
    if (pts.empty() && y != s_.T) return;  // the outline starts from the top edge
    if (!pts.empty() && pts.back() == q) return;
    pts.push_back(q);
  };
  for (std::int64_t i = 1; i <= n_ - 1; ++i) {
    const int x = X(i);
    const float ceil = In(i).Ceiling;
    if (ceil == 0) {
      if (c_.PenPos().y() > s_.T) {
        c_.LineTo(x, s_.T);
        add(x, s_.T);
      }
    } else if (ceil > 0) {
      if (c_.PenPos().y() == s_.T) {
        c_.MoveTo(x, s_.T);
        add(x, s_.T);
      }
      const int y = YD(ceil);
      c_.LineTo(x, y);
      add(x, y);
    }
  }
  if (!pts.empty()) {
    c_.SetBrush(Col(dlDeco), TBrushStyle::DiagCross);
    c_.FillPolygon(pts);
    c_.SetBrush(clWhite, TBrushStyle::Solid);
  }
}

void TGraphPainter::CellsAndInspired() {
  if (PartialPressureShown()) {
    Cells();
    Inspired();
  } else {
    WaterTemperature();
  }
}

void TGraphPainter::Cells() {
  if (!Vis(dlPO2Cells) || !dive_->Header.PO2CellArray) return;
  const TPO2Array& cells = *dive_->Header.PO2CellArray;
  auto entry = [&](std::int64_t i) -> PO2Cells {
    return (i >= 0 && i < static_cast<std::int64_t>(cells.size())) ? cells[static_cast<std::size_t>(i)]
                                                                   : PO2Cells{};
  };
  const std::uint8_t flags1 = entry(1).Flags;
  int fitted = 0;
  for (int b = 0; b < 4; ++b) fitted += (flags1 >> b) & 1;
  if (fitted < 2) return;
  c_.SetPen(Col(dlPO2Cells), 1, TPenStyle::Solid);
  const bool labels = st_.ZoomPosition > 4 && Vis(dlText);
  for (int cell = 1; cell <= 3; ++cell) {
    const std::uint8_t fittedBit = static_cast<std::uint8_t>(1u << (cell - 1));
    const std::uint8_t validBit = static_cast<std::uint8_t>(1u << (cell + 3));
    c_.MoveTo(s_.L, YP(entry(1).Cell[cell - 1] * 0.01));
    if (!(flags1 & fittedBit)) continue;
    const std::int64_t labelAt = 69 + 10 * cell;  // 79, 89, 99
    // A reading that is not valid leaves a gap.
    auto gap = [&](std::int64_t i) { c_.MoveTo(X(i), c_.PenPos().y()); };
    if (!labels) {
      Series(
          1, n_ - 2,
          [&](std::int64_t i) {
            const PO2Cells e = entry(i);
            return (e.Flags & validBit) ? YP(e.Cell[cell - 1] * 0.01) : Single;
          },
          gap);
      continue;
    }
    for (std::int64_t i = 1; i <= n_ - 2; ++i) {
      const PO2Cells e = entry(i);
      if (e.Flags & validBit)
        c_.LineTo(X(i), YP(e.Cell[cell - 1] * 0.01));
      else
        gap(i);
      if (i % 100 == labelAt) {
        const QPoint at = c_.PenPos();
        c_.SetPenColor(Col(dlText));
        Line(at.x() - 25, at.y() - 25, at.x(), at.y());
        c_.TextOut(at.x() - 30, at.y() - 30, Num(cell));
        c_.MoveTo(at.x(), at.y());
        c_.SetPenColor(Col(dlPO2Cells));
      }
    }
  }
}

void TGraphPainter::Inspired() {
  struct TGas {
    TDrawLayer Layer;
    float TDiveSeg::*Pressure;
    float TDiveSeg::*Fraction;
  };
  static constexpr TGas gases[3] = {{dlInspiredO2, &TDiveSeg::PO2, &TDiveSeg::FO2},
                                    {dlInspiredN2, &TDiveSeg::PN2, &TDiveSeg::FN2},
                                    {dlInspiredHe, &TDiveSeg::PHe, &TDiveSeg::FHe}};
  for (const TGas& g : gases) {
    c_.SetPen(Col(g.Layer), 2, TPenStyle::Solid);
    auto start = [&](const TDiveSeg& sg) { return sg.SetPoint > 0 ? sg.*g.Pressure : sg.*g.Fraction; };
    c_.MoveTo(s_.L, YP(start(Seg(1))));
    if (!Vis(g.Layer)) continue;
    const bool oxygen = g.Layer == dlInspiredO2;
    // N2 and He on the bottom row are moved along it, not drawn, while the
    // pen is already there.
    Series(
        1, n_ - 2,
        [&](std::int64_t i) {
          const int y = YP(In(i).*g.Pressure);
          return (!oxygen && y == s_.B) ? Single : y;
        },
        [&](std::int64_t i) {
          if (c_.PenPos().y() == s_.B)
            c_.MoveTo(X(i), s_.B);
          else
            c_.LineTo(X(i), s_.B);
        });
    const TDiveSeg& last = Seg(n_ - 2);
    if (oxygen || last.*g.Pressure > 0) c_.LineTo(X(n_ - 1), YP(start(last)));
  }
}

void TGraphPainter::WaterTemperature() {
  if (!Vis(dlWaterT) || tMin_ == tMax_) return;
  c_.SetPen(Col(dlWaterT), 2, TPenStyle::Solid);
  const double f = static_cast<double>(s_.B - s_.T) / (tMin_ - tMax_);
  const bool fahrenheit = dive_->Header.TempUnits == 1;
  auto row = [&](const TDiveSeg& sg) {
    double v = sg.Temperature / 10.0;
    if (fahrenheit) v = v * 9 / 5 + 32;
    return s_.T + Nearest((v - tMax_) * f);
  };
  c_.MoveTo(s_.L, row(Seg(1)));
  Series(1, n_ - 2, [&](std::int64_t i) { return row(In(i)); }, [](std::int64_t) {});
}

void TGraphPainter::Scenery() {
  if (!Vis(dlScenery)) return;
  c_.SetPen(Col(dlScenery), 2, TPenStyle::Solid);
  std::minstd_rand rng(st_.ScenerySeed == 0 ? 1u : st_.ScenerySeed);
  int r = 0;
  for (int x = s_.L - 4; x <= s_.R + 3; ++x) {
    c_.MoveTo(x - 1, s_.T);
    if (r == -2)
      r = -1;
    else if (r == 2)
      r = 1;
    else
      r = (rng() % 20) % 2 == 1 ? r + 1 : r - 1;
    c_.LineTo(x, s_.T + r);
  }
}

void TGraphPainter::Labels() {
  c_.SetBrush(Col(dlBackGround), TBrushStyle::Solid);
  const int half = th_ / 2;
  const TDiveData& hd = dive_->Header;

  // The left scale's unit text: depth with the depth grid, else absolute
  // pressure. The temperature scale's heading begins with it too.
  const bool depth = Vis(dlGrid);
  // Where the left scale's heading ends (0 when it is not written): the
  // first gas label starts after it.
  int leftHeadingRight = 0;
  // The time scale's last label, which the right scale's bottom label must
  // not cover.
  QRect lastTimeLabel;
  const QString unit = depth ? (feet_ ? "  ft." : "  m.") : "ATA";
  // Left scale: depth, or absolute pressure.
  if (Vis(dlGrid) || Vis(dlATA)) {
    const double step = depth ? s_.DepthStep : st_.DepthPerAtm;
    const int off = depth ? 0 : (st_.DepthPerAtm > 0 ? AtaOffset() : 0);
    c_.TextOut(10, s_.T - half, unit);
    leftHeadingRight = 10 + c_.TextWidth(unit);
    if (step > 0) {
      const std::int64_t skip = GraphLabelSkip(s_.B - s_.T, GraphNearest(s_.FullDepth / step), th_);
      for (std::int64_t k = 1;; ++k) {
        const int y = s_.T + off + Nearest(k * step * s_.PxPerDepth);
        if (y > s_.B) break;
        if (k % skip == 0) c_.TextOut(10, y - half, depth ? Num(GraphNearest(k * step)) : Num(k + 1));
      }
      if (2 * half < off) c_.TextOut(10, s_.T + off - half, "1");
    }
  }

  // Time scale: the last label is the first at or beyond the right edge.
  {
    const bool shortDive = n_ / s_.SamplesPerMin <= 5;
    const double tick = static_cast<double>(s_.SamplesPerTick) * s_.PxPerSample;
    int x = 0;
    std::int64_t k = 0;
    do {
      QString text;
      if (shortDive) {
        text = Num(k);
        x = s_.L + Nearest(k * tick / 5);
      } else {
        text = Num(k * s_.MinutesPerTick);
        x = s_.L + Nearest(k * tick);
      }
      c_.TextOut(x - c_.TextWidth(text) / 2, s_.B + 2, text);
      lastTimeLabel = QRect(x - c_.TextWidth(text) / 2, s_.B + 2, c_.TextWidth(text), th_);
      ++k;
    } while (x < s_.R);
  }

  // Right scale: partial pressure, or water temperature.
  if (PartialPressureShown()) {
    c_.TextOut(RightScaleX(s_.R + 5, "  pp"), s_.T - half, "  pp");
    if (pxP_ > 0) {
      double p = 0;
      for (std::int64_t k = 1;; ++k) {
        p += 0.1;
        const int y = YP(p);
        if (s_.T + th_ > y) break;
        if (k % ppSkip_ == 0) {
          const QString text = QString::fromStdString(FormatFixed(p, 2));
          c_.TextOut(RightScaleX(s_.R + 5, text), y - half, text);
        }
      }
    }
    // The bottom label is left out when a tall face would make it meet the
    // time scale's last label in the corner (the plot's bottom is zero).
    const int zeroX = RightScaleX(s_.R + 10, "0.0");
    if (!QRect(zeroX, s_.B - half, c_.TextWidth("0.0"), th_).intersects(lastTimeLabel))
      c_.TextOut(zeroX, s_.B - half, "0.0");
  } else if (Vis(dlWaterT)) {
    const QString heading = unit + "  " + (hd.TempUnits == 1 ? "F" : "C") + QChar(0xB0);
    c_.TextOut(RightScaleX(s_.R + 5, heading), s_.T - half, heading);
    const int span = tMax_ - tMin_;
    if (span != 0) {
      const std::int64_t skip = GraphLabelSkip(s_.B - s_.T, span, th_);
      const double g = static_cast<double>(s_.B - s_.T) / span;
      for (int i = 1; i <= span - 1; ++i)
        if (i % skip == 0) c_.TextOut(RightScaleX(s_.R + 5, Num(tMax_ - i)), s_.T + Nearest(i * g) - half, Num(tMax_ - i));
    }
  }

  // Gas labels, each cut to end before the next change line.
  if (Vis(dlGasMix) && !gauge_ && st_.MixChanges && !st_.MixChanges->empty()) {
    const auto& mc = *st_.MixChanges;
    const int h = th_ + 2;
    QString text = QString::fromStdString(MixStr(Seg(mc[0])));
    // The first label stands clear of the left scale's heading, which a
    // wide face can stretch past the plot's left edge.
    const int first = std::max(s_.L + 5, leftHeadingRight > 0 ? leftHeadingRight + 2 : 0);
    if (mc.size() > 1)
      while (!text.isEmpty() && first + c_.TextWidth(text) > X(mc[1])) text.chop(1);
    c_.TextOut(first, s_.T - h, text);
    for (std::size_t j = 1; j < mc.size(); ++j) {
      const int x = X(mc[j]);
      text = QString::fromStdString(MixStr(Seg(mc[j])));
      while (!text.isEmpty() && x + 5 + c_.TextWidth(text) > W_ - 10) text.chop(1);
      if (j + 1 < mc.size())
        while (!text.isEmpty() && x + 5 + c_.TextWidth(text) > X(mc[j + 1])) text.chop(1);
      c_.TextOut(x + 5, s_.T - h, text);
    }
  }
}

void TGraphPainter::Bookmarks() {
  if (!st_.Bookmarks) return;
  c_.SetPen(clFuchsia, 1, TPenStyle::Solid);
  c_.SetBrush(Col(dlBookmark), TBrushStyle::Solid);
  const double secondsPerSample = 60.0 / s_.SamplesPerMin;
  // Rounded boxes with a corner radius of 10 (corner ellipses of 20).
  for (const TBookMark& bm : *st_.Bookmarks) {
    const std::int64_t k = GraphNearest(bm.Time / secondsPerSample);
    if (!(1 < k && k < n_ - 1)) continue;
    const int x = X(k), y = YD(Seg(k).Depth);
    const QString text = QString::fromStdString(bm.Text);
    const int w = c_.TextWidth(text), h = c_.TextHeight(text);
    switch (bm.Location) {
      case 0:
        Line(x, y, x - 15, y - 15);
        c_.RoundRect(x - 20 - w, y - 30, x - 10, y - 20 + h, 20, 20);
        c_.TextOut(x - 16 - w, y - 26, text);
        break;
      case 1:
        Line(x, y, x + 15, y - 15);
        c_.RoundRect(x + 10, y - 30, x + 20 + w, y - 20 + h, 20, 20);
        c_.TextOut(x + 15, y - 26, text);
        break;
      case 2:
        Line(x, y, x - 15, y + 15);
        c_.RoundRect(x - 20 - w, y + 10, x - 10, y + 20 + h, 20, 20);
        c_.TextOut(x - 16 - w, y + 14, text);
        break;
      default:
        Line(x, y, x + 15, y + 15);
        c_.RoundRect(x + 10, y + 10, x + 20 + w, y + 20 + h, 20, 20);
        c_.TextOut(x + 15, y + 14, text);
        break;
    }
  }
}

void TGraphPainter::Profile() {
  if (const auto& swaps = dive_->Header.BailSwaps) {
    for (const TBailSwapEntry& e : swaps->Entries) {
      if (e.Kind == BailSwapEndKind) break;
      const int x = X(e.Position), y = YD(Seg(e.Position).Depth);
      c_.SetPen(clRed, 2, TPenStyle::Solid);
      Line(x - 6, y - 6, x + 6, y + 6);
      Line(x - 6, y + 6, x + 6, y - 6);
      c_.SetPen(Col(dlText), 1, TPenStyle::Solid);
      Line(x, y, x + 25, y + 12);
      const char* text = e.Kind == 0 ? "Main" : e.Kind == 1 ? "Bail 1" : e.Kind == 2 ? "Bail 2" : nullptr;
      if (text) c_.TextOut(x + 27, y + 10, text);
    }
  }
  c_.SetPen(Col(dlDive), 2, TPenStyle::Solid);
  c_.MoveTo(s_.L, s_.T);
  Series(1, n_ - 1, [&](std::int64_t i) { return YD(In(i).Depth); }, [](std::int64_t) {});
}

void TGraphPainter::BookmarkTarget() {
  c_.SetPen(clRed, 2, TPenStyle::Solid);
  c_.SetBrush(clRed, TBrushStyle::Clear);
  const std::int64_t k = GraphNearest(st_.BookmarkTime / (60.0 / s_.SamplesPerMin));
  if (!(1 < k && k < n_ - 1)) return;
  const int x = X(k), y = YD(Seg(k).Depth);
  c_.MoveTo(x - 5, y - 4);
  c_.LineTo(x + 4, y - 4);
  c_.LineTo(x + 4, y + 4);
  c_.LineTo(x - 4, y + 4);
  c_.LineTo(x - 4, y - 5);
  Line(x, y - 4, x, y - 12);
  Line(x, y + 4, x, y + 11);
  Line(x - 4, y, x - 12, y);
  Line(x + 4, y, x + 11, y);
  c_.Ellipse(x - 12, y - 12, x + 12, y + 12);
}

void TGraphPainter::InfoCursor() {
  c_.SetPen(clRed, 1, TPenStyle::Solid);
  const TRect& l = st_.InfoCursorLine;
  Line(l.Left, l.Top, l.Right, l.Bottom);
  c_.SetBrushStyle(TBrushStyle::Clear);
  const TRect& r = st_.InfoCursorRect;
  c_.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
}

}  // namespace

TProfileGraphResult PaintProfileGraph(QPainter& Painter, int Width, int Height,
                                      const TProfileGraphState& State, const QFont& Font,
                                      TCanvasRecord* Record) {
  TGraphPainter g(Painter, Width, Height, State, Font, Record);
  return g.Run();
}
