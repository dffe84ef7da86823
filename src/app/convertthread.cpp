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

TWebReply PackingWebGet(const std::string& Url, long TimeoutMs) {
  THttpRequest req;
  req.Url = Url;
  req.HttpsOnly = true;  // the pass sends nothing else; this keeps any other scheme off the wire too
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
