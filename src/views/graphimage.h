#pragma once
// The profile graph as a picture: drawn by the graph's own painter onto an
// image of the paint box's size (never taken from the screen, so nothing
// that covers the window ends up in it), written as BMP, JPEG, PNG or TIFF,
// and laid out on a printed page under the window's caption and figures.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <string>

#include "views/profilegraph.h"

// The graph of State at Width x Height pixels, as the paint box shows it.
QImage RenderGraphImage(const TProfileGraphState& State, int Width, int Height,
                        const QFont& Font = ProfileGraphFont());

// Image writers by a file name's extension, compared without regard to
// case: ".bmp", ".jpg", ".png", ".tiff". Any other (".jpeg", ".tif",
// ".gif", none) has no writer.
enum class TGraphImageKind { None, Bmp, Jpeg, Png, Tiff };
TGraphImageKind GraphImageKind(const std::string& FileName);

// Writes Image to FileName in the format its extension names, through a
// temporary file renamed into place. False with *Error (the writer's or the
// file system's words) when nothing was written: no writer for the
// extension, the writer failed, or the file could not be written.
bool WriteGraphImage(const QImage& Image, const std::string& FileName, std::string* Error = nullptr);

// Where the parts of the printed page go, in printer pixels, for a page
// PageWidth wide at DpiX dots per inch, a text line T high (the printer's
// default font) and a graph picture of Width x Height.
struct TGraphPrintLayout {
  int Margin = 0;       // 150/180 of an inch, rounded
  QRect Picture;        // (Margin, 4T) to (PageWidth - Margin, 4T + H')
  int TextX = 0;        // left of the caption and of the first column
  int ColumnStep = 0;   // distance between the grid's columns
  int TextY = 0;        // top of the grid's first row; the caption one line above
  int LineHeight = 0;   // T
};
TGraphPrintLayout ComputeGraphPrintLayout(int PageWidth, int DpiX, int T, int Width, int Height);

// Paints the page: the graph stretched into its rectangle, the caption and
// every cell of the summary grid (column by column, Cells[c][r], empty
// cells included) in an 11-point font. Painter is active on the printer
// (or any device of DpiX dots per inch, PageWidth pixels wide).
void PaintGraphPage(QPainter& Painter, int PageWidth, int DpiX, const QImage& Graph, const QString& Caption,
                    const QList<QStringList>& Cells);
