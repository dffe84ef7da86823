#pragma once
#include <ctime>
#include <string>
// The program body and its steps (tests run the steps one by one).
int MainProgram(int argc, char** argv);
void ModulesInit();
void CreateResidentWindows();
void UseBuiltInFormatSettings();
// The folder of the settings file (ends with "/").
std::string SettingsFolder();
// Removes the program's own temporary files older than Start from the
// folders it writes (data root, data, settings, backup and export folders).
void RemoveLeftoverTemporaries(std::time_t Start);
