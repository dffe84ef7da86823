/*
 * Keeps the bookmark store: a global vector mirrored to one file of fixed 68-byte records.
 * EncodeBookMark and DecodeBookMark pack and unpack single records, and ReadBookmarkFile and
 * WriteStore move whole lists between the file and memory. AddBookmark and MergeBookmarks read the
 * file under the store's lock, change the list, write it back whole and leave BookmarksAll equal
 * to what was written. DeleteBookmark only edits BookmarksAll, so SaveBookmarks must follow before
 * a deletion reaches the disk.
 */
#include "data/bookmarks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

#include "core/bytes.h"
#include "core/filelock.h"
#include "core/folders.h"
#include "data/recordfile.h"

std::vector<TBookMark> BookmarksAll;

std::string CutUtf8(const std::string& S, std::size_t Max) {
  if (S.size() <= Max) return S;
  std::size_t n = Max;
  while (n > 0 && (static_cast<unsigned char>(S[n]) & 0xC0) == 0x80) --n;
  return S.substr(0, n);
}

namespace {

void PutLongInt(std::uint8_t* p, std::int32_t v) { PutLE32(p, static_cast<std::uint32_t>(v)); }

std::int32_t GetLongInt(const std::uint8_t* p) { return static_cast<std::int32_t>(LE32(p)); }

void PutShortString(std::uint8_t* p, const std::string& s, std::size_t max) {
  const std::string c = CutUtf8(s, max);
  // A length byte, then the bytes, so a field takes 1 + max bytes: Text at 8 (1 + 24) ends where
  // DiveName starts at 33.
  p[0] = static_cast<std::uint8_t>(c.size());
  std::memcpy(p + 1, c.data(), c.size());
}

std::string GetShortString(const std::uint8_t* p, std::size_t max) {
  std::size_t n = p[0];
  // A length byte above the field size is clamped, so the read stays inside the record.
  if (n > max) n = max;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void WriteStore(const std::vector<TBookMark>& list, TNotDurable* NotDurable) {
  const std::string path = BookmarkFileName();
  std::string err;
  if (!WriteFileAtomic(path, EncodeRecords(list, EncodeBookMark), -1, &err, NotDurable))
    throw std::runtime_error("Cannot write " + path + ": " + err);
}

}  // namespace

std::string BookmarkFileName() { return DiveData + "Bookmarks.dat"; }

std::array<std::uint8_t, BookMarkSize> EncodeBookMark(const TBookMark& Bookmark) {
  std::array<std::uint8_t, BookMarkSize> r{};
  PutLongInt(&r[0], Bookmark.Location);
  PutLongInt(&r[4], Bookmark.Time);
  PutShortString(&r[8], Bookmark.Text, BookMarkTextMax);
  PutShortString(&r[33], Bookmark.DiveName, BookMarkDiveNameMax);
  return r;
}

bool DecodeBookMark(std::span<const std::uint8_t> In, TBookMark& Bookmark) {
  if (In.size() < BookMarkSize) return false;
  Bookmark.Location = GetLongInt(&In[0]);
  Bookmark.Time = GetLongInt(&In[4]);
  Bookmark.Text = GetShortString(&In[8], BookMarkTextMax);
  Bookmark.DiveName = GetShortString(&In[33], BookMarkDiveNameMax);
  return true;
}

std::vector<TBookMark> ReadBookmarkFile(const std::string& FileName) {
  return ReadRecordFile<BookMarkSize, TBookMark>(FileName, [](std::span<const std::uint8_t, BookMarkSize> In) {
    TBookMark b;
    DecodeBookMark(In, b);
    return b;
  });
}

std::string BookmarkDiveName(const std::string& DiveFile) {
  std::string name = DiveFile;
  const auto slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // Only the first ".qxdive" is removed, wherever it stands: "/logs/Dive12.qxdive" gives "Dive12".
  const auto ext = name.find(".qxdive");
  if (ext != std::string::npos) name.erase(ext, 7);
  return CutUtf8(name, BookMarkDiveNameMax);
}

void AddBookmark(std::int32_t Time, std::int32_t Location, const std::string& DiveFile,
                 const std::string& Text, TNotDurable* NotDurable) {
  TBookMark b;
  b.Location = Location;
  b.Time = Time;
  b.Text = CutUtf8(Text, BookMarkTextMax);
  b.DiveName = BookmarkDiveName(DiveFile);
  // The store is small: the whole records on disk plus the new one are
  // written through a temporary file, so a failed write never leaves a
  // half record behind.
  // Read and written under the store's lock, so a bookmark another program
  // adds at the same time is kept too.
  TFileLock lock(BookmarkFileName());
  std::vector<TBookMark> list = ReadBookmarkFile(BookmarkFileName());
  list.push_back(b);
  // If this throws, BookmarksAll is left as it was.
  WriteStore(list, NotDurable);
  // What was just written is what the file now holds.
  BookmarksAll = std::move(list);
}

void LoadBookmarkFile() {
  BookmarksAll.clear();
  BookmarksAll = ReadBookmarkFile(BookmarkFileName());
}

void LoadBookmarkFile(const void*) { LoadBookmarkFile(); }

void DeleteBookmark(const TBookMark& Bookmark) {
  std::erase_if(BookmarksAll, [&](const TBookMark& b) {
    // Location and Text are not compared, so every entry with the same pair is removed.
    return b.DiveName == Bookmark.DiveName && b.Time == Bookmark.Time;
  });
}

void SaveBookmarks(TNotDurable* NotDurable) {
  const std::string path = BookmarkFileName();
  TFileLock lock(path);
  if (BookmarksAll.empty()) {
    // A store file that is already missing (ENOENT) counts as deleted.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
      throw std::runtime_error("Cannot delete " + path + ": " + std::strerror(errno));
    return;
  }
  WriteStore(BookmarksAll, NotDurable);
}

void MergeBookmarks(const std::string& FileName, TNotDurable* NotDurable) {
  if (!FileExists(FileName)) return;
  // The imported file is read before the lock is taken; only the store file is read under it.
  const std::vector<TBookMark> imported = ReadBookmarkFile(FileName);
  if (imported.empty()) return;
  // The merge starts from the store as it is on disk now.
  TFileLock lock(BookmarkFileName());
  LoadBookmarkFile();
  for (const TBookMark& b : imported) DeleteBookmark(b);
  // Imported records are appended after all deletions, so two imported records with the same pair
  // are both kept. Example: store (A,10),(B,20), import (B,20 with new text),(C,5) gives
  // (A,10),(B,20 new),(C,5).
  BookmarksAll.insert(BookmarksAll.end(), imported.begin(), imported.end());
  SaveBookmarks(NotDurable);
  // Reloads so BookmarksAll holds exactly what the saved file now holds.
  LoadBookmarkFile();
}
