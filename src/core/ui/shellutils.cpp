#include "core/ui/shellutils.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "core/folders.h"
#include "core/msgdlg.h"

namespace {
std::function<bool(const std::vector<std::string>&)> g_openHook;
std::string g_documentsFolder;  // empty: the bundle's resources folder
}

std::string BundleDocumentsFolder() {
  return g_documentsFolder.empty() ? "/Applications/" + AppFolder + ".app/Contents/Resources/" : g_documentsFolder;
}

void SetBundleDocumentsFolder(const std::string& folder) { g_documentsFolder = folder; }

std::vector<std::string> SplitShellArgs(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool inQuote = false, have = false;
  for (char c : text) {
    if (c == '"') {
      inQuote = !inQuote;
      have = true;
    } else if (c == ' ' && !inQuote) {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) out.push_back(cur);
  return out;
}

void SetOpenCommandHook(std::function<bool(const std::vector<std::string>&)> hook) {
  g_openHook = std::move(hook);
}

namespace {

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool HasBlankOrControl(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; });
}

// A path below one of the folders the program keeps its own files in (the
// data, settings, backup and export folders, the temporary folder and the
// application bundle's documents), with no "." or ".." step.
bool ProgramBuiltPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (char c : path)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) return false;
  const QString q = QString::fromStdString(path);
  if (QDir::cleanPath(q) != q) return false;
  const std::string roots[] = {DiveData, FPMD, FPAD, ViruVodo, DiveExport, QDir::tempPath().toStdString() + "/",
                               "/Applications/" + AppFolder + ".app/", BundleDocumentsFolder()};
  for (const std::string& r : roots)
    if (r.size() > 1 && r.back() == '/' && path.size() > r.size() && path.compare(0, r.size(), r) == 0) return true;
  return false;
}

// The address the desktop's open command is given for Target, or an empty
// address when this program does not open it: an http or https address with
// a host, a mailto address, or a file the program itself keeps.
QUrl OpenableAddress(const std::string& target) {
  if (StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://")) {
    if (HasBlankOrControl(target)) return {};
    const QUrl u(QString::fromStdString(target), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) return {};
    return u;
  }
  if (StartsWithNoCase(target, "mailto:")) {
    if (HasBlankOrControl(target) || target.size() <= 7) return {};
    const QUrl u(QString::fromStdString(target), QUrl::StrictMode);
    return u.isValid() ? u : QUrl();
  }
  if (ProgramBuiltPath(target)) return QUrl::fromLocalFile(QString::fromStdString(target));
  return {};
}

}  // namespace

bool ShellExecOpen(bool UseOpen, const std::string& Folder, const std::string& FileName,
                   const std::string& Params) {
  std::string target = FileName;
  if (!Folder.empty()) target = Folder + "/" + target;
  if (UseOpen) {
    // One argument: the whole text, without the double quotes that group a
    // path with blanks. Nothing is split, and only what the program means
    // to show is handed on.
    if (!Params.empty()) target += " " + Params;
    if (target.size() >= 2 && target.front() == '"' && target.back() == '"')
      target = target.substr(1, target.size() - 2);
    const QUrl url = OpenableAddress(target);
    if (url.isEmpty()) {
      const QWidget* w = QApplication::activeWindow();
      MessageDlgPosEx("Cannot open|\"" + target + "\" is not a web, mail or file address that this program opens.",
                      mtError, MsgBtns({mbOK}), 0, w ? w->x() + 10 : 100, w ? w->y() + 100 : 100);
      return false;
    }
    // The desktop has no program for the address (no browser, no mail
    // program, no opener at all): said, not swallowed.
    const bool opened = g_openHook ? g_openHook({target}) : QDesktopServices::openUrl(url);
    if (!opened) {
      const QWidget* w = QApplication::activeWindow();
      const bool mail = url.scheme().compare("mailto", Qt::CaseInsensitive) == 0;
      const bool web = !mail && !url.isLocalFile();
      MessageDlgPosEx("Cannot open|No program to open \"" + target + "\" was found on this computer." +
                          (mail  ? "\n\nInstall a mail program, or write to the address from another one."
                           : web ? "\n\nInstall a web browser, or visit the address from another computer."
                                 : ""),
                      mtInformation, MsgBtns({mbOK}), 0, w ? w->x() + 10 : 100, w ? w->y() + 100 : 100);
      return false;
    }
    return true;
  }
  const QString program = QStandardPaths::findExecutable(QString::fromStdString(FileName));
  if (program.isEmpty()) throw std::runtime_error("Cannot run \"" + FileName + "\": not found");
  QStringList qargs;
  for (const std::string& a : SplitShellArgs(Params)) qargs << QString::fromStdString(a);
  if (!QProcess::startDetached(program, qargs, QString::fromStdString(Folder)))
    throw std::runtime_error("Cannot run \"" + FileName + "\"");
  return true;
}

void SendKey(int Key, QWidget* Control) {
  if (Key != 9 || !Control) return;
  // The focus chain also holds labels and hidden or disabled widgets: skip
  // to the next control that takes the focus by Tab, within the same window.
  QWidget* window = Control->window();
  for (QWidget* w = Control->nextInFocusChain(); w && w != Control; w = w->nextInFocusChain()) {
    if (w->window() != window) continue;
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisible()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

bool FormIntoScreen(QRect& Rect, const QRect& work) {
  // Rect holds left, top, width and height.
  bool moved = false;
  int left = Rect.x(), top = Rect.y();
  const int w = Rect.width(), h = Rect.height();
  if (top + h > work.bottom() + 1) {
    top = work.bottom() + 1 - h;
    moved = true;
  }
  if (top < work.top()) {
    top = work.top();
    moved = true;
  }
  if (left + w > work.right() + 1) {
    left = work.right() + 1 - w;
    moved = true;
  }
  if (left < work.left()) {
    left = work.left();
    moved = true;
  }
  Rect = QRect(left, top, w, h);
  return moved;
}

bool FormIntoScreen(QRect& Rect) {
  QScreen* s = QGuiApplication::primaryScreen();
  return FormIntoScreen(Rect, s ? s->availableGeometry() : QRect(0, 0, 1024, 768));
}
