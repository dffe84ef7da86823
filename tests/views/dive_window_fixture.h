#pragma once
// Shared set-up of the dive window and dive list tests: a fresh HOME with
// its data folder, the main window without its start-up messages, a message
// box presenter that answers without a person, and dive files written by the
// fixture builder.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "core/qt/messages.h"
#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "data/divefile.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/fixture_builder.h"
#include "views/ui/divewindow.h"

namespace divewin_test {

class RecordingPresenter : public TMessagePresenter {
 public:
  int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons, int, int x, int y) override {
    texts.push_back(text);
    types.push_back(type);
    lastX = x;
    lastY = y;
    return answer;
  }
  bool InputQuery(const std::string&, const std::string&, std::string&, int, int) override { return false; }
  std::vector<std::string> texts;
  std::vector<TMsgDlgType> types;
  int lastX = 0, lastY = 0;
  int answer = mrOk;
};

// 2021-03-05 09:00:00 on the device clock (seconds since 2000-01-01).
constexpr std::uint32_t kStart = 668250000u;

// An open-circuit metric X1 dive: air, then 50% from the given sample on,
// 10-second samples, depths in centimetres.
inline fixtures::X1Dive SimpleDive(const std::vector<std::uint16_t>& depthsCm, int nitroxFrom = -1) {
  fixtures::X1Dive d;
  d.Header.StartTime = kStart;
  d.Header.EndTime = kStart + 3600;
  d.Header.SurfaceSeconds = 7500;
  d.Header.DurationSeconds = 3600;
  d.Header.DiveIndex = 6;
  d.Identity = "12345-1.23";
  d.Config.Model = 4;
  d.Config.Length = 42;
  d.Config.GFLow = 30;
  d.Config.GFHigh = 85;
  d.Config.CNSStart = 3;
  d.Config.CNSEnd = 17;
  d.Config.Battery34 = 41;
  d.Config.Battery35 = 38;
  d.Gases = {fixtures::Gas(79, 0, 0, 0), fixtures::Gas(50, 0, 0, 1)};
  for (std::size_t i = 0; i < depthsCm.size(); ++i) {
    const std::uint8_t slot = (nitroxFrom >= 0 && static_cast<int>(i) >= nitroxFrom) ? 1 : 0;
    d.Samples.push_back(fixtures::Sample(depthsCm[i], 215, slot));
  }
  return d;
}

class DiveFolder {
 public:
  DiveFolder() {
    qputenv("HOME", home_.path().toUtf8());
    ModulesInit();
    SetMessagePresenter(&presenter);
    TFDLManager::OnMessageHandled = [this](int msg) { handled.push_back(msg); };
    main = std::make_unique<TFDLManager>();
    // The start-up messages (uploads, packing) are not what these tests look at.
    QCoreApplication::removePostedEvents(main.get(), TLMessageEvent::EventType());
    handled.clear();
  }
  ~DiveFolder() {
    for (QWidget* w : TFDLManager::DiveWindowsInZOrder()) delete w;
    main.reset();
    TFDLManager::OnMessageHandled = nullptr;
    SetMessagePresenter(nullptr);
  }
  DiveFolder(const DiveFolder&) = delete;
  DiveFolder& operator=(const DiveFolder&) = delete;

  // Writes a dive file (small form) into the data folder; returns its path.
  std::string Write(const std::string& baseName, const fixtures::X1Dive& dive) {
    const std::string path = DiveData + baseName + ".qxdive";
    fixtures::WriteFile(path, fixtures::PackSmall(fixtures::X1LargeForm(dive)));
    return path;
  }
  std::string WriteBytes(const std::string& baseName, const fixtures::Bytes& bytes) {
    const std::string path = DiveData + baseName + ".qxdive";
    fixtures::WriteFile(path, bytes);
    return path;
  }
  // Lets posted messages and deferred deletes run.
  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }

  RecordingPresenter presenter;
  std::unique_ptr<TFDLManager> main;
  std::vector<int> handled;

 private:
  QTemporaryDir home_;
};

// A dive window as the main window makes one, loaded and then shown; loaded
// tells whether it loaded (a window that did not is not shown).
inline TFDive* OpenDiveWindow(const std::string& path, bool* loaded = nullptr) {
  auto* w = new TFDive(nullptr);
  w->Tag = 7;
  w->DiveFileName = path;
  const bool ok = w->LoadDiveFile();
  if (loaded) *loaded = ok;
  if (ok) w->show();
  return w;
}

// Types text into the description box as a diver would.
inline void TypeDescription(TFDive* w, const QString& text) {
  w->EditDescription->setFocus();
  QTest::keyClicks(w->EditDescription, text);
}

// Closes the window as a diver would; whether it closed and was deleted.
inline bool CloseDiveWindow(TFDive* w) {
  QPointer<TFDive> p(w);
  const bool closed = w->close();
  DiveFolder::Settle();
  return closed && p.isNull();
}

// A dive window as the main window makes one, loaded, shown and painted
// once (the first paint sets the graph's figures); nullptr when it did not
// load or show.
inline TFDive* OpenShownDiveWindow(const std::string& path) {
  bool loaded = false;
  TFDive* w = OpenDiveWindow(path, &loaded);
  if (!loaded) return nullptr;
  if (!QTest::qWaitForWindowExposed(w)) return nullptr;
  QCoreApplication::processEvents();
  return w;
}

// The description field of a stored dive file (its large form's first 256
// bytes up to the first NUL).
inline std::string StoredDescription(const std::string& path) {
  TMemoryStream s;
  const fixtures::Bytes b = fixtures::ReadFile(path);
  s.assign(b.begin(), b.end());
  SmallToLarge(s);
  if (s.size() < 256) return "<unreadable>";
  std::string d(reinterpret_cast<const char*>(s.data()), 256);
  return d.substr(0, d.find('\0'));
}

}  // namespace divewin_test
