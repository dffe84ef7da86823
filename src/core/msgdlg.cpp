/*
 * Routes every message box and input query to one presenter held in an atomic pointer, so any
 * thread can install or read it. With no presenter installed, boxes answer mrNone and queries
 * answer false, and nothing is shown. Message text has each "|" turned into a blank line before
 * the presenter gets it.
 */
#include "core/msgdlg.h"

#include <atomic>

namespace {
std::atomic<TMessagePresenter*> g_presenter{nullptr};
}

void SetMessagePresenter(TMessagePresenter* presenter) { g_presenter.store(presenter); }
TMessagePresenter* GetMessagePresenter() { return g_presenter.load(); }

std::string MessageDlgText(const std::string& msg) {
  std::string out;
  // Each "|" grows the text by one character, so this leaves room for about eight of them before a
  // reallocation.
  out.reserve(msg.size() + 8);
  for (char c : msg) {
    if (c == '|')
      out += "\n\n";
    else
      out += c;
  }
  return out;
}

int MessageDlgPosEx(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                    int HelpCtx, int X, int Y) {
  // The pointer is loaded once, so the null check and the call use the same presenter even if
  // another thread swaps it.
  TMessagePresenter* p = g_presenter.load();
  if (!p) return mrNone;
  return p->ShowMessage(MessageDlgText(Msg), DlgType, Buttons, HelpCtx, X, Y);
}

bool InputQueryPos(const std::string& Caption, const std::string& Prompt, std::string& Value,
                   int X, int Y) {
  TMessagePresenter* p = g_presenter.load();
  if (!p) return false;
  // The presenter edits a copy, so Value changes only when the query is confirmed. On cancel,
  // Value keeps its old text.
  std::string edited = Value;
  if (!p->InputQuery(Caption, Prompt, edited, X, Y)) return false;
  Value = edited;
  return true;
}
