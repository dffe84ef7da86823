#include "views/canvas.h"

#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <algorithm>

QColor ToQColor(std::uint32_t Color) {
  return QColor(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                static_cast<int>((Color >> 16) & 0xFF));
}

namespace {

// Text without antialiasing: the painter's hint alone is not honoured by
// every font engine.
QFont Aliased(const QFont& Font) {
  QFont f(Font);
  f.setStyleStrategy(static_cast<QFont::StyleStrategy>(f.styleStrategy() | QFont::NoAntialias));
  return f;
}

}  // namespace

int CanvasTextWidth(const QFont& Font, const QPaintDevice* Device, const QString& Text) {
  return QFontMetrics(Aliased(Font), Device).horizontalAdvance(Text);
}

TCanvas::TCanvas(QPainter& Painter, const QFont& Font)
    : p_(Painter), font_(Aliased(Font)), fm_(font_, Painter.device()) {
  p_.setRenderHint(QPainter::Antialiasing, false);
  p_.setRenderHint(QPainter::TextAntialiasing, false);
  p_.setFont(font_);
  p_.setBackgroundMode(Qt::TransparentMode);
  ApplyPen();
  ApplyBrush();
}

TCanvas::~TCanvas() { Flush(); }

void TCanvas::ApplyPen() {
  QPen pen(ToQColor(penColor_));
  pen.setWidth(penWidth_ < 1 ? 1 : penWidth_);
  switch (penStyle_) {
    case TPenStyle::Solid: pen.setStyle(Qt::SolidLine); break;
    case TPenStyle::Dot: pen.setStyle(Qt::DotLine); break;
    case TPenStyle::DashDot: pen.setStyle(Qt::DashDotLine); break;
    case TPenStyle::DashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
  }
  // A flat cap leaves out the end point of a thin line, as the graph's
  // line-to expects (the next segment starts there).
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  p_.setPen(pen);
  appliedColor_ = penColor_;
}

void TCanvas::ApplyPenColor(std::uint32_t Color) {
  if (Color == appliedColor_) return;
  QPen pen = p_.pen();
  pen.setColor(ToQColor(Color));
  p_.setPen(pen);
  appliedColor_ = Color;
}

QBrush TCanvas::MakeBrush() const {
  switch (brushStyle_) {
    case TBrushStyle::Solid: return QBrush(ToQColor(brushColor_), Qt::SolidPattern);
    case TBrushStyle::DiagCross: return QBrush(ToQColor(brushColor_), Qt::DiagCrossPattern);
    case TBrushStyle::Clear: break;
  }
  return QBrush(Qt::NoBrush);
}

void TCanvas::ApplyBrush() { p_.setBrush(MakeBrush()); }

void TCanvas::SetReference(bool Reference) {
  Flush();
  reference_ = Reference;
  poly_.SetKeepAll(Reference);
}

void TCanvas::SetPen(std::uint32_t Color, int Width, TPenStyle Style) {
  if (Color == penColor_ && Width == penWidth_ && Style == penStyle_) return;
  if (Width == penWidth_ && Style == penStyle_) {
    // Pending segments keep their own colours; only the polyline ends here.
    EndPolyline();
    penColor_ = Color;
    return;
  }
  Flush();
  penColor_ = Color;
  penWidth_ = Width;
  penStyle_ = Style;
  ApplyPen();
}
void TCanvas::SetPenWidth(int Width) { SetPen(penColor_, Width, penStyle_); }
void TCanvas::SetPenStyle(TPenStyle Style) { SetPen(penColor_, penWidth_, Style); }

void TCanvas::SetBrush(std::uint32_t Color, TBrushStyle Style) {
  if (Color == brushColor_ && Style == brushStyle_) return;
  Flush();
  brushColor_ = Color;
  brushStyle_ = Style;
  ApplyBrush();
}
void TCanvas::SetBrushColor(std::uint32_t Color) { SetBrush(Color, brushStyle_); }
void TCanvas::SetBrushStyle(TBrushStyle Style) { SetBrush(brushColor_, Style); }
void TCanvas::SetFontColor(std::uint32_t Color) { fontColor_ = Color; }

void TCanvas::MoveTo(int x, int y) {
  EndPolyline();
  pos_ = QPoint(x, y);
}

namespace {

// Of two vertical segments on one column drawn with one pen: Outer covers
// every pixel of Inner when it starts at the same point, runs the same way
// and is no shorter, or when it reaches a pixel beyond Inner at both ends
// (so whichever end pixel a stroke leaves out).
bool Covers(const QLine& Outer, const QLine& Inner) {
  const int olo = std::min(Outer.y1(), Outer.y2()), ohi = std::max(Outer.y1(), Outer.y2());
  const int ilo = std::min(Inner.y1(), Inner.y2()), ihi = std::max(Inner.y1(), Inner.y2());
  if (olo < ilo && ihi < ohi) return true;
  const int odir = (Outer.y2() > Outer.y1()) - (Outer.y2() < Outer.y1());
  const int idir = (Inner.y2() > Inner.y1()) - (Inner.y2() < Inner.y1());
  return Outer.y1() == Inner.y1() && odir == idir && ihi - ilo <= ohi - olo;
}

// Whether two vertical segments on one column may share a pixel.
bool Touches(const QLine& A, const QLine& B) {
  return std::min(A.y1(), A.y2()) <= std::max(B.y1(), B.y2()) + 1 &&
         std::min(B.y1(), B.y2()) <= std::max(A.y1(), A.y2()) + 1;
}

}  // namespace

// Vertical segments drawn one after another on one column (bars drawn
// sample by sample, a polyline's run on a column) mostly hide one another:
// of the segments pending for the column, only those that still show are
// kept, so the column is drawn with what it shows, whatever the samples.
void TCanvas::AddLine(const QLine& Line) {
  if (!reference_ && penStyle_ == TPenStyle::Solid && Line.x1() == Line.x2() && !lines_.empty()) {
    const int x = Line.x1();
    std::size_t from = lines_.size();
    while (from > 0 && lines_[from - 1].Line.x1() == x && lines_[from - 1].Line.x2() == x) --from;
    // Shows nothing new: a pending segment of the same colour covers it and
    // none pending after that one reaches it.
    for (std::size_t i = lines_.size(); i-- > from;) {
      if (lines_[i].Color == penColor_ && Covers(lines_[i].Line, Line)) return;
      if (Touches(lines_[i].Line, Line)) break;
    }
    // Pending segments it covers no longer show.
    std::size_t kept = from;
    for (std::size_t i = from; i < lines_.size(); ++i)
      if (!Covers(Line, lines_[i].Line)) lines_[kept++] = lines_[i];
    lines_.resize(kept);
  }
  lines_.push_back({Line, penColor_});
}

void TCanvas::EndPolyline() {
  if (poly_.Empty()) return;
  const std::vector<QPoint>& pts = poly_.Points();
  if (pts.size() == 2) {
    AddLine(QLine(pts[0], pts[1]));
  } else if (pts.size() > 2) {
    if (!reference_ && penWidth_ > 1 && penStyle_ == TPenStyle::Solid)
      AddWideSegments(pts);
    else {
      DrawLines();
      ApplyPenColor(penColor_);
      p_.drawPolyline(pts.data(), static_cast<int>(pts.size()));
    }
  }
  poly_.Clear();
}

// A wide polyline as its segments, with what its joins add where it turns:
// a square of the pen's width about the turning point (drawn by carrying a
// segment along a row or a column on over it, where there is one), and
// where it turns back on its column the miter, clipped at twice the pen
// width, that carries the line on past the point.
void TCanvas::AddWideSegments(const std::vector<QPoint>& Points) {
  const int half = penWidth_ / 2, reach = 2 * penWidth_;
  const std::size_t n = Points.size();
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  QPoint from = Points[0];
  for (std::size_t i = 1; i < n; ++i) {
    const QPoint a = Points[i - 1], b = Points[i];
    if (i + 1 == n) {
      AddLine(QLine(from, b));
      break;
    }
    const QPoint in = b - a, out = Points[i + 1] - b;
    QPoint to = b, next = b;
    if (in.x() == 0 && out.x() == 0 && in.y() != 0 && out.y() != 0 && sign(in.y()) != sign(out.y())) {
      to.ry() += sign(in.y()) * reach;
    } else if (in.x() * out.y() == in.y() * out.x() && in.x() * out.x() + in.y() * out.y() > 0) {
      // Straight on: no join. (A repeated point still joins the segments
      // before and after it.)
    } else if (in.x() == 0 && in.y() != 0) {
      to.ry() += sign(in.y()) * half;
    } else if (in.y() == 0 && in.x() != 0) {
      to.rx() += sign(in.x()) * half;
    } else if (out.x() == 0 && out.y() != 0) {
      next.ry() -= sign(out.y()) * half;
    } else if (out.y() == 0 && out.x() != 0) {
      next.rx() -= sign(out.x()) * half;
    } else {
      AddLine(QLine(b.x() - half, b.y(), b.x() + penWidth_ - half, b.y()));
    }
    AddLine(QLine(from, to));
    from = next;
  }
}

// The pending segments in their order, one painter call for each run of one
// colour.
// A solid wide segment along a row or a column covers the same pixels as
// the rectangle of its length and the pen's width, which the painter fills
// for much less than it strokes a line.
void TCanvas::DrawLines() {
  const bool asRects = !reference_ && penWidth_ > 1 && penStyle_ == TPenStyle::Solid;
  const int half = penWidth_ / 2;
  bool brushChanged = false;
  for (std::size_t i = 0; i < lines_.size();) {
    const std::uint32_t color = lines_[i].Color;
    batch_.clear();
    rects_.clear();
    for (; i < lines_.size() && lines_[i].Color == color; ++i) {
      const QLine& l = lines_[i].Line;
      if (asRects && l.x1() == l.x2()) {
        if (l.y1() != l.y2()) rects_.append(QRect(l.x1() - half, std::min(l.y1(), l.y2()), penWidth_, std::abs(l.dy())));
      } else if (asRects && l.y1() == l.y2()) {
        rects_.append(QRect(std::min(l.x1(), l.x2()), l.y1() - half, std::abs(l.dx()), penWidth_));
      } else {
        batch_.append(l);
      }
    }
    if (!batch_.isEmpty()) {
      ApplyPenColor(color);
      p_.drawLines(batch_.constData(), static_cast<int>(batch_.size()));
    }
    if (!rects_.isEmpty()) {
      if (rects_.size() >= 64) {
        FillAsRows(color);
      } else {
        p_.setPen(Qt::NoPen);
        p_.setBrush(ToQColor(color));
        p_.drawRects(rects_.constData(), static_cast<int>(rects_.size()));
        ApplyPen();
        brushChanged = true;
      }
    }
  }
  lines_.clear();
  if (brushChanged) ApplyBrush();
}

// Many small rectangles of one colour (the runs of wide lines along their
// columns) cost the painter far more one by one than the rows they cover
// as one clip region: the rectangles become the runs of each row they
// cover, in the region's order (rows from the top, runs from the left,
// none overlapping), and one fill through that clip draws them all.
void TCanvas::FillAsRows(std::uint32_t Color) {
  int top = rects_[0].top(), bottom = rects_[0].bottom();
  for (const QRect& r : rects_) {
    top = std::min(top, r.top());
    bottom = std::max(bottom, r.bottom());
  }
  const std::size_t rows = static_cast<std::size_t>(bottom - top + 1);
  rowStart_.assign(rows + 1, 0);
  for (const QRect& r : rects_)
    for (int y = r.top(); y <= r.bottom(); ++y) ++rowStart_[static_cast<std::size_t>(y - top) + 1];
  for (std::size_t i = 0; i < rows; ++i) rowStart_[i + 1] += rowStart_[i];
  rowRuns_.resize(rowStart_[rows]);
  rowFill_.assign(rowStart_.begin(), rowStart_.end() - 1);
  for (const QRect& r : rects_)
    for (int y = r.top(); y <= r.bottom(); ++y)
      rowRuns_[rowFill_[static_cast<std::size_t>(y - top)]++] = {r.left(), r.right() + 1};
  bands_.clear();
  for (std::size_t i = 0; i < rows; ++i) {
    const auto first = rowRuns_.begin() + static_cast<std::ptrdiff_t>(rowStart_[i]);
    const auto last = rowRuns_.begin() + static_cast<std::ptrdiff_t>(rowStart_[i + 1]);
    if (first == last) continue;
    // Mostly in order already (the columns come from left to right).
    for (auto a = first + 1; a != last; ++a)
      for (auto b = a; b != first && b->first < (b - 1)->first; --b) std::iter_swap(b, b - 1);
    const int y = top + static_cast<int>(i);
    int from = first->first, to = first->second;
    for (auto a = first + 1; a != last; ++a) {
      if (a->first > to) {
        bands_.append(QRect(from, y, to - from, 1));
        from = a->first;
      }
      to = std::max(to, a->second);
    }
    bands_.append(QRect(from, y, to - from, 1));
  }
  QRegion region;
  region.setRects(bands_.constData(), static_cast<int>(bands_.size()));
  p_.save();
  p_.setClipRegion(region, Qt::IntersectClip);
  p_.fillRect(region.boundingRect(), ToQColor(Color));
  p_.restore();
}

void TCanvas::Flush() {
  EndPolyline();
  DrawLines();
  ApplyPenColor(penColor_);
}

void TCanvas::FillRect(int Left, int Top, int Right, int Bottom) {
  Flush();
  if (brushStyle_ == TBrushStyle::Clear || Right <= Left || Bottom <= Top) return;
  p_.fillRect(QRect(Left, Top, Right - Left, Bottom - Top), MakeBrush());
}

void TCanvas::RoundRect(int Left, int Top, int Right, int Bottom, int RX, int RY) {
  Flush();
  if (record_) record_->RoundRects.push_back({Left, Top, Right, Bottom, RX / 2.0, RY / 2.0});
  if (Right - Left < 2 || Bottom - Top < 2) return;
  // RX and RY are the width and height of the corner ellipses.
  p_.drawRoundedRect(QRect(Left, Top, Right - Left - 1, Bottom - Top - 1), RX / 2.0, RY / 2.0);
}

void TCanvas::Ellipse(int Left, int Top, int Right, int Bottom) {
  Flush();
  if (Right - Left < 2 || Bottom - Top < 2) return;
  p_.drawEllipse(QRect(Left, Top, Right - Left - 1, Bottom - Top - 1));
}

void TCanvas::FillPolygon(const std::vector<QPoint>& Points) {
  Flush();
  if (Points.size() < 3 || brushStyle_ == TBrushStyle::Clear) return;
  TPixelPolyline reduced;
  reduced.SetKeepAll(reference_);
  for (const QPoint& q : Points) reduced.Add(q);
  const std::vector<QPoint>& outline = reduced.Points();
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.reserve(static_cast<int>(outline.size()) + 1);
  path.moveTo(outline[0]);
  for (std::size_t i = 1; i < outline.size(); ++i) path.lineTo(outline[i]);
  path.closeSubpath();
  p_.fillPath(path, MakeBrush());
}

void TCanvas::TextOut(int x, int y, const QString& Text) {
  Flush();
  if (Text.isEmpty()) return;
  if (record_) record_->Texts.push_back({x, y, Text, 0});
  if (brushStyle_ == TBrushStyle::Solid)
    p_.fillRect(QRect(x, y, fm_.horizontalAdvance(Text), fm_.height()), ToQColor(brushColor_));
  p_.setPen(ToQColor(fontColor_));
  p_.drawText(x, y + fm_.ascent(), Text);
  ApplyPen();
}

void TCanvas::TextOutRotated(int x, int y, const QString& Text, double Degrees) {
  Flush();
  if (Text.isEmpty()) return;
  if (record_) record_->Texts.push_back({x, y, Text, Degrees});
  p_.save();
  p_.translate(x, y);
  p_.rotate(-Degrees);
  p_.setPen(ToQColor(fontColor_));
  p_.drawText(0, fm_.ascent(), Text);
  p_.restore();
}

int TCanvas::TextWidth(const QString& Text) const { return fm_.horizontalAdvance(Text); }

void TCanvas::SetFont(const QFont& Font) {
  Flush();
  font_ = Aliased(Font);
  fm_ = QFontMetrics(font_, p_.device());
  p_.setFont(font_);
}

int TCanvas::TextRectWrapped(int Left, int Top, int Right, int Bottom, const QString& Text) {
  Flush();
  if (Text.isEmpty()) return 0;
  const QRect box(Left, Top, Right - Left, Bottom - Top);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  QRect used = fm_.boundingRect(box, flags, Text);
  if (brushStyle_ == TBrushStyle::Solid) p_.fillRect(used.intersected(box), ToQColor(brushColor_));
  p_.setPen(ToQColor(fontColor_));
  p_.drawText(box, flags, Text);
  ApplyPen();
  return used.height();
}
int TCanvas::TextHeight(const QString&) const { return fm_.height(); }
