#pragma once
// A GoogleTest suite with one scripted server for all its cases, emptied
// before each case: plain http (TOnlinePeerSuite), or https with the test
// CA's certificate, which the program's client is told to trust for the
// suite (TOnlineHttpsPeerSuite).
#include <gtest/gtest.h>

#include <string>

#include "core/net/httpclient.h"
#include "peers/online_peer.h"

template <bool Https>
class TOnlinePeerSuiteOf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_ = new TOnlinePeer;
    std::string err;
    if constexpr (Https) {
      const TTestCertificates& certs = TestCertificates(&err);
      ASSERT_FALSE(certs.Dir.empty()) << err;
      HttpSetTestCABundle(certs.CAFile);
      ASSERT_TRUE(peer_->StartHttps(&err)) << err;
    } else {
      ASSERT_TRUE(peer_->StartHttp(&err)) << err;
    }
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
    if constexpr (Https) HttpSetTestCABundle("");
  }
  void SetUp() override {
    ASSERT_NE(peer_, nullptr);
    ASSERT_TRUE(peer_->Reset());
  }
  static std::string Url(const std::string& path) { return peer_->Base() + path; }
  static inline TOnlinePeer* peer_ = nullptr;
};

using TOnlinePeerSuite = TOnlinePeerSuiteOf<false>;
using TOnlineHttpsPeerSuite = TOnlinePeerSuiteOf<true>;
