// Stands in for the program's message boxes and input boxes in tests: every
// message text is recorded and answered with `answer`; an input box is
// cancelled unless `accept` is set, and then it is answered with `typed`.
#pragma once

#include <string>
#include <vector>

#include "core/msgdlg.h"

class TRecordingPresenter : public TMessagePresenter {
 public:
  int ShowMessage(const std::string& text, TMsgDlgType, TMsgDlgButtons, int, int, int) override {
    texts.push_back(text);
    return answer;
  }
  bool InputQuery(const std::string&, const std::string&, std::string& value, int, int) override {
    if (!accept) return false;
    value = typed;
    return true;
  }
  std::vector<std::string> texts;
  int answer = mrOk;
  bool accept = false;
  std::string typed;
};
