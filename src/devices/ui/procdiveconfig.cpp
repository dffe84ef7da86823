// The main window's LM_PROCDIVECONFIG handler: after an X1 (WParam 0) or DR5
// (WParam 1) transfer has closed, the Config tab's memo shows the settings
// report of that family's settings image.
#include <QFont>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include "data/settingspages.h"
#include "devices/settingsreport.h"
#include "devices/ui/downloadcontrol.h"

namespace {

// The report ends its lines with a lone carriage return, which the text
// widget does not take as a line break: show one line per report line.
QString ReportForDisplay(const std::string& report) {
  QStringList lines = QString::fromStdString(report).split(QLatin1Char('\r'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // after the final line end
  return lines.join(QLatin1Char('\n'));
}

void ShowInMemo(QPlainTextEdit* memo, const QString& text) {
  memo->setUpdatesEnabled(false);
  memo->clear();
  QFont font = memo->font();
  font.setFamily(QStringLiteral("System"));
  memo->setFont(font);
  memo->setPlainText(text);
  memo->setUpdatesEnabled(true);
}

}  // namespace

void TDownloadControl::ProcDiveConfig(WPARAM wparam, LPARAM) {
  if (!MemoDiveConfig) return;
  // The thread that filled the images has ended before this message is posted.
  const int kind = wparam == 0 ? cdkX1 : wparam == 1 ? cdkDR5 : -1;
  const TDiveConfigOutcome outcome =
      BuildDiveConfig(kind, X1UserSettings, DR5UserSettings, LastX1Firmware);
  switch (outcome.What) {
    case TDiveConfigOutcome::NoReport:
      return;  // no valid image: the memo keeps what it shows
    case TDiveConfigOutcome::FirmwareOld:
      ShowInMemo(MemoDiveConfig,
                 QStringLiteral("\n") + QString::fromUtf8(ConfigFirmwareMessage.data(),
                                                          static_cast<int>(ConfigFirmwareMessage.size())));
      return;
    case TDiveConfigOutcome::Report:
      ShowInMemo(MemoDiveConfig, ReportForDisplay(outcome.Text));
      return;
  }
}
