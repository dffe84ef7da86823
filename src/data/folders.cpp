/*
 * Fills the global folder and file paths from the HOME environment variable, with every folder
 * text ending in "/" so that file names can be appended directly.
 */
#include "data/folders.h"

#include <cstdlib>

std::string FPMD, FPAD, DiveData, ViruVodo, DiveExport, GasMixesFile, GasMixSelectFile;
std::string AppFolder, AppName, NewVersionLink, Firmware;
std::string RegistryXMLPath, RegistryXMLFileName;

void FoldersInit() {
  // Placeholder until the folder module is complete.
  const char* home = std::getenv("HOME");
  // Without HOME the paths are relative to the working folder, e.g. FPMD becomes "./.quorvanta/".
  std::string h = home ? home : ".";
  FPMD = h + "/.quorvanta/";
  FPAD = h + "/Library/Quorvanta/";
  DiveData = FPMD + "divedata/";
  ViruVodo = FPAD + "Viruvodo/";
  DiveExport = h + "/Documents/Quorvanta Dives/";
  RegistryXMLPath = FPAD;
  RegistryXMLFileName = "quorvanta_rodiriv.conf";
  AppFolder = AppName = "Quorvanta Rodiriv";
  GasMixesFile = DiveData + "gasmixes.dat";
  GasMixSelectFile = DiveData + "gasmixselect.dat";
}
