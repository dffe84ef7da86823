// Bodies of dive-window handlers whose features are not built yet, and the
// controls that wait for them. Each feature moves its handlers into its own
// file and deletes them here, with the lines of its controls.
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QWheelEvent>

#include "core/ui/controls.h"
#include "views/ui/divewindow.h"

// Bookmarks
void TFDive::LoadBookmarks() {}
void TFDive::PopupMenuDivePopup() {}
void TFDive::MenuPopBookmarkClick() {}
void TFDive::MenuPopDeleteBookmarksClick() {}
void TFDive::MenuDeleteBookmarkClick(QAction*) {}

// Gas consumption panel
void TFDive::LoadGasMixes() {}
void TFDive::SaveGasMixes() {}
void TFDive::BitBtnMixClick() {}
void TFDive::Button1Click() {}
void TFDive::ButtonXClick() {}

// Layer dialog and graph image
void TFDive::SaveConfig() {}
void TFDive::ButtonConfigClick() {}
void TFDive::MemuPopExportClick() {}
void TFDive::PopCopyClick() {}
void TFDive::PopSaveImageAsClick() {}
void TFDive::PopPrintClick() {}

// One line per control, with the handler it waits for.
std::vector<TPendingControl> TFDive::ControlsOfPendingFeatures() {
  return {
      {MenuPopBookmark, "MenuPopBookmarkClick"},
      {MenuPopDeleteBookmarks ? MenuPopDeleteBookmarks->menuAction() : nullptr, "MenuPopDeleteBookmarksClick"},
      {BitBtnMix, "BitBtnMixClick"},
      {Button1, "Button1Click"},
      {ButtonX, "ButtonXClick"},
      {ButtonConfig, "ButtonConfigClick"},
      {PopProperties, "ButtonConfigClick"},
      {MemuPopExport, "MemuPopExportClick"},
      {PopCopy, "PopCopyClick"},
      {PopSaveImageAs, "PopSaveImageAsClick"},
      {PopPrint, "PopPrintClick"},
  };
}

void TFDive::DisableControlsOfPendingFeatures() { DisablePendingControls(ControlsOfPendingFeatures()); }
