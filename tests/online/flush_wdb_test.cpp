// The online database upload when the record of the accepted dives
// (WDB_data.ini) takes its place but its folder cannot be flushed after it:
// the dives stay recorded as accepted, a run with the progress window says,
// once and with the system's reason, that the record may not survive a
// power cut, and goes on; an automatic run stays silent, with the failure
// in its result. Against the loopback database stand-in; the failed flushes
// come through the core's folder-flush hook.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>

#include "core/inifile.h"
#include "online/wdbupload.h"
#include "online_fixture.h"
#include "support/failingfolderflush.h"
#include "wdb_suite.h"

namespace {

using namespace online_test;
using flushtest::InPlaceButNotSafe;
using flushtest::TFailingFolderFlush;
using flushtest::Unslashed;

class WDBRecordFlush : public TWDBFolderSuite {
 protected:
  // One run to its end: its result and the texts the window was shown.
  TWDBRunResult Run(int mode, std::vector<std::string>& texts) {
    TUploadProgressLink link;
    link.Window = &window_;
    link.Status = [&texts](const std::string& s) { texts.push_back(s); };
    TWDBThread t(mode, Tables(), folder_, link);
    t.Pause = [](int) {};
    t.start();
    EXPECT_TRUE(t.wait(60000));
    QCoreApplication::processEvents();
    return t.Result();
  }
  QObject window_;
};

TEST_F(WDBRecordFlush, AcceptedDivesStayRecordedAndTheWindowSaysSoOnce) {
  for (const int mode : {2, 1}) {
    SCOPED_TRACE(mode == 2 ? "with the window" : "automatic");
    SetUp();
    for (int i = 1; i <= 12; ++i) WriteDive(folder_, i);  // two batches
    ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Reply(200, "OK\r\n")}, "GET"));
    ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Database("size")}, "POST"));
    std::vector<std::string> texts;
    TWDBRunResult r;
    {
      TFailingFolderFlush flush(folder_, EIO);
      r = Run(mode, texts);
      EXPECT_EQ(flush.Failed().size(), 2u) << "one record per batch";
    }
    EXPECT_EQ(r.Accepted.size(), 12u);
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(TIniFile(folder_ + "WDB_data.ini").ReadInteger(Key(i), "state", 0), 3);
    EXPECT_EQ(r.NotDurable.Errno, EIO);
    EXPECT_EQ(r.NotDurable.Folder, Unslashed(folder_));
    const std::string said = "Error:  WDB_data.ini with the uploaded dives " +
                             InPlaceButNotSafe(false, std::strerror(EIO)) + ".";
    if (mode == 1) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    EXPECT_EQ(std::count(texts.begin(), texts.end(), said), 1);
    EXPECT_EQ(texts.back(), "Dive logs uploaded to Quorvanta server.");
    EXPECT_EQ(r.Pauses, (std::vector<int>{3000, 2000}));
  }
}

}  // namespace
