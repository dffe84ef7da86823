#include "app/program.h"

#include <QApplication>
#include <QLocale>
#include <clocale>

#include "app/ui/inputquery.h"
#include "app/ui/mainwindow.h"
#include "app/workers.h"
#include "data/folders.h"
#include "data/msgdlg.h"
#include "devices/ui/checklist.h"
#include "devices/ui/po2calview.h"
#include "devices/ui/tdclogs.h"
#include "online/ui/history.h"
#include "online/ui/uploadprogress.h"
#include "views/ui/bookmarkdlg.h"
#include "views/ui/details.h"
#include "views/ui/rename.h"
#include "views/ui/setsac.h"

void ModulesInit() {
  // Every module's start-up; the folder module runs last.
  FoldersInit();
}

void CreateResidentWindows() {
  new TFDLManager();
  new TFBookmark(FDLManager);
  new TFCheckList(FDLManager);
  new TFDetails(FDLManager);
  new TFHistory(FDLManager);
  new TFPO2CalView(FDLManager);
  new TFRename(FDLManager);
  new TFSetSAC(FDLManager);
  new TFTDCLogs(FDLManager);
  new TFUploadProgress(FDLManager);
  FInputQuery = new TFInputQuery(FDLManager);
}

void UseBuiltInFormatSettings() {
  // Numbers, dates and month names keep their built-in values whatever the
  // system's locale: "." decimals, English month names.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
}

int MainProgram(int argc, char** argv) {
  ModulesInit();
  QApplication app(argc, argv);
  UseBuiltInFormatSettings();
  QApplication::setApplicationName("Quorvanta Rodiriv manager");
  QApplication::setApplicationDisplayName("Quorvanta Rodiriv manager");
  QStringList args = QApplication::arguments();
  if (!args.isEmpty()) args.removeFirst();
  ProgramArguments = args;

  static TQtMessagePresenter presenter;
  SetMessagePresenter(&presenter);
  CreateResidentWindows();
  FDLManager->show();
  const int rc = app.exec();
  // Threads still running are stopped before the windows go away.
  StopAllWorkerThreads(5000);
  delete FDLManager;
  SetMessagePresenter(nullptr);
  return rc;
}
