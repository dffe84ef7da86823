#pragma once
// "divetool settings": the settings values the README tells the diver to set, read
// and written through the settings store (and its lock), so nobody edits
// the settings file by hand.
//   divetool settings                 every such value and what is stored
//   divetool settings set NAME VALUE  stores VALUE (checked for its kind)
//   divetool settings unset NAME      removes the value (the default applies)
#include <string>
#include <vector>

// Runs the command with the arguments after "settings"; returns the exit
// code (0 done, 1 refused or not written, 2 wrong command line). Output
// goes to stdout, reasons to stderr.
int DivetoolSettings(const std::vector<std::string>& args);

// One line per form of the command, for divetool's usage text.
std::vector<std::string> DivetoolSettingsUsage();
