// The dive window's graph as a picture and its layers: copy to the
// clipboard, save as an image file, print with the caption and the summary
// figures, export the dive's data, and the graph layer dialog. The picture
// is drawn by the graph's own painter at the paint box's size, so it never
// holds whatever covers the window on the screen.
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTableWidget>

#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/divefile.h"
#include "views/graphimage.h"
#include "views/ui/divewindow.h"
#include "views/ui/layerdlg.h"

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& q) { return q.toUtf8().toStdString(); }

}  // namespace

// ---- layers ----

void TFDive::SaveConfig() {
  if (!WriteDrawLayerSettings(DrawLayers))
    MessageDlgPosEx("Unable to save the graph settings.|The settings file cannot be written.", mtError,
                    MsgBtns({mbOK}), 0, x(), y() + 100);
}

void TFDive::ButtonConfigClick() {
  {
    TFProp dlg(this);
    dlg.move(x() + 25, y() + 25);
    dlg.Layers = DrawLayers;
    const int result = dlg.exec();
    if (result == mrOk) {
      DrawLayers = dlg.Layers;
      SaveConfig();
    } else if (result == mrRetry) {
      SetDefaults();
      SaveConfig();
    }
    if (dlg.Changed) PB->update();
  }
  // The click that closed the dialog starts no drag.
  KillMouseDown(true);
}

// ---- picture ----

void TFDive::PopCopyClick() {
  QGuiApplication::clipboard()->setImage(RenderGraphImage(GraphState(), PB->width(), PB->height(), PB->font()));
}

void TFDive::PopSaveImageAsClick() {
  const QImage picture = RenderGraphImage(GraphState(), PB->width(), PB->height(), PB->font());
  QFileDialog dlg(this, "Save image", Q(DiveExport));
  dlg.setObjectName("SaveDialog");
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix("png");
  dlg.setNameFilters({"PNG (*.png)", "Bitmap (*.bmp)", "JPeg (*.jpg)", "TIFF (*.tiff)"});
  dlg.selectFile(Q(ExportBaseName(DiveFileName)));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  const QString path = dlg.selectedFiles().first();
  // The chosen folder is where the next export dialog starts.
  DiveExport = S(QFileInfo(path).absolutePath()) + "/";
  std::string err;
  if (GraphImageKind(S(path)) == TGraphImageKind::None) {
    MessageDlgPosEx("The image was not saved.|" + S(QFileInfo(path).fileName()) +
                        ": images are saved as .png, .bmp, .jpg or .tiff files. Nothing was written.",
                    mtError, MsgBtns({mbOK}), 0, x(), y() + 100);
    return;
  }
  if (!WriteGraphImage(picture, S(path), &err))
    MessageDlgPosEx("Unable to save the image.|" + err, mtError, MsgBtns({mbOK}), 0, x(), y() + 100);
}

void TFDive::PopPrintClick() {
  const QImage picture = RenderGraphImage(GraphState(), PB->width(), PB->height(), PB->font());
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dlg(&printer, this);
  dlg.setObjectName("PrintDialog");
  if (dlg.exec() != QDialog::Accepted) return;
  QList<QStringList> cells;
  for (int c = 0; c < StringGrid->columnCount(); ++c) {
    QStringList column;
    for (int r = 0; r < StringGrid->rowCount(); ++r)
      column << (StringGrid->item(r, c) ? StringGrid->item(r, c)->text() : QString());
    cells << column;
  }
  QPainter painter;
  if (!painter.begin(&printer)) {
    MessageDlgPosEx("Unable to print the graph.|The printer cannot be used.", mtError, MsgBtns({mbOK}), 0, x(),
                    y() + 100);
    return;
  }
  PaintGraphPage(painter, printer.width(), printer.logicalDpiX(), picture, windowTitle(), cells);
  if (!painter.end())
    MessageDlgPosEx("Unable to print the graph.|The page could not be sent to the printer.", mtError,
                    MsgBtns({mbOK}), 0, x(), y() + 100);
}

void TFDive::MemuPopExportClick() {
  if (CanExportDive()) ExportDive();
}
