// The dive window's tools without a window: the graph rendered onto an
// image and written in each format (read back and probed at places worked
// out by hand), the printed page's layout, and the bookmark figures.
//
// The picture: 400 x 250, only the profile layer (black) on a background of
// $C0E0FF (red 255, green 224, blue 192), no text layer: the plot runs from
// x 25 to 375 and from y 25 to 225. 30 samples of 10 seconds plus the two
// markers (32); ticks of 5 minutes (30 samples) make 60 columns, 350 / 60
// pixels a sample. Full scale 21 m over 200 rows; the plateau at 10.5 m
// lies on row 25 + 100 = 125; sample 15 stands at x = 25 + 88 (87.5 to
// even).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <filesystem>
#include <fstream>

#include "views/divebookmarks.h"
#include "views/graphimage.h"
#include "support/testapp.h"

namespace fs = std::filesystem;

namespace {

QGuiApplication& App() { return TestApp<QGuiApplication>("dive_tools_image_test"); }

constexpr int kW = 400, kH = 250;
const QColor kBackground(255, 224, 192);

TSWDive PlateauDive() {
  TSWDive d;
  d.Header.DepthUnits = 0;
  d.Header.Model = 4;
  d.Header.SurfacePressure = 1013.25f;
  d.Header.MaxDepth = 10.5f;
  d.Samples.push_back(DiveSegStartEndMarker);
  for (int i = 1; i <= 30; ++i) {
    TDiveSeg s;
    s.Depth = i < 5 ? 2.5f * i : i <= 25 ? 10.5f : 10.5f - 2 * (i - 25);
    s.FO2 = 0.21f;
    s.FN2 = 0.79f;
    s.SetPoint = -1;
    s.Temperature = 180;
    d.Samples.push_back(s);
  }
  d.Samples.push_back(DiveSegStartEndMarker);
  d.Header.SampleCount = static_cast<std::int32_t>(d.Samples.size());
  return d;
}

class GraphImage : public testing::Test {
 protected:
  void SetUp() override {
    App();
    dive_ = PlateauDive();
    state_.SWDive = &dive_;
    state_.SampleRate = 40;
    state_.DepthPerAtm = 10;
    mixChanges_ = {1};
    state_.MixChanges = &mixChanges_;
    state_.Bookmarks = &bookmarks_;
    for (auto& l : state_.DrawLayers) l.Visible = false;
    state_.DrawLayers[dlDive] = {0x000000, true};
    state_.DrawLayers[dlBackGround].Color = 0xC0E0FF;
    char tmpl[] = "/tmp/qv_graphimageXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // True when a pixel within one pixel of (x, y) is near Colour.
  static bool Near(const QImage& img, int x, int y, const QColor& colour, int tolerance) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const QColor c = img.pixelColor(x + dx, y + dy);
        if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
            std::abs(c.blue() - colour.blue()) <= tolerance)
          return true;
      }
    return false;
  }

  TSWDive dive_;
  std::vector<std::int32_t> mixChanges_;
  std::vector<TBookMark> bookmarks_;
  TProfileGraphState state_;
  std::string dir_;
};

}  // namespace

TEST_F(GraphImage, RenderedAtTheRequestedSize) {
  const QImage img = RenderGraphImage(state_, kW, kH);
  ASSERT_EQ(img.size(), QSize(kW, kH));
  EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::white));  // outside the graph's frame
  EXPECT_EQ(img.pixelColor(7, 7), kBackground);
  EXPECT_EQ(img.pixelColor(200, 60), kBackground);
  EXPECT_TRUE(Near(img, 25 + 88, 125, Qt::black, 0));
  // A zoomed paint box is drawn whole: twice the size, the plateau twice as
  // far from the top (plot 25..475, 21 m over 450 rows).
  const QImage big = RenderGraphImage(state_, 2 * kW, 2 * kH);
  ASSERT_EQ(big.size(), QSize(2 * kW, 2 * kH));
  EXPECT_TRUE(Near(big, 25 + 250, 25 + 225, Qt::black, 0));
}

TEST_F(GraphImage, EachFormatReadsBackWithTheGraph) {
  const QImage img = RenderGraphImage(state_, kW, kH);
  struct Case {
    const char* file;
    const char* format;
    int tolerance;  // JPEG is lossy
  } cases[] = {{"a.png", "png", 0}, {"b.bmp", "bmp", 0}, {"c.jpg", "jpeg", 40}, {"d.tiff", "tiff", 0},
               {"E.PNG", "png", 0}, {"f.Bmp", "bmp", 0}};
  for (const Case& c : cases) {
    const std::string path = dir_ + "/" + c.file;
    std::string err;
    ASSERT_TRUE(WriteGraphImage(img, path, &err)) << c.file << ": " << err;
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.file;
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << c.file << ": " << reader.errorString().toStdString();
    EXPECT_EQ(back.size(), QSize(kW, kH)) << c.file;
    EXPECT_TRUE(Near(back, 2, 2, Qt::white, c.tolerance)) << c.file;
    EXPECT_TRUE(Near(back, 200, 60, kBackground, c.tolerance)) << c.file;
    EXPECT_TRUE(Near(back, 25 + 88, 125, Qt::black, c.tolerance)) << c.file;
    if (c.tolerance == 0) {
      EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), img) << c.file;
    }
  }
}

TEST_F(GraphImage, NoWriterWritesNothing) {
  const QImage img = RenderGraphImage(state_, kW, kH);
  for (const char* name : {"x.gif", "x.jpeg", "x.tif", "x", "x.png.txt"}) {
    const std::string path = dir_ + "/" + name;
    std::string err;
    EXPECT_FALSE(WriteGraphImage(img, path, &err)) << name;
    EXPECT_FALSE(err.empty()) << name;
    EXPECT_FALSE(fs::exists(path)) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(GraphImage, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  const QImage img = RenderGraphImage(state_, kW, kH);
  std::string err;
  EXPECT_FALSE(WriteGraphImage(img, dir_ + "/missing/x.png", &err));
  EXPECT_FALSE(err.empty());
  // Replacing an image: the new one stands whole where the old one was.
  const std::string path = dir_ + "/x.png";
  { std::ofstream(path) << "old"; }
  ASSERT_TRUE(WriteGraphImage(img, path, &err)) << err;
  EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(kW, kH));
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), "x.png");
}

TEST(GraphImageKind, ByExtension) {
  struct Case {
    const char* name;
    TGraphImageKind kind;
  } cases[] = {{"a.png", TGraphImageKind::Png},        {"a.PNG", TGraphImageKind::Png},
               {"a.bmp", TGraphImageKind::Bmp},        {"a.jpg", TGraphImageKind::Jpeg},
               {"a.tiff", TGraphImageKind::Tiff},      {"a.TiFf", TGraphImageKind::Tiff},
               {"a.jpeg", TGraphImageKind::None},      {"a.tif", TGraphImageKind::None},
               {"a.gif", TGraphImageKind::None},       {"a", TGraphImageKind::None},
               {"/x.png/a", TGraphImageKind::None},    {"/d/042_12-Mar-2019.png", TGraphImageKind::Png}};
  for (const Case& c : cases) EXPECT_EQ(GraphImageKind(c.name), c.kind) << c.name;
}

TEST(GraphPrintLayout, PlacesWorkedOutByHand) {
  // 1200 dpi: the margin is 1000; 7583 pixels between the margins.
  const TGraphPrintLayout l = ComputeGraphPrintLayout(9583, 1200, 100, 600, 400);
  EXPECT_EQ(l.Margin, 1000);
  EXPECT_EQ(l.Picture, QRect(1000, 400, 7583, 5055));  // 400 x 7583 / 600 = 5055.3
  EXPECT_EQ(l.TextX, 1379);
  EXPECT_EQ(l.ColumnStep, 1895);
  EXPECT_EQ(l.TextY, 400 + 5055 + 200);
  EXPECT_EQ(l.LineHeight, 100);
  // Margins at other resolutions (150/180 of an inch, a half to even).
  EXPECT_EQ(ComputeGraphPrintLayout(2480, 300, 50, 600, 400).Margin, 250);
  EXPECT_EQ(ComputeGraphPrintLayout(827, 100, 20, 600, 400).Margin, 83);
  EXPECT_EQ(ComputeGraphPrintLayout(595, 72, 20, 600, 400).Margin, 60);
  EXPECT_EQ(ComputeGraphPrintLayout(827, 3, 20, 600, 400).Margin, 2);  // 2.5
}

TEST(GraphPrintPage, PictureAndTextOnThePage) {
  App();
  // A page of 850 x 1100 at 100 dpi; a red picture of 200 x 100.
  QImage page(850, 1100, QImage::Format_RGB32);
  page.setDotsPerMeterX(3937);
  page.setDotsPerMeterY(3937);
  page.fill(Qt::white);
  QImage graph(200, 100, QImage::Format_RGB32);
  graph.fill(Qt::red);
  QPainter p(&page);
  const int t = p.fontMetrics().height();
  PaintGraphPage(p, page.width(), 100, graph, "Dive 12: Wreck", {{"Date: 5-3-21", "", "x"}, {"Runtime: 47 min"}});
  p.end();
  // Margin 83, 684 pixels wide, 342 high from row 4T.
  EXPECT_EQ(page.pixelColor(83 + 342, 4 * t + 171), QColor(Qt::red));
  EXPECT_EQ(page.pixelColor(83, 4 * t), QColor(Qt::red));
  EXPECT_EQ(page.pixelColor(83 + 683, 4 * t + 341), QColor(Qt::red));
  EXPECT_EQ(page.pixelColor(82, 4 * t + 171), QColor(Qt::white));
  EXPECT_EQ(page.pixelColor(83 + 684, 4 * t + 171), QColor(Qt::white));
  EXPECT_EQ(page.pixelColor(83 + 342, 4 * t + 342), QColor(Qt::white));
  // Text ink lies below the top of each text's line: the caption's line
  // starts one line above the grid, which starts 2T below the picture.
  const int textX = 83 + 684 / 20;
  const int gridTop = 4 * t + 342 + 2 * t;
  auto inkIn = [&page](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (page.pixelColor(x, y) != QColor(Qt::white)) return true;
    return false;
  };
  EXPECT_FALSE(inkIn(0, 4 * t + 342, page.width(), gridTop - t));  // nothing between picture and caption
  EXPECT_TRUE(inkIn(textX, gridTop - t, textX + 200, gridTop));   // the caption
  EXPECT_TRUE(inkIn(textX, gridTop, textX + 100, gridTop + t));   // column 0, row 0
  EXPECT_TRUE(inkIn(textX + 171, gridTop, textX + 271, gridTop + t));  // column 1, 684 / 4 on
  EXPECT_FALSE(inkIn(textX - 30, gridTop - t, textX - 1, gridTop + 3 * t));  // nothing left of the text
}

TEST(DiveBookmarks, TheDivesOwnInTimeOrder) {
  const std::string dive = "/home/d/.quorvanta/divedata/00012345_007_05-Mar-2021.qxdive";
  const std::string name = "00012345_007_05-Mar-2021";
  const std::vector<TBookMark> all = {
      {0, 300, "later", name},       {0, 100, "other dive", "00012345_008_05-Mar-2021"},
      {1, 100, "first", name},       {2, 100, "second", name},
      {0, 50, "no dive name", ""},   {3, 10, "cut name", name.substr(0, 20)},
  };
  const std::vector<TBookMark> got = DiveBookmarks(all, dive);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Text, "cut name");
  EXPECT_EQ(got[1].Text, "first");  // equal times keep the store's order
  EXPECT_EQ(got[2].Text, "second");
  EXPECT_EQ(got[3].Text, "later");
}

TEST(DiveBookmarks, TimeFromTheGraphPosition) {
  struct Case {
    const char* name;
    int scrollX, x, graphWidth, rightSpace, minutes;
    std::int32_t seconds;
  } cases[] = {
      // 772 pixels for 60 minutes.
      {"at the plot's left edge", 0, 25, 872, 40, 60, 0},
      {"left of it: negative, cut towards 0", 0, 20, 872, 40, 60, -20},  // -23.3 -> -23 -> -20
      {"half way", 0, 411, 872, 40, 60, 1800},
      {"scrolled", 100, 311, 832, 0, 60, 1800},
      {"beyond the dive", 0, 900, 872, 40, 60, 4080},  // 4080.3
      {"a half goes to even", 0, 79, 780, 0, 1, 0},   // 54 / 720 x 60 = 4.5 -> 4 -> 0
      {"no room for the dive", 0, 100, 60, 0, 60, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BookmarkTimeAt(c.scrollX, c.x, c.graphWidth, c.rightSpace, c.minutes), c.seconds) << c.name;
}

TEST(DiveBookmarks, StepsAndTexts) {
  EXPECT_EQ(BookmarkStepSeconds(6), 10);
  EXPECT_EQ(BookmarkStepSeconds(30), 2);
  EXPECT_EQ(BookmarkStepSeconds(2), 30);
  EXPECT_EQ(BookmarkStepSeconds(120), 1);
  EXPECT_EQ(BookmarkStepSeconds(0), 1);  // before the first paint
  EXPECT_EQ(BookmarkTimeText(725), " 12:05");
  EXPECT_EQ(BookmarkTimeText(5), " 00:05");
  EXPECT_EQ(BookmarkTimeText(3600), " 60:00");
  EXPECT_EQ(BookmarkMenuCaption({0, 725, "Deco", "x"}), "12:05  Deco");
}
