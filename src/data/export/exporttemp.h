#pragma once
// The temporary files of an export. An export writes into a folder the
// diver chose, beside files of their own, so its temporaries carry a name
// no other file has: ".qxexport.tmp<pid>_<n>" (a hidden file while it is
// written). A kill part-way leaves them behind; the next export into the
// same folder removes them, and nothing else.
#include <string>

// The base the temporaries of an export into Folder ("" or ending in "/")
// are named after (TGroupCommit::StageAs, WriteTempBeside).
std::string ExportTempBase(const std::string& Folder);

// True for the name (without folder) of an export temporary.
bool IsExportTemporaryName(const std::string& Name);

// Removes from Folder (not its subfolders) the export temporaries left by
// exports that no longer run: regular files (links are not followed) whose
// names IsExportTemporaryName accepts, written by this process (which runs
// one export at a time), by a process that has ended, or last changed over
// a day ago. Returns how many were removed.
int RemoveExportTemporaries(const std::string& Folder);
