#pragma once
#include <string>

// divetool image FILE OUTDIR: parses a whole-memory log image and saves its
// dives as dive files of the internal form into OUTDIR (which also gets the
// serial map entry). Prints one line per dive saved.
int DivetoolImage(const std::string& File, const std::string& OutDir);
