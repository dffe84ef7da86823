#pragma once
// The printed log of a dive: one page with a heading (dive number and
// start), a square pictogram of the dive labelled with its figures, the
// dive's notes and ruled lines for handwriting down to the bottom. Painted
// through the graph's canvas onto any paged device (a printer, a PDF file).
#include <QPagedPaintDevice>
#include <QPainter>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/export/loadeddive.h"

// Positions of the page in device units, from the text height H of the page
// font and the horizontal resolution.
struct TDiveLogLayout {
  int H = 0, Left = 0, TopMargin = 0, Right = 0, Bottom = 0, Y0 = 0, W = 0, L = 0, T = 0, B = 0, h = 0, g = 0;
};
TDiveLogLayout DiveLogLayout(int TextHeight, int Dpi, int PageWidth, int PageHeight);

// The page font: Arial, 12 point, regular.
QFont DiveLogFont();

// The labels of the pictogram.
struct TDiveLogLabels {
  QString SurfInt, Runtime, Depth, MaxDeco, CNS, Temperature;
  std::vector<QString> Gases;
};
TDiveLogLabels DiveLogLabels(const TSWDive& Dive);

// The notes printed for a dive: the older notes file's text when it has any,
// else the description, read as UTF-8 when valid, else as Latin-1.
QString DiveLogNotes(const TSWDive& Dive, const std::string& DivePath);

// Paints one page. Returns the layout used and sets *LinesFrom (when given)
// to the Y where the ruled lines start.
TDiveLogLayout PaintDiveLog(QPainter& Painter, const TSWDive& Dive, const QString& Notes,
                            int* LinesFrom = nullptr);

// Where the documents go: one document per dive.
class TPrintTarget {
 public:
  virtual ~TPrintTarget() = default;
  // The device for the next document (the dive's file path given); nullptr
  // when no document can be started.
  virtual QPagedPaintDevice* BeginDocument(const std::string& DivePath) = 0;
  // Called once the document's painter has ended.
  virtual void EndDocument() {}
};

// PDF files: a single dive goes to Path; with several dives each dive goes
// to Path's name with "_" and the dive's short name added before ".pdf".
class TPdfPrintTarget : public TPrintTarget {
 public:
  TPdfPrintTarget(std::string Path, std::size_t DiveCount);
  QPagedPaintDevice* BeginDocument(const std::string& DivePath) override;
  void EndDocument() override;
  const std::vector<std::string>& Files() const { return files_; }

 private:
  std::string path_;
  std::size_t count_;
  std::unique_ptr<QPagedPaintDevice> writer_;
  std::vector<std::string> files_;
};

// The file name one of several documents gets beside Path.
std::string PrintFileNameFor(const std::string& Path, const std::string& DivePath, std::size_t DiveCount);

struct TPrintOutcome {
  int Printed = 0;
  std::string FailedDive;   // the dive that could not be loaded (printing stopped there)
  std::string DeviceError;  // the device refused to start a document
};

// Prints the dives one document each, in order. A dive that cannot be
// loaded stops the run (documents already sent stay); Load defaults to
// LoadDiveForExport.
TPrintOutcome PrintDiveLogs(const std::vector<std::string>& DivePaths, TPrintTarget& Target,
                            const TDiveLoadFn& Load = {});
