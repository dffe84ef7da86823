#pragma once
// What the X1 and DR5 transfer threads have in common: the inputs the main
// window sets before start(), the stack size, and the result with the
// device's serial and firmware texts that the main window reads once it has
// waited for the thread. Each family's thread adds its own inputs and run().
#include <QObject>
#include <QThread>
#include <cstdint>
#include <string>

#include "core/folders.h"
#include "devices/downloadengine.h"

// The state of an X1 or DR5 transfer, posted as LParam of its status
// messages. Both families go through the same states.
enum TTransferState : std::uint8_t {
  tsNone = 0,
  tsStarted = 1,
  tsOpen = 2,
  tsHandshaking = 3,
  tsGettingData = 4,
  tsGettingDive = 5,
  tsNewDiveDownload = 6,
  tsClosed = 7,
};
using TX1USBState = TTransferState;
using TDR5USBState = TTransferState;

class TTransferThread : public QThread {
 public:
  // Created without running (call start()); the main window waits for it
  // and deletes it.
  explicit TTransferThread(QObject* parent = nullptr) : QThread(parent) { setStackSize(4u * 1024u * 1024u); }

  QObject* FormHandle = nullptr;
  std::int32_t FirstDive = 0;
  std::int32_t LastDive = 2147483647;
  std::uint16_t PinOverride = 0;
  bool SaveIdentitiesFlag = true;
  std::string DataFolder;  // empty: the data folder DiveData

  // Valid once the thread has ended.
  const TTransferResult& Result() const { return result_; }
  std::string SerialText;
  std::string FirmwareText;

 protected:
  // The folder the dives are written into.
  std::string TargetFolder() const { return DataFolder.empty() ? DiveData : DataFolder; }
  // The end of run(): the device's texts from the result.
  void TakeIdentities() {
    SerialText = result_.SerialText;
    FirmwareText = result_.FirmwareText;
  }

  TTransferResult result_;
};
