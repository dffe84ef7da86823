#pragma once
// Every worker thread registers here while it runs, so that shutdown can ask
// the running ones to stop and wait for them (bounded).
#include <QThread>

void RegisterWorkerThread(QThread* thread);
void UnregisterWorkerThread(QThread* thread);
// Asks every registered running thread to stop (interruption request and, for
// threads with their own event loop, quit) and waits up to timeoutMs in all.
// Returns true when all have ended.
bool StopAllWorkerThreads(int timeoutMs);
