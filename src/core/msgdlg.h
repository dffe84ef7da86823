#pragma once
// Every message box and the one-line input dialog go through these two
// functions. The window layer installs a presenter that shows real dialogs;
// tests install one that answers without a person, so no modal box ever
// blocks a test run.
#include <cstdint>
#include <initializer_list>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
  mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore,
  mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};
using TMsgDlgButtons = std::uint32_t;  // bit set of TMsgDlgBtn
constexpr TMsgDlgButtons MsgBtns(std::initializer_list<TMsgDlgBtn> l) {
  TMsgDlgButtons s = 0;
  for (auto b : l) s |= (1u << b);
  return s;
}

// Modal results, numbered as the class library numbers them.
enum TModalResult {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
  mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11
};

class TMessagePresenter {
 public:
  virtual ~TMessagePresenter() = default;
  // Text already has each "|" replaced by two line feeds.
  virtual int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          int helpCtx, int x, int y) = 0;
  virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                          std::string& value, int x, int y) = 0;
};

// Installs the presenter (nullptr: none; boxes then answer mrNone / false).
void SetMessagePresenter(TMessagePresenter* presenter);
TMessagePresenter* GetMessagePresenter();

// Replaces each "|" by two line feeds.
std::string MessageDlgText(const std::string& msg);

int MessageDlgPosEx(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                    int HelpCtx, int X, int Y);
bool InputQueryPos(const std::string& Caption, const std::string& Prompt, std::string& Value,
                   int X, int Y);
