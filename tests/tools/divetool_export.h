#pragma once
// "divetool export": the documents of the program's export, made by the
// same code as the Export button.
//   divetool export uddf OUT DIVEFILE...  one UDDF document for all dives
//   divetool export txt|csv OUT DIVEFILE... the summary / the sample table;
//       with one dive to OUT, with several into the folder OUT, one file per
//       dive named as the export names them
#include <string>
#include <vector>

// Runs the command with the arguments after "export"; returns the exit code
// (0 done, 1 a dive not loaded or a file not written, 2 wrong command line).
int DivetoolExport(const std::vector<std::string>& args);

// One line per form of the command, for divetool's usage text.
std::vector<std::string> DivetoolExportUsage();
