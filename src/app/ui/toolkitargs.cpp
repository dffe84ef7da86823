#include "app/ui/toolkitargs.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <vector>

namespace {

// The toolkit takes "--opt" as "-opt".
QByteArray Option(const QByteArray& Arg) { return Arg.startsWith("--") ? Arg.mid(1) : Arg; }

// One pass of the toolkit over the arguments: Take(option, index) returns
// how many arguments from the index on it takes off (0: the argument
// stays).
template <typename Fn>
void Pass(std::vector<QByteArray>& Args, Fn Take) {
  std::vector<QByteArray> kept;
  for (std::size_t i = 0; i < Args.size();) {
    const QByteArray& a = Args[i];
    const std::size_t taken = !a.isEmpty() && a[0] == '-' ? Take(Option(a), i) : 0;
    if (taken == 0) {
      kept.push_back(a);
      ++i;
    } else {
      i += taken;
    }
  }
  Args = std::move(kept);
}

// Whether a platform plugin of Name can be found where the toolkit looks.
bool PlatformPluginExists(const QByteArray& Name, const QString& PluginPath, const QProcessEnvironment& Env) {
  QStringList folders;
  if (!PluginPath.isEmpty()) folders << PluginPath;
  for (const QString& p : Env.value("QT_PLUGIN_PATH").split(':', Qt::SkipEmptyParts)) folders << p + "/platforms";
  folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
  for (const QString& f : folders)
    if (!QDir(f).entryList({"libq" + QString::fromLatin1(Name) + "*.so"}, QDir::Files).isEmpty()) return true;
  return false;
}

}  // namespace

TToolkitCommandLine ReadToolkitCommandLine(int Argc, const char* const* Argv, const QProcessEnvironment& Env) {
  std::vector<QByteArray> args;
  for (int i = 1; i < Argc; ++i)
    if (Argv[i]) args.emplace_back(Argv[i]);
  auto hasValue = [&](std::size_t i) { return i + 1 < args.size(); };

  // The platform as the toolkit chooses it before its options are read:
  // X11 (its default here) unless the environment names another.
  QByteArray platform = "xcb";
  QList<QByteArray> order;
  if (Env.contains("DISPLAY")) {
    order << platform;
    platform.clear();
  }
  if (Env.contains("WAYLAND_DISPLAY") || Env.value("XDG_SESSION_TYPE") == "wayland") order.prepend("wayland");
  if (!platform.isEmpty()) order << platform;
  platform = order.join(';');
  if (!Env.value("QT_QPA_PLATFORM").isEmpty()) platform = Env.value("QT_QPA_PLATFORM").toLocal8Bit();

  // The platform options; a few of them only while X11 is the platform so
  // far. An option that takes a value takes the next argument, and is taken
  // off even when there is none.
  TToolkitCommandLine read;
  QString pluginPath;
  Pass(args, [&](const QByteArray& o, std::size_t i) -> std::size_t {
    const bool x11 = platform.startsWith("xcb");
    if (o == "-platform") {
      if (hasValue(i)) {
        platform = args[i + 1];
        read.NamedDisplay = "-platform " + QString::fromLocal8Bit(platform);
      }
      return 2;
    }
    if (o == "-platformpluginpath") {
      if (hasValue(i)) pluginPath = QFile::decodeName(args[i + 1]);
      return 2;
    }
    if (o == "-platformtheme" || o == "-qwindowgeometry" || o == "-qwindowtitle" || o == "-qwindowicon" ||
        (x11 && (o == "-geometry" || o == "-title" || o == "-icon")))
      return 2;
    return 0;
  });

  // The platform that loads takes its own options: of the platforms here,
  // only X11 has any.
  QByteArray loads;
  for (const QByteArray& entry : platform.split(';')) {
    const QByteArray name = entry.split(':').first().toLower();
    if (name.isEmpty()) continue;
    if (loads.isEmpty()) loads = name;
    if (PlatformPluginExists(name, pluginPath, Env)) {
      loads = name;
      break;
    }
  }
  if (loads == "xcb")
    Pass(args, [&](const QByteArray& o, std::size_t i) -> std::size_t {
      if (o == "-display" && hasValue(i)) {
        if (read.NamedDisplay.isEmpty()) read.NamedDisplay = "-display " + QString::fromLocal8Bit(args[i + 1]);
        return 2;
      }
      if ((o == "-name" || o == "-visual") && hasValue(i)) return 2;
      return o == "-nograb" || o == "-dograb" ? 1 : 0;
    });

  // The script debugger's option.
  Pass(args, [&](const QByteArray& o, std::size_t i) -> std::size_t {
    if (o.startsWith("-qmljsdebugger=")) return 1;
    return o == "-qmljsdebugger" && hasValue(i) ? 2 : 0;
  });
  // The application's.
  Pass(args, [&](const QByteArray& o, std::size_t i) -> std::size_t {
    if (o == "-plugin") return 2;
    if (o == "-reverse" || o == "-testability" || o.startsWith("-style=")) return 1;
    return (o == "-session" || o == "-style") && hasValue(i) ? 2 : 0;
  });
  // The widgets'.
  Pass(args, [&](const QByteArray& o, std::size_t i) -> std::size_t {
    if (o == "-qdevel" || o == "-qdebug" || o == "-widgetcount" || o.startsWith("-stylesheet=")) return 1;
    return o == "-stylesheet" && hasValue(i) ? 2 : 0;
  });

  for (const QByteArray& a : args) read.Arguments << QString::fromLocal8Bit(a);
  return read;
}
