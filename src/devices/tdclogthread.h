#pragma once
// The VAZ-3 cloud retrieval: one worker thread per retrieval that registers
// new serial numbers when asked, fetches the dives newer than those stored
// with one HTTPS GET, and stores them as dive files. It reports progress as
// text lines handed to the main thread one by one (the worker waits for each
// to be taken). Nothing is locked: several retrievals may run at once.
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/net/httpclient.h"
#include "devices/tdcimport.h"

// States of a cloud transfer (the LParam of LM_TDCDOWNLOAD).
enum TTDCWebState {
  tdcNone = 0,
  tdcStarted = 1,
  tdcOpen = 2,
  tdcHandshaking = 3,
  tdcGettingData = 4,
  tdcGettingDive = 5,
  tdcNewDiveDownload = 6,
  tdcClosed = 7,
  tdcText = 8,
};

// Where a retrieval's reports go; both run in the main thread.
struct TTDCStatusSink {
  std::function<void(const std::string& line, int state)> Line;
  std::function<void()> Beep;
};

// Everything a retrieval needs, copied into the thread before it starts.
struct TTDCLogParams {
  std::string SubmitPage;                 // https address of the service's script
  std::string DataFolder;                 // ends in "/"
  bool RegisterMode = false;
  std::string RegisterQuery;              // registration mode
  std::vector<std::string> RegisterSerials;
  std::string LogToken;                   // token mode
  std::vector<std::string> TDCSerials;
};

class TTDCLogThread : public QThread {
  Q_OBJECT
 public:
  // Created without running; with FreeOnTerminate the object deletes itself
  // once its run has ended (it then must not be used after start()).
  TTDCLogThread(TTDCLogParams Params, TTDCStatusSink Sink, bool FreeOnTerminate);
  ~TTDCLogThread() override;

  // Starts at the lower priority with a 4 MiB stack.
  void StartRetrieval();

  // The exchange (runs in the worker; tests may call it in any thread).
  void GetData();
  // Imports one token-query reply into the data folder; ImportLines gets
  // the lines to report. False when the import ended early.
  bool TDC_ImportWebLogs(const std::string& Reply);

  // Reports a line / a state change through the sink in the main thread.
  void StateMemoMsg();
  void StatusMemoMsg(TTDCWebState State);
  // Stops the running request, if any (from any thread).
  void DoHTTPAbort();

  // Connection settings (tests shorten them). The reply may be large and
  // the line slow: the request ends when it falls below its least pace, not
  // after a fixed time.
  long ConnectTimeoutMs = 20000;
  long LowSpeedTimeSec = 60;
  THttpPace Pace;
  int ErrorPauseMs = 4000;  // pause after a refused request

  std::string StatusLine;
  TTDCWebState WebState = tdcNone;
  bool RegisterMode = false;
  std::string RegisterQuery;
  std::string LogToken;
  std::vector<std::string> TDCSerials;
  std::vector<std::string> ImportLines;

 protected:
  void run() override;

 private:
  void Report(const std::string& line);
  void SyncState();
  void Pause(int ms);
  void RunInMainThread(const std::function<void()>& fn);

  TTDCLogParams params_;
  TTDCStatusSink sink_;
  std::atomic<bool> abort_{false};
};
