#include "app/program.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "app/ui/importfinish.h"
#include "app/ui/inputquery.h"
#include "app/ui/mainwindow.h"
#include "app/ui/settingsnotice.h"
#include "app/ui/singleinstance.h"
#include "app/ui/startdisplay.h"
#include "app/ui/toolkitargs.h"
#include "core/qt/workers.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/settingsstore.h"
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

namespace {
int g_signalPipe[2] = {-1, -1};
void OnTerminationSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}
}  // namespace

// A termination request from the system (logout, kill) closes the main
// window the normal way, so settings are written and running transfers are
// stopped before the process ends.
void CloseOnTerminationSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char c;
    [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
    if (FDLManager)
      FDLManager->close();
    else
      QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

std::string SettingsFolder() {
  const std::string file = SettingsFileName();
  return file.substr(0, file.rfind('/') + 1);
}

int MainProgram(int argc, char** argv) {
  const std::time_t start = std::time(nullptr);
  // Nothing is made or changed before this start holds the claim on the
  // data root: a start that is refused, or that hands over, leaves every
  // folder as it found it. The folders are only named here.
  NameFolders();
  const TToolkitCommandLine commandLine = ReadToolkitCommandLine(argc, argv);

  // A later start on the same data root brings the running program forward
  // and hands over the file it was given, which the running program opens
  // as its own command line would (or says why not, in its window). It
  // needs no display for that, so it asks before anything of the toolkit's
  // starts: a start without a display (after su, over ssh) still hands over.
  TSingleInstance instance(QString::fromStdString(FPMD));
  if (!instance.TakeClaim()) {
    TLaterStartPresenter presenter(argc, argv, commandLine);
    SetMessagePresenter(&presenter);
    const int rc = HandOverToRunningProgram(instance, commandLine.Arguments);
    SetMessagePresenter(nullptr);
    // Unless the running program ended while this start waited for it:
    // this start is the first one now.
    if (!instance.Claimed()) return rc;
  }
  // The first program: its windows need a display.
  const std::string noDisplay = NoDisplayLine(commandLine);
  const std::unique_ptr<QApplication> app = OpenApplication(argc, argv, commandLine, noDisplay);
  if (!app) {
    std::fprintf(stderr, "%s\n", noDisplay.c_str());
    return 1;
  }
  MakeMissingFolders();
  UseBuiltInFormatSettings();
  NameApplication();
  QStringList args = QApplication::arguments();
  if (!args.isEmpty()) args.removeFirst();
  ProgramArguments = args;

  static TQtMessagePresenter presenter;
  SetMessagePresenter(&presenter);
  instance.StartListening();

  // Only now: a running program's saves in progress are not leftovers. An
  // import a kill cut short is finished or taken back before the removal
  // of leftovers would take its staging folder, with the files it replaced.
  const std::vector<TCutImportNotice> cutImports = SettleLeftoversAtStart(start);
  TSettingsNotice settingsNotice;

  CreateResidentWindows();
  FDLManager->TellCutImportsAtStart(cutImports);
  QObject::connect(&instance, &TSingleInstance::ActivationRequested, FDLManager,
                   [](const QString& diveFile) { FDLManager->ShowForLaterStart(diveFile); });
  CloseOnTerminationSignals();
  FDLManager->show();
  // This program runs, but a later start cannot hand over to it: said once
  // the window is up.
  if (!instance.ListenProblem().isEmpty())
    QTimer::singleShot(0, FDLManager,
                       [problem = instance.ListenProblem()] { FDLManager->TellOverWindow(NotListeningText(problem)); });
  const int rc = app->exec();
  // Threads still running are stopped before the windows go away.
  StopAllWorkerThreads(5000);
  delete FDLManager;
  SetMessagePresenter(nullptr);
  return rc;
}
