#pragma once
// Shared helpers of the X1 tests: a window stand-in that collects the posted
// transfer messages, a Qt core application for posting events, and one
// transfer through the thread against the simulator.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/qt/messages.h"
#include "devices/downloadstatus.h"
#include "devices/x1transfer.h"
#include "peers/x1sim.h"

namespace x1test {

inline QCoreApplication* EnsureApp() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "x1test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }
  return QCoreApplication::instance();
}

struct Posted {
  int msg;
  std::string text;  // empty when the message carried no status line
  bool hasText;
  std::intptr_t wparam;
  std::intptr_t lparam;
};

// Receives LM_X1USB / LM_USBBYTES like the main window would and keeps them.
class Collector : public QObject {
 public:
  std::vector<Posted> got;

  bool event(QEvent* e) override {
    if (e->type() != TLMessageEvent::EventType()) return QObject::event(e);
    auto* m = static_cast<TLMessageEvent*>(e);
    Posted p{m->Msg, {}, false, m->WParam, m->LParam};
    const bool textMsg = m->Msg == LM_X1USB || m->Msg == LM_DR5USB;
    if (textMsg && m->Text) {
      p.text = *m->Text;
      p.hasText = true;
    }
    got.push_back(p);
    return true;
  }
  // Delivers what was posted so far.
  void Pump() { QCoreApplication::sendPostedEvents(this); }
  std::vector<std::string> Lines() {
    Pump();
    std::vector<std::string> out;
    for (auto& p : got)
      if (p.hasText) out.push_back(p.text);
    return out;
  }
  bool HasLine(const std::string& s) {
    for (auto& l : Lines())
      if (l == s) return true;
    return false;
  }
  int IndexOf(const std::string& s) {
    auto l = Lines();
    for (std::size_t i = 0; i < l.size(); ++i)
      if (l[i] == s) return static_cast<int>(i);
    return -1;
  }
};

// One X1 transfer through the thread and the link against the simulator:
// what it posted, its result, and when the thread had ended.
struct ThreadRun {
  std::vector<Posted> posted;
  TTransferResult result;
  std::chrono::steady_clock::time_point ended;
};

inline ThreadRun RunThread(x1sim::X1Simulator& sim, const std::string& data,
                           std::function<void(TX1LiveThread&)> during = {}) {
  Collector c;
  TX1LiveThread t;
  t.FormHandle = &c;
  t.PortPath = sim.SlavePath();
  t.DataFolder = data;
  t.start();
  if (during) during(t);
  EXPECT_TRUE(t.wait(60000));
  const auto ended = std::chrono::steady_clock::now();
  c.Pump();
  return {c.got, t.Result(), ended};
}

}  // namespace x1test
