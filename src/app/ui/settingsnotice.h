#pragma once
// What the diver is told about a settings file the program cannot use: at
// start, once, when the file was set aside as unreadable or cannot be read
// or written; later, once, when a write of the settings fails (from
// whichever thread wrote, shown on the GUI thread).
#include <QObject>
#include <string>

#include "core/settingsstore.h"

class QWidget;

// Heading of every settings notice.
inline constexpr const char* SettingsNoticeHeading = "Settings not kept";
// Heading of the notice about settings saved where the disk may not keep
// them across a power cut.
inline constexpr const char* SettingsNotDurableHeading = "Settings not stored safely";

// Queues the start-up notices to be shown near Window once the main loop
// runs (nothing is queued when the settings file is fine).
void TellSettingsProblemsAtStart(QWidget* Window);

// Passes the first failed settings write, and the first one that may not
// survive a power cut, on to the GUI thread and shows it.
class TSettingsNotice : public QObject, public TSettingsProblemListener {
  Q_OBJECT
 public:
  explicit TSettingsNotice(QObject* Parent = nullptr);
  ~TSettingsNotice() override;
  void SettingsWriteFailed(const std::string& Text) override;
  void SettingsNotDurable(const std::string& Text) override;
};
