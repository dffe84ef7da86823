/*
 * Supplies the export save dialog and the print dialog through a chooser that can be replaced,
 * plus a printer target for dive documents. ExportDialogs returns the installed chooser, or a
 * built-in one that uses Qt's dialogs when none is set. TPrinterTarget keeps the PDF name chosen
 * in the print dialog and derives each dive's output file from it as each document begins.
 */
#include "views/ui/exportdialogs.h"

#include <QFileDialog>
#include <QPrintDialog>

#include "core/ui/controls.h"

namespace {

class TQtExportDialogs : public TExportDialogs {
 public:
  std::string ChooseExportFile(QWidget* Parent, const std::string& InitialFolder,
                               const std::string& DefaultName) override {
    QFileDialog dialog(Parent, "Export dive data");
    // Closing the dialog returns to the window that opened it.
    const TDialogLoan loan(&dialog, Parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QString::fromStdString(InitialFolder));
    dialog.selectFile(QString::fromStdString(DefaultName));
    // Cancelling the dialog or selecting nothing gives "", the cancelled result.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
  }
  bool ChoosePrinter(QWidget* Parent, QPrinter& Printer) override {
    QPrintDialog dialog(&Printer, Parent);
    return dialog.exec() == QDialog::Accepted;
  }
};

TExportDialogs* installed = nullptr;

}  // namespace

void SetExportDialogs(TExportDialogs* Dialogs) { installed = Dialogs; }

TExportDialogs& ExportDialogs() {
  static TQtExportDialogs own;
  return installed ? *installed : own;
}

std::string& ExportDialogInitialFolder() {
  static std::string folder;
  return folder;
}

TPrinterTarget::TPrinterTarget(QPrinter& Printer, std::size_t DiveCount)
    : printer_(Printer), count_(DiveCount) {
  // The name is read once here, before BeginDocument overwrites the printer's output name, so each
  // dive's file comes from the chosen name and not from the previous dive's.
  if (printer_.outputFormat() == QPrinter::PdfFormat) pdfPath_ = printer_.outputFileName().toStdString();
}

QPagedPaintDevice* TPrinterTarget::BeginDocument(const std::string& DivePath) {
  if (!pdfPath_.empty())
    printer_.setOutputFileName(QString::fromStdString(PrintFileNameFor(pdfPath_, DivePath, count_)));
  printer_.setDocName(QString::fromStdString(FileNameOnly(DivePath)));
  return &printer_;
}
