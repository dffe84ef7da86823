#pragma once
// The background rebuild of the dive summary index (data/summaryindex.h):
// one thread at a time reads every dive file at lowered priority, replaces
// the index whole, saves it and tells a window with LM_SETREBUILDREQD
// (WParam 1, LParam 1). It checks for a stop request before every dive
// file; a stopped rebuild leaves the previous index and file as they were
// and tells nobody. The thread is registered with the worker registry, so
// shutdown stops and joins it.
#include <QPointer>
#include <QThread>
#include <string>

class TDiveSmryThread : public QThread {
  Q_OBJECT
 public:
  explicit TDiveSmryThread(QObject* notifyWnd);
  QPointer<QObject> NotifyWnd;  // told when the rebuild completes

 protected:
  void run() override;
};

// Starts a rebuild that reports to Wnd. Callers ask IsRebuildingDiveSummary
// first; a second call while one runs does nothing.
void RebuildDiveSummary(QObject* Wnd);
// True from RebuildDiveSummary until the thread's work has ended.
bool IsRebuildingDiveSummary();
// Waits up to TimeoutMs for a running rebuild to end; true when none runs
// afterwards.
bool WaitDiveSummaryRebuild(int TimeoutMs);
// At exit: asks a running rebuild to stop and waits (at most 5 s) for it to
// end.
void CheckDiveSummaryThreadEnded();
