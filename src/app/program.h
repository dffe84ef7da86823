#pragma once
#include <ctime>
#include <string>
#include <vector>

struct TCutImportNotice;
// The program body and its steps (tests run the steps one by one).
int MainProgram(int argc, char** argv);
void ModulesInit();
void CreateResidentWindows();
void UseBuiltInFormatSettings();
// The folder of the settings file (ends with "/").
std::string SettingsFolder();
// What a crash or a kill left behind, settled once at start, in order:
// imports cut short finished or taken back, the program's own temporary
// files older than Start (in the data root, data, settings, backup and
// export folders) and stale staging folders removed, a DR5 pair cut short
// finished or dropped. Start is the time the program started. The data
// folder is listed once for all of it. The notices for the diver, in order.
std::vector<TCutImportNotice> SettleLeftoversAtStart(std::time_t Start);
