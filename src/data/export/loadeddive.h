#pragma once
// A dive loaded for an export or a printout: the header (with its PO2-cell
// and circuit-change blocks) and every sample, or nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/divedata.h"

struct TLoadedDive {
  TSWDive Dive;
  std::int32_t SampleRate = 0;  // sample interval in quarter seconds
  float DepthPerAtm = 0;
  bool IsDeviceLog = false;
  bool IsTDCLog = false;
};

// Loads the dive file Path into Out (reusing its sample storage). False
// (Out's samples then unspecified) when the loader
// refuses the file or raises, when it hands back a header and no samples (a
// log cut short) or when the block holds fewer samples than its header
// counts.
bool LoadDiveForExport(const std::string& Path, TLoadedDive& Out);
// The same checks and header, without converting the samples (Out's sample
// list is left empty, and the header may lack its PO2-cell and
// circuit-change blocks): for a summary.
bool LoadDiveHeaderForExport(const std::string& Path, TLoadedDive& Out);

// How the writers load a dive (tests hand in dives built in memory).
using TDiveLoadFn = std::function<bool(const std::string& Path, TLoadedDive& Out)>;

// The file name without its folder.
std::string FileNameOnly(const std::string& Path);
// The folder part of Path, with its trailing "/" ("" when there is none).
std::string FolderOf(const std::string& Path);
// Path with ".qxdive" and everything after it replaced by ".txt"; empty when
// the file name holds no ".qxdive".
std::string NotesFileName(const std::string& DivePath);
// The lines of the older notes file beside a dive (CR, LF and CRLF all end a
// line; a last line without an ending counts). False when there is none or
// it cannot be read.
bool ReadNotesLines(const std::string& NotesPath, std::vector<std::string>& Lines);
