#include "core/ui/shellutils.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <stdexcept>

namespace {
std::function<bool(const std::vector<std::string>&)> g_openHook;
}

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

bool ShellExecOpen(bool UseOpen, const std::string& Folder, const std::string& FileName,
                   const std::string& Params) {
  std::string target = FileName;
  if (!Folder.empty()) target = Folder + "/" + target;
  if (UseOpen) {
    if (!Params.empty()) target += " " + Params;
    const std::vector<std::string> args = SplitShellArgs(target);
    if (g_openHook) return g_openHook(args);
    // The desktop's open command on Linux: each argument is a document or an
    // address handed to the desktop's default handler.
    for (const std::string& a : args) {
      const QString qa = QString::fromStdString(a);
      const QUrl url = qa.contains("://") || qa.startsWith("mailto:") ? QUrl(qa)
                                                                      : QUrl::fromLocalFile(qa);
      QDesktopServices::openUrl(url);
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
