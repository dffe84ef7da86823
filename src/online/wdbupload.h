#pragma once
// The online dive database upload thread: every dive the database has not
// accepted yet is sent in batches of at most ten, one zip archive of
// scrambled records per batch, after an availability check of the upload
// address.
//
// Mode 1 (automatic) is silent: no window, no text, no pause. Mode 2
// (manual) drives the upload progress window through its link.
//
// Stopping: DoHTTPAbort ends the transfer in progress; requestInterruption
// ends the run at its next check (a transfer in progress also notices it).
// The thread registers with the worker registry while it runs, so shutdown
// stops and waits for it.
#include <QThread>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/net/httpclient.h"
#include "online/uploadlink.h"
#include "online/wdbdata.h"

class THTTPSend;

// What a run did, read after the thread has ended.
struct TWDBRunResult {
  std::vector<std::string> Texts;     // status lines in the order shown (manual mode)
  std::vector<int> Pauses;            // pauses made, in milliseconds
  std::vector<std::string> Accepted;  // keys recorded as accepted
  int Batches = 0;                    // archives posted
  bool Closed = false;                // the progress window was told to close
  // Accepted dives were recorded, but the record's folder could not be
  // flushed after it (the first time in the run).
  TNotDurable NotDurable;
};

// The status line of accepted dives recorded where the disk may not keep
// the record across a power cut.
std::string WDBNotDurableLine(const TNotDurable& Why);

class TWDBThread : public QThread {
  Q_OBJECT
 public:
  // Mode 1 automatic, 2 manual. Folder is the data folder (ending in "/").
  TWDBThread(std::int32_t Mode, const TWDBScramble& Tables, std::string Folder,
             TUploadProgressLink Link, QObject* parent = nullptr);
  ~TWDBThread() override;

  // Stops the HTTP transfer in progress, when there is one. Any thread.
  void DoHTTPAbort();
  std::int32_t Mode() const { return mode_; }
  const TWDBRunResult& Result() const { return result_; }

  // How the thread pauses after a text (set before start). The default
  // sleeps and wakes early when the thread is asked to stop.
  std::function<void(int ms)> Pause;
  // The least pace of the archive's upload (set before start): it ends when
  // it falls below this pace, not after a fixed time.
  THttpPace Pace;

 protected:
  void run() override;

 private:
  void SendData();
  bool Terminated() const { return isInterruptionRequested(); }
  void Show(const std::string& text);
  void Wait(int ms);
  void OnHTTPStatus(const std::string& value);

  const std::int32_t mode_;
  const TWDBScramble tables_;
  const std::string folder_;
  const TUploadProgressLink link_;
  bool silent_ = true;

  std::int32_t ZipSize = 0;
  std::int32_t DoneCount = 0;
  std::int32_t BatchCount = 0;
  std::int32_t TotalCount = -1;
  std::int64_t sent_ = 0;

  std::mutex httpMutex_;  // guards http_ against DoHTTPAbort
  THTTPSend* http_ = nullptr;
  TWDBRunResult result_;
};

// The upload address the diver named in Folder's WDB_data.ini (blanks
// around it dropped); empty when none is named. There is no built-in one.
std::string WDBNamedSubmitPage(const std::string& Folder);
// What an upload says when no address is named: which value to set, in
// which section of which file.
std::string WDBSubmitPageNotSetText(const std::string& Folder);
// The records carry the diver's data, so they go only to an https address.
// Why the named address is not used (which value, in which file, and that
// it must be https); "" when it is https or none is named.
std::string WDBSubmitPageRefusal(const std::string& Folder);

// The batch reply: accepted when its trimmed text is the archive size or the
// size + 2; "ERR,k1,k2" lists dives that were not saved.
enum class TWDBReply { Accepted, SomeFailed, BadSize };
TWDBReply CheckWDBReply(const std::string& Reply, std::int64_t ZipSize,
                        std::vector<std::string>* FailedKeys = nullptr);

// The dives of Batch that the reply accepts, in batch order: every one when
// the reply is the archive size (or the size + 2); when it is "ERR,"
// followed by a list of dive keys of the batch, the dives it does not list;
// none for any other reply. So a bare "ERR", a list naming anything but
// dives of this batch, or any other text marks no dive: what the server
// did not plainly accept is offered again by the next run.
std::vector<std::string> WDBAcceptedDives(const std::string& Reply, std::int64_t ZipSize,
                                          const std::vector<std::string>& Batch);
