#pragma once
// The reporter of the X1 and DR5 transfer threads: it turns what the
// download engine reports into posted window messages.
#include <QObject>
#include <cstdint>
#include <string>

#include "core/qt/messages.h"
#include "devices/downloadengine.h"
#include "devices/downloadstatus.h"

// Reports a transfer by posting window messages: status lines and states on
// msg (LM_X1USB / LM_DR5USB), byte progress on LM_USBBYTES.
class TPostingReporter : public TDownloadReporter {
 public:
  TPostingReporter(QObject* target, int msg) : target_(target), msg_(msg) {}
  void StatusMsg(const std::string& text) override { PostStatusLine(target_, msg_, text, state_); }
  void StateMsg(std::intptr_t value) override { PostStateOnly(target_, msg_, value, state_); }
  void SetState(int state) override { state_ = state; }
  int State() const override { return state_; }
  void Bytes(std::int32_t total, std::int32_t moved) override {
    PostMessage(target_, LM_USBBYTES, total, moved);
  }

 private:
  QObject* target_;
  int msg_;
  int state_ = 0;
};
