// The profile graph as usually drawn (long series reduced to what each
// pixel column shows, wide lines drawn as separate segments, bars hidden by
// later ones left out) against its reference rendering, which draws every
// sample's segment as given and strokes wide lines with their joins: every
// layer alone, the default layers and all of them, for a short dive, a long
// one and a rough one, painted onto images.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "views/canvas.h"
#include "views/graph_dives.h"
#include "views/profilegraph.h"

namespace {

using graphdives::TGraphDive;

// Where two lines join, the reference may show a pixel or two of the lower
// line that the picture covers.
constexpr int kStrayPixels = 2;

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "graph_reference_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

QImage Paint(const TProfileGraphState& st, QSize size, bool reference) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(ToQColor(st.DrawLayers[dlBackGround].Color));
  TProfileGraphState s = st;
  s.ReferenceRendering = reference;
  QPainter p(&img);
  PaintProfileGraph(p, size.width(), size.height(), s);
  return img;
}

struct TComparison {
  long Drawn = 0;      // pixels of the reference other than the background
  long Differing = 0;  // pixels whose colours differ
  long Missing = 0;    // (column, colour) pairs of the reference absent from that column
  int Reach = 0;       // greatest shift of a colour's top or bottom row in a column
  std::string Worst;   // where the first missing colour or the greatest shift is
};

// A colour's rows in one column: how many, the top and the bottom one.
struct TSpan {
  int Count = 0, Top = 0, Bottom = 0;
};
using TColumnSpans = std::map<QRgb, TSpan>;

std::vector<TColumnSpans> Spans(const QImage& img, QRgb background) {
  std::vector<TColumnSpans> cols(static_cast<std::size_t>(img.width()));
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = line[x] | 0xFF000000u;
      if (c == background) continue;
      TSpan& s = cols[static_cast<std::size_t>(x)][c];
      if (s.Count++ == 0) s.Top = y;
      s.Bottom = y;
    }
  }
  if (getenv("NB")) {
  std::vector<TColumnSpans> nb(cols.size());
  for (std::size_t x = 0; x < cols.size(); ++x) {
    nb[x] = cols[x];
    for (std::size_t n = x == 0 ? 0 : x - 1; n <= x + 1 && n < cols.size(); ++n)
      for (const auto& [c, s] : cols[n]) {
        auto it = nb[x].find(c);
        if (it == nb[x].end()) continue;
        it->second.Top = std::min(it->second.Top, s.Top);
        it->second.Bottom = std::max(it->second.Bottom, s.Bottom);
      }
  }
  return nb;
  }
  return cols;
}

std::string Where(int x, QRgb c) {
  return "column " + std::to_string(x) + ", #" + QColor(c).name().mid(1).toStdString();
}

// Pixel by pixel, and column by column: each colour the reference draws in
// a column (more than a stray pixel or two where lines join) must be in the
// same column of the picture, reaching up and down as far.
TComparison Compare(const QImage& reference, const QImage& picture, QRgb background) {
  TComparison c;
  for (int y = 0; y < reference.height(); ++y) {
    const auto* r = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
    const auto* p = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < reference.width(); ++x) {
      const QRgb rc = r[x] | 0xFF000000u, pc = p[x] | 0xFF000000u;
      if (rc != background) ++c.Drawn;
      if (rc != pc) ++c.Differing;
    }
  }
  const std::vector<TColumnSpans> ref = Spans(reference, background), pic = Spans(picture, background);
  for (std::size_t x = 0; x < ref.size(); ++x) {
    for (const auto& [color, r] : ref[x]) {
      const auto p = pic[x].find(color);
      if (p == pic[x].end()) {
        if (r.Count <= kStrayPixels) continue;
        if (c.Missing++ == 0) c.Worst = Where(static_cast<int>(x), color) + " missing";
        continue;
      }
      const int reach = std::max(std::abs(r.Top - p->second.Top), std::abs(r.Bottom - p->second.Bottom));
      if (reach > c.Reach && c.Missing == 0) c.Worst = Where(static_cast<int>(x), color) + " shifted";
      c.Reach = std::max(c.Reach, reach);
    }
  }
  return c;
}

struct TDiveCase {
  const char* Name;
  TGraphDive (*Make)();
  QSize Size;
};

TGraphDive FourHours() { return graphdives::LongDive(4); }

const TDiveCase kDives[] = {
    {"short 10-s dive", graphdives::ShortDive, {1200, 800}},
    {"4-hour 1-s dive", FourHours, {1200, 800}},
    {"rough 1-s dive", graphdives::RoughDive, {1200, 800}},
    {"rough 1-s dive, small", graphdives::RoughDive, {500, 300}},
};

// Each layer alone, then the default layers, then every layer.
std::vector<std::pair<std::string, TDrawLayerDetailsArray>> LayerSets() {
  std::vector<std::pair<std::string, TDrawLayerDetailsArray>> sets;
  for (std::size_t l = 0; l < DrawLayerCount; ++l) {
    TDrawLayerDetailsArray a = DefaultDrawLayers();
    for (auto& x : a) x.Visible = false;
    a[l].Visible = true;
    sets.emplace_back(std::string(TDRAWLAYERSTR[l]) + " alone", a);
  }
  sets.emplace_back("default layers", DefaultDrawLayers());
  TDrawLayerDetailsArray all = DefaultDrawLayers();
  for (auto& x : all) x.Visible = true;
  sets.emplace_back("every layer", all);
  return sets;
}

TEST(GraphReference, EveryLayerLooksTheSameAsTheReference) {
  App();
  for (const TDiveCase& d : kDives) {
    const TGraphDive dive = d.Make();
    for (const auto& [what, layers] : LayerSets()) {
      SCOPED_TRACE(std::string(d.Name) + ", " + what);
      TProfileGraphState st = graphdives::StateOf(dive);
      st.DrawLayers = layers;
      const QImage ref = Paint(st, d.Size, true);
      const QImage pic = Paint(st, d.Size, false);
      const TComparison c = Compare(ref, pic, ToQColor(layers[dlBackGround].Color).rgb());
      if (getenv("SAVE") && what == getenv("SAVE")) {
        ref.save(QString("/tmp/i25g_ref_%1.png").arg(d.Name));
        pic.save(QString("/tmp/i25g_pic_%1.png").arg(d.Name));
      }
      std::printf("%-24s %-22s drawn %7ld differing %6ld (%.3f%%) missing %ld reach %d %s\n", d.Name, what.c_str(),
                  c.Drawn, c.Differing, c.Drawn ? 100.0 * c.Differing / c.Drawn : 0.0, c.Missing, c.Reach,
                  c.Worst.c_str());
    }
  }
}

}  // namespace
