#pragma once
// Exporting chosen dives: one UDDF document for all of them and, per dive,
// the sample table (".csv") and the summary (".txt"), named after the file
// name the diver chose, the dive's display name or the dives' short names.
// Every file is written through a temporary file and renamed into place.
#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "data/divedata.h"
#include "data/export/loadeddive.h"

struct TExportRequest {
  std::vector<std::string> Files;  // full paths of the dive files, in list order
  std::string ChosenFileName;      // full path chosen in the save dialog
  std::string FirstAlias;          // display name of the first dive ("" when none)
  std::string GeneratorName;       // the main window's caption
  std::string Version;             // the program version text
  TDiveLoadFn Load;                // default: LoadDiveForExport
  std::optional<TDateTime> Now;    // default: the clock
};

struct TExportOutcome {
  std::vector<std::string> Written;     // paths written, in order
  std::vector<std::string> Unloadable;  // dive files left out because they did not load
  std::vector<std::string> Failures;    // one line per file that could not be written
  std::string UDDFFile;                 // the document's path ("" when none was written)
  // The files written are in place, but their folder could not be flushed
  // after them: they may not survive a power cut.
  TNotDurable NotDurable;
};

// The message text (heading "|" body) about an export whose files are in
// place but whose folder could not be flushed after them.
std::string ExportNotDurableMessage(const TNotDurable& Why);

TExportOutcome ExportDives(const TExportRequest& Request);

// The text files of an export: for each dive of Files (loaded again) its
// ".csv" (Csv) and ".txt" (Txt) under Bases[i] plus the extension, staged
// in Group as export temporaries of Folder (the caller commits). Staged
// lists the paths staged, in order.
struct TTextStaging {
  std::vector<std::string> Staged;
  std::vector<std::string> Unloadable;
  std::vector<std::string> Failures;
};
void StageTextFiles(const std::vector<std::string>& Files, const std::vector<std::string>& Bases, bool Csv,
                    bool Txt, const std::string& Folder, TGroupCommit& Group, const TDiveLoadFn& Load,
                    TTextStaging& Out);

// The file names an export of the loaded dives Files (full paths, at least
// one) gets in the folder of ChosenFileName: the UDDF document, then one
// base name (no extension) per dive for its ".csv" and ".txt".
struct TExportNames {
  std::string UDDF;
  std::vector<std::string> TextBases;
};
TExportNames ExportFileNames(const std::vector<std::string>& Files, const std::string& ChosenFileName,
                             const std::string& Alias);

// A display name reduced to one safe file-name part: "/", NUL and control
// characters become "_", blanks at either end are dropped; "", "." and ".."
// give "".
std::string SafeFileNamePart(const std::string& Name);
