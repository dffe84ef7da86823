/*
 * Keeps the worker threads in one list under a mutex, so shutdown can stop them together. Entries
 * are QPointers, which turn null once their QThread is destroyed, and unregistering also drops
 * such null entries.
 */
#include "core/qt/workers.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QPointer>
#include <vector>

namespace {
QMutex g_mutex;
std::vector<QPointer<QThread>>& Threads() {
  static std::vector<QPointer<QThread>> t;
  return t;
}
}  // namespace

void RegisterWorkerThread(QThread* thread) {
  QMutexLocker lock(&g_mutex);
  Threads().emplace_back(thread);
}

void UnregisterWorkerThread(QThread* thread) {
  QMutexLocker lock(&g_mutex);
  auto& t = Threads();
  std::erase_if(t, [thread](const QPointer<QThread>& p) { return p.isNull() || p == thread; });
}

bool StopAllWorkerThreads(int timeoutMs) {
  std::vector<QPointer<QThread>> copy;
  {
    QMutexLocker lock(&g_mutex);
    // Waiting happens on a copy after the lock is released, so a thread that unregisters itself as
    // it ends does not block on this mutex.
    copy = Threads();
  }
  for (auto& p : copy)
    if (p && p->isRunning()) {
      p->requestInterruption();
      p->quit();
    }
  QDeadlineTimer deadline(timeoutMs);
  bool all = true;
  for (auto& p : copy)
    if (p && !p->wait(deadline)) all = false;
  return all;
}
