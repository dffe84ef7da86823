/*
 * Runs one DR5 download. The DR5's files are copied into the data folder, and the copy's flash
 * bytes become the page source. The device record is checked and identified, the flash state's
 * signature is tested, and then the shared download engine walks the dives with the DR5 profile.
 * RunDR5Transfer ends early by throwing CloseNow, which still sends the close line, or EndNow,
 * which skips it; ExecuteDR5Transfer wraps it with the opening and closed states. TDR5Thread sets
 * the page module's message handle and abort callback before the transfer and clears them after
 * it.
 */
#include "devices/dr5transfer.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/settingsstore.h"
#include "core/bytes.h"
#include "data/devicelayouts.h"
#include "core/folders.h"
#include "data/serialmap.h"
#include "data/settingspages.h"
#include "devices/downloadstatus.h"
#include "devices/postingreporter.h"
#include "devices/dr5volume.h"

std::vector<TNewDiveUpload> NewDR5Dives;

namespace {

constexpr std::size_t ImageConfigOffset = 344;  // 256 description + 72 entry + 16 identity

// Ends the transfer early; the caller goes on with the close line.
struct CloseNow {};
// Ends the transfer at once, without the close line (inside the dive walk).
struct EndNow {};

void RunDR5Transfer(const TDR5TransferInput& in, TDownloadReporter& rep, TTransferResult& res,
                    const std::function<bool()>& terminated) {
  // Without a Sleep function the fixed pauses are skipped.
  auto pause = [&in](int ms) {
    if (in.Sleep) in.Sleep(ms);
  };
  DR5_ENVIRONMENT env;
  env.DeviceDataPath = in.DataFolder + DR5DeviceFileName;
  env.FlashDataPath = in.DataFolder + DR5FlashFileName;
  env.Scheme = in.Format.Scheme;
  // pages keeps a reference to env, so env.FlashBytes, set only after the copy succeeds, is still
  // what its reads see.
  TDR5FilePages pages(env, rep, terminated);
  // Throws CloseNow on termination, so the close line still follows.
  auto check = [&pages] {
    if (pages.Terminated()) throw CloseNow{};
  };

  rep.SetState(tsStarted);
  rep.StateMsg(0);
  res.FlashChip = 3;
  Flash_Chip = 3;
  try {
    rep.StatusMsg("Waiting for the DR5 startup message...");
    rep.StateMsg(0);
    pause(20);
    rep.SetState(tsGettingData);
    rep.StatusMsg("Requesting DR5 and Quorvanta information...");
    rep.StatusMsg("Accessing DR5 file system...wait...");
    check();
    TDR5CopyFailure failure;
    auto flashBytes = std::make_shared<std::vector<std::uint8_t>>();
    // The copy fills flashBytes as it writes; on failure the failure record chooses the status
    // line.
    if (in.VolumePath.empty() || !CopyDR5LogFiles(in.VolumePath, in.DataFolder, &failure, flashBytes.get())) {
      rep.StatusMsg(DR5CopyFailureLine(failure));
      throw CloseNow{};
    }
    // The pages come from the bytes the copy wrote, not read back from it.
    env.FlashBytes = std::move(flashBytes);
    rep.StatusMsg("DR5 and Quorvanta information retrieved.");
    pause(200);
    // Tested only after the copy, so a missing scheme still leaves the new copies in the data
    // folder.
    if (!env.Scheme) {
      rep.StatusMsg("ERROR:  DR5 descrambling scheme \"" + in.Format.SchemeName +
                    "\" is not available, cannot proceed.");
      throw CloseNow{};
    }

    // Device record, descrambled and in host order.
    check();
    std::uint8_t page[DR5FlashPageSize];
    if (!pages.PageGetRead(DR5DeviceRecordPage, page)) throw CloseNow{};
    // Without a known check value no record passes.
    if (!in.Format.RecordCheck || LE16(page + 26) != *in.Format.RecordCheck) {
      rep.StatusMsg("ERROR:  File format fails checks, cannot proceed.");
      throw CloseNow{};
    }
    // The signed 16-bit value less 1024: a stored 1029 shows as h/w v5.
    const int hardwareVersion = static_cast<std::int16_t>(LE16(page + 24)) - 1024;
    res.FirmwareText.assign(reinterpret_cast<const char*>(page + 8), 4);
    // Cuts the four firmware bytes at the first NUL: "12\0\0" becomes "12".
    res.FirmwareText.resize(strnlen(res.FirmwareText.c_str(), 4));
    res.SerialText = std::to_string(LE32(page + 20));
    rep.StatusMsg("DR5 s/n " + res.SerialText + "  h/w v" + std::to_string(hardwareVersion) +
                  "  Quorvanta-DR5 v" + res.FirmwareText);

    // Saved before the PIN changes the serial, so the stored identity keeps the device's own
    // serial.
    if (in.SaveIdentitiesFlag)
      SaveDeviceIdentities("Quorvanta-DR5Ver", "DR5SerialNum", res.FirmwareText, res.SerialText);
    if (in.PinOverride != 0) res.SerialText = SerialWithPin(res.SerialText, in.PinOverride);
    RegisterTransferSerial(Serial8(res.SerialText), rep);
    pause(20);

    // Flash state and its layout signature.
    check();
    if (!pages.PageGetRead(0, page)) throw CloseNow{};
    TFlashStateStruct state;
    DecodeFlashStateBE(std::span<const std::uint8_t>(page + DR5FlashStateOffset, FlashStateSize), state);
    // With a PIN the expected signature is 4 × PIN cut to 16 bits: PIN 20000 gives 80000, stored
    // as 14464.
    const bool signatureOk = in.PinOverride != 0
                                 ? state.FlashSignature == static_cast<std::uint16_t>(4u * in.PinOverride)
                                 : state.FlashSignature == DR5FlashSignature;
    if (!signatureOk) {
      rep.StatusMsg("ERROR:  DR5 flash memory signature is invalid.");
      throw CloseNow{};
    }

    const TDownloadProfile profile = DR5DownloadProfile();
    TDiveDownloader walk(pages, profile, FlashRowsForChip(3), rep, res, in.DataFolder);
    const TWalkOutcome outcome = walk.DownloadDives(state.DiveCount);
    // The reporter's state tells whether the walk had reached a dive.
    if (outcome == TWalkOutcome::Close) {
      // A failure or termination inside the dive walk ends the transfer at
      // once; before it (no dives, the index entries of the estimate) the
      // close line follows.
      if (rep.State() == tsGettingDive) throw EndNow{};
      throw CloseNow{};
    }
    if (!walk.ReadPagesAfterWalk(outcome)) throw CloseNow{};
  } catch (const CloseNow&) {
  } catch (const EndNow&) {
    return;
  }
  // Reached after a normal end or a CloseNow; an EndNow has already returned.
  rep.StatusMsg("Send close connection request...");
}

}  // namespace

// ---------------------------------------------------------------------------

std::string DR5LinkOutLine(const std::string& part, bool folder) {
  return std::string("ERROR:  The DR5 ") + (folder ? "folder " : "file ") + part +
         " on its volume is a link leading out of the volume, which is not followed, cannot proceed. The "
         "earlier copies in the data folder are kept; check that the volume is the DR5's own.";
}

namespace {

// The data folder as the diver knows it: without its final "/" (the line
// ends with it, and a status line cut at its length loses only its end).
std::string FolderForLine(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string DR5DiskWriteLine(const std::string& dataFolder, const std::string& reason) {
  return "ERROR:  The copies of the DR5 files could not be written to the computer's disk (" + reason +
         "), cannot proceed. The earlier copies are kept in the data folder " + FolderForLine(dataFolder) + ".";
}

std::string DR5NotDurableLine(const std::string& dataFolder, const std::string& reason) {
  return "ERROR:  The copies of the DR5 files are in place, but the computer's disk could not store them safely (" +
         reason + "): they may not survive a power cut, cannot proceed. The data folder is " +
         FolderForLine(dataFolder) + ".";
}

std::string DR5CopyFailureLine(const TDR5CopyFailure& failure) {
  switch (failure.Problem) {
    case TDR5CopyProblem::NoSpace: return DR5NoSpaceLine;
    case TDR5CopyProblem::IncompleteDevice: return DR5IncompleteDeviceLine;
    case TDR5CopyProblem::IncompleteFlash: return DR5IncompleteFlashLine;
    case TDR5CopyProblem::LinkOut: return DR5LinkOutLine(failure.Part, failure.Folder);
    case TDR5CopyProblem::DiskWrite:
      // A disk or flush failure with no errno falls through to the general line.
      if (failure.Errno != 0) return DR5DiskWriteLine(failure.DataFolder, std::strerror(failure.Errno));
      break;
    case TDR5CopyProblem::NotDurable:
      if (failure.Errno != 0) return DR5NotDurableLine(failure.DataFolder, std::strerror(failure.Errno));
      break;
    case TDR5CopyProblem::None:
    case TDR5CopyProblem::Failed: break;
  }
  return "ERROR:  Not able to access DR5 data, cannot proceed.";
}

TDR5FilePages::TDR5FilePages(DR5_ENVIRONMENT& env, TDownloadReporter& reporter,
                             std::function<bool()> terminated)
    : env_(env), rep_(reporter), terminated_(std::move(terminated)) {}

bool TDR5FilePages::PageGetRead(int page, std::uint8_t* buffer) {
  // Pages outside 0..65535 fail at once, since the page module takes a 16-bit number.
  if (page < 0 || page > 0xFFFF) return false;
  return RetryPageOperation(
      [&] { return DR5PC_ReadFlashPage(static_cast<std::uint16_t>(page), buffer, &env_); },
      [this] { return Terminated(); }, rep_);
}

// Always refuses, so any write the engine attempts fails.
bool TDR5FilePages::PageSetWrite(int, const std::uint8_t*) { return false; }
void TDR5FilePages::Pause(int) {}
bool TDR5FilePages::Terminated() { return terminated_ && terminated_(); }

// ---------------------------------------------------------------------------

void DR5ConvertSamples(std::vector<std::uint8_t>& image, const TDiveHeaderStruct& e, const TFlashRows& rows) {
  constexpr std::int64_t ps = 512;
  // Pages from the configuration page to the sample page in ring order.
  std::int64_t distance = static_cast<std::int64_t>(e.SampleStartPage) - e.ConfigPage;
  // Wraps around the ring: ConfigPage 10, SampleStartPage 2 and 100 log pages give a distance of
  // 92.
  if (distance < 0) distance += rows.LogPages;
  // Offsets count 16-bit words, hence twice each. On one page, with config offset 0 and sample
  // offset 4, start is 344 + 8 = 352.
  const std::int64_t start = static_cast<std::int64_t>(ImageConfigOffset) + ps * distance -
                             2 * static_cast<std::int64_t>(e.ConfigOffset) +
                             2 * static_cast<std::int64_t>(e.SampleStartOffset);
  // A sample offset before the config offset on the same page lands below 344, and that case is
  // skipped.
  if (start < static_cast<std::int64_t>(ImageConfigOffset) ||
      start >= static_cast<std::int64_t>(image.size()))
    return;
  const auto from = static_cast<std::size_t>(start);
  // Swaps each whole word to the end of the image; an odd last byte stays as it is.
  for (std::size_t at = from; at + 1 < image.size(); at += 2) std::swap(image[at], image[at + 1]);
  // Only a 22-byte sample carries cell bytes: a version-1 or basic log with
  // the cell flag set has none, and its words stay converted.
  if (LogSampleSize(e.SampleVersion, e.LogFlags) != LogSampleCellsSize) return;
  for (std::uint64_t n = 0; n < e.SampleCount; ++n) {
    const std::uint64_t at = from + 22 * n;
    if (at + 22 > image.size()) break;
    // Swapping the cell bytes a second time restores their stored order.
    std::swap(image[at + 18], image[at + 19]);
    std::swap(image[at + 20], image[at + 21]);
  }
}

TDownloadProfile DR5DownloadProfile() {
  TDownloadProfile p;
  p.Family = "DR5";
  p.PageSize = static_cast<int>(DR5PageSize);
  p.ImageExtra = 554;
  p.IdentitySuffix = "-DR5";
  p.ConvertIndexPage = [](std::uint8_t* page) {
    // Seven 72-byte entries fill 504 bytes of the 512-byte index page.
    for (int k = 0; k < 7; ++k) ByteSwapDiveHeader(page + 72 * k);
  };
  const TFlashRows rows = FlashRowsForChip(3);
  // The rows are captured by value, so the profile does not depend on the rows built here.
  p.ConvertImage = [rows](std::vector<std::uint8_t>& image, const TDiveHeaderStruct& entry) {
    DR5ConvertSamples(image, entry, rows);
  };
  p.AcceptSettingsPage = [](const std::uint8_t* page) {
    return BE32(page + SettingsIdOffset) == DR5Settings_ID;
  };
  return p;
}

void ExecuteDR5Transfer(const TDR5TransferInput& input, TDownloadReporter& reporter,
                        TTransferResult& result, const std::function<bool()>& terminated) {
  ExecuteTransferSteps(reporter, tsNone, tsClosed, "Connection to DR5 closed.",
                       [&] { RunDR5Transfer(input, reporter, result, terminated); });
}

// ---------------------------------------------------------------------------

void TDR5Thread::run() {
  TPostingReporter reporter(FormHandle, LM_DR5USB);
  TDR5TransferInput in;
  in.VolumePath = VolumePath;
  in.DataFolder = TargetFolder();
  in.PinOverride = PinOverride;
  in.SaveIdentitiesFlag = SaveIdentitiesFlag;
  in.Format = Format;
  in.Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  // Set before the transfer and cleared after it, so the page module's callback, which captures
  // this thread, is not left behind once run ends.
  DR5PCData_FMsgHandle = FormHandle;
  DR5PC_SetAbortFlagAddress([this] { return isInterruptionRequested(); });
  ExecuteDR5Transfer(in, reporter, result_, [this] { return isInterruptionRequested(); });
  DR5PC_SetAbortFlagAddress({});
  DR5PCData_FMsgHandle = nullptr;
  // Runs only after the transfer has ended.
  TakeIdentities();
}
