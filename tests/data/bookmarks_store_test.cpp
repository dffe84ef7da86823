// The bookmark store on a real data folder (a fresh temporary folder per
// case): record bytes, add / load / delete / save / merge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/bookmarks.h"
#include "core/folders.h"

namespace fs = std::filesystem;

namespace {

// Each case gets its own temporary folder, and the global DiveData is pointed at it. The store
// file and every path built from DiveData therefore land there, and TearDown restores DiveData and
// removes the folder.
class BookmarkStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array
    // rather than a pointer to a literal.
    char tmpl[] = "/tmp/qv_bookmarksXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // DiveData is global and shared with every later test, so its value is kept for TearDown to
    // put back.
    savedDiveData_ = DiveData;
    // The trailing slash is needed because file names are appended straight onto DiveData, as in
    // DiveData + "Bookmarks.dat".
    DiveData = dir_ + "/";
    // BookmarksAll is global; clearing it in both SetUp and TearDown keeps one case's entries out
    // of the next.
    BookmarksAll.clear();
  }
  void TearDown() override {
    DiveData = savedDiveData_;
    BookmarksAll.clear();
    fs::remove_all(dir_);
  }
  // std::filesystem::file_size throws when the store file is absent, so this is only used where
  // the file must exist.
  std::uintmax_t StoreSize() const { return fs::file_size(BookmarkFileName()); }
  bool StoreExists() const { return fs::exists(BookmarkFileName()); }
  std::vector<std::uint8_t> StoreBytes() const {
    std::ifstream in(BookmarkFileName(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Writes a file in the store's own format, with encoded records back to back and nothing else,
  // for the merge cases.
  void WriteOther(const std::string& path, const std::vector<TBookMark>& list) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& b : list) {
      const auto rec = EncodeBookMark(b);
      out.write(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
  }
  static std::vector<std::string> Labels() {
    std::vector<std::string> r;
    for (const auto& b : BookmarksAll) r.push_back(b.Text);
    return r;
  }

  std::string dir_;
  std::string savedDiveData_;
};

}  // namespace

// Layout shown by the assertions: location at byte 0, time little-endian in bytes 4 to 7, a text
// length at 8 with the text from 9, and a dive-name length at 33 with the name from 34. For
// example, 0x01020304 puts 0x04 at byte 4 and 0x01 at byte 7.
TEST(BookmarkRecord, FieldsAtTheirOffsets) {
  TBookMark b{2, 0x01020304, "Wreck", "00012345_007_01-Jan-2020"};
  const auto r = EncodeBookMark(b);
  EXPECT_EQ(r[0], 2);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[4], 0x04);  // little-endian
  EXPECT_EQ(r[7], 0x01);
  EXPECT_EQ(r[8], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[9]), 5), "Wreck");
  EXPECT_EQ(r[33], 24);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[34]), 24), b.DiveName);
  TBookMark back;
  ASSERT_TRUE(DecodeBookMark(r, back));
  EXPECT_EQ(back, b);
}

// A length byte is used only up to its field's size. A text length of 2 reads "OK" and ignores the
// 0xAA after it, and a dive-name length of 200 is clamped to 32. A 67-byte span is refused
// outright.
TEST(BookmarkRecord, ReadersIgnoreBytesAfterTheTextAndClampLengths) {
  std::array<std::uint8_t, BookMarkSize> r{};
  r.fill(0xAA);                        // garbage everywhere
  r[8] = 2; r[9] = 'O'; r[10] = 'K';   // text "OK", rest garbage
  r[33] = 200;                         // length beyond the field
  TBookMark b;
  ASSERT_TRUE(DecodeBookMark(r, b));
  EXPECT_EQ(b.Text, "OK");
  EXPECT_EQ(b.DiveName.size(), 32u);
  EXPECT_FALSE(DecodeBookMark(std::span<const std::uint8_t>(r.data(), 67), b));
}

// BookmarkDiveName drops the folder and the .qxdive extension and keeps at most 32 bytes, so a
// 40-character name comes back as 32.
TEST(BookmarkRecord, DiveNameAndTextAreCut) {
  EXPECT_EQ(BookmarkDiveName("/x/y.qxdive/00012345_007_01-Jan-2020.qxdive"),
            "00012345_007_01-Jan-2020");
  EXPECT_EQ(BookmarkDiveName("0123456789012345678901234567890123456789.qxdive").size(), 32u);
  // A multi-byte character that would straddle byte 24 is left out whole.
  TBookMark b{0, 0, std::string(23, 'a') + "\xC3\xA9", "d"};
  // The text is 23 'a' plus the 2-byte "é", 25 bytes in all. The 24-byte field cannot hold the
  // whole character, so it is dropped rather than split.
  TBookMark back;
  DecodeBookMark(EncodeBookMark(b), back);
  EXPECT_EQ(back.Text, std::string(23, 'a'));
}

// AddBookmark takes time before location, while TBookMark lists location before time. Each call
// appends one 68-byte record to the file at once, and a full path under DiveData is reduced to the
// bare dive name.
TEST_F(BookmarkStore, AddingAppendsRecordsInOrder) {
  AddBookmark(60, 1, DiveData + "00012345_007_01-Jan-2020.qxdive", "First");
  EXPECT_EQ(StoreSize(), 68u);
  AddBookmark(30, 3, "00012345_007_01-Jan-2020", "Second");
  EXPECT_EQ(StoreSize(), 136u);
  ASSERT_EQ(BookmarksAll.size(), 2u);
  EXPECT_EQ(BookmarksAll[0], (TBookMark{1, 60, "First", "00012345_007_01-Jan-2020"}));
  EXPECT_EQ(BookmarksAll[1].Time, 30);
  EXPECT_EQ(BookmarksAll[1].Location, 3);
}

// A 30-character label is cut to the first 24.
TEST_F(BookmarkStore, LongLabelKeepsItsFirst24Characters) {
  AddBookmark(5, 0, "d", "abcdefghijklmnopqrstuvwxyz0123");
  ASSERT_EQ(BookmarksAll.size(), 1u);
  EXPECT_EQ(BookmarksAll[0].Text, "abcdefghijklmnopqrstuvwx");
}

// Both load entries must rebuild the same list, both from the file written by the adds and from
// the file rewritten by SaveBookmarks.
TEST_F(BookmarkStore, RoundTripThroughTheFile) {
  AddBookmark(10, 0, "a", "one");
  AddBookmark(20, 1, "b", "two");
  const auto before = BookmarksAll;
  BookmarksAll.clear();
  LoadBookmarkFile(nullptr);  // the second entry ignores its argument
  EXPECT_EQ(BookmarksAll, before);
  SaveBookmarks();
  LoadBookmarkFile();
  EXPECT_EQ(BookmarksAll, before);
}

// A missing store clears the list rather than keeping what was in memory.
TEST_F(BookmarkStore, MissingStoreLoadsEmpty) {
  BookmarksAll.push_back({});
  LoadBookmarkFile();
  EXPECT_TRUE(BookmarksAll.empty());
}

// Three stray bytes after a whole record are skipped on load. The next add leaves the file at 136
// bytes, two whole records, so the stray bytes are gone.
TEST_F(BookmarkStore, TrailingPartialRecordIsSkippedAndDroppedOnAdd) {
  AddBookmark(10, 0, "a", "one");
  {
    std::ofstream out(BookmarkFileName(), std::ios::binary | std::ios::app);
    out.write("\x01\x02\x03", 3);
  }
  LoadBookmarkFile();
  ASSERT_EQ(BookmarksAll.size(), 1u);
  AddBookmark(20, 0, "a", "two");
  EXPECT_EQ(StoreSize(), 136u);  // the new record follows the whole ones
  EXPECT_EQ(Labels(), (std::vector<std::string>{"one", "two"}));
}

// Matching uses the dive name and time only and is case-sensitive: location 3 and the text
// "ignored" play no part, and dive "A" stays. The file keeps all four records until SaveBookmarks.
TEST_F(BookmarkStore, DeleteRemovesEveryMatchOnlyInMemory) {
  AddBookmark(10, 0, "a", "x1");
  AddBookmark(10, 1, "a", "x2");  // same dive and time
  AddBookmark(11, 0, "a", "keep");
  AddBookmark(10, 0, "A", "other case");
  DeleteBookmark(TBookMark{3, 10, "ignored", "a"});
  EXPECT_EQ(Labels(), (std::vector<std::string>{"keep", "other case"}));
  EXPECT_EQ(StoreSize(), 4 * 68u);  // not yet saved
  SaveBookmarks();
  LoadBookmarkFile();
  EXPECT_EQ(Labels(), (std::vector<std::string>{"keep", "other case"}));
}

// Saving an empty list removes the store file, and saving again when no file exists does not
// throw.
TEST_F(BookmarkStore, DeletingTheOnlyBookmarkLeavesNoFile) {
  AddBookmark(10, 0, "a", "only");
  DeleteBookmark(BookmarksAll[0]);
  SaveBookmarks();
  EXPECT_FALSE(StoreExists());
  LoadBookmarkFile();
  EXPECT_TRUE(BookmarksAll.empty());
  SaveBookmarks();  // saving an empty store twice is fine
  EXPECT_FALSE(StoreExists());
}

// An incoming entry with the same dive and time as an existing one takes that entry's place at the
// end: "old label" goes and "new label" follows "stays". The two incoming "dup" entries share a
// pair, yet both are kept, and the file is rewritten with four records.
TEST_F(BookmarkStore, MergeReplacesSamePairAndAppendsAfterExisting) {
  AddBookmark(10, 0, "dive1", "old label");
  AddBookmark(20, 0, "dive1", "stays");
  const std::string other = dir_ + "/other.dat";
  WriteOther(other, {{2, 10, "new label", "dive1"}, {0, 5, "dup", "dive2"}, {1, 5, "dup", "dive2"}});
  MergeBookmarks(other);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"stays", "new label", "dup", "dup"}));
  EXPECT_EQ(BookmarksAll[1].Location, 2);
  EXPECT_EQ(StoreSize(), 4 * 68u);
}

// Neither a missing nor an empty file alters the store's bytes or the list.
TEST_F(BookmarkStore, MergeOfMissingOrEmptyFileChangesNothing) {
  AddBookmark(10, 0, "dive1", "one");
  const auto before = StoreBytes();
  MergeBookmarks(dir_ + "/nothere.dat");
  const std::string empty = dir_ + "/empty.dat";
  std::ofstream(empty, std::ios::binary).close();
  MergeBookmarks(empty);
  EXPECT_EQ(StoreBytes(), before);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"one"}));
}

// Errors surface as std::runtime_error. After the failures, loading from the original folder still
// gives "one", so the failed add and save left that store untouched.
TEST_F(BookmarkStore, WriteAndReadFailuresReachTheCaller) {
  AddBookmark(10, 0, "dive1", "one");
  // A store that is a folder cannot be read: the error reaches the caller
  // and nothing is overwritten.
  const std::string saved = DiveData;
  DiveData = dir_ + "/sub/";
  fs::create_directories(DiveData + "Bookmarks.dat");
  EXPECT_THROW(LoadBookmarkFile(), std::runtime_error);
  EXPECT_THROW(AddBookmark(20, 0, "dive1", "two"), std::runtime_error);
  // A data folder that does not exist cannot be written.
  DiveData = dir_ + "/missing/";
  // Set only in memory, so that SaveBookmarks has something to write to the missing folder.
  BookmarksAll = {{0, 1, "x", "y"}};
  EXPECT_THROW(SaveBookmarks(), std::runtime_error);
  DiveData = saved;
  LoadBookmarkFile();
  EXPECT_EQ(Labels(), (std::vector<std::string>{"one"}));
}
