#pragma once
// "divetool load FILE": loads a dive file and prints what the loader makes
// of it. Returns the process exit code.
int DivetoolLoad(const char* path);
