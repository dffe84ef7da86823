#pragma once
// What a backup or an import cut short by a crash or a kill leaves behind,
// and its removal at the next start.
//
// A backup builds its archive in the backup folder as ".qxbackup.<pid>.*"
// (with libzip's own temporary beside it under the same prefix); an import
// stages its files in ".qximport.<pid>.*" folders beside the data folder or,
// when that is another file system, inside it. Only names of that form whose
// process no longer runs are removed, so a program still at work (a second
// instance, a command-line tool) keeps its own. No Qt and no windows here.
#include <string>

// Removes the backup temporaries of BackupFolder and the import staging
// folders beside and inside DataFolder left by processes that have ended.
// Links are not followed. Returns how many were removed.
int RemoveBackupAndImportLeftovers(const std::string& DataFolder, const std::string& BackupFolder);

// True for a name of the form Prefix + "<pid>." + anything.
bool IsLeftoverName(const std::string& Name, const std::string& Prefix, long* Pid = nullptr);
