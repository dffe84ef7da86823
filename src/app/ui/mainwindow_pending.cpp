// Bodies of main-window handlers whose features are not built yet. Each
// feature moves its handlers into its own file and deletes them here.
#include <QLabel>

#include "app/ui/controls.h"
#include "app/ui/mainwindow.h"

// Download control
void TFDLManager::MsgDR5USB(WPARAM, LPARAM) {}
void TFDLManager::ProcDR5Dives(WPARAM, LPARAM) {}

// PO2 calibrations
void TFDLManager::ProcPO2Data(WPARAM, LPARAM) {}

// Settings report
void TFDLManager::ProcDiveConfig(WPARAM, LPARAM) {}

// Background packing
void TFDLManager::ConvertLargeToSmall(WPARAM, LPARAM) {}

// Online services
void TFDLManager::SendDANData(WPARAM, LPARAM) {}
void TFDLManager::SendWDBData(WPARAM, LPARAM) {}
void TFDLManager::PromptWDBData(WPARAM, LPARAM) {}
void TFDLManager::VersionCheck(WPARAM, LPARAM) {}
void TFDLManager::BtnDataBaseClick() {}
void TFDLManager::TabSheetDANSetConfig() {}

// Dive log list and dive windows
void TFDLManager::TabSheetViewShow() {}
bool TFDLManager::StringGridSelected(int) { return false; }
void TFDLManager::StringGridSetSelected(int, bool) {}
int TFDLManager::StringGridSelCount() { return 0; }
void TFDLManager::LogsViewEnabled() {}
void TFDLManager::ListBoxViewClick() {}
void TFDLManager::ListBoxViewDblClick() {}
void TFDLManager::ButtonViewClick() {}
void TFDLManager::NextBack(int, QWidget*) {}
void TFDLManager::LaunchDiveGraph(const std::string&) {}
void TFDLManager::MenuPopDeleteClick() {}
void TFDLManager::MenuPopRevOrderClick() {}
void TFDLManager::MenuPopDateOrderClick() {}
void TFDLManager::PopupListBoxPopup() {}
void TFDLManager::LoadBookmarkStore() {}
std::vector<QWidget*> TFDLManager::DiveWindowsInZOrder() { return {}; }
bool TFDLManager::IsDiveWindow(QWidget*) { return false; }
void TFDLManager::MenuMainDiveClick() {}

// Details list and summary index
void TFDLManager::ButtonDetailsClick() {}
bool TFDLManager::RebuildDetailsPending() { return false; }
void TFDLManager::SetDetailsRebuildReqd(bool) {}

// Display names, printing, export
void TFDLManager::ButtonRenameClick() {}
void TFDLManager::ButtonPrintClick() {}
void TFDLManager::ButtonExportClick() {}
