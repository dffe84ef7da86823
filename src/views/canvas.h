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
// - of the solid segments drawn one after another on one column (bars
//   drawn sample by sample), one that a later one covers, or that an
//   earlier one of its colour covers with nothing between them reaching it,
//   is not drawn;
// - a polygon's outline is thinned in the same way as a polyline's (a run
//   on one column encloses no area);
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
#include <QRegion>
#include <QString>
#include <QVector>
#include <algorithm>
#include <cstdint>
#include <vector>

enum class TPenStyle { Solid, Dot, DashDot, DashDotDot };
enum class TBrushStyle { Solid, Clear, DiagCross };

QColor ToQColor(std::uint32_t Color);

// The points of a polyline on one pixel column, gathered as they come:
// only the first, the top, the bottom and the last one show (between them
// the line covers the column's span), so only they are kept, in order.
class TColumnRun {
 public:
  bool Open() const { return open_; }
  // Takes P when the run is open on P's column.
  bool Take(QPoint P) {
    if (!open_ || P.x() != last_.x()) return false;
    ++seq_;
    if (P.y() < top_.y()) {
      top_ = P;
      topSeq_ = seq_;
    } else if (P.y() > bottom_.y()) {
      bottom_ = P;
      bottomSeq_ = seq_;
    }
    last_ = P;
    return true;
  }
  void Start(QPoint P) {
    open_ = true;
    first_ = top_ = bottom_ = last_ = P;
    seq_ = topSeq_ = bottomSeq_ = 0;
  }
  // Hands the kept points to Out in their order (a point equal to the one
  // before it only once) and closes the run.
  template <class F>
  void Close(F&& Out) {
    if (!open_) return;
    open_ = false;
    Out(first_);
    QPoint prev = first_;
    auto next = [&](QPoint P) {
      if (P == prev) return;
      Out(P);
      prev = P;
    };
    const bool topFirst = topSeq_ < bottomSeq_;
    const int sa = topFirst ? topSeq_ : bottomSeq_, sb = topFirst ? bottomSeq_ : topSeq_;
    if (sa != 0 && sa != seq_) next(topFirst ? top_ : bottom_);
    if (sb != 0 && sb != seq_ && sb != sa) next(topFirst ? bottom_ : top_);
    if (seq_ != 0) next(last_);
  }

 private:
  bool open_ = false;
  QPoint first_, top_, bottom_, last_;
  int seq_ = 0, topSeq_ = 0, bottomSeq_ = 0;  // places in the run
};

// A polyline (or a polygon's outline) built point by point so that it
// covers the same pixels for a cost that follows the columns rather than
// the points: each run of points on one column keeps what TColumnRun keeps
// (the run encloses no area), and the middle of three points on one row,
// in one direction, is left out. With KeepAll every point stays (the
// reference rendering).
class TPixelPolyline {
 public:
  void SetKeepAll(bool KeepAll) { keepAll_ = KeepAll; }
  bool Empty() const { return !run_.Open() && pts_.empty(); }
  void Clear() {
    pts_.clear();
    run_ = TColumnRun();
  }
  // (Inline: the painter adds every sample of a series.)
  void Add(QPoint P) {
    if (keepAll_) {
      pts_.push_back(P);
      return;
    }
    if (run_.Take(P)) return;
    CloseRun();
    run_.Start(P);
  }
  // The points so far.
  const std::vector<QPoint>& Points() {
    CloseRun();
    return pts_;
  }

 private:
  void CloseRun() {
    run_.Close([this](QPoint P) { Emit(P); });
  }
  void Emit(QPoint P) {
    const std::size_t n = pts_.size();
    if (n >= 2 && pts_[n - 1].y() == P.y() && pts_[n - 2].y() == P.y()) {
      const int a = pts_[n - 2].x(), b = pts_[n - 1].x();
      if ((a < b && b < P.x()) || (a > b && b > P.x())) {
        pts_[n - 1] = P;
        return;
      }
    }
    pts_.push_back(P);
  }

  std::vector<QPoint> pts_;
  bool keepAll_ = false;
  TColumnRun run_;
};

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
  void SetPenColor(std::uint32_t Color) {
    if (Color != penColor_) SetPen(Color, penWidth_, penStyle_);
  }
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
    if (poly_.Empty()) poly_.Add(pos_);
    pos_ = QPoint(x, y);
    poly_.Add(pos_);
  }
  QPoint PenPos() const { return pos_; }
  // MoveTo (x1, y1), LineTo (x2, y2), without a polyline of one segment.
  void Segment(int x1, int y1, int x2, int y2) {
    EndPolyline();
    AddLine(QLine(x1, y1, x2, y2));
    pos_ = QPoint(x2, y2);
  }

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
  void AddWideSegments(const std::vector<QPoint>& Points);
  void AddLine(const QLine& Line);
  void DrawLines();
  void FillAsRows(std::uint32_t Color);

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
  TPixelPolyline poly_;  // pending polyline, starting at the pen position of its first LineTo
  std::vector<TPendingLine> lines_;  // pending single segments of the current pen width and style
  QVector<QLine> batch_;             // lines of one colour handed to the painter
  QVector<QRect> rects_;             // and those it fills as rectangles
  // FillAsRows: where each row's runs start, how far each is filled, the
  // runs (first column, column after the last) and the region's rows.
  std::vector<std::size_t> rowStart_, rowFill_;
  std::vector<std::pair<int, int>> rowRuns_;
  QVector<QRect> bands_;
  bool reference_ = false;
  TCanvasRecord* record_ = nullptr;
};
