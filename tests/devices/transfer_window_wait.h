#pragma once
// Waits in a window test until a transfer started from the "Retrieve dives"
// tab has closed and its settings report has been handled.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <vector>

#include "app/ui/mainwindow.h"
#include "core/qt/messages.h"

namespace transfertest {

// handled: the window messages handled so far (TFDLManager::OnMessageHandled).
inline bool WaitTransferClosed(TFDLManager& w, const std::vector<int>& handled, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!w.TransferBusy && std::find(handled.begin(), handled.end(), LM_PROCDIVECONFIG) != handled.end())
      return true;
  }
  return false;
}

}  // namespace transfertest
