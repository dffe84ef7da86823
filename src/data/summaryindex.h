#pragma once
// The dive summary index: one fixed record of key figures for every dive
// file of the data folder, kept in "divesmry.dat" there and, while in use,
// in memory, so that the dive details list can show, sort and total all
// dives without loading each one.
//
// The file has no header: a sequence of 384-byte little-endian records (the
// count is the file size divided by 384; a shorter tail is ignored). The
// index is never updated dive by dive: a rebuild reads every dive file into
// a list of its own and then replaces the whole index at once, so readers
// always see a complete index (the previous one while a rebuild runs).
//
// The in-memory index is shared between the rebuild thread and the GUI
// thread; every function here may be called from either. Records are
// handed out as copies, never as references into the index.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/folders.h"
#include "data/divedata.h"

constexpr std::size_t DiveSmrySize = 384;
constexpr std::size_t SmryFilenameMax = 28;
constexpr std::size_t SmrySerialMax = 16;
constexpr std::size_t SmryCommentsMax = 254;  // of a 256-byte NUL-terminated field

// The index's columns in record order (Temperature has none).
enum TDiveSummary : int {
  dsVersion, dsFilename, dsSerial, dsDiveNumber, dsStartTime, dsDiveTime, dsUnits, dsFN2,
  dsFO2, dsFHe, dsMaxDepth, dsFirstStop, dsMaxTTS, dsModel, dsConserve, dsCircuit,
  dsElevation, dsCNS_From, dsCNS_To, dsComments
};

// One record.
struct TDiveSmry {
  std::int32_t Version = 1;
  std::string Filename;       // dive file base name, at most 28 bytes: the search key
  std::string Serial;         // at most 16 bytes
  std::int32_t DiveNumber = 0;
  TDateTime StartTime = 0;    // local time
  TDateTime DiveTime = 0;     // duration in days
  std::uint32_t Units = 0;    // 0 metres, 1 feet
  float FN2 = 0, FO2 = 0, FHe = 0;  // at the deepest sample
  float MaxDepth = 0;         // dive's depth unit
  float FirstStop = 0;        // deepest stop, whole number; 0 when none
  std::int32_t MaxTTS = 0;    // minutes
  std::int32_t Model = 0;
  std::int32_t Conserve = 0;  // model settings packed into one number
  std::uint8_t Circuit = ctOpen;  // at the deepest sample
  float Elevation = 0;        // surface pressure, mbar
  std::int32_t CNS_From = 0, CNS_To = 0;
  float Temperature = 0;      // degrees Celsius at the deepest sample
  std::string Comments;       // the description on one line, at most 254 bytes, no NUL
  bool operator==(const TDiveSmry&) const = default;
};

// Byte offsets of the fields in the stored record.
namespace DiveSmryOfs {
constexpr std::size_t Version = 0;
constexpr std::size_t Filename = 4;   // length byte, then 28 characters
constexpr std::size_t Serial = 33;    // length byte, then 16 characters
constexpr std::size_t DiveNumber = 52;
constexpr std::size_t StartTime = 56;
constexpr std::size_t DiveTime = 64;
constexpr std::size_t Units = 72;
constexpr std::size_t FN2 = 76;
constexpr std::size_t FO2 = 80;
constexpr std::size_t FHe = 84;
constexpr std::size_t MaxDepth = 88;
constexpr std::size_t FirstStop = 92;
constexpr std::size_t MaxTTS = 96;
constexpr std::size_t Model = 100;
constexpr std::size_t Conserve = 104;
constexpr std::size_t Circuit = 108;  // one byte, 109..111 zero
constexpr std::size_t Elevation = 112;
constexpr std::size_t CNS_From = 116;
constexpr std::size_t CNS_To = 120;
constexpr std::size_t Temperature = 124;
constexpr std::size_t Comments = 128;  // 256 bytes
static_assert(Comments + 256 == DiveSmrySize);
}  // namespace DiveSmryOfs

// The exact 384 bytes of a record: every byte not belonging to a field is
// zero; texts longer than their field are cut.
std::array<std::uint8_t, DiveSmrySize> EncodeDiveSmry(const TDiveSmry& Smry);
// Reads a record; false when fewer than 384 bytes are given. Length bytes
// beyond their field are read as the field's size (the file is outside
// input), and the comments end at the first NUL or after 254 bytes.
bool DecodeDiveSmry(std::span<const std::uint8_t> In, TDiveSmry& Smry);

// The record of a loaded dive. Name is the dive file's base name (no folder,
// no ".qxdive"); OldDescription the content of the older description file
// beside it (Name + ".txt"), used only when the dive's own description is
// empty.
TDiveSmry SummaryOfDive(const TSWDive& Dive, const std::string& Name,
                        const std::optional<std::string>& OldDescription);
// The dive number in a dive file name: the digits after the padded serial
// and its "_" (the first 9 characters) up to the next "_"; 0 when they are
// no decimal number.
std::int32_t SummaryDiveNumber(const std::string& Name);
// The description as one line for the comments field.
std::string SummaryComments(const std::string& Description,
                            const std::optional<std::string>& OldDescription);

// Loads DiveData + Name + ".qxdive" and fills Smry from it. False when the
// dive cannot be loaded (Smry is then untouched); never throws.
bool DiveSummaryProcDive(TDiveSmry& Smry, const std::string& Name);
// Appends a record to the in-memory index (creating an empty one when there
// is none). Always true.
bool AddDiveSummary(const TDiveSmry& Smry);
// Loads and appends the dive Name unless a record of that name exists.
// False when there is one already or the dive cannot be loaded.
bool AddDiveToSummary(const std::string& Name);
// The first record whose Filename equals Name (case-sensitive).
std::optional<TDiveSmry> FindDiveSummary(const std::string& Name);
// Writes the in-memory index to "divesmry.dat" (replacing the file whole);
// an empty index removes the file and writes none. False when there is no
// index or the file could not be written (it then keeps its old content).
// *NotDurable (when given) says when the file took its place but the data
// folder could not be flushed after it: the index is rebuilt from the dive
// files whenever it is lost, so nothing tells the diver.
bool SaveDiveSummary(std::string* Error = nullptr, TNotDurable* NotDurable = nullptr);
// Loads "divesmry.dat" unless an index is in memory already. False when
// neither exists or the file cannot be read.
bool OpenDiveSummary();
// Empties the in-memory index (it stays present).
void ClearDiveSummary();
// Deletes "divesmry.dat" (no error when it is missing).
void DeleteDiveSummaryFile();
// Releases the in-memory index and deletes the file.
void DeleteDiveSummary();
std::int32_t GetSummaryCount();
// A copy of the I-th record; nothing when I is out of range or there is no
// index.
std::optional<TDiveSmry> GetSummaryItem(std::int32_t I);
// A copy of the whole index, in index order (empty when there is none).
std::vector<TDiveSmry> GetSummaryItems();
// True when "divesmry.dat" exists in the data folder and is not empty.
bool DiveSummaryExist();
// DiveData + "divesmry.dat".
std::string DiveSummaryFileName();

// The rebuild's work, without its thread.
// The base names of the dive files of the data folder, sample dives
// ("DemoDive" in the name) left out, sorted by name so that the index order
// does not depend on the directory's order.
std::vector<std::string> SummaryDiveNames();
// Builds the records of every dive file into Out. StopRequested is asked
// before each file; false when it said stop (Out then holds what was built
// so far). A file that cannot be loaded gets no record.
bool BuildDiveSummary(const std::function<bool()>& StopRequested, std::vector<TDiveSmry>& Out);
// Replaces the in-memory index with Records and saves it. False when the
// file could not be written (the new index is in memory even so).
bool PublishDiveSummary(std::vector<TDiveSmry> Records, std::string* Error = nullptr,
                        TNotDurable* NotDurable = nullptr);
