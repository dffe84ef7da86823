#pragma once
// The program body and its steps (tests run the steps one by one).
int MainProgram(int argc, char** argv);
void ModulesInit();
void CreateResidentWindows();
void UseBuiltInFormatSettings();
