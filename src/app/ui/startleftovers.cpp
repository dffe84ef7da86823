// What saves, imports and DR5 copies cut short by a crash or a kill left
// behind, settled once at start (after the claim on the data root, so that
// a running program's work in progress is never taken for a leftover).
#include <string>

#include "app/program.h"
#include "app/ui/importfinish.h"
#include "core/folders.h"
#include "data/leftovers.h"
#include "devices/dr5pair.h"

namespace {

// Saves cut short by a crash or a kill leave their temporary files in the
// folders the program writes; only this program's own names are removed.
// The data folder and the folder that holds it are taken from the start's
// one listing of them.
void RemoveLeftoverTemporaries(const TLeftoverScan& Scan, std::time_t Start) {
  for (const std::string& folder : {FPMD, DiveData, SettingsFolder(), FPAD, ViruVodo, DiveExport}) {
    if (folder.empty()) continue;
    if (const TLeftoverFolder* listed = Scan.Listed(folder))
      RemoveStaleTemporariesAmong(listed->Path, listed->Names, Start);
    else
      RemoveStaleTemporaries(folder, Start);
  }
  RemoveBackupAndImportLeftovers(Scan, ViruVodo);
}

}  // namespace

std::vector<TCutImportNotice> SettleLeftoversAtStart(std::time_t Start) {
  // One listing of the data folder (and of the folder beside it) serves
  // every kind of leftover below, this account's and other accounts'.
  const TLeftoverScan scan = ScanLeftovers(DiveData);
  // An import a kill cut short is finished or taken back before the removal
  // of leftovers would take its staging folder, with the files it replaced.
  std::vector<TCutImportNotice> notices = FinishCutImports(scan);
  RemoveLeftoverTemporaries(scan, Start);
  // A DR5 download killed while it replaced its two copies: finished or dropped.
  FinishCutDR5Pairs(scan);
  return notices;
}
