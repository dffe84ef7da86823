#pragma once
// The dialogs of the dive export and of printing: the save dialog "Export
// dive data" (no filter, no default extension), which remembers its folder
// between exports, and the print dialog. Both go through a chooser that
// tests replace, so no modal dialog blocks a test run.
#include <QPrinter>
#include <string>

#include "views/print/divelogprint.h"

class QWidget;

class TExportDialogs {
 public:
  virtual ~TExportDialogs() = default;
  // The chosen full file name, or "" when cancelled. The dialog stands over
  // Parent, the window that asks, and closing it returns there.
  virtual std::string ChooseExportFile(QWidget* Parent, const std::string& InitialFolder,
                                       const std::string& DefaultName) = 0;
  // Sets up Printer from the print dialog; false when cancelled.
  virtual bool ChoosePrinter(QWidget* Parent, QPrinter& Printer) = 0;
};

// Installs the dialogs (nullptr: the program's own Qt dialogs).
void SetExportDialogs(TExportDialogs* Dialogs);
TExportDialogs& ExportDialogs();

// The save dialog's initial folder: empty at start and after a cancelled
// dialog (the export then starts in the export folder).
std::string& ExportDialogInitialFolder();

// Documents on a printer. When the printer writes a PDF file and several
// dives are printed, each dive's document goes to a file of its own beside
// the chosen one (see PrintFileNameFor).
class TPrinterTarget : public TPrintTarget {
 public:
  TPrinterTarget(QPrinter& Printer, std::size_t DiveCount);
  QPagedPaintDevice* BeginDocument(const std::string& DivePath) override;

 private:
  QPrinter& printer_;
  std::size_t count_;
  std::string pdfPath_;
};
