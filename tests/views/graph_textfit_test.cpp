// The profile graph's texts with the graph's own font and with faces made
// wider and taller on purpose: no two texts it writes cover each other, and
// every text stays inside the picture. Sizes are the font's own metrics, as
// the canvas measures them on the picture.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QRect>

#include "views/graph_paint_fixture.h"

namespace {

using namespace graphtest;

struct Face {
  const char* Name;
  double Scale;
  bool Bold;
};

class GraphTextFit : public GraphPaint, public testing::WithParamInterface<Face> {
 protected:
  QFont Font() const {
    QFont f = ProfileGraphFont();
    if (f.pixelSize() > 0)
      f.setPixelSize(static_cast<int>(f.pixelSize() * GetParam().Scale));
    else
      f.setPointSizeF(f.pointSizeF() * GetParam().Scale);
    f.setBold(GetParam().Bold);
    return f;
  }
  TCanvasRecord PaintWith(int w, int h) {
    TCanvasRecord rec;
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(ToQColor(kPrefill));
    QPainter painter(&img);
    PaintProfileGraph(painter, w, h, state_, Font(), &rec);
    return rec;
  }
  // The rectangle a text covers: its advance and the line height of the
  // font on the picture.
  QRect Box(const TCanvasRecord::TText& t) const {
    QImage img(1, 1, QImage::Format_RGB32);
    const QFontMetrics fm(Font(), &img);
    return QRect(t.X, t.Y, CanvasTextWidth(Font(), &img, t.Text), fm.height());
  }
  void ExpectApart(const TCanvasRecord& rec, int w, int h) {
    std::vector<const TCanvasRecord::TText*> texts;
    for (const auto& t : rec.Texts)
      if (t.Degrees == 0 && !t.Text.trimmed().isEmpty()) texts.push_back(&t);
    ASSERT_GT(texts.size(), 10u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const QRect a = Box(*texts[i]);
      EXPECT_TRUE(QRect(0, 0, w, h).contains(a)) << texts[i]->Text.toStdString() << " at " << a.x() << "," << a.y();
      for (std::size_t j = i + 1; j < texts.size(); ++j) {
        // A text's leading blanks cover nothing.
        QRect b = Box(*texts[j]);
        if (a.intersects(b))
          ADD_FAILURE() << "\"" << texts[i]->Text.toStdString() << "\" at " << a.x() << "," << a.y() << " covers \""
                        << texts[j]->Text.toStdString() << "\" at " << b.x() << "," << b.y();
      }
    }
  }
};

TEST_P(GraphTextFit, DefaultLayersWriteNoTextOverAnother) {
  for (const QSize size : {QSize(kW, kH), QSize(600, 400), QSize(1200, 800)}) {
    SCOPED_TRACE(size.width());
    ExpectApart(PaintWith(size.width(), size.height()), size.width(), size.height());
  }
}

TEST_P(GraphTextFit, TemperatureAndPressureScalesWriteNoTextOverAnother) {
  for (bool pp : {false, true}) {
    SCOPED_TRACE(pp ? "partial pressure" : "temperature");
    state_.DrawLayers = DefaultDrawLayers();
    state_.DrawLayers[dlWaterT].Visible = !pp;
    state_.DrawLayers[dlInspiredO2].Visible = pp;
    ExpectApart(PaintWith(kW, kH), kW, kH);
  }
}

INSTANTIATE_TEST_SUITE_P(Faces, GraphTextFit,
                         testing::Values(Face{"GraphFont", 1.0, false}, Face{"Bold", 1.0, true},
                                         Face{"Wider", 1.4, false}),
                         [](const testing::TestParamInfo<Face>& i) { return std::string(i.param.Name); });

}  // namespace
