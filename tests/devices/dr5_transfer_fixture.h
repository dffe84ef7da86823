#pragma once
// The fixture of the DR5 transfer tests without windows: a volume folder and
// a data folder of each case's own, a stand-in window that keeps what the
// transfer posts, and one transfer from the volume "DR5" in the test scheme.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "devices/downloadstatus.h"
#include "devices/dr5pages.h"
#include "devices/dr5transfer.h"
#include "devices/postingreporter.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_testdirs.h"
#include "transfer_testutil.h"
#include "x1_testutil.h"

namespace transfertest {

// Base: ::testing::Test, or ::testing::TestWithParam<...> for a table.
template <class Base = ::testing::Test>
class DR5TransferFixture : public Base {
 protected:
  void SetUp() override {
    x1test::EnsureApp();
    DR5PCData_FMsgHandle = &collector;
  }
  void TearDown() override { DR5PCData_FMsgHandle = nullptr; }

  // From the volume "DR5" into the data folder, in the test scheme, without
  // the pauses a real device needs.
  TDR5TransferInput Input() const {
    TDR5TransferInput in;
    in.VolumePath = dirs.volumes() + "/DR5";
    in.DataFolder = dirs.data();
    in.Format.SchemeName = dr5vol::TestSchemeName;
    in.Format.Scheme = dr5vol::TestScheme();
    in.Format.RecordCheck = dr5vol::TestRecordCheck;
    in.Sleep = [](int) {};
    return in;
  }

  // One transfer of the volume as it stands; what it posted and produced.
  TransferLog RunWritten(const TDR5TransferInput& in, std::function<bool()> terminated = {}) {
    collector.got.clear();
    TPostingReporter rep(&collector, LM_DR5USB);
    TransferLog r;
    ExecuteDR5Transfer(in, rep, r.result, std::move(terminated));
    r.TakePosted(collector);
    return r;
  }

  dr5vol::TestDirs dirs;
  x1test::Collector collector;
};

}  // namespace transfertest
