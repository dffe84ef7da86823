#pragma once
// The bookmark store: the user's and the dive computers' bookmarks of all
// dives, short labels pinned to a moment of a dive. One file, Bookmarks.dat
// in the data folder, a headerless sequence of 68-byte records in the order
// they were added, mirrored in memory as BookmarksAll.
//
// Record layout (little-endian):
//   0  LongInt    Location  corner of the graph the label is drawn at (0..3)
//   4  LongInt    Time      seconds from the start of the dive
//   8  string[24] Text      length byte, then up to 24 characters
//  33  string[32] DiveName  dive file name without folder and ".qxdive"
//  66  2 bytes    not significant
// Bytes after a string's last character are not significant.
//
// A bookmark is identified by (DiveName, Time), compared exactly.
//
// Every rewrite of the file goes through a temporary file renamed into
// place, so a failed write leaves the old store whole. Input/output errors
// are thrown as std::runtime_error to the caller; records read before a
// read error stay in BookmarksAll. A rewrite whose folder could not be
// flushed after it is done all the same; the writers that take a
// TNotDurable say so there (it may not survive a power cut).
//
// Used from the GUI thread. Every write holds the store's lock between
// processes (core/filelock.h); adding and merging read the file under that
// lock, so another program's additions are kept.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/folders.h"

struct TBookMark {
  std::int32_t Location = 0;
  std::int32_t Time = 0;
  std::string Text;      // at most 24 bytes
  std::string DiveName;  // at most 32 bytes
  bool operator==(const TBookMark&) const = default;
};

constexpr std::size_t BookMarkSize = 68;
constexpr std::size_t BookMarkTextMax = 24;
constexpr std::size_t BookMarkDiveNameMax = 32;

// The in-memory copy of the store; empty until the first LoadBookmarkFile.
extern std::vector<TBookMark> BookmarksAll;

// Longest prefix of S of at most Max bytes that does not split a UTF-8
// sequence (the short-string fields of stored records are cut with it).
std::string CutUtf8(const std::string& S, std::size_t Max);

// DiveData + "Bookmarks.dat".
std::string BookmarkFileName();

// Exact record bytes. Strings longer than their field are cut (at a UTF-8
// character boundary). Decoding needs 68 bytes; a length byte above the
// field size is read as the field size.
std::array<std::uint8_t, BookMarkSize> EncodeBookMark(const TBookMark& Bookmark);
bool DecodeBookMark(std::span<const std::uint8_t> In, TBookMark& Bookmark);

// Reads every whole record of a bookmark file, in file order. A missing file
// gives an empty list; a trailing part shorter than a record is ignored. A
// file that exists but cannot be read throws.
std::vector<TBookMark> ReadBookmarkFile(const std::string& FileName);

// The dive name a bookmark stores for a dive file path or name: without
// folder, without ".qxdive", cut to 32 bytes.
std::string BookmarkDiveName(const std::string& DiveFile);

// Appends a bookmark to Bookmarks.dat (created when missing); BookmarksAll
// then holds what the file holds. Text is cut to 24 bytes.
void AddBookmark(std::int32_t Time, std::int32_t Location, const std::string& DiveFile,
                 const std::string& Text, TNotDurable* NotDurable = nullptr);
// Empties BookmarksAll and reads Bookmarks.dat into it when it exists.
void LoadBookmarkFile();
// The second reload entry: its argument is ignored.
void LoadBookmarkFile(const void* Ignored);
// Removes from BookmarksAll every entry with the same DiveName and Time;
// the file is not touched (callers then SaveBookmarks and LoadBookmarkFile).
void DeleteBookmark(const TBookMark& Bookmark);
// Writes BookmarksAll as the new Bookmarks.dat; an empty store is saved as
// no file at all.
void SaveBookmarks(TNotDurable* NotDurable = nullptr);
// Imports another bookmark file: its records replace existing ones with the
// same (DiveName, Time) and are appended after the remaining ones, in file
// order. Nothing happens when the file does not exist or holds no record.
void MergeBookmarks(const std::string& FileName, TNotDurable* NotDurable = nullptr);
