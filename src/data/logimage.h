#pragma once
// The whole-memory log image of an earlier device generation: about 128 KB
// of 16-byte records in which each dive is a head block, its sample
// records and a tail block, closed by a final block that carries the
// device serial. The parser repairs such an image (erased records, orphan
// dive-1 blocks, a log that wrapped), cuts it into dives and turns each into
// the in-memory dive form; the dives can then be saved as dive files of the
// internal form.
//
// Records are little-endian as a whole, but the dive numbers, times and
// sample words inside them are big-endian. Every search and walk stays
// inside the image, whatever the image holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/folders.h"
#include "data/divedata.h"

// Sizes of the image's blocks.
constexpr std::size_t LogRecordSize = 16;      // TSWLogDataBaseRecord
constexpr std::size_t LogBlockSize = 128;      // TSWLogDiveHead / TSWLogDiveTail / TSWLogFinal
constexpr std::size_t LogImageMinSize = 131088;
constexpr std::size_t LogImageMaxSize = 131200;
constexpr std::size_t LogFinalOffset = 131072;  // where the final block normally stands

// The first Word of a record (read little-endian) that marks a block.
constexpr std::uint16_t LogHeadTag = 0xFFFF;
constexpr std::uint16_t LogTailTag = 0xFEFF;
constexpr std::uint16_t LogFinalTag = 0xFDFF;

// Offsets inside the blocks and records.
namespace LogOfs {
constexpr std::size_t DiveNumber = 2;   // head and tail: big-endian Word
constexpr std::size_t Time = 12;        // head (start) and tail (end): big-endian LongWord, device seconds
constexpr std::size_t Serial = 2;       // final: 4 bytes, written as 8 hex digits
constexpr std::size_t DepthUnits = 10;  // final: 0 metres, 1 feet
constexpr std::size_t TempUnits = 11;   // final: 0 Celsius, 1 Fahrenheit
constexpr std::size_t FormatFlags = 12; // final: kept for the record, not used
constexpr std::size_t Depth = 0;        // sample: big-endian Word, tenths of the depth unit
constexpr std::size_t Temperature = 2;  // sample: big-endian SmallInt, tenths of a degree Celsius
constexpr std::size_t SetPoint = 6;     // sample: hundredths of an ata (closed circuit)
constexpr std::size_t Oxygen = 7;       // sample: percent
constexpr std::size_t Helium = 8;       // sample: percent
constexpr std::size_t Circuit = 12;     // sample: 0 closed circuit, anything else open
}  // namespace LogOfs

// Depth of water per atmosphere the image's samples are converted with.
constexpr float LogDepthPerAtmMetres = 10.067f;
constexpr float LogDepthPerAtmFeet = 33.066f;

// One parsed dive (TSWRodiRiv): the header and its samples, the first and
// the last being the surface marker sample.
struct TSWRodiRiv {
  TDiveData Header;
  std::vector<TDiveSeg> Samples;
};

// The dives of the last ProcLogData call.
extern std::vector<TSWRodiRiv> Dives;

// Result codes of ProcLogData.
constexpr std::int32_t LogParsed = 0;
constexpr std::int32_t LogNoHead = 2;       // no head block in the image
constexpr std::int32_t LogNoTail = 3;       // no tail block in the image
constexpr std::int32_t LogBadSize = 4;      // shorter than 131088 or longer than 131200 bytes (or unreadable)
constexpr std::int32_t LogNoFinal = 5;      // no final block at 131072 nor anywhere else
constexpr std::int32_t LogNoWholeDive = 6;  // heads and tails cannot be put in order into a dive

// Parses the image file into Dives (emptied first). Flag is taken for the
// call's form only: the repair passes always run.
std::int32_t ProcLogData(const std::string& FileName, bool Flag);
// The same over an image already in memory; Serial receives the device
// serial of the final block ("" when none was found).
std::int32_t ProcLogImage(std::vector<std::uint8_t> Image, std::vector<TSWRodiRiv>& Out, std::string& Serial);

// The first (or, backwards, the last) whole 16-byte record whose first Word
// equals Tag; nullptr when there is none.
const std::uint8_t* SearchIdent(const std::uint8_t* Image, std::size_t Size, std::uint16_t Tag, bool Backwards);
// Size := the number of bytes of erased LongWords (0xFFFFFFFF) at the
// image's end; true when there are any.
bool FindBlankMem(const std::uint8_t* Image, std::int32_t& Size);
// Zeroes every record whose first LongWord is 0xFFFFFFFF; true when any was.
bool EraseInvalid_FFFFFFFF_Blocks(std::uint8_t* Image, std::size_t Size);
// Zeroes every head and tail record of dive number 1.
bool EraseDiveOneIndexes(std::uint8_t* Image, std::size_t Size);
// When only one of a dive-1 head and a dive-1 tail exists, zeroes the last
// one found.
bool EraseDiveOneIndexesV2(std::uint8_t* Image, std::size_t Size);
// When the dive numbers of successive heads and of successive tails rise and
// the first tail lies before the first head, zeroes that orphan tail.
bool EraseLogWrapProblems(std::uint8_t* Image, std::size_t Size);
// Releases every parsed dive.
void CleanUpDives();

// Writes Dive as a dive file of the internal form (the 385-byte header,
// then 92-byte samples, unpacked) into Folder under its dive file name, and
// registers its serial in the serial map. -1 when the file exists and
// Overwrite is false (nothing written) or it cannot be written; otherwise
// the dive number. *NotDurable (when given) says when the file or the
// serial map took its place but its folder could not be flushed after it.
std::int32_t DiveSaveToFile(const TSWRodiRiv& Dive, const std::string& Folder, bool Overwrite,
                            TNotDurable* NotDurable = nullptr);

// Saves every parsed dive with a dive number >= 0 into the data folder and
// reports them in a message box at (X + 50, Y + 100) of the main window's
// corner (X, Y). OnStatus, when given, receives the status text. True when
// any dive was saved. Dives saved where the disk may not keep them across a
// power cut are saved all the same; the message says so.
bool DiveFilesSavesDetails(bool ShowMessage, int X, int Y, void (*OnStatus)(const std::string&) = nullptr);
