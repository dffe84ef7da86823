#pragma once
// A GoogleTest suite with one plain-http scripted server for all its cases,
// emptied before each case.
#include <gtest/gtest.h>

#include <string>

#include "peers/online_peer.h"

class TOnlinePeerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_ = new TOnlinePeer;
    std::string err;
    ASSERT_TRUE(peer_->StartHttp(&err)) << err;
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(peer_, nullptr);
    ASSERT_TRUE(peer_->Reset());
  }
  static std::string Url(const std::string& path) { return peer_->Base() + path; }
  static inline TOnlinePeer* peer_ = nullptr;
};
