#include "app/ui/importfinish.h"

#include <exception>

#include "core/folders.h"
#include "data/backup.h"
#include "data/bookmarks.h"
#include "data/leftovers.h"
#include "data/serialmap.h"
#include "online/dan/pdedata.h"

std::string FinishImportBookkeeping(const std::string& Staging, const std::vector<std::string>& DiveFiles) {
  std::string error;
  try {
    LoadBookmarkFile();  // merge into what the store holds now
    MergeBookmarks(Staging + BookmarksFileName);
    if (!MergeSN_IniFile(Staging + SNMapIniName)) error = "The display names could not be saved.";
  } catch (const std::exception& e) {
    error = std::string("The bookmarks could not be merged: ") + e.what();
  }
  // Restored dives are not offered for submission again.
  PDEStampDoNotSubmit(DiveFiles, DiveData);
  return error;
}

std::vector<TCutImportNotice> FinishCutImports() {
  std::vector<TCutImportNotice> notices;
  for (auto& cut : RecoverCutImports(DiveData)) {
    const std::string of = cut.Archive.empty() ? std::string("An import") : "The import of \"" + cut.Archive + "\"";
    TCutImportNotice n;
    switch (cut.Outcome) {
      case TCutImportOutcome::Placed: {
        const std::string error = FinishImportBookkeeping(cut.StagingFolder, cut.DiveFiles);
        n.DataChanged = true;
        n.Warning = !error.empty();
        n.Text = "Dive file import|" + of +
                 " was cut short when the program ended, after all of its files were in the data folder.  "
                 "It was finished: its " +
                 std::to_string(cut.DiveFiles.size()) +
                 " dive files stay, and their bookmarks, display names and \"do not submit\" marks were "
                 "taken over." +
                 (error.empty() ? "" : "  " + error);
        break;
      }
      case TCutImportOutcome::TakenBack:
        n.Warning = !cut.Whole;
        n.Text = "Dive file import|" + of +
                 " was cut short when the program ended, while it put its files into the data folder.  " +
                 (cut.Whole ? std::string("It was taken back: the data folder holds the files it held before.")
                            : "It could not be taken back wholly yet; the next start tries again.  The files it "
                              "replaced are kept in \"" +
                                  cut.StagingFolder + "old\".");
        break;
      case TCutImportOutcome::Unreadable:
        n.Warning = true;
        n.Text = "Dive file import|An import was cut short when the program ended, and its record in \"" +
                 cut.StagingFolder +
                 "\" cannot be read.  The data folder may hold some of its files; the files they replaced are "
                 "kept in \"" +
                 cut.StagingFolder + "old\".";
        break;
    }
    notices.push_back(std::move(n));
    cut.Staging.reset();  // the staging folder goes now, unless it must stay
  }
  return notices;
}
