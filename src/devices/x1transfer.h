#pragma once
// One X1 transfer: identify the X1 over its serial link, register its serial,
// check the flash layout, then either write the check-list page or download
// every dive not yet stored for this X1, copy the bookmark, PO2 calibration
// and settings pages, and close the link. TX1LiveThread runs it on its own
// thread and posts LM_X1USB / LM_USBBYTES to the main window; the main window
// reads Result() only after the closed state has arrived and it has waited
// for the thread.
#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/downloadengine.h"
#include "devices/transferthread.h"
#include "devices/x1link.h"

// Dives saved by the last X1 transfer, in download order. Filled by the main
// window from the thread's result after the thread has ended.
extern std::vector<TNewDiveUpload> NewX1Dives;

// The X1 side of a transfer around the page exchange: the serial link in the
// program, an in-process stand-in in tests.
class TX1Port : public TPageSource {
 public:
  virtual bool Open() = 0;
  virtual bool ClearBuffers() = 0;
  virtual bool AcquireVersion(std::string& datalogVersion, std::string& identity) = 0;
  virtual bool SendHello(const std::string& version) = 0;
  virtual void SendCloseRequest() = 0;
  virtual bool Close() = 0;
};

// The port over the serial link module. Installs the abort check and the
// diagnostic target for its lifetime.
class TX1LinkPort : public TX1Port {
 public:
  TX1LinkPort(std::string portPath, QObject* diagnostics, TDownloadReporter& reporter,
              std::function<bool()> terminated);
  ~TX1LinkPort() override;

  bool Open() override;
  bool ClearBuffers() override;
  bool AcquireVersion(std::string& datalogVersion, std::string& identity) override;
  bool SendHello(const std::string& version) override;
  void SendCloseRequest() override;
  bool Close() override;
  bool PageGetRead(int page, std::uint8_t* buffer) override;
  bool PageSetWrite(int page, const std::uint8_t* buffer) override;
  void Pause(int ms) override;
  bool Terminated() override;

  ISP_ENVIRONMENT PortEnvironment;

 private:
  TDownloadReporter& rep_;
  std::function<bool()> terminated_;
};

// Inputs of a transfer, set before it starts and not changed while it runs.
struct TX1TransferInput {
  std::string PortPath;
  std::uint16_t PinOverride = 0;
  bool SaveIdentitiesFlag = true;
  std::optional<std::array<std::uint8_t, X1LinkPageSize>> UploadPage;  // check-list page to write
  std::string DataFolder;  // ends with "/"
};

// The whole transfer, as the thread's Execute: state 0, the transfer, then
// always state 7 with "USB connection to X1 closed." as the last message,
// also after a failure, a termination request or an exception.
void ExecuteX1Transfer(TX1Port& port, const TX1TransferInput& input, TDownloadReporter& reporter,
                       TTransferResult& result);

// The X1 profile of the download engine.
TDownloadProfile X1DownloadProfile();

class TX1LiveThread : public TTransferThread {
 public:
  explicit TX1LiveThread(QObject* parent = nullptr) : TTransferThread(parent) {}

  std::string PortPath;
  std::optional<std::array<std::uint8_t, X1LinkPageSize>> UploadPage;

 protected:
  void run() override;
};
