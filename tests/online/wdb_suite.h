#pragma once
// The suite of the online database upload tests: a Qt core application for
// the upload thread, the loopback database stand-in (https: the upload
// sends nothing elsewhere) told the test's scrambling tables, and a data
// folder of each case's own whose state file names the stand-in's submit
// page.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "online_fixture.h"
#include "peers/online_peer_suite.h"

namespace online_test {

// The submit page of the stand-in.
inline const std::string kPage = "/script/live_graph/";

// The stand-in for the whole suite, with a Qt core application to post to.
class TWDBPeerSuite : public TOnlineHttpsPeerSuite {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char arg0[] = "wdb_test";
      static char* argv[] = {arg0, nullptr};
      new QCoreApplication(argc, argv);
    }
    TOnlineHttpsPeerSuite::SetUpTestSuite();
  }
};

// Each case: the stand-in emptied and told the tables, an empty data folder
// (folder_, ending in "/") whose state file names the stand-in's page.
class TWDBFolderSuite : public TWDBPeerSuite {
 protected:
  void SetUp() override {
    TWDBPeerSuite::SetUp();
    ASSERT_TRUE(peer_->Tables(kKey, kSwaps));
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    folder_ = dir_->path().toStdString() + "/";
    WriteStateFile(peer_->Base());
  }
  // A state file of nothing but the submit page kPage on the server base.
  void WriteStateFile(const std::string& base) {
    std::remove((folder_ + "WDB_data.ini").c_str());
    std::ofstream(folder_ + "WDB_data.ini") << "[Details]\nWDB_submitpage=" << base << kPage << "\n";
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::string folder_;
};

}  // namespace online_test
