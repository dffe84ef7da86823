#include "views/canvas.h"

#include <QBrush>
#include <QPainterPath>
#include <QPen>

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

void TCanvas::SetPen(std::uint32_t Color, int Width, TPenStyle Style) {
  if (Color == penColor_ && Width == penWidth_ && Style == penStyle_) return;
  Flush();
  penColor_ = Color;
  penWidth_ = Width;
  penStyle_ = Style;
  ApplyPen();
}
void TCanvas::SetPenColor(std::uint32_t Color) { SetPen(Color, penWidth_, penStyle_); }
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

void TCanvas::LineTo(int x, int y) {
  if (poly_.isEmpty()) poly_.append(pos_);
  pos_ = QPoint(x, y);
  poly_.append(pos_);
}

void TCanvas::EndPolyline() {
  if (poly_.size() == 2) {
    lines_.append(QLine(poly_[0], poly_[1]));
  } else if (poly_.size() > 2) {
    if (!lines_.isEmpty()) {
      p_.drawLines(lines_.constData(), static_cast<int>(lines_.size()));
      lines_.clear();
    }
    p_.drawPolyline(poly_.constData(), static_cast<int>(poly_.size()));
  }
  poly_.clear();
}

void TCanvas::Flush() {
  EndPolyline();
  if (!lines_.isEmpty()) p_.drawLines(lines_.constData(), static_cast<int>(lines_.size()));
  lines_.clear();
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
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.moveTo(Points[0]);
  for (std::size_t i = 1; i < Points.size(); ++i) path.lineTo(Points[i]);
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
