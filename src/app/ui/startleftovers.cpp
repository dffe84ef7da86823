// What saves, imports and DR5 copies cut short by a crash or a kill left
// behind, settled once at start (after the claim on the data root, so that
// a running program's work in progress is never taken for a leftover).
#include <string>

#include "app/program.h"
#include "app/ui/importfinish.h"
#include "core/folders.h"
#include "data/leftovers.h"
#include "devices/dr5pair.h"

void RemoveLeftoverTemporaries(std::time_t Start) {
  // Saves cut short by a crash or a kill leave their temporary files in the
  // folders the program writes; only this program's own names are removed.
  for (const std::string& folder : {FPMD, DiveData, SettingsFolder(), FPAD, ViruVodo, DiveExport})
    if (!folder.empty()) RemoveStaleTemporaries(folder, Start);
  RemoveBackupAndImportLeftovers(DiveData, ViruVodo);
}

std::vector<TCutImportNotice> SettleLeftoversAtStart(std::time_t Start) {
  // An import a kill cut short is finished or taken back before the removal
  // of leftovers would take its staging folder, with the files it replaced.
  std::vector<TCutImportNotice> notices = FinishCutImports();
  RemoveLeftoverTemporaries(Start);
  // A DR5 download killed while it replaced its two copies: finished or dropped.
  FinishCutDR5Pairs(DiveData);
  return notices;
}
