#pragma once
// The toolkit's own command-line options, read before the toolkit starts:
// a later start hands over the file the first start would open, and a
// start needs a display only when neither its environment nor its command
// line names one. The options are taken off as the toolkit takes them off
// (Qt 6: its platform options, the X11 platform's own, the application's,
// the widgets' and the script debugger's, "-opt value" and "-opt=value"
// where the toolkit takes either, "--opt" as "-opt").
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct TToolkitCommandLine {
  // The arguments the toolkit leaves, without the program's name.
  QStringList Arguments;
  // What the command line names for the windows: "-platform NAME" or
  // "-display NAME" (the latter when the X11 platform would take it);
  // empty when it names nothing.
  QString NamedDisplay;
};

// The toolkit's reading of Argv (Argc entries, the program's name first) in
// the environment Env.
TToolkitCommandLine ReadToolkitCommandLine(int Argc, const char* const* Argv,
                                           const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment());
