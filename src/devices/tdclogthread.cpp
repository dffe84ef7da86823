#include "devices/tdclogthread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <chrono>
#include <memory>
#include <thread>

#include "core/qt/workers.h"
#include "devices/tdcaccess.h"
#include "core/net/httpclient.h"

TTDCLogThread::TTDCLogThread(TTDCLogParams Params, TTDCStatusSink Sink, bool FreeOnTerminate)
    : params_(std::move(Params)), sink_(std::move(Sink)) {
  RegisterMode = params_.RegisterMode;
  RegisterQuery = params_.RegisterQuery;
  LogToken = params_.LogToken;
  TDCSerials = params_.TDCSerials;
  if (FreeOnTerminate) connect(this, &QThread::finished, this, &QObject::deleteLater);
  RegisterWorkerThread(this);
}

TTDCLogThread::~TTDCLogThread() {
  UnregisterWorkerThread(this);
  requestInterruption();
  wait();
}

void TTDCLogThread::StartRetrieval() {
  setStackSize(4u * 1024u * 1024u);
  start(QThread::LowPriority);
}

void TTDCLogThread::run() {
  try {
    GetData();
  } catch (...) {
    // A retrieval that fails in an unforeseen way just ends.
  }
}

void TTDCLogThread::RunInMainThread(const std::function<void()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    fn();
    return;
  }
  // Waits for the main thread like a synchronised call, but gives up when
  // the thread is asked to stop, so shutdown never waits on a worker that
  // waits on the main thread.
  auto done = std::make_shared<QSemaphore>(0);
  QMetaObject::invokeMethod(
      app, [fn, done] {
        fn();
        done->release();
      },
      Qt::QueuedConnection);
  while (!done->tryAcquire(1, 50))
    if (isInterruptionRequested()) return;
}

void TTDCLogThread::SyncState() {
  const std::string line = StatusLine;
  const int state = WebState;
  TTDCStatusSink sink = sink_;
  RunInMainThread([sink, line, state] {
    if (sink.Line) sink.Line(line, state);
  });
}

void TTDCLogThread::StateMemoMsg() {
  WebState = tdcText;
  SyncState();
}

void TTDCLogThread::StatusMemoMsg(TTDCWebState State) {
  WebState = State;
  SyncState();
}

void TTDCLogThread::Report(const std::string& line) {
  StatusLine = line;
  StateMemoMsg();
}

void TTDCLogThread::Pause(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until && !isInterruptionRequested())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool TTDCLogThread::TDC_ImportWebLogs(const std::string& Reply) {
  TTDCImportResult r = TDCImportReply(Reply, TDCSerials, params_.DataFolder);
  ImportLines = std::move(r.Lines);
  return r.Complete;
}

void TTDCLogThread::DoHTTPAbort() { abort_ = true; }

void TTDCLogThread::GetData() {
  for (;;) {
    if (isInterruptionRequested()) return;
    Report("Logon to cloud server.");
    // The query: registration of new serial numbers, or the stored token
    // with the next dive wanted for each serial number.
    std::string query;
    if (RegisterMode) {
      query = RegisterQuery;
      TDCSerials = params_.RegisterSerials;
    } else {
      if (LogToken.empty()) return;
      const auto q = TDCTokenQuery(LogToken, TDCSerials, [this](const std::string& s) {
        return TDC_NextDiveFile(s, params_.DataFolder);
      });
      if (!q) {
        // A damaged stored token is never sent (and never shown).
        Report("Error:  stored logon details not valid - Delete All and add the s/n again.");
        return;
      }
      query = *q;
    }
    if (isInterruptionRequested()) return;
    Report(RegisterMode ? "Registering new details with server...."
                        : "Retrieving dives from cloud server....");
    THttpRequest request;
    request.Url = params_.SubmitPage + "?" + query;
    request.HttpsOnly = true;
    request.ConnectTimeoutMs = ConnectTimeoutMs;
    request.LowSpeedTimeSec = LowSpeedTimeSec;
    request.Limit = hlPace;
    request.Pace = Pace;
    request.MaxReplyBytes = TDCMaxReplyBytes;
    request.AbortFlag = &abort_;
    abort_ = false;
    THttpResponse reply = HttpSend(request);
    request.Url.clear();

    if (!reply.Received()) {
      if (reply.Failure == hfAborted) return;  // asked to stop
      if (reply.Failure == hfTooLarge) {
        Report(TDCReplyNotUnderstood);
        return;
      }
      // A failed transfer is an error, never "no new dives".
      Report("Error: " + reply.ErrorText);
      Report("Error:  Socket / HTTP access limited.");
      return;
    }
    const int status = reply.Status;
    if (status >= 300) {
      // Statuses the client does not accept; the ones the service does not
      // answer with on purpose are shown with the client's text.
      if (status < 400 || status >= 500)
        Report("Error: " + std::to_string(status) +
               (reply.StatusText.empty() ? "" : " " + reply.StatusText));
      if (status < 400) return;  // a redirection is a failure here too
    }
    // Refused: a beep and a pause, so the diver notices before retrying.
    if (status >= 400) {
      if (status == 401) {
        std::vector<std::string> none;
        TDC3RodiRivAcess(true, "", none);
        Report("Error:  logon failed - try again.");
      } else if (status == 404) {
        Report("Error:  404 web site not found / busy.");
      } else {
        Report("Error: " + std::to_string(status));
      }
      TTDCStatusSink sink = sink_;
      RunInMainThread([sink] {
        if (sink.Beep) sink.Beep();
      });
      Pause(ErrorPauseMs);
      return;
    }
    if (status == 204 || reply.Body.empty()) {
      Report("No new dives available. Upload more from the VAZ-3.");
      return;
    }
    if (status != 200) return;  // any other success status: nothing to do
    if (RegisterMode) {
      // The token follows the first "=" of the reply; save it with the
      // serial numbers and go on at once with a retrieval.
      const auto eq = reply.Body.find('=');
      const std::string token = eq == std::string::npos ? std::string() : reply.Body.substr(eq + 1, 32);
      if (!TDCIsValidToken(token)) {
        Report(TDCReplyNotUnderstood);
        return;
      }
      LogToken = token;
      std::vector<std::string> serials = TDCSerials;
      bool saved = false;
      TDC3RodiRivAcess(false, LogToken, serials, &saved);
      if (saved) {
        TDCSerials = serials;
        Report("New logon OK, saved details.");
      } else {
        Report("New logon OK, but the details could not be saved - register again next time.");
      }
      RegisterMode = false;
      continue;
    }
    Report("Starting dive file import.");
    const bool complete = TDC_ImportWebLogs(reply.Body);
    for (const auto& line : ImportLines) Report(line);
    ImportLines.clear();
    if (complete) Report("Finished import.");
    return;
  }
}
