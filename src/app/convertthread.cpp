#include "app/convertthread.h"

#include "core/folders.h"
#include "core/net/httpclient.h"
#include "core/qt/workers.h"

TConvertLargeToSmallThread::TConvertLargeToSmallThread(std::string Folder, bool AutoDelete)
    : folder_(std::move(Folder)) {
  setStackSize(4u * 1024u * 1024u);
  if (AutoDelete) connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TPackingPassResult TConvertLargeToSmallThread::LastResult() const {
  std::lock_guard<std::mutex> lock(resultLock_);
  return result_;
}

void TConvertLargeToSmallThread::run() {
  RegisterWorkerThread(this);
  TPackingPassHooks hooks;
  hooks.Terminated = [this] { return isInterruptionRequested(); };
  hooks.Web = Web ? Web : TWebGet(PackingWebGet);
  if (!Web) hooks.Probe = PackingProbeGet;  // the test seam takes the probe too
  hooks.Conversion = ReadConversionSettings();
  const std::string folder = folder_.empty() ? DiveData : folder_;
  for (;;) {
    const TPackingPassResult r = RunPackingPass(folder, ReadStoredFingerprint(), hooks);
    ++passes_;
    {
      std::lock_guard<std::mutex> lock(resultLock_);
      result_ = r;
    }
    if (!r.Terminated && r.NewFingerprint) StoreFingerprint(*r.NewFingerprint);
    std::lock_guard<std::mutex> lock(passLock_);
    if (r.Terminated || !again_ || isInterruptionRequested()) {
      exiting_ = true;
      break;
    }
    again_ = false;
  }
  UnregisterWorkerThread(this);
}

bool TConvertLargeToSmallThread::RequestAnotherPass() {
  std::lock_guard<std::mutex> lock(passLock_);
  if (exiting_) return false;
  again_ = true;
  return true;
}

TConvertLargeToSmallThread* RequestConvertLargeToSmall(QPointer<QThread>& Slot) {
  // A running pass takes the request over; a thread that has finished its
  // last pass touches no file any more, so a new one may start beside it.
  auto* running = dynamic_cast<TConvertLargeToSmallThread*>(Slot.data());
  if (running && running->isRunning() && running->RequestAnotherPass()) return running;
  auto* t = new TConvertLargeToSmallThread();
  Slot = t;
  t->start(QThread::LowPriority);
  return t;
}

namespace {

TWebReply WebGet(const std::string& Url, long TimeoutMs, bool HttpsOnly) {
  THttpRequest req;
  req.Url = Url;
  req.HttpsOnly = HttpsOnly;
  req.Http10 = true;
  req.ConnectTimeoutMs = TimeoutMs;
  req.TotalTimeoutMs = TimeoutMs;
  req.MaxReplyBytes = static_cast<std::int64_t>(ConversionReplyCap);
  const THttpResponse resp = HttpSend(req);
  TWebReply r;
  if (resp.Received()) {
    r.Status = resp.Status;
    r.Body = resp.Body;
  }
  return r;
}

}  // namespace

TWebReply PackingWebGet(const std::string& Url, long TimeoutMs) {
  // The pass checks the service's address; this keeps any other scheme off
  // the wire too.
  return WebGet(Url, TimeoutMs, true);
}

TWebReply PackingProbeGet(const std::string& Url, long TimeoutMs) { return WebGet(Url, TimeoutMs, false); }
