/*
 * Runs one X1 download or check-list upload on a worker thread. TX1LiveThread::run copies its
 * settings into the transfer input and creates a TX1LinkPort, which for its lifetime binds the
 * link's module-level abort check and diagnostics window. ExecuteX1Transfer hands RunX1Transfer to
 * ExecuteTransferSteps together with the closed state and the closing line. RunX1Transfer opens
 * the port, takes the start message and greets the X1. It then reads the device record and the
 * flash state page, and either writes the check-list page or hands the dives to TDiveDownloader.
 * Page reads and writes go through RetryPageOperation, and each retry drains the line first.
 */
#include "devices/x1transfer.h"

#include <cstring>
#include <stdexcept>

#include "core/settingsstore.h"
#include "core/bytes.h"
#include "data/devicelayouts.h"
#include "core/folders.h"
#include "data/serialmap.h"
#include "data/settingspages.h"
#include "devices/downloadstatus.h"
#include "devices/postingreporter.h"

std::vector<TNewDiveUpload> NewX1Dives;

namespace {

// Ends the transfer early; the caller goes on with the close step.
struct CloseNow {};

// Any step that cannot go on throws CloseNow. Once the port is open, every such path, like the
// normal end, still sends the close request and closes the port.
void RunX1Transfer(TX1Port& port, const TX1TransferInput& in, TDownloadReporter& rep,
                   TTransferResult& res) {
  rep.SetState(tsStarted);
  rep.StateMsg(0);
  const std::string& path = in.PortPath;
  // A stop requested before opening ends the transfer with no port opened.
  if (port.Terminated()) return;
  rep.StatusMsg("Attempting to open " + path);
  if (!port.Open()) {
    rep.StatusMsg("FAIL:  Failed to open port " + path);
    return;
  }
  rep.StatusMsg("Successfully opened port " + path);
  rep.SetState(tsOpen);
  rep.StateMsg(0);
  port.Pause(20);

  auto check = [&port] {
    if (port.Terminated()) throw CloseNow{};
  };
  // CloseNow is caught inside, so control reaches the close request below; every other exception
  // goes to the outer handler.
  try {
    try {
      check();
      if (!port.ClearBuffers()) {
        rep.StatusMsg("FAIL:  ClearSerialPortBuffers returned FAIL.");
        throw CloseNow{};
      }
      rep.StatusMsg("Waiting for the X1 startup message...");
      const std::uint32_t t0 = TickCount32();
      rep.SetState(tsHandshaking);
      rep.StateMsg(0);
      port.Pause(20);
      std::string version, identity;
      if (!port.AcquireVersion(version, identity)) {
        // More than 15 s since the wait began is reported as a timeout; anything quicker is
        // reported as a wrong or missing message.
        if (TickCount32() - t0 > 15000)
          rep.StatusMsg("FAIL:  No startup message.. connection timed out.");
        else
          rep.StatusMsg("FAIL:  X1 sent incorrect startup message or no message.");
        throw CloseNow{};
      }
      rep.StatusMsg("X1 sent startup message.");
      rep.StatusMsg("Datalog versionID = " + version);
      // The identity must contain the expected firmware marker within its first 63 characters.
      if (identity.substr(0, 63).find("QUORVANTA-X1") == std::string::npos) {
        rep.StatusMsg("FAIL:  X1 firmware and this software not compatiable.");
        throw CloseNow{};
      }
      port.Pause(20);
      check();
      if (!port.SendHello("01")) {
        rep.StatusMsg("FAIL:  error on sending hello message.");
        throw CloseNow{};
      }
      rep.StatusMsg("Connect SUCCESS to X1 for Log data.");
      rep.SetState(tsGettingData);
      rep.StatusMsg("Requesting X1 and Quorvanta information...");
      port.Pause(200);

      // Device record.
      std::uint8_t page[X1LinkPageSize];
      // Reads device record page 8888; a read that still fails after its retries closes the link.
      if (!port.PageGetRead(X1DeviceRecordPage, page)) throw CloseNow{};
      TDeviceDataStruct device;
      DecodeDeviceData(std::span<const std::uint8_t>(page, DeviceDataSize), device);
      res.FlashChip = X1FlashChip(device);
      Flash_Chip = res.FlashChip;
      // The firmware text is bytes 8 to 11, cut at the first NUL: "51" followed by two NULs gives
      // "51".
      res.FirmwareText.assign(reinterpret_cast<const char*>(page + 8), 4);
      res.FirmwareText.resize(strnlen(res.FirmwareText.c_str(), 4));
      // The serial field is 8 characters; only its digits up to a NUL count.
      std::string serial;
      // Non-digit characters are skipped: "1803-002" gives "1803002".
      for (int i = 12; i < 20 && page[i] != 0; ++i)
        if (page[i] >= '0' && page[i] <= '9') serial += static_cast<char>(page[i]);
      res.SerialText = serial;
      rep.StatusMsg("X1 s/n " + res.SerialText + "  h/w v" + std::to_string(device.HardwareVersion) +
                    "  Quorvanta-X1 v" + res.FirmwareText);
      std::string fwDigits;
      for (char c : res.FirmwareText)
        if (c >= '0' && c <= '9') fwDigits += c;
      // Keeps the digits only, or 0 when there are none: "v512" gives 512, just enough for the
      // upload below.
      const long firmwareNumber = fwDigits.empty() ? 0 : std::stol(fwDigits);

      // Identities are saved before a PIN override alters the serial, so the stored serial is the
      // one the X1 reported.
      if (in.SaveIdentitiesFlag)
        SaveDeviceIdentities("Quorvanta-X1Ver", "X1SerialNum", res.FirmwareText, res.SerialText);
      if (in.PinOverride != 0) res.SerialText = SerialWithPin(res.SerialText, in.PinOverride);
      RegisterTransferSerial(Serial8(res.SerialText), rep);
      port.Pause(20);

      // Flash state and its layout signature.
      check();
      if (!port.PageGetRead(0, page)) throw CloseNow{};
      TFlashStateStruct state;
      DecodeFlashState(std::span<const std::uint8_t>(page + X1FlashStateOffset, FlashStateSize), state);
      // With a PIN override the signature must equal four times the PIN in 16 bits (PIN 1000 needs
      // 4000); otherwise it must lie within the normal range.
      const bool signatureOk =
          in.PinOverride != 0
              ? state.FlashSignature == static_cast<std::uint16_t>(4u * in.PinOverride)
              : (state.FlashSignature >= X1FlashSignatureLow && state.FlashSignature <= X1FlashSignatureHigh);
      if (!signatureOk) {
        rep.StatusMsg("ERROR:  X1 flash memory signature is invalid.");
        throw CloseNow{};
      }

      // Check-list upload: write the page and close, no dives.
      if (in.UploadPage) {
        // Firmware below 512 gets only the two error lines; in both cases the link closes without
        // reading dives.
        if (firmwareNumber < 512) {
          rep.StatusMsg("ERROR:  Upload of data not supported in this version.");
          rep.StatusMsg("ERROR:  Upgrade the X1 firmware now.");
        } else {
          rep.StatusMsg("Sending data to X1");
          if (port.PageSetWrite(X1CheckListPage, in.UploadPage->data()))
            rep.StatusMsg("Data sent to X1.");
          else
            rep.StatusMsg("ERROR:  Upload of data failed.");
        }
        throw CloseNow{};
      }

      const TDownloadProfile profile = X1DownloadProfile();
      TDiveDownloader walk(port, profile, FlashRowsForChip(res.FlashChip), rep, res, in.DataFolder);
      const TWalkOutcome outcome = walk.DownloadDives(state.DiveCount);
      // A walk that ends in Close skips the pages read after the walk.
      if (outcome == TWalkOutcome::Close) throw CloseNow{};
      if (!walk.ReadPagesAfterWalk(outcome)) throw CloseNow{};
    } catch (const CloseNow&) {
    }
  } catch (...) {
    // An unexpected fault ends the transfer at once: no close request, but
    // the port is released.
    port.Close();
    throw;
  }
  // The close request is page 9999. Its result is not checked, and the 100 ms pause comes before
  // the descriptor is closed.
  rep.StatusMsg("Send close connection request...");
  port.SendCloseRequest();
  port.Pause(100);
  if (!port.Close()) rep.StatusMsg("ERROR / Abnormal close.");
}

}  // namespace

// A settings page is accepted when the little-endian 32-bit ID at SettingsIdOffset is one of the
// three user-settings IDs.
TDownloadProfile X1DownloadProfile() {
  TDownloadProfile p;
  p.Family = "X1";
  p.PageSize = static_cast<int>(X1PageSize);
  p.ImageExtra = 570;
  p.AcceptSettingsPage = [](const std::uint8_t* page) {
    const std::uint32_t id = LE32(page + SettingsIdOffset);
    return id == UserSettings_ID_1 || id == UserSettings_ID_2 || id == UserSettings_ID_3;
  };
  return p;
}

void ExecuteX1Transfer(TX1Port& port, const TX1TransferInput& input, TDownloadReporter& reporter,
                       TTransferResult& result) {
  // tsNone, tsClosed and the closing line are handed to ExecuteTransferSteps together with the
  // transfer body.
  ExecuteTransferSteps(reporter, tsNone, tsClosed, "USB connection to X1 closed.",
                       [&] { RunX1Transfer(port, input, reporter, result); });
}

// ---------------------------------------------------------------------------

TX1LinkPort::TX1LinkPort(std::string portPath, QObject* diagnostics, TDownloadReporter& reporter,
                         std::function<bool()> terminated)
    : rep_(reporter), terminated_(std::move(terminated)) {
  PortEnvironment.PortName = std::move(portPath);
  PortEnvironment.BaudRateText = "38400";
  // The link keeps these at module level, so only one port may exist at a time; the destructor
  // unbinds both.
  X1PC_SetAbortFlagAddress(terminated_);
  X1PCData_FMsgHandle = diagnostics;
  X1PC_ResetStartBuffer(&PortEnvironment);
}

TX1LinkPort::~TX1LinkPort() {
  // Releases a descriptor still open, as after an Open that failed once the device had been
  // opened.
  if (PortEnvironment.PortHandle >= 0) CloseSerialPort(&PortEnvironment);
  X1PC_SetAbortFlagAddress({});
  X1PCData_FMsgHandle = nullptr;
}

bool TX1LinkPort::Open() { return OpenSerialPort(&PortEnvironment); }
bool TX1LinkPort::ClearBuffers() { return ClearSerialPortBuffers(&PortEnvironment); }
bool TX1LinkPort::AcquireVersion(std::string& v, std::string& id) {
  return X1PC_AcquireVersion(v, id, &PortEnvironment);
}
bool TX1LinkPort::SendHello(const std::string& version) {
  return X1PC_SendServerVersion(version, &PortEnvironment);
}
void TX1LinkPort::SendCloseRequest() { X1PC_SendPageRequest(X1ClosePage, &PortEnvironment); }
bool TX1LinkPort::Close() { return CloseSerialPort(&PortEnvironment); }

// A failed exchange can leave the rest of its reply (or noise) on the line;
// a retry first lets the line go quiet and drops what is there, or every
// later attempt would read the old bytes as the start of its own reply.
bool TX1LinkPort::PageGetRead(int page, std::uint8_t* buffer) {
  int attempt = 0;
  return RetryPageOperation(
      [&] {
        if (attempt++ > 0) X1PC_DiscardInput(&PortEnvironment);
        return X1PC_ReadFlashPage(static_cast<std::uint16_t>(page), buffer, &PortEnvironment);
      },
      [this] { return Terminated(); }, rep_);
}

bool TX1LinkPort::PageSetWrite(int page, const std::uint8_t* buffer) {
  int attempt = 0;
  return RetryPageOperation(
      [&] {
        if (attempt++ > 0) X1PC_DiscardInput(&PortEnvironment);
        return X1PC_WriteFlashPage(static_cast<std::uint16_t>(page), buffer, &PortEnvironment);
      },
      [this] { return Terminated(); }, rep_);
}

void TX1LinkPort::Pause(int ms) { X1LinkSleepMs(ms); }
bool TX1LinkPort::Terminated() { return terminated_ && terminated_(); }

// ---------------------------------------------------------------------------

void TX1LiveThread::run() {
  // Status lines go to FormHandle as LM_X1USB messages.
  TPostingReporter reporter(FormHandle, LM_X1USB);
  TX1TransferInput in;
  in.PortPath = PortPath;
  in.PinOverride = PinOverride;
  in.SaveIdentitiesFlag = SaveIdentitiesFlag;
  in.UploadPage = UploadPage;
  in.DataFolder = TargetFolder();
  {
    // The port is scoped so that it closes its descriptor and unbinds the link before
    // TakeIdentities runs.
    TX1LinkPort port(PortPath, FormHandle, reporter, [this] { return isInterruptionRequested(); });
    ExecuteX1Transfer(port, in, reporter, result_);
  }
  TakeIdentities();
}
