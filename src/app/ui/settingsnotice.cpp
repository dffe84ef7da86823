/*
 * Shows settings-store problems as warning dialogs, always posted through the event queue rather
 * than shown during the caller's own call. TellSettingsProblemsAtStart reports either a reset
 * settings file or an access problem near the given window. TSettingsNotice acts as the store's
 * problem listener for its lifetime and turns write failures and non-durable saves into notices.
 */
#include "app/ui/settingsnotice.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "core/msgdlg.h"

namespace {

// With no window the dialog goes to a fixed point; otherwise it is offset from the window's
// position.
void ShowSettingsNotice(const std::string& Heading, const std::string& Body, QWidget* Near) {
  const int x = Near ? Near->x() + 10 : 200;
  const int y = Near ? Near->y() + 60 : 200;
  MessageDlgPosEx(Heading + "|" + Body, mtWarning, MsgBtns({mbOK}), 0, x, y);
}

}  // namespace

void TellSettingsProblemsAtStart(QWidget* Window) {
  std::string heading = SettingsNoticeHeading, body;
  // A settings file that could not be parsed was set aside.
  if (SettingsFileWasReset()) {
    heading = "Settings reset";
    body = "The settings file could not be read and was kept as \"" + SettingsBadFileName() +
           "\". The program starts with its default settings.";
  } else {
    body = SettingsAccessProblem();
  }
  // When there is neither a reset nor an access problem, nothing is shown.
  if (body.empty()) return;
  QPointer<QWidget> near(Window);
  QMetaObject::invokeMethod(
      Window, [heading, body, near] { ShowSettingsNotice(heading, body, near.data()); }, Qt::QueuedConnection);
}

// Registration here is paired with clearing in the destructor, so the store is not left holding
// this object after it is gone.
TSettingsNotice::TSettingsNotice(QObject* Parent) : QObject(Parent) {
  SetSettingsProblemListener(this);
}

TSettingsNotice::~TSettingsNotice() { SetSettingsProblemListener(nullptr); }

// The notice is queued on this object, so it appears once control returns to the event loop.
void TSettingsNotice::SettingsWriteFailed(const std::string& Text) {
  QMetaObject::invokeMethod(
      this, [Text] { ShowSettingsNotice(SettingsNoticeHeading, Text, nullptr); }, Qt::QueuedConnection);
}

void TSettingsNotice::SettingsNotDurable(const std::string& Text) {
  QMetaObject::invokeMethod(
      this, [Text] { ShowSettingsNotice(SettingsNotDurableHeading, Text, nullptr); }, Qt::QueuedConnection);
}
