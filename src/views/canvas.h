#pragma once
// A small drawing layer over QPainter with the semantics the graph is
// written for, so the picture is the same on every platform:
// - antialiasing is off;
// - text is placed by the top-left corner of its box and, with a solid
//   brush, drawn on an opaque background in the brush colour (a clear brush
//   leaves the background);
// - filled and outlined rectangles, rounded rectangles and ellipses cover
//   (Left, Top) up to but not including (Right, Bottom);
// - MoveTo / LineTo keep a pen position; consecutive LineTo calls with the
//   same pen are drawn as one polyline, and single segments with the same
//   pen width and style are gathered and drawn together, in order, whatever
//   their colours (much faster for long profiles and for bars drawn sample
//   by sample).
// Unless the canvas is set to its reference rendering, the cost of a long
// series follows the pixels rather than the samples, with the same picture:
// - a polyline's run of points on one pixel column keeps its first, lowest,
//   highest and last point, in their order (the line covers the same span of
//   the column), and the middle of three points on one row is left out;
// - a vertical segment that a later one in the same column, with nothing
//   else drawn between them, covers entirely is not drawn;
// - a polygon's run of points on one column keeps the same four points (the
//   run encloses no area);
// - a solid polyline wider than one pixel is drawn as its separate segments
//   with what its joins add (the joins' general stroking costs more than the
//   segments), and a wide segment along a row or a column is filled as the
//   rectangle it covers.
// Colours are $00BBGGRR values, as the graph layers store them.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPoint>
#include <QString>
#include <QVector>
#include <algorithm>
#include <cstdint>
#include <vector>

enum class TPenStyle { Solid, Dot, DashDot, DashDotDot };
enum class TBrushStyle { Solid, Clear, DiagCross };

QColor ToQColor(std::uint32_t Color);

// Appends P to a polyline (or a polygon's outline) so that the points on
// one pixel column keep the span they cover: of a run of points on P's
// column, the first, the lowest, the highest and the last stay, in their
// order. The middle of three points on one row, in one direction, is left
// out too.
// (Inline: the painter appends every sample of a series.)
inline void AppendToPixels(std::vector<QPoint>& Points, QPoint P) {
  const std::size_t n = Points.size();
  QPoint* const p = Points.data();
  // The middle of three points on one row, in one direction, adds nothing.
  if (n >= 2 && p[n - 1].y() == P.y() && p[n - 2].y() == P.y()) {
    const int a = p[n - 2].x(), b = p[n - 1].x();
    if ((a < b && b < P.x()) || (a > b && b > P.x())) {
      p[n - 1] = P;
      return;
    }
  }
  // The run of points on P's column, kept at four at most: with P, the
  // first, the lowest, the highest and P, in their order.
  std::size_t run = 0;
  while (run < n && run < 4 && p[n - 1 - run].x() == P.x()) ++run;
  if (run < 4) {
    Points.push_back(P);
    return;
  }
  const QPoint r[5] = {p[n - 4], p[n - 3], p[n - 2], p[n - 1], P};
  int top = 0, bottom = 0;  // rows grow downwards
  for (int i = 1; i < 5; ++i) {
    if (r[i].y() < r[top].y()) top = i;
    if (r[i].y() > r[bottom].y()) bottom = i;
  }
  const int a = std::min(top, bottom), b = std::max(top, bottom);
  std::size_t k = n - 4;
  p[k++] = r[0];
  if (a != 0 && a != 4) p[k++] = r[a];
  if (b != a && b != 4) p[k++] = r[b];
  Points.resize(k);
  Points.push_back(r[4]);
}

// The width of Text as a canvas drawing on Device with Font measures it.
// Whatever scales the picture from label widths outside a paint (the click
// lookup) takes them from here, so it sees the plot the painting drew.
int CanvasTextWidth(const QFont& Font, const QPaintDevice* Device, const QString& Text);

// What a canvas drew, kept beside the picture: the texts with their places
// and the rounded boxes, so tests can check what a picture says and where,
// independent of fonts and pixels.
struct TCanvasRecord {
  struct TText {
    int X = 0, Y = 0;     // top-left corner as given to TextOut
    QString Text;
    double Degrees = 0;   // turned text (TextOutRotated), else 0
  };
  struct TRoundRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    double RadiusX = 0, RadiusY = 0;  // corner radii in pixels
  };
  std::vector<TText> Texts;
  std::vector<TRoundRect> RoundRects;
};

class TCanvas {
 public:
  // Draws through Painter, which must stay active while the canvas is used.
  TCanvas(QPainter& Painter, const QFont& Font);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  void SetPen(std::uint32_t Color, int Width, TPenStyle Style = TPenStyle::Solid);
  void SetPenColor(std::uint32_t Color);
  void SetPenWidth(int Width);
  void SetPenStyle(TPenStyle Style);
  std::uint32_t PenColor() const { return penColor_; }
  void SetBrush(std::uint32_t Color, TBrushStyle Style = TBrushStyle::Solid);
  void SetBrushColor(std::uint32_t Color);
  void SetBrushStyle(TBrushStyle Style);
  std::uint32_t BrushColor() const { return brushColor_; }
  void SetFontColor(std::uint32_t Color);

  void MoveTo(int x, int y);
  void LineTo(int x, int y) {
    if (poly_.empty()) poly_.push_back(pos_);
    pos_ = QPoint(x, y);
    if (reference_)
      poly_.push_back(pos_);
    else
      AppendToPixels(poly_, pos_);
  }
  QPoint PenPos() const { return pos_; }

  void FillRect(int Left, int Top, int Right, int Bottom);  // brush only
  // RX and RY are the width and height of the corner ellipses (twice the
  // corner radii).
  void RoundRect(int Left, int Top, int Right, int Bottom, int RX, int RY);
  void Ellipse(int Left, int Top, int Right, int Bottom);
  // Fills the polygon (winding rule) with the brush; no outline.
  void FillPolygon(const std::vector<QPoint>& Points);

  void TextOut(int x, int y, const QString& Text);
  // Text whose baseline rises by Degrees (counter-clockwise), turned about
  // the top-left corner of its box at (x, y); drawn without background.
  void TextOutRotated(int x, int y, const QString& Text, double Degrees);
  int TextWidth(const QString& Text) const;
  int TextHeight(const QString& Text) const;
  // Changes the font of later text (and of the measures above).
  void SetFont(const QFont& Font);
  // Text broken at word boundaries (and at its line breaks) into the
  // rectangle, without mnemonic processing; returns the height used.
  int TextRectWrapped(int Left, int Top, int Right, int Bottom, const QString& Text);

  // Draws what is pending (the canvas flushes before every other drawing
  // operation and when it is destroyed).
  void Flush();

  // Also keeps every text and rounded box drawn from now on in Record
  // (nullptr: none).
  void SetRecord(TCanvasRecord* Record) { record_ = Record; }

  // The reference rendering: every point and segment drawn as given, wide
  // polylines stroked with their joins (what the usual rendering is checked
  // against).
  void SetReference(bool Reference);

 private:
  struct TPendingLine {
    QLine Line;
    std::uint32_t Color;
  };
  void ApplyPen();
  void ApplyPenColor(std::uint32_t Color);
  void ApplyBrush();
  QBrush MakeBrush() const;
  void EndPolyline();  // a single segment joins the pending segments
  void AddWideSegments();
  void AddLine(const QLine& Line);
  void DrawLines();

  QPainter& p_;
  QFont font_;
  QFontMetrics fm_;
  std::uint32_t penColor_ = 0;
  int penWidth_ = 1;
  TPenStyle penStyle_ = TPenStyle::Solid;
  std::uint32_t brushColor_ = 0xFFFFFF;
  TBrushStyle brushStyle_ = TBrushStyle::Solid;
  std::uint32_t fontColor_ = 0;
  std::uint32_t appliedColor_ = 0;  // the painter's pen colour
  QPoint pos_;
  std::vector<QPoint> poly_;  // pending polyline, starting at the pen position of its first LineTo
  std::vector<TPendingLine> lines_;  // pending single segments of the current pen width and style
  QVector<QLine> batch_;             // lines of one colour handed to the painter
  QVector<QRect> rects_;             // and those it fills as rectangles
  bool reference_ = false;
  TCanvasRecord* record_ = nullptr;
};
