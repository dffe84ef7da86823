/*
 * Prints one page per dive: a layout derived from text height and resolution, labels built from
 * the header and samples, and notes from the notes file or the description, all painted through
 * TCanvas. PrintDiveLogs loads each dive, reads its notes, asks the target for a device, paints,
 * ends the painter and only then ends the document. TPdfPrintTarget opens a fresh A4, 300-dpi
 * writer for each dive and records each file name it starts. EndDocument releases that writer.
 */
#include "views/print/divelogprint.h"

#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "core/numformat.h"
#include "data/export/textexport.h"
#include "views/canvas.h"
#include "views/divefigures.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// More than 0.01 apart, in extended precision.
bool GasApart(float a, float b) { return std::fabs(static_cast<long double>(a) - b) > 0.01L; }

}  // namespace

// For example, Dpi 300, H 50 and PageWidth 2480 give Left 250, Y0 300, Right 2230, W 495, L 497, T
// 800, B 1295, h 75 and g 25. The pictogram is a W by W square.
TDiveLogLayout DiveLogLayout(int H, int Dpi, int PageWidth, int PageHeight) {
  TDiveLogLayout l;
  l.H = H;
  l.Left = static_cast<int>(RoundHalfEven(Dpi * 150.0 / 180.0));
  l.TopMargin = 4 * H;
  l.Right = PageWidth - l.Left;
  l.Bottom = PageHeight - 2 * l.TopMargin;
  l.Y0 = l.TopMargin + 2 * H;
  l.W = (l.Right - l.Left) / 4;
  l.L = l.Left + l.W / 2;
  l.T = l.Y0 + 10 * H;
  l.B = l.T + l.W;
  l.h = static_cast<int>(RoundHalfEven(1.5 * H));
  l.g = H / 2;
  return l;
}

QFont DiveLogFont() {
  QFont f("Arial");
  f.setPointSize(12);
  f.setBold(false);
  return f;
}

// The first gas comes from sample 1, or from the marker with under two samples. Later gases come
// from samples 2 to n-2 whose O2 or N2 differs from the previous sample by more than 0.01; helium
// alone is not compared.
TDiveLogLabels DiveLogLabels(const TSWDive& Dive) {
  const TDiveData& H = Dive.Header;
  const std::vector<TDiveSeg>& S = Dive.Samples;
  const std::size_t n = S.size();
  TDiveLogLabels t;
  t.SurfInt = Q("Surf int: " + SurfaceIntervalSpan(H.SurfaceInterval));
  t.Runtime = Q("Runtime: " + std::to_string(H.DiveMinutes) + " mins.");
  t.Depth = Q("Depth: " + FormatFixed(H.MaxDepth, 1) + (H.DepthUnits == 1 ? " ft." : " m."));
  t.Gases.push_back(Q(MixStr(n >= 2 ? S[1] : DiveSegStartEndMarker)));
  std::int32_t maxTTS = 0;
  // With fewer than four samples neither loop runs, and both temperature ends print the starting
  // -200 tenths.
  float hottest = -200.0f;
  for (std::size_t i = 2; i + 1 < n; ++i) {
    if (GasApart(S[i].FO2, S[i - 1].FO2) || GasApart(S[i].FN2, S[i - 1].FN2)) t.Gases.push_back(Q(MixStr(S[i])));
    maxTTS = std::max(maxTTS, S[i].TTS);
    hottest = std::max(hottest, S[i].Temperature);
  }
  float coldest = hottest;
  for (std::size_t i = 2; i + 1 < n; ++i) coldest = std::min(coldest, S[i].Temperature);
  t.MaxDeco = Q("Max deco: " + std::to_string(maxTTS) + " mins.");
  t.CNS = Q("CNS: " + std::to_string(H.CNSStart) + " to " + std::to_string(H.CNSEnd) + " %");
  const bool fahrenheit = H.TempUnits == 1;
  // Temperatures are tenths of a degree Celsius: 250 prints as 25.0 C, or 250 x 9/50 + 32 = 77.0
  // F.
  auto unit = [&](float tenths) { return fahrenheit ? tenths * 9.0 / 50.0 + 32.0 : tenths * 0.1; };
  t.Temperature = Q(FormatFixed(unit(coldest), 1) + " to " + FormatFixed(unit(hottest), 1) +
                    (fahrenheit ? " F" : " C")) +
                  QChar(0xB0);
  return t;
}

QString DiveLogNotes(const TSWDive& Dive, const std::string& DivePath) {
  std::vector<std::string> lines;
  std::string text;
  // Lines from the notes file are joined with line breaks; if that yields nothing, the header's
  // description is used.
  if (ReadNotesLines(NotesFileName(DivePath), lines))
    for (const std::string& l : lines) text += l + "\n";
  if (text.empty()) text = Dive.Header.DescriptionText();
  // The last line's ending adds no line of its own.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return Q(TextFromBytes(text));
}

TDiveLogLayout PaintDiveLog(QPainter& Painter, const TSWDive& Dive, const QString& Notes, int* LinesFrom) {
  QPaintDevice* device = Painter.device();
  const QFont regular = DiveLogFont();
  QFont bold = regular;
  bold.setBold(true);
  TCanvas c(Painter, regular);
  c.SetPen(0x000000, 1);
  c.SetBrush(0xFFFFFF);
  c.SetFontColor(0x000000);
  // H is the height of "X" in the regular font; the page size comes from the device in its own
  // pixels.
  const TDiveLogLayout l = DiveLogLayout(c.TextHeight("X"), device->logicalDpiX(), device->width(), device->height());
  const TDiveData& H = Dive.Header;

  // Heading: "Dive #", the number in bold, then date and time.
  const QString diveHash = "Dive #";
  c.TextOut(l.Left, l.Y0, diveHash);
  // Measured in the regular font before switching to bold; this width becomes the gap after the
  // number.
  const int regularWidth = c.TextWidth(diveHash);
  c.SetFont(bold);
  // The width here is taken in bold, as the font has just changed, so the number starts 1.2 bold
  // widths of "Dive #" from Left.
  const int numberX = l.Left + static_cast<int>(RoundHalfEven(1.2 * c.TextWidth(diveHash)));
  const QString number = QString::number(H.DiveNumber);
  c.TextOut(numberX, l.Y0, number);
  const int numberEnd = numberX + c.TextWidth(number);
  c.SetFont(regular);
  c.TextOut(numberEnd + regularWidth, l.Y0,
            Q(FormatLongDate(H.StartTime) + " " + FormatClockTime(H.StartTime, true)));

  // Two rules under the heading, at 4H and 6H below Y0.
  for (const int y : {l.Y0 + 4 * l.H, l.Y0 + 6 * l.H}) {
    c.MoveTo(l.Left, y);
    c.LineTo(l.Right, y);
  }

  // The pictogram: surface, descent, bottom, ascent, surface.
  c.SetPenWidth(l.H / 3);
  // The path runs along the surface at T, down to B, across the bottom, up at L + 2W, then along T
  // to 4W.
  c.MoveTo(l.L, l.T);
  c.LineTo(l.L + l.W, l.T);
  c.LineTo(l.L + l.W, l.B);
  c.LineTo(l.L + 2 * l.W, l.B);
  c.LineTo(l.L + 2 * l.W, l.T);
  c.LineTo(4 * l.W, l.T);
  c.Flush();

  const TDiveLogLabels t = DiveLogLabels(Dive);
  // Both labels sit h (1.5 H) above the surface line.
  c.TextOut(l.L, l.T - l.h, t.SurfInt);
  c.TextOut(l.L + 2 * l.W, l.T - l.h, t.Runtime);
  c.TextOut(l.L + l.W, l.B + l.g, t.Depth);
  // Gases are stacked a line apart inside the square, g right of the descent line.
  for (std::size_t k = 0; k < t.Gases.size(); ++k)
    c.TextOut(l.L + l.W + l.g, l.T + l.g + static_cast<int>(k) * l.H, t.Gases[k]);
  c.TextOut(l.L + 2 * l.W + l.g, l.T + l.H, t.MaxDeco);
  c.TextOut(l.L + 2 * l.W + l.g, l.T + 3 * l.H, t.CNS);
  c.TextOut(l.L + 2 * l.W + l.g, l.T + 5 * l.H, t.Temperature);

  // Notes: one line when it fits and has no line break, else wrapped.
  int y = l.B + 3 * l.H;
  if (!Notes.isEmpty()) {
    // A single line is used only when the notes are narrower than the margins and contain no
    // break. Wrapped notes advance y by the height TextRectWrapped returns.
    if (c.TextWidth(Notes) < l.Right - l.Left && !Notes.contains('\n')) {
      c.TextOut(l.Left, y, Notes);
      y += 2 * l.H;
    } else {
      y += c.TextRectWrapped(l.Left, y, l.Right, device->height(), Notes);
    }
  }
  if (LinesFrom) *LinesFrom = y;

  c.SetPenWidth(1);
  // Each rule lies 2H below the previous one, the first 2H below the notes. The loop tests before
  // adding, so the last rule can fall up to 2H - 1 past Bottom.
  while (y < l.Bottom) {
    y += 2 * l.H;
    c.MoveTo(l.Left, y);
    c.LineTo(l.Right, y);
  }
  c.Flush();
  return l;
}

std::string PrintFileNameFor(const std::string& Path, const std::string& DivePath, std::size_t DiveCount) {
  // A single dive, or none, writes to Path unchanged.
  if (DiveCount <= 1) return Path;
  std::string base = Path;
  const std::string ext = ".pdf";
  const std::string name = FileNameOnly(Path);
  // Only a file name ending in ".pdf" (case as written) and longer than it loses the ending.
  // "log.pdf" and "log" both become "log_" plus the short name plus ".pdf".
  if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
    base.erase(base.size() - ext.size());
  return base + "_" + ShortDiveName(DivePath) + ext;
}

TPdfPrintTarget::TPdfPrintTarget(std::string Path, std::size_t DiveCount)
    : path_(std::move(Path)), count_(DiveCount) {}

QPagedPaintDevice* TPdfPrintTarget::BeginDocument(const std::string& DivePath) {
  const std::string file = PrintFileNameFor(path_, DivePath, count_);
  // Assigning writer_ destroys any writer still held from a previous document.
  auto writer = std::make_unique<QPdfWriter>(Q(file));
  writer->setResolution(300);
  writer->setPageSize(QPageSize(QPageSize::A4));
  writer->setTitle(Q(ShortDiveName(DivePath)));
  // The name is recorded before anything is painted, so Files lists every document started,
  // including one that later fails.
  files_.push_back(file);
  writer_ = std::move(writer);
  return writer_.get();
}

void TPdfPrintTarget::EndDocument() { writer_.reset(); }

TPrintOutcome PrintDiveLogs(const std::vector<std::string>& DivePaths, TPrintTarget& Target,
                            const TDiveLoadFn& Load) {
  TPrintOutcome out;
  for (const std::string& path : DivePaths) {
    TLoadedDive d;
    const bool ok = Load ? Load(path, d) : LoadDiveForExport(path, d);
    if (!ok) {
      out.FailedDive = path;
      return out;
    }
    // The dive is loaded and its notes read before a document is begun, so a dive that fails to
    // load opens no file.
    const QString notes = DiveLogNotes(d.Dive, path);
    QPagedPaintDevice* device = Target.BeginDocument(path);
    QPainter painter;
    // A refused device still gets EndDocument so the target can release it. The run stops, and
    // earlier documents stay.
    if (!device || !painter.begin(device)) {
      Target.EndDocument();
      out.DeviceError = path;
      return out;
    }
    PaintDiveLog(painter, d.Dive, notes);
    painter.end();
    Target.EndDocument();
    ++out.Printed;
  }
  return out;
}
