#pragma once
// The dive loader: the one way from a stored dive file to the in-memory dive
// (a TDiveData header followed by TDiveSeg samples, the first and last being
// DiveSegStartEndMarker). It reads the file, unpacks the small form, tells
// the kind of the content apart and converts a raw X1/DR5 or VAZ-3 log.
//
// Every stored dive file is outside input (devices, the cloud, backups,
// imports): no content makes the loader read or write out of bounds, loop
// without end or allocate beyond what the file can describe.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/divedata.h"
#include "data/divefile.h"
#include "data/loadersteps.h"

// LoadToSWDiveFormat: loads the dive file FileName (full path) into Stream,
// replacing its content.
// - Converted dive: True; Stream holds the TSWDive block at position 0;
//   SampleRate is the sample interval in quarter seconds (1..240), DepthPerAtm
//   the depth of water (in the dive's unit) that adds one atmosphere,
//   IsDeviceLog True, IsTDCLog True for a VAZ-3 log.
// - Not converted (internal form, import form, VAZ-3 log counting fewer than
//   3 samples, a log whose sample interval is 0 or longer than a minute, or
//   outside the interval table): False; Stream holds the large form (import
//   form: the stored bytes) unchanged at position 0; SampleRate -1.
// - Small form whose deflate data is corrupt (content shorter than 260
//   bytes): False, Stream empty, SampleRate -1, both flags False.
// - X1/DR5 log shorter than its header says: True with an empty Stream
//   (callers treat that as a failed load); SampleRate and DepthPerAtm are
//   left as they were.
// - A file that cannot be read: throws the file error (std::runtime_error).
// When Header is given, a converted dive's header is also handed over in
// typed form, with its PO2CellArray and BailSwaps blocks: the byte block
// carries those two references as zero bytes, so callers that draw cells or
// circuit changes ask for the header (its other fields equal the block's).
// When FirmwareText is given, a converted dive's firmware text is handed over
// too: the global Firmware holds the text of whichever load ran last in any
// thread, this one that of this load.
bool LoadToSWDiveFormat(TMemoryStream& Stream, const std::string& FileName,
                        std::int32_t& SampleRate, float& DepthPerAtm, bool& IsDeviceLog,
                        bool& IsTDCLog, TDiveData* Header = nullptr,
                        std::string* FirmwareText = nullptr);

// The header LoadToSWDiveFormat hands over for a converted dive, without the
// sample block: for callers that need the header's figures alone (greatest
// depth and sample count included). True only when LoadToSWDiveFormat would
// convert the file and hand over a block with samples (not for a log cut
// short, nor for a form it does not convert); Header's PO2CellArray and
// BailSwaps blocks may then be left out. Throws as LoadToSWDiveFormat does.
bool LoadToSWDiveHeader(const std::string& FileName, TDiveData& Header, std::int32_t& SampleRate,
                        float& DepthPerAtm, bool& IsDeviceLog, bool& IsTDCLog);

// The same on a file's bytes already in memory (what the loader does once it
// has read the file); FileName is used for its name only (kind and VAZ-3
// serial). Content is the file as stored (small, import or large form).
bool LoadToSWDiveHeaderFromBytes(std::vector<std::uint8_t> Content, const std::string& FileName,
                                 TDiveData& Header, std::int32_t& SampleRate, float& DepthPerAtm,
                                 bool& IsDeviceLog, bool& IsTDCLog);
bool LoadToSWDiveFormatFromBytes(std::vector<std::uint8_t> Content, TMemoryStream& Stream,
                                 const std::string& FileName, std::int32_t& SampleRate,
                                 float& DepthPerAtm, bool& IsDeviceLog, bool& IsTDCLog,
                                 TDiveData* Header = nullptr,
                                 std::string* FirmwareText = nullptr);

// The firmware text of the last dive loaded by any thread (X1/DR5: the
// identity text after its first "-"; VAZ-3: "3.05" style), read under the
// lock the loader writes it with. The loader also sets the global Firmware
// (data/folders.h), which the dive window reads on the GUI thread right after
// its own load; loads in other threads write it too, so a reader that must
// not race with them takes the FirmwareText out-value of its own load.
std::string LoaderFirmware();

// The kind of a device log is told by the file name (IsVAZ3FileName of
// data/divefile.h): a name whose first two characters read as a number from
// 18 to 34 holds a VAZ-3 log. Stored files rely on this rule; an X1 or DR5
// log saved under such a serial is told apart by its content
// (ClassifyLargeForm).

// True when the file at Path is in a form the data folder keeps dive files
// in, whether or not the loader can show the dive: the import form of
// another computer, a small form that unpacks, a large form that holds a
// dive by its marks (a log cut short included) or that the loader converts.
// Text, pictures, empty files, a small form that does not unpack, a file
// larger than any dive file and one that cannot be read are none of these.
bool FileHoldsDive(const std::string& Path);
