#pragma once
// A whole DR5 transfer from a test volume (files scrambled with the test
// scheme) into a data folder, without the transfer's fixed pauses, and a
// reporter that drops every report.
#include <functional>
#include <string>

#include "devices/dr5transfer.h"
#include "peers/dr5vol.h"

namespace dr5vol {

class SilentReporter : public TDownloadReporter {
 public:
  void StatusMsg(const std::string&) override {}
  void StateMsg(std::intptr_t) override {}
  void SetState(int s) override { state_ = s; }
  int State() const override { return state_; }
  void Bytes(std::int32_t, std::int32_t) override {}

 private:
  int state_ = 0;
};

inline TTransferResult TransferFromTestVolume(const std::string& volumePath, const std::string& dataFolder,
                                              TDownloadReporter& reporter,
                                              const std::function<bool()>& terminated = {}) {
  TDR5TransferInput in;
  in.VolumePath = volumePath;
  in.DataFolder = dataFolder;
  in.Format.SchemeName = TestSchemeName;
  in.Format.Scheme = TestScheme();
  in.Format.RecordCheck = TestRecordCheck;
  in.Sleep = [](int) {};
  TTransferResult result;
  ExecuteDR5Transfer(in, reporter, result, terminated);
  return result;
}

}  // namespace dr5vol
