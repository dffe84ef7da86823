#pragma once
// How an upload thread reaches the upload progress window without knowing
// its class: calls queued to the window's (GUI) thread, and the window
// messages LM_UPLOADPROGRESSPOS / LM_UPLOADCLOSEWIN posted to it.
//
// Everything goes through the window's one event queue in the order the
// thread sends it, so a status line, a bar position and the closing arrive
// as sent. Nothing here waits for the GUI thread, so a thread that is being
// stopped at shutdown never hangs on a window that no longer answers.
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "core/qt/messages.h"

struct TUploadProgressLink {
  // The progress window (or a stand-in); no window: nothing is shown.
  QPointer<QObject> Window;
  // Prepares and shows the window unless it is shown already.
  std::function<void()> Setup;
  // Shows one status line.
  std::function<void(const std::string&)> Status;
  // The desktop's alert sound.
  std::function<void()> Beep;

  // Runs f in the window's thread, after everything sent before.
  void Queue(std::function<void()> f) const {
    if (QObject* w = Window.data(); w && f)
      QMetaObject::invokeMethod(w, std::move(f), Qt::QueuedConnection);
  }
  void QueueSetup() const {
    if (Setup) Queue(Setup);
  }
  void QueueStatus(const std::string& text) const {
    if (Status) Queue([s = Status, text] { s(text); });
  }
  void QueueBeep() const {
    if (Beep) Queue(Beep);
  }
  void PostPosition(int percent) const { PostMessage(Window.data(), LM_UPLOADPROGRESSPOS, percent, 0); }
  void PostClose() const { PostMessage(Window.data(), LM_UPLOADCLOSEWIN, 0, 0); }
};
