/*
 * Uploads pending dives on a worker thread in batches. Each pass of SendData checks the named
 * https address and lists the pending dives. It then builds and scrambles up to ten records, zips
 * them in a temporary folder, checks the server with a GET and posts the archive. CheckWDBReply
 * and WDBAcceptedDives match the reply against the archive size, and accepted keys are written to
 * the state file so the next listing leaves them out. Text, beeps, pauses and progress go through
 * the link unless the run is silent; result_ records what happened.
 */
#include "online/wdbupload.h"

#include <sys/stat.h>
#include <zip.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>

#include "core/folders.h"
#include "core/net/httpredirect.h"
#include "core/net/servername.h"
#include "core/numformat.h"
#include "core/qt/workers.h"

namespace {

// Batch size; the batch number shown in the upload text is DoneCount / 10.
constexpr std::size_t BatchLimit = 10;

// Strips spaces and control characters (byte values up to 32) from both ends.
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The whole text as a decimal number, else -1.
std::int64_t NumberOr(const std::string& t) {
  // A leading '+' is skipped because from_chars rejects it. Empty text, a non-number, trailing
  // characters or overflow all give -1: "1234" gives 1234 and "12ab" gives -1.
  std::int64_t v = 0;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (first != last && *first == '+') ++first;
  const auto r = std::from_chars(first, last, v);
  return (t.empty() || r.ec != std::errc() || r.ptr != last) ? -1 : v;
}

// Eight upper-case hex digits of a number below 2147483647, then "_WDB.zip".
std::string ArchiveName() {
  std::mt19937 gen(static_cast<std::uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  // The value is at most 2147483646, so %08X always yields eight digits; 255 gives "000000FF".
  std::uniform_int_distribution<std::uint32_t> dist(0, 2147483646u);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", dist(gen));
  return std::string(buf) + "_WDB.zip";
}

// Writes the records into a zip archive at Path, each under its bare name.
void WriteArchive(const std::string& Path,
                  const std::vector<std::pair<std::string, std::string>>& Files) {
  int err = 0;
  // ZIP_EXCL makes creation fail if the file exists. The buffer sources are made without taking
  // ownership, so the strings in Files must stay alive until zip_close has written them.
  zip_t* z = zip_open(Path.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
  if (!z) throw std::runtime_error("cannot create the archive");
  for (const auto& [name, data] : Files) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      // A source that was never added to the archive must be freed here; after a successful
      // zip_file_add, the archive owns it.
      if (src) zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("cannot add a record to the archive");
    }
  }
  // When zip_close fails the handle stays open, and zip_discard releases it without writing.
  if (zip_close(z) != 0) {
    zip_discard(z);
    throw std::runtime_error("cannot write the archive");
  }
  // Its folder is private already (0700); the archive is too.
  ::chmod(Path.c_str(), static_cast<mode_t>(PrivateFileMode));
}

}  // namespace

// The reply is accepted when its trimmed text is the size or the size + 2, so 5120 or 5122 for a
// 5120-byte archive. Otherwise any text containing ERR is SomeFailed, and everything from its
// fifth character on is split at commas. Any other reply is BadSize.
TWDBReply CheckWDBReply(const std::string& Reply, std::int64_t ZipSize,
                        std::vector<std::string>* FailedKeys) {
  const std::string t = Trim(Reply);
  const std::int64_t n = NumberOr(t);
  if (n == ZipSize || n == ZipSize + 2) return TWDBReply::Accepted;
  if (t.find("ERR") != std::string::npos) {
    if (FailedKeys) {
      FailedKeys->clear();
      std::string rest = t.size() > 4 ? t.substr(4) : std::string();
      std::size_t start = 0;
      for (;;) {
        const auto comma = rest.find(',', start);
        // Empty pieces are kept, so "ERR,a,,b" yields a, an empty key and b.
        FailedKeys->push_back(rest.substr(start, comma == std::string::npos ? std::string::npos
                                                                           : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    return TWDBReply::SomeFailed;
  }
  return TWDBReply::BadSize;
}

std::vector<std::string> WDBAcceptedDives(const std::string& Reply, std::int64_t ZipSize,
                                          const std::vector<std::string>& Batch) {
  std::vector<std::string> failed;
  switch (CheckWDBReply(Reply, ZipSize, &failed)) {
    case TWDBReply::Accepted:
      return Batch;
    case TWDBReply::BadSize:
      return {};
    case TWDBReply::SomeFailed:
      break;
  }
  // Only a list that names dives of this batch, and nothing else, tells
  // which of them were saved.
  if (Trim(Reply).rfind("ERR,", 0) != 0) return {};
  for (std::string& key : failed) {
    key = Trim(key);
    // One blank or foreign key voids the whole list, and then no dive is marked.
    if (key.empty() || std::find(Batch.begin(), Batch.end(), key) == Batch.end()) return {};
  }
  std::vector<std::string> saved;
  for (const auto& k : Batch)
    if (std::find(failed.begin(), failed.end(), k) == failed.end()) saved.push_back(k);
  return saved;
}

TWDBThread::TWDBThread(std::int32_t Mode, const TWDBScramble& Tables, std::string Folder,
                       TUploadProgressLink Link, QObject* parent)
    : QThread(parent),
      mode_(Mode),
      tables_(Tables),
      folder_(std::move(Folder)),
      link_(std::move(Link)) {
  // Gives the thread a 4 MiB stack. Registration lasts from construction until the finished signal
  // fires.
  setStackSize(4 * 1024 * 1024);
  RegisterWorkerThread(this);
  connect(this, &QThread::finished, this, [this] { UnregisterWorkerThread(this); });
}

TWDBThread::~TWDBThread() {
  // Requests a stop and blocks until run returns, so the members are not destroyed while the
  // worker still uses them.
  requestInterruption();
  wait();
  UnregisterWorkerThread(this);
}

void TWDBThread::DoHTTPAbort() {
  // The lock keeps http_ from being cleared between the null check and Abort. SendData clears it
  // under the same lock before its THTTPSend is destroyed.
  std::lock_guard<std::mutex> lock(httpMutex_);
  if (http_) http_->Abort();
}

void TWDBThread::run() {
  try {
    SendData();
  } catch (...) {
    // A failed run leaves its dives pending; the window is closed below.
    if (!silent_ && !result_.Closed) {
      link_.PostClose();
      result_.Closed = true;
    }
  }
}

void TWDBThread::Show(const std::string& text) {
  // Silent runs record no texts, so Texts stays empty in automatic mode.
  if (silent_) return;
  result_.Texts.push_back(text);
  link_.QueueStatus(text);
}

void TWDBThread::Wait(int ms) {
  // Every pause is recorded, even when Pause replaces the sleep. The default polls every 20 ms, so
  // an interruption ends it soon.
  result_.Pauses.push_back(ms);
  if (Pause) {
    Pause(ms);
    return;
  }
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms && !Terminated()) QThread::msleep(20);
}

void TWDBThread::OnHTTPStatus(const std::string& value) {
  // Each status adds its byte count, or at least 1, and the position is the share of dives counted
  // so far minus the unsent share of this batch. With TotalCount 20, DoneCount 10, BatchCount 10,
  // ZipSize 1000 and sent_ 400, remaining is 6, so the position is 50 - 30 = 20. Nothing is posted
  // while the total is zero or unset.
  sent_ += std::max<std::int64_t>(1, NumberOr(value));
  const double remaining =
      ZipSize > 0 ? BatchCount * (1.0 - static_cast<double>(sent_) / ZipSize) : BatchCount;
  if (TotalCount <= 0) return;
  const auto pos = RoundHalfEven(static_cast<double>(DoneCount) / TotalCount * 100.0) -
                   RoundHalfEven(remaining / TotalCount * 100.0);
  link_.PostPosition(static_cast<int>(pos));
}

std::string WDBNotDurableLine(const TNotDurable& Why) {
  return "Error:  " + std::string(WDBStateFileName) + " with the uploaded dives " + NotDurableWords(Why.Errno) +
         ".";
}

std::string WDBNamedSubmitPage(const std::string& Folder) { return Trim(WDBSubmitPage(Folder)); }

std::string WDBSubmitPageNotSetText(const std::string& Folder) {
  return "No upload address is set: name it as WDB_submitpage=https://... in the [Details] section of " +
         Folder + WDBStateFileName;
}

std::string WDBSubmitPageRefusal(const std::string& Folder) {
  const std::string page = WDBNamedSubmitPage(Folder);
  // An empty address is not refused here; WDBSubmitPageNotSetText covers that case.
  if (page.empty() || IsHttpsAddress(page)) return {};
  return "The upload sends nothing: WDB_submitpage in the [Details] section of " + Folder + WDBStateFileName +
         " is \"" + page + "\", but it must be an https address (WDB_submitpage=https://...)";
}

void TWDBThread::SendData() {
  DoneCount = 0;
  // TotalCount is fixed by the first listing, and DoneCount grows by each batch, so later passes
  // count against that first total.
  TotalCount = -1;
  // Dives whose record could not be built in this run: left out of the
  // following passes, so they never hold back the dives after them.
  std::set<std::string> unbuildable;

  auto end = [this] {
    if (!silent_) {
      link_.PostClose();
      result_.Closed = true;
    }
  };
  // The text, beep and pause happen only in manual mode; end is always reached.
  auto fail = [this, &end](const std::string& text, int ms) {
    if (!silent_) {
      Show(text);
      link_.QueueBeep();
      Wait(ms);
    }
    end();
  };
  // Accepted dives recorded where the disk may not keep the record across a
  // power cut (they would then be sent again): said once in a run with the
  // window, and the run goes on.
  bool toldNotDurable = false;
  // Only the first non-durable record of a run is stored and shown; later ones are ignored.
  auto recorded = [this, &toldNotDurable](const TNotDurable& notDurable) {
    if (!notDurable || toldNotDurable) return;
    toldNotDurable = true;
    result_.NotDurable = notDurable;
    if (!silent_) {
      Show(WDBNotDurableLine(notDurable));
      Wait(3000);
    }
  };

  for (;;) {
    // silent_ starts out true, so Show does nothing until this line has run.
    silent_ = mode_ == 1;
    if (!silent_) link_.QueueSetup();
    // Records go only to an address the diver named: nothing is built or
    // sent before there is one.
    if (WDBNamedSubmitPage(folder_).empty()) return fail("Error:  " + WDBSubmitPageNotSetText(folder_), 4000);
    if (const std::string why = WDBSubmitPageRefusal(folder_); !why.empty()) return fail("Error:  " + why, 4000);
    Show("Searching for new dives...");
    std::vector<TWDBPendingDive> pending = WDBPendingDives(folder_, [this] { return Terminated(); });
    if (Terminated()) return end();
    // Each pass lists the folder again. Dives accepted in earlier passes drop out through their
    // recorded state, and unbuildable ones through this set.
    std::erase_if(pending, [&](const TWDBPendingDive& d) { return unbuildable.count(d.Key) > 0; });

    if (TotalCount == -1) TotalCount = static_cast<std::int32_t>(pending.size());
    // Only the first BatchLimit dives of the listing are taken; more decides whether the loop goes
    // on after this batch.
    const bool more = pending.size() > BatchLimit;
    if (more) pending.resize(BatchLimit);
    BatchCount = static_cast<std::int32_t>(pending.size());
    DoneCount += BatchCount;
    if (Terminated()) return end();

    if (pending.empty()) {
      if (silent_) return end();
      Show("No new dives to upload.");
      Wait(3000);
      return end();
    }

    // A private folder for the archive, removed with everything in it when
    // the batch is done, whatever happens.
    QTemporaryDir tmp;
    // The throw reaches run, which closes the window and leaves the dives pending.
    if (!tmp.isValid()) throw std::runtime_error("no temporary folder");
    const std::string archive = tmp.path().toStdString() + "/" + ArchiveName();

    std::vector<std::pair<std::string, std::string>> records;
    std::vector<std::string> built;
    for (const auto& dive : pending) {
      if (Terminated()) return end();
      Show("Preparing dive: " + dive.Key);
      std::string record;
      if (WDBProcDive(record, dive.Path)) {
        ScrambleWDBData(record, tables_);
        records.emplace_back(dive.Key + ".data", std::move(record));
        built.push_back(dive.Key);
      } else {
        unbuildable.insert(dive.Key);
      }
    }
    if (built.empty()) {
      // When no dive of this batch could be built, the next pass skips them through unbuildable
      // and tries the dives after them, as long as more were listed.
      if (more && !Terminated()) continue;
      return end();
    }
    // WriteArchive reads the record strings in place, so records is cleared only after it returns.
    WriteArchive(archive, records);
    records.clear();
    if (Terminated()) return end();

    Show("Connecting to Quorvanta web site....");
    std::string body;
    if (!ReadFileBytes(archive, body)) throw std::runtime_error("cannot read the archive");
    // The address is read from the file again here, so a change made while the records were built
    // takes effect.
    std::string url = WDBNamedSubmitPage(folder_);
    if (url.empty()) return fail("Error:  " + WDBSubmitPageNotSetText(folder_), 4000);
    if (const std::string why = WDBSubmitPageRefusal(folder_); !why.empty()) return fail("Error:  " + why, 4000);
    if (Terminated()) return end();

    THTTPSend http;
    // Neither the check nor the post (nor a redirection) leaves https.
    http.HttpsOnly = true;
    {
      std::lock_guard<std::mutex> lock(httpMutex_);
      http_ = &http;
    }
    // Clears http_ under the lock on every exit from this pass, exceptions included. It is
    // declared after http, so it is destroyed before http.
    struct TClearHttp {
      TWDBThread* t;
      ~TClearHttp() {
        std::lock_guard<std::mutex> lock(t->httpMutex_);
        t->http_ = nullptr;
      }
    } clearHttp{this};

    // Availability check; a redirection moves the upload address too.
    http.Timeout = 10000;
    const std::string moved = HTTPMethodRedirected(http, "GET", url);
    // A result that is neither empty nor "ERROR" replaces url, so the POST goes wherever the check
    // was redirected.
    if (!moved.empty() && moved != "ERROR") url = moved;
    const std::string ready = http.ResultCode == 200 ? http.Document : std::string();
    if (Terminated()) return end();
    // A redirection away from https is refused, and says so.
    if (http.Failure == hfBadAddress && moved == "ERROR") return fail("Error: " + http.ResultString, 3000);
    // Only a 200 answer whose trimmed body is exactly OK lets the upload go on.
    if (Trim(ready) != "OK") return fail("Error:  Server not available - try again later", 3000);

    // After two full batches DoneCount is 20, which is shown as batch 2.
    Show("Uploading data to Quorvanta web site....(batch " + std::to_string(DoneCount / 10) + ")");
    // This is the posted archive's byte count, which the reply must echo.
    ZipSize = static_cast<std::int32_t>(body.size());
    // Clear resets the client after the check. The long timeout works with the pace limit, which
    // ends a transfer that slows below Pace.
    http.Clear();
    http.Timeout = 600000;
    http.Limit = hlPace;
    http.Pace = Pace;
    sent_ = 0;
    // Progress is hooked only in manual mode, and sent_ is reset first so each batch starts from
    // zero.
    if (!silent_)
      http.OnStatus = [this](THTTPSend&, THookSocketReason, const std::string& v) {
        OnHTTPStatus(v);
      };
    http.Document = std::move(body);
    http.MimeType = "Application/octet-stream";
    http.HTTPMethod("POST", url);
    // Counts every archive posted, even one whose POST then fails.
    ++result_.Batches;
    if (Terminated()) return end();

    if (http.ResultCode != 200) return fail("Error: " + http.ResultString, 4000);
    switch (CheckWDBReply(http.Document, ZipSize)) {
      case TWDBReply::Accepted: {
        // A state that cannot be recorded would send the same dives again
        // and again: the run stops instead.
        TNotDurable notDurable;
        // WDB_DivesToSubmit treats state 3 as accepted, so these dives leave the next listing.
        if (!WDBUpdateState(folder_, built, 3, &notDurable))
          return fail("Error:  Cannot record the uploaded dives in " +
                          std::string(WDBStateFileName),
                      4000);
        result_.Accepted.insert(result_.Accepted.end(), built.begin(), built.end());
        recorded(notDurable);
        if (!more) {
          if (!silent_) {
            Show("Dive logs uploaded to Quorvanta server.");
            Wait(2000);
          }
          return end();
        }
        // Leaves the switch, and the loop starts the next pass with the remaining dives.
        break;
      }
      case TWDBReply::SomeFailed: {
        const std::vector<std::string> saved = WDBAcceptedDives(http.Document, ZipSize, built);
        TNotDurable notDurable;
        // Dives are marked only when the reply names dives of this batch. Either way the run ends
        // with an error, so the unsaved dives are offered again on the next run.
        if (!saved.empty() && WDBUpdateState(folder_, saved, 3, &notDurable)) {
          result_.Accepted.insert(result_.Accepted.end(), saved.begin(), saved.end());
          recorded(notDurable);
        }
        return fail("Error:  Some dives could not be saved - try again", 4000);
      }
      case TWDBReply::BadSize:
        return fail("Error:  Server advises invalid transfer size - try again", 4000);
    }
  }
}
