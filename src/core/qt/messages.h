#pragma once
// Window messages. They keep their numbers: handlers and tests refer to them
// by number, and worker threads post them to a window from any thread.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

using WPARAM = std::intptr_t;
using LPARAM = std::intptr_t;

enum : int {
  LM_KILLCLICKTIMER = 1124,
  LM_X1USB = 7206,
  LM_TDCDOWNLOAD = 7207,
  LM_PROCX1DIVES = 7414,
  LM_PROCPO2DATA = 7415,
  LM_PROCDIVECONFIG = 7416,
  LM_SHOWDIVEFILE = 7417,
  LM_CONVERTLARGETOSMALL = 7418,
  LM_USBBYTES = 7419,
  LM_PROCDR5DIVES = 7420,
  LM_DR5USB = 7506,
  LM_UPLOADPROGRESSPOS = 7520,
  LM_UPLOADCLOSEWIN = 7521,
  LM_SETREBUILDREQD = 7719,
  LM_SENDDANDATA = 8024,
  LM_COMPLETEDANDETAILS = 8025,
  LM_SENDWDBDATA = 8124,
  LM_PROMPTWDBDATA = 8125,
  LM_PANELMEMOHEIGHT = 8423,
  LM_VERSIONCHECK = 9945,
  LM_FILLHISTORY = 10835,
  LM_DOSURVEYS = 10836,
};

// One posted window message: the message number, its two parameters and,
// for a message that carries text (a status line), the text itself. The
// event owns its text, so the text goes with the event even when the
// receiver is gone before the message is handled.
class TLMessageEvent : public QEvent {
 public:
  static QEvent::Type EventType() {
    static const int t = QEvent::registerEventType();
    return static_cast<QEvent::Type>(t);
  }
  TLMessageEvent(int msg, WPARAM wparam, LPARAM lparam, std::optional<std::string> text = std::nullopt)
      : QEvent(EventType()), Msg(msg), WParam(wparam), LParam(lparam), Text(std::move(text)) {}
  int Msg;
  WPARAM WParam;
  LPARAM LParam;
  std::optional<std::string> Text;
};

// Queues a message for the target's thread (safe from any thread). Messages
// to one target are handled in posting order. Returns false without a target.
inline bool PostMessage(QObject* target, int msg, WPARAM wparam = 0, LPARAM lparam = 0) {
  if (!target) return false;
  QCoreApplication::postEvent(target, new TLMessageEvent(msg, wparam, lparam));
  return true;
}

// The same with text carried by the message.
inline bool PostTextMessage(QObject* target, int msg, WPARAM wparam, LPARAM lparam, std::string text) {
  if (!target) return false;
  QCoreApplication::postEvent(target, new TLMessageEvent(msg, wparam, lparam, std::move(text)));
  return true;
}
