/*
 * Works out which display a start would use, words the line it says when there is none, and opens
 * the application on that display. NamedDisplay feeds both NoDisplayLine and OpenApplication,
 * which opens nothing when no display is named. While the toolkit starts, WhileOpeningDisplay
 * holds its messages back and turns its fatal abort into an exit with code 1. TLaterStartPresenter
 * opens the application only for its first box and then lends it to the Qt presenter. Without a
 * display, ShowMessage returns mrOk and InputQuery returns false, and no box is shown.
 */
#include "app/ui/startdisplay.h"

#include <unistd.h>

#include <QStringList>
#include <cstdio>

std::string NamedDisplay(const TToolkitCommandLine& CommandLine) {
  // In the toolkit's order: the command line's platform, the environment's,
  // then the display.
  const QString& named = CommandLine.NamedDisplay;
  // A "-platform" from the command line outranks everything. A "-display" ranks only after
  // QT_QPA_PLATFORM: with "-display :1" and QT_QPA_PLATFORM=offscreen, the result is
  // "QT_QPA_PLATFORM=offscreen".
  if (named.startsWith("-platform ")) return named.toStdString();
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    return "QT_QPA_PLATFORM=" + qgetenv("QT_QPA_PLATFORM").toStdString();
  if (!named.isEmpty()) return named.toStdString();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (!qEnvironmentVariableIsEmpty(v)) return std::string(v) + "=" + qgetenv(v).toStdString();
  return {};
}

std::string NoDisplayLine(const TToolkitCommandLine& CommandLine) {
  const std::string named = NamedDisplay(CommandLine);
  const std::string which = named.empty()
                                ? std::string("none is set (DISPLAY and WAYLAND_DISPLAY are empty, and the command "
                                              "line names none)")
                                : "the one it was given (" + named + ") cannot be opened";
  return "Quorvanta Rodiriv manager needs a display for its windows, but " + which +
         ": start it in a desktop session (./run starts a display of its own when there is none).";
}

namespace {

// While the toolkit opens the display: its messages are held back, and its
// fatal one (the display cannot be opened; the toolkit would abort) ends
// the process with the program's own line instead, or with none when the
// start has said why it ends already.
std::string g_noDisplayLine;
QStringList g_heldMessages;
void WhileOpeningDisplay(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  // _exit skips atexit handlers and static destructors of the half-built application, and the
  // messages held so far are dropped.
  if (Type == QtFatalMsg) {
    if (!g_noDisplayLine.empty()) std::fprintf(stderr, "%s\n", g_noDisplayLine.c_str());
    std::fflush(stderr);
    ::_exit(1);
  }
  g_heldMessages << qFormatLogMessage(Type, Context, Message);
}

}  // namespace

std::unique_ptr<QApplication> OpenApplication(int& Argc, char** Argv, const TToolkitCommandLine& CommandLine,
                                              const std::string& NoDisplay) {
  if (NamedDisplay(CommandLine).empty()) return nullptr;
  g_noDisplayLine = NoDisplay;
  g_heldMessages.clear();
  // The handler is swapped only around the constructor, so later messages go where they went
  // before; the held ones are then printed in their order.
  const QtMessageHandler previous = qInstallMessageHandler(WhileOpeningDisplay);
  auto app = std::make_unique<QApplication>(Argc, Argv);
  qInstallMessageHandler(previous);
  for (const QString& m : g_heldMessages) std::fprintf(stderr, "%s\n", m.toLocal8Bit().constData());
  g_heldMessages.clear();
  return app;
}

void NameApplication() {
  QApplication::setApplicationName("Quorvanta Rodiriv manager");
  QApplication::setApplicationDisplayName("Quorvanta Rodiriv manager");
}

int TLaterStartPresenter::ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                      int helpCtx, int x, int y) {
  return Open() ? boxes_.ShowMessage(text, type, buttons, helpCtx, x, y) : mrOk;
}

bool TLaterStartPresenter::InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                                      int x, int y) {
  return Open() && boxes_.InputQuery(caption, prompt, value, x, y);
}

bool TLaterStartPresenter::Open() {
  if (!app_) {
    // An empty NoDisplay makes a display that fails end the process without a line of its own.
    // When no display is named, every later box tries again and shows nothing.
    app_ = OpenApplication(argc_, argv_, commandLine_, std::string());
    if (app_) NameApplication();
  }
  return app_ != nullptr;
}
