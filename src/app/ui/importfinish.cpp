/*
 * Finishes the bookkeeping of an import and reports on imports that a kill cut short.
 * FinishImportBookkeeping merges the bookmarks and serial map that an import unpacked, and marks
 * its dives "do not submit". Its failures come back as text for the diver rather than as
 * exceptions. FinishCutImports takes each import that RecoverCutImports finds in the scan and
 * words a notice from its outcome. It runs the bookkeeping only where every file was placed, and
 * then lets go of the staging folder. Warnings about staging folders owned by another account
 * follow last.
 */
#include "app/ui/importfinish.h"

#include <exception>

#include "core/folders.h"
#include "data/backup.h"
#include "data/bookmarks.h"
#include "data/leftovers.h"
#include "data/serialmap.h"
#include "devices/dr5pair.h"
#include "online/dan/pdedata.h"

// Returns an empty string on success. Otherwise it returns one or two sentences joined by two
// spaces: first a failed merge, then the failed marks.
std::string FinishImportBookkeeping(const std::string& Staging, const std::vector<std::string>& DiveFiles) {
  std::string error;
  try {
    LoadBookmarkFile();  // merge into what the store holds now
    MergeBookmarks(Staging + BookmarksFileName);
    // A false return is a failure too, but it does not stop the marking below. An exception from
    // any of the three calls replaces this message with its own text.
    if (!MergeSN_IniFile(Staging + SNMapIniName)) error = "The display names could not be saved.";
  } catch (const std::exception& e) {
    error = std::string("The bookmarks could not be merged: ") + e.what();
  }
  // Restored dives are not offered for submission again; marks that cannot
  // be written leave them offered, which the diver must know.
  std::string stampError;
  // The marking runs even when the merge failed, so the marks do not depend on it.
  PDEStampDoNotSubmit(DiveFiles, DiveData, &stampError);
  if (!stampError.empty())
    error += std::string(error.empty() ? "" : "  ") +
             "The \"do not submit\" marks of the imported dives could not be written (" + stampError +
             "), so the DAN upload offers them.";
  return error;
}

namespace {

// "a", "b" and "c" (at most Most names, then how many more).
std::string NameList(const std::vector<std::string>& Names, std::size_t Most = 10) {
  // Each name after the first is joined with a comma, except the last name overall, which is
  // joined with "and". With the names a, b and c this gives "a", "b" and "c" in quotes. With 12
  // names and Most 10, all ten listed names are joined with commas and " and 2 more" follows. An
  // empty list gives an empty string.
  std::string list;
  for (std::size_t i = 0; i < Names.size() && i < Most; ++i)
    list += (i == 0 ? "\"" : i + 1 == Names.size() ? "\" and \"" : "\", \"") + Names[i];
  if (!list.empty()) list += "\"";
  if (Names.size() > Most) list += " and " + std::to_string(Names.size() - Most) + " more";
  return list;
}

// What to do about a staging folder of another account: it is left as it
// is, and settled by a start under that account (root's, most likely, from
// a start under sudo that was cut short).
std::string SettleUnderOwner(const TForeignStaging& Foreign) {
  // Only user id 0 gets the sudo example.
  return "  It is left as it is: start the program once under that account" +
         std::string(Foreign.Owner == 0 ? " (for example with sudo, as before)" : "") +
         " to settle it, or remove the folder as that account.";
}

// Both kinds of foreign notice open with this sentence.
std::string OwnedBy(const TForeignStaging& Foreign) {
  return "The staging folder \"" + Foreign.Folder + "\" belongs to another account (user id " +
         std::to_string(Foreign.Owner) + ").";
}

// The notices of the staging folders of imports and DR5 copies that Scan
// found in or beside the data folder and that belong to another account.
std::vector<TCutImportNotice> ForeignStagingNotices(const TLeftoverScan& Scan) {
  // Every notice here is a warning, and its text has the form "heading|message". Import folders
  // come first, then DR5 folders.
  std::vector<TCutImportNotice> notices;
  for (const auto& f : ForeignImportStagings(Scan)) {
    TCutImportNotice n;
    n.Warning = true;
    n.Text = "Dive file import|" + OwnedBy(f) +
             "  An import run under that account was cut short, and it was neither finished nor taken back, "
             "so the data folder may hold part of it." +
             SettleUnderOwner(f);
    notices.push_back(std::move(n));
  }
  for (const auto& f : ForeignDR5PairStagings(Scan)) {
    TCutImportNotice n;
    n.Warning = true;
    n.Text = "DR5 download|" + OwnedBy(f) +
             "  A DR5 download run under that account was cut short while it put its copies of the DR5 files "
             "into the data folder, and the copy was neither finished nor taken back, so \"device.data\" and "
             "\"flash.data\" there may not be from the same download." +
             SettleUnderOwner(f);
    notices.push_back(std::move(n));
  }
  return notices;
}

}  // namespace

std::vector<TCutImportNotice> FinishCutImports(const TLeftoverScan& Scan) {
  std::vector<TCutImportNotice> notices;
  for (auto& cut : RecoverCutImports(Scan)) {
    // An import with no archive name is called "An import".
    const std::string of = cut.Archive.empty() ? std::string("An import") : "The import of \"" + cut.Archive + "\"";
    TCutImportNotice n;
    switch (cut.Outcome) {
      case TCutImportOutcome::Placed: {
        // Only an import whose files were all placed is finished. It is also the only outcome that
        // sets DataChanged.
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
        // This is a warning when the rollback is partial or when kept files are listed. The "old"
        // folder name relies on StagingFolder ending with "/", as Staging does.
        n.Warning = !cut.Whole || !cut.Kept.empty();
        n.Text = "Dive file import|" + of +
                 " was cut short when the program ended, while it put its files into the data folder.  " +
                 (cut.Whole ? std::string("It was taken back: the data folder holds the files it held before.")
                            : "It could not be taken back wholly yet; the next start tries again.  The files it "
                              "replaced are kept in \"" +
                                  cut.StagingFolder + "old\".");
        // The verbs follow the count: one kept file reads "was … stays", and two or more read
        // "were … stay".
        if (!cut.Kept.empty())
          n.Text += "  " + NameList(cut.Kept) + (cut.Kept.size() == 1 ? " was" : " were") +
                    " changed after the import (saved again or removed) and " +
                    (cut.Kept.size() == 1 ? "stays" : "stay") + " as it was left.";
        break;
      case TCutImportOutcome::Altered:
        n.Warning = true;
        n.Text = "Dive file import|An import was cut short when the program ended, and its staging folder \"" +
                 cut.StagingFolder + "\" is not as the import left it (" + cut.Problem +
                 ").  Nothing in it was moved and it is kept.  The data folder may hold some of the import's "
                 "files; look into that folder before you remove it.";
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
    // The notice is already stored, so releasing the staging folder here cannot lose its text.
    cut.Staging.reset();  // the staging folder goes now, unless it must stay
  }
  // Notices about foreign folders always come after those about cut imports.
  for (auto& n : ForeignStagingNotices(Scan)) notices.push_back(std::move(n));
  return notices;
}
