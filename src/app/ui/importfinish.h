#pragma once
// What follows the placing of an import's files: the bookkeeping of the
// shell (merged companion stores, "do not submit" marks), after an import
// and at start for an import a kill cut short, and what the diver is told
// about the latter.
#include <string>
#include <vector>

struct TLeftoverScan;

// Merges the bookmark store and the serial map an import unpacked into
// Staging (ending with "/"; either may be missing) into the program's own
// (the serial map also learns the serials of the new dive files), and marks
// each of DiveFiles without a submission state "do not submit". Doing it
// twice does no harm. Empty, or what could not be done (for the diver).
std::string FinishImportBookkeeping(const std::string& Staging, const std::vector<std::string>& DiveFiles);

// What the diver is told about an import a kill cut short.
struct TCutImportNotice {
  std::string Text;          // "heading|message"
  bool Warning = false;      // something is left to do or could not be done
  bool DataChanged = false;  // the data folder holds new files
};

// At start, before the plain removal of leftovers, over the start's one
// listing of the data folder and the folder beside it (Scan): every import
// into the data folder whose process ended before it was done is taken
// back or, when all its files were placed, finished with its bookkeeping;
// its staging folder is removed after that. One notice for each. And one
// for each staging folder of an import or a DR5 copy that belongs to
// another account (the program run under sudo, say), which no start of
// this account settles or removes: it names the folder and its owner and
// says how to settle it.
std::vector<TCutImportNotice> FinishCutImports(const TLeftoverScan& Scan);
