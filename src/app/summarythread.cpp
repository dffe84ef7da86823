#include "app/summarythread.h"

#include <QDeadlineTimer>
#include <atomic>
#include <vector>

#include "core/qt/messages.h"
#include "core/qt/workers.h"
#include "data/summaryindex.h"

namespace {
std::atomic<bool> g_running{false};
QPointer<TDiveSmryThread> g_thread;  // touched by the GUI thread only
constexpr int RebuildStackSize = 4 * 1024 * 1024;
}  // namespace

TDiveSmryThread::TDiveSmryThread(QObject* notifyWnd) : NotifyWnd(notifyWnd) {
  setStackSize(RebuildStackSize);
}

void TDiveSmryThread::run() {
  std::vector<TDiveSmry> records;
  const bool complete =
      BuildDiveSummary([this] { return isInterruptionRequested(); }, records);
  if (complete && !isInterruptionRequested()) {
    // A save that fails keeps the new index in memory but reports no
    // completion: the details list stays marked for a rebuild.
    if (PublishDiveSummary(std::move(records))) PostMessage(NotifyWnd.data(), LM_SETREBUILDREQD, 1, 1);
  }
  g_running = false;
}

void RebuildDiveSummary(QObject* Wnd) {
  if (g_running) return;
  auto* t = new TDiveSmryThread(Wnd);
  QObject::connect(t, &QThread::finished, t, [t] {
    UnregisterWorkerThread(t);
    t->deleteLater();
  });
  g_running = true;
  g_thread = t;
  RegisterWorkerThread(t);
  t->start(QThread::LowPriority);
}

bool IsRebuildingDiveSummary() { return g_running; }

bool WaitDiveSummaryRebuild(int TimeoutMs) {
  if (!g_running) return true;
  if (g_thread) g_thread->wait(QDeadlineTimer(TimeoutMs));
  return !g_running;
}

void CheckDiveSummaryThreadEnded() {
  if (!g_thread) return;
  g_thread->requestInterruption();
  if (g_thread->isRunning()) g_thread->setPriority(QThread::HighPriority);
  // The rebuild looks for the request before every dive file, so this ends
  // within one dive's load; the bound keeps a hung file system from
  // holding the exit.
  g_thread->wait(QDeadlineTimer(5000));
}
