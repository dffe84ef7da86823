#pragma once
// Where the system keeps its files, set once at start-up (folder texts end
// with "/"), and small helpers shared by many modules.
#include <string>

extern std::string FPMD;        // ~/.quorvanta/ (hidden data root)
extern std::string FPAD;        // ~/Library/Quorvanta/ (settings folder)
extern std::string DiveData;    // FPMD + "divedata/": dive files and every data store
extern std::string ViruVodo;    // FPAD + "Viruvodo/": backups (created when a backup is made)
extern std::string DiveExport;  // ~/Documents/Quorvanta Dives/: default export folder
extern std::string GasMixesFile;
extern std::string GasMixSelectFile;
extern std::string AppFolder;
extern std::string AppName;
extern std::string NewVersionLink;  // set by the update check
extern std::string Firmware;        // set by the dive loader

// The settings store's file: folder and name (see app/settingsstore.h).
extern std::string RegistryXMLPath;
extern std::string RegistryXMLFileName;

// Module start-up: sets the globals from HOME and creates the missing data,
// settings and export folders. Runs after every other module's start-up.
void FoldersInit();
