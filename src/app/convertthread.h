#pragma once
// The background packing thread: one pass over the data folder (see
// data/packing.h) per request. Only one pass runs at a time; a request that
// arrives during a pass makes the thread run one more pass when it is done,
// so archives imported one after another are all packed.
#include <QPointer>
#include <QThread>
#include <atomic>
#include <mutex>
#include <string>

#include "data/packing.h"

class TConvertLargeToSmallThread : public QThread {
 public:
  // Folder: the folder to pack (empty: the data folder). With AutoDelete the
  // thread deletes itself once it has ended (the program's own start);
  // tests keep it to read the result after wait().
  explicit TConvertLargeToSmallThread(std::string Folder = {}, bool AutoDelete = true);

  // Asks for one more pass after the running one. False when the thread
  // has already finished its last pass (a new thread must be started).
  bool RequestAnotherPass();
  // The result of the last pass and the number of passes; read after wait().
  TPackingPassResult LastResult() const;
  int Passes() const { return passes_; }

  // Test seam: the web requests of the pass, the probe included (the real
  // client when empty).
  TWebGet Web;

 protected:
  void run() override;

 private:
  std::string folder_;
  std::mutex passLock_;
  bool again_ = false;
  bool exiting_ = false;
  std::atomic<int> passes_{0};
  mutable std::mutex resultLock_;
  TPackingPassResult result_;
};

// Handles a packing request: starts the thread in Slot when none runs, or
// asks the running one for another pass. Returns the thread.
TConvertLargeToSmallThread* RequestConvertLargeToSmall(QPointer<QThread>& Slot);

// The conversion requests through the program's HTTP client (plain GET,
// HTTP/1.0, https only, the time-out for connecting and for the whole
// request, the reply capped).
TWebReply PackingWebGet(const std::string& Url, long TimeoutMs);
// The connectivity probe: the same over http or https (it carries nothing,
// and its reply only tells whether the server is reachable).
TWebReply PackingProbeGet(const std::string& Url, long TimeoutMs);
