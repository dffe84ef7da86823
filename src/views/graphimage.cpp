/*
 * Draws the profile graph into an image and saves it in the format chosen by the file extension.
 * It also lays out a printed page: the graph scaled to the page width, a caption, and the summary
 * cells below. PaintGraphPage takes its positions from ComputeGraphPrintLayout. WriteGraphImage
 * encodes into memory first and writes the file only after that succeeds.
 */
#include "views/graphimage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <algorithm>
#include <cctype>

#include "core/folders.h"
#include "core/numformat.h"

QImage RenderGraphImage(const TProfileGraphState& State, int Width, int Height, const QFont& Font) {
  // Sizes below 1 become 1, so the image is never empty.
  QImage image(std::max(Width, 1), std::max(Height, 1), QImage::Format_RGB32);
  image.setDevicePixelRatio(1);
  // What the painter leaves untouched (a dive that did not load draws no
  // background) is white, as an empty paint box shows.
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintProfileGraph(painter, image.width(), image.height(), State, Font);
  painter.end();
  return image;
}

TGraphImageKind GraphImageKind(const std::string& FileName) {
  const auto slash = FileName.find_last_of('/');
  const auto dot = FileName.find_last_of('.');
  // A dot before the last slash belongs to a folder name: "a.b/graph" gives None.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return TGraphImageKind::None;
  std::string ext = FileName.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".bmp") return TGraphImageKind::Bmp;
  if (ext == ".jpg") return TGraphImageKind::Jpeg;
  if (ext == ".png") return TGraphImageKind::Png;
  if (ext == ".tiff") return TGraphImageKind::Tiff;
  // Only these four extensions are taken, compared without case; ".jpeg" and ".tif" give None.
  return TGraphImageKind::None;
}

bool WriteGraphImage(const QImage& Image, const std::string& FileName, std::string* Error) {
  const char* format = nullptr;
  switch (GraphImageKind(FileName)) {
    case TGraphImageKind::Bmp: format = "bmp"; break;
    case TGraphImageKind::Jpeg: format = "jpg"; break;
    case TGraphImageKind::Png: format = "png"; break;
    case TGraphImageKind::Tiff: format = "tiff"; break;
    case TGraphImageKind::None: break;
  }
  if (!format) {
    if (Error) *Error = "Images are saved as .png, .bmp, .jpg or .tiff files.";
    return false;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // A failed encode returns before the file is touched.
  if (!writer.write(Image)) {
    if (Error) *Error = writer.errorString().toStdString();
    return false;
  }
  buffer.close();
  return WriteFileAtomic(FileName, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), -1,
                         Error);
}

TGraphPrintLayout ComputeGraphPrintLayout(int PageWidth, int DpiX, int T, int Width, int Height) {
  TGraphPrintLayout l;
  l.LineHeight = T;
  // The margin is 150/180 inch in device pixels: DpiX 600 gives 500.
  l.Margin = static_cast<int>(RoundHalfEven(DpiX * 150.0 / 180.0));
  const int inner = PageWidth - 2 * l.Margin;
  // The height keeps the aspect ratio. On a 5000-pixel page with 4000 inside the margins, an 800 x
  // 400 graph becomes 2000 high.
  const int h = Width > 0 ? static_cast<int>(RoundHalfEven(static_cast<double>(Height) * inner / Width)) : 0;
  // The picture starts four lines down. The corner points are inclusive, hence the -1.
  l.Picture = QRect(QPoint(l.Margin, 4 * T), QPoint(PageWidth - l.Margin - 1, 4 * T + h - 1));
  l.TextX = l.Margin + inner / 20;
  l.ColumnStep = inner / 4;
  // The caption is written one line above TextY, so it sits one line below the picture.
  l.TextY = 4 * T + h + 2 * T;
  return l;
}

void PaintGraphPage(QPainter& Painter, int PageWidth, int DpiX, const QImage& Graph, const QString& Caption,
                    const QList<QStringList>& Cells) {
  // The line spacing is that of the device's default font, even though the
  // text is then written at 11 points.
  const int t = Painter.fontMetrics().height();
  const TGraphPrintLayout l = ComputeGraphPrintLayout(PageWidth, DpiX, t, Graph.width(), Graph.height());
  Painter.drawImage(l.Picture, Graph);
  QFont f = Painter.font();
  f.setPointSize(11);
  Painter.setFont(f);
  Painter.setPen(Qt::black);
  // Texts stand with the top-left corner of their box at the point.
  auto textOut = [&Painter](int x, int y, const QString& s) {
    // The very large box keeps the text from being clipped or wrapped.
    Painter.drawText(QRect(x, y, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
  };
  textOut(l.TextX, l.TextY - t, Caption);
  for (int c = 0; c < Cells.size(); ++c)
    for (int r = 0; r < Cells[c].size(); ++r)
      if (!Cells[c][r].isEmpty()) textOut(l.TextX + c * l.ColumnStep, l.TextY + r * t, Cells[c][r]);
}
