#pragma once
// One DR5 transfer: copy the DR5's two data files from its volume into the
// data folder, identify the device from its record, check the flash layout,
// download every dive not yet stored for this DR5 through the shared
// download engine (the DR5 profile: 512-byte pages, big-endian entries and
// samples), copy the bookmark, PO2 calibration and settings pages, and end.
// TDR5Thread runs it on its own thread and posts LM_DR5USB / LM_USBBYTES to
// the main window; the main window reads Result() only after the closed
// state has arrived and it has waited for the thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/downloadengine.h"
#include "devices/dr5pages.h"
#include "devices/dr5scramble.h"
#include "devices/dr5volume.h"
#include "devices/transferthread.h"

// The status line of a copy that fails because the data folder's disk is
// full.
inline constexpr const char* DR5NoSpaceLine =
    "ERROR:  No space left on the disk of the data folder for the DR5 data, cannot proceed.";

// The status lines of a file on the volume shorter than what the transfer
// reads from it (the device or the volume did not write it whole): a
// "flash.data" shorter than the DR5's flash, a "device.data" shorter than
// its record. Nothing is copied and the earlier copies in the data folder
// are kept.
inline constexpr const char* DR5IncompleteFlashLine =
    "ERROR:  The DR5 file flash.data on its volume is incomplete (shorter than the DR5's memory), cannot "
    "proceed. The earlier copies in the data folder are kept; reconnect the DR5 and try again.";
inline constexpr const char* DR5IncompleteDeviceLine =
    "ERROR:  The DR5 file device.data on its volume is incomplete (shorter than the DR5's 52-byte record), "
    "cannot proceed. The earlier copies in the data folder are kept; reconnect the DR5 and try again.";

// The status line of a file or folder on the volume that is a link leading
// out of the volume (part as TDR5CopyFailure names it): it is not followed,
// nothing is copied and the earlier copies in the data folder are kept.
std::string DR5LinkOutLine(const std::string& part, bool folder);

// The status line of a copy that the computer's disk refused (a write or a
// flush of the new copies failed, for the system's reason): it names the
// disk, not the device, and the data folder, whose earlier copies are kept.
std::string DR5DiskWriteLine(const std::string& dataFolder, const std::string& reason);

// The status line of a copy whose two new files are in the data folder
// but whose flush of that folder failed (for the system's reason): they
// may not survive a power cut. The transfer ends there, as after any other
// failed flush.
std::string DR5NotDurableLine(const std::string& dataFolder, const std::string& reason);

// The status line of a failed copy of the DR5's files: one of the above,
// else "Not able to access DR5 data".
std::string DR5CopyFailureLine(const TDR5CopyFailure& failure);

// Dives saved by the last DR5 transfer, in download order. Filled by the
// main window from the thread's result after the thread has ended.
extern std::vector<TNewDiveUpload> NewDR5Dives;

// The DR5's pages as a page source of the download engine: the copies in
// the data folder read through the page module, with the three attempts of
// the transfer. Reading a local copy needs no pacing, so Pause does nothing.
class TDR5FilePages : public TPageSource {
 public:
  TDR5FilePages(DR5_ENVIRONMENT& env, TDownloadReporter& reporter, std::function<bool()> terminated);
  bool PageGetRead(int page, std::uint8_t* buffer) override;
  bool PageSetWrite(int page, const std::uint8_t* buffer) override;  // the DR5 is never written
  void Pause(int ms) override;
  bool Terminated() override;

 private:
  DR5_ENVIRONMENT& env_;
  TDownloadReporter& rep_;
  std::function<bool()> terminated_;
};

// Inputs of a transfer, set before it starts and not changed while it runs.
struct TDR5TransferInput {
  std::string VolumePath;   // the DR5's volume (its ".system/data/" holds the files)
  std::string DataFolder;   // ends with "/"
  std::uint16_t PinOverride = 0;
  bool SaveIdentitiesFlag = true;
  TDR5Format Format;        // descrambling scheme and record check value
  // The transfer's fixed pauses (20 ms, 200 ms, 20 ms); tests pass a no-op.
  std::function<void(int ms)> Sleep;
};

// The whole transfer, as the thread's Execute: state 0, the transfer, then
// always state 7 with "Connection to DR5 closed." as the last message, also
// after a failure, a termination request or an exception.
void ExecuteDR5Transfer(const TDR5TransferInput& input, TDownloadReporter& reporter,
                        TTransferResult& result, const std::function<bool()>& terminated);

// The DR5 profile of the download engine.
TDownloadProfile DR5DownloadProfile();

// Converts the samples of a finished DR5 dive image to host byte order:
// every whole 16-bit word from the first sample to the end of the image;
// the four cell bytes of 22-byte samples keep their stored order. The first
// sample lies after the configuration block (at byte 344) by the ring
// distance from ConfigPage to SampleStartPage in pages and the two word
// offsets. Nothing is converted when that position lies outside the image.
void DR5ConvertSamples(std::vector<std::uint8_t>& image, const TDiveHeaderStruct& entry, const TFlashRows& rows);

class TDR5Thread : public TTransferThread {
 public:
  explicit TDR5Thread(QObject* parent = nullptr) : TTransferThread(parent) {}

  std::string VolumePath;  // the volume found by the start checks
  TDR5Format Format;       // read from the settings by the start

 protected:
  void run() override;
};
