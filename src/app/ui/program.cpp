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

namespace {

// The toolkit's own options, which QApplication takes off the command line
// (with the value that follows those that have one); one or two dashes.
bool ToolkitOption(QString Arg, bool* TakesValue) {
  static const char* const withValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                          "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                          "style", "stylesheet", "display", "geometry", "title",
                                          "name", "visual", "qmljsdebugger"};
  static const char* const alone[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
  if (!Arg.startsWith('-')) return false;
  Arg.remove(0, Arg.startsWith("--") ? 2 : 1);
  for (const char* o : withValue)
    if (Arg == QLatin1String(o)) {
      *TakesValue = true;
      return true;
    }
  *TakesValue = false;
  for (const char* o : alone)
    if (Arg == QLatin1String(o)) return true;
  return false;
}

// The program's arguments before the toolkit has started: the command line
// without the program's name and the toolkit's options, as QApplication
// would leave it.
QStringList ArgumentsBeforeToolkit(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    bool takesValue = false;
    if (ToolkitOption(a, &takesValue)) {
      if (takesValue) ++i;
      continue;
    }
    args << a;
  }
  return args;
}

// The display the environment names, as "NAME=value" (or a platform of
// the toolkit's that needs none, as the tests' offscreen one); empty when
// it names none.
std::string NamedDisplay() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!qEnvironmentVariableIsEmpty(v)) return std::string(v) + "=" + qgetenv(v).toStdString();
  return {};
}

// What a start that needs a display says when it has none: one line.
std::string NoDisplayLine() {
  const std::string named = NamedDisplay();
  const std::string which = named.empty() ? std::string("none is set (DISPLAY and WAYLAND_DISPLAY are empty)")
                                          : "the one it was given (" + named + ") cannot be opened";
  return "Quorvanta Rodiriv manager needs a display for its windows, but " + which +
         ": start it in a desktop session (./run starts a display of its own when there is none).";
}

// While the toolkit opens the display: its messages are held back, and its
// fatal one (the display cannot be opened; the toolkit would abort) ends
// the process with the program's own line instead, or with none when the
// start has said why it ends already.
std::string g_noDisplayLine;
QStringList g_heldMessages;
void WhileOpeningDisplay(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  if (Type == QtFatalMsg) {
    if (!g_noDisplayLine.empty()) std::fprintf(stderr, "%s\n", g_noDisplayLine.c_str());
    std::fflush(stderr);
    ::_exit(1);
  }
  g_heldMessages << qFormatLogMessage(Type, Context, Message);
}

// The application on the display the environment names; none (and nothing
// shown) when no display is named. When the named one cannot be opened the
// process ends with exit code 1, saying NoDisplay (when not empty).
std::unique_ptr<QApplication> OpenApplication(int& Argc, char** Argv, const std::string& NoDisplay) {
  if (NamedDisplay().empty()) return nullptr;
  g_noDisplayLine = NoDisplay;
  g_heldMessages.clear();
  const QtMessageHandler previous = qInstallMessageHandler(WhileOpeningDisplay);
  auto app = std::make_unique<QApplication>(Argc, Argv);
  qInstallMessageHandler(previous);
  for (const QString& m : g_heldMessages) std::fprintf(stderr, "%s\n", m.toLocal8Bit().constData());
  g_heldMessages.clear();
  return app;
}

// The message boxes of a later start, which may have no display at all:
// the display is opened only when a box is to be shown, and a start
// without one shows none (it has said why it ends on its standard error).
class TLaterStartPresenter : public TMessagePresenter {
 public:
  TLaterStartPresenter(int& Argc, char** Argv) : argc_(Argc), argv_(Argv) {}
  int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx, int x,
                  int y) override {
    return Open() ? boxes_.ShowMessage(text, type, buttons, helpCtx, x, y) : mrOk;
  }
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value, int x,
                  int y) override {
    return Open() && boxes_.InputQuery(caption, prompt, value, x, y);
  }

 private:
  bool Open() {
    if (!app_) app_ = OpenApplication(argc_, argv_, std::string());
    return app_ != nullptr;
  }
  int& argc_;
  char** argv_;
  std::unique_ptr<QApplication> app_;
  TQtMessagePresenter boxes_;
};

}  // namespace

int MainProgram(int argc, char** argv) {
  const std::time_t start = std::time(nullptr);
  ModulesInit();

  // A later start on the same data root brings the running program forward
  // and hands over the file it was given, which the running program opens
  // as its own command line would (or says why not, in its window). It
  // needs no display for that, so it asks before anything of the toolkit's
  // starts: a start without a display (after su, over ssh) still hands over.
  TSingleInstance instance(QString::fromStdString(FPMD));
  if (!instance.TakeClaim()) {
    TLaterStartPresenter presenter(argc, argv);
    SetMessagePresenter(&presenter);
    const int rc = HandOverToRunningProgram(instance, ArgumentsBeforeToolkit(argc, argv));
    SetMessagePresenter(nullptr);
    return rc;
  }
  // The first program: its windows need a display.
  const std::unique_ptr<QApplication> app = OpenApplication(argc, argv, NoDisplayLine());
  if (!app) {
    std::fprintf(stderr, "%s\n", NoDisplayLine().c_str());
    return 1;
  }
  UseBuiltInFormatSettings();
  QApplication::setApplicationName("Quorvanta Rodiriv manager");
  QApplication::setApplicationDisplayName("Quorvanta Rodiriv manager");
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
