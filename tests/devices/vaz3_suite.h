#pragma once
// The suite of the cloud log retrieval tests without windows: a Qt core
// application for the retrieval thread to post to, and https checked
// against the test's own certificate authority.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>

#include "core/net/httpclient.h"
#include "peers/cloudlog_peer.h"

class TVaz3Suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "vaz3_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    std::string err;
    const auto& c = TestCertificates(&err);
    ASSERT_FALSE(c.Dir.empty()) << err;
    HttpSetTestCABundle(c.CAFile);
  }
};
