// The classic INI class: byte-exact round trip, order kept on change,
// reads with defaults, removal, and files that cannot be read or written.
#include <gtest/gtest.h>

#include "core/inifile.h"
#include "core/shell_testdir.h"

using namespace shelltest;

namespace {

// Each test gets a fresh temporary folder, and file is declared after dir because members are
// initialised in declaration order, so its initialiser can use dir's path.
class ShellIni : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = dir / "test.ini";
};

// Each text is loaded and saved with no change. It must come back byte for byte and keep its
// inode, so saving an unmodified object leaves the file in place instead of replacing it.
TEST_F(ShellIni, UnchangedFilesRoundTripByteForByte) {
  // The cases cover LF and CRLF line ends, a missing final line feed, a byte-order mark, comments
  // and malformed lines, mixed line ends, bare CR line ends and an empty file.
  const char* texts[] = {
      "[A]\nx=1\ny=2\n",
      "[A]\r\nx=1\r\n\r\n[B]\r\nz=3\r\n",
      "[A]\nx=1",                          // no final line feed
      "\xEF\xBB\xBF[A]\nx=1\n",            // byte-order mark
      "; comment\n# other\n\n[A]\n  key  =  spaced value  \nno equals sign\n=novalue\n",
      "top=level\n[A]\r\nmixed=1\nline=2\r\n",
      "[A]\rold=mac\r",
      "",
  };
  for (const char* t : texts) {
    WriteAll(file, t);
    const ino_t before = Inode(file);
    {
      TIniFile ini(file);
      EXPECT_EQ(ini.Text(), t);
      EXPECT_TRUE(ini.UpdateFile());
    }
    EXPECT_EQ(ReadAll(file), t);
    EXPECT_EQ(Inode(file), before) << "an unchanged file is not rewritten: " << t;
  }
}

// Names match without case by default. A commented line stays hidden, the first of two repeated
// keys wins, and a later "[DIVE]" block merges into "[Dive]", listed once under the first
// spelling.
TEST_F(ShellIni, ReadsTrimAndMatchNamesWithoutCase) {
  WriteAll(file,
           "[Dive]\n"
           "  Name  =  My dive  \n"
           "count=12\n"
           "count=99\n"  // a repeated key: the first one counts
           "; hidden=1\n"
           "[other]\nName=x\n"
           "[DIVE]\nlate=yes\n");  // a repeated section adds to the first
  TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("dive", "name", "-"), "My dive");
  EXPECT_EQ(ini.ReadString("Dive", "hidden", "-"), "-");
  EXPECT_EQ(ini.ReadInteger("Dive", "count", 0), 12);
  EXPECT_EQ(ini.ReadString("dive", "late", "-"), "yes");
  EXPECT_EQ(ini.ReadString("none", "Name", "def"), "def");
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_FALSE(ini.SectionExists("nothing"));
  EXPECT_TRUE(ini.ValueExists("Dive", "COUNT"));
  EXPECT_FALSE(ini.ValueExists("Dive", "hidden"));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Dive", "other"}));
  EXPECT_EQ(ini.ReadSection("Dive"), (std::vector<std::string>{"Name", "count", "late"}));

  // With the second argument true, section names match only with their case, so "dive" no longer
  // finds "[Dive]".
  TIniFile cs(file, /*CaseSensitive=*/true);
  EXPECT_EQ(cs.ReadString("dive", "Name", "-"), "-");
  EXPECT_EQ(cs.ReadString("Dive", "Name", "-"), "My dive");
}

// ReadInteger takes decimal, "$" or "0x" hex and surrounding spaces. Hex wraps to 32 bits
// ("$FFFFFFFF" gives -1), while decimal out of range, trailing junk, empty text and a bare "0x"
// all give the default 7.
TEST_F(ShellIni, IntegersAndBooleans) {
  struct Case {
    const char* text;
    std::int32_t value;  // 7 is the default
  } cases[] = {{"42", 42},           {"-42", -42},   {" 13 ", 13},        {"$1F", 31},
               {"0x10", 16},         {"$FFFFFFFF", -1}, {"2147483647", 2147483647},
               {"-2147483648", INT32_MIN}, {"2147483648", 7}, {"12abc", 7},
               {"", 7},              {"abc", 7},     {"0x", 7}};
  // One section holds keys k0, k1 and so on, so key k<i> carries cases[i].text and the loops below
  // pair them by index.
  std::string text = "[N]\n";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    text += "k" + std::to_string(i) + "=" + cases[i].text + "\n";
  WriteAll(file, text);
  TIniFile ini(file);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ini.ReadInteger("N", "k" + std::to_string(i), 7), cases[i].value) << cases[i].text;

  // Without cached updates each write reaches the file at once, so a second object opened on the
  // file sees it. True is stored as "1".
  EXPECT_TRUE(ini.WriteInteger("N", "neg", -5));
  EXPECT_TRUE(ini.WriteBool("N", "on", true));
  EXPECT_TRUE(ini.WriteBool("N", "off", false));
  TIniFile again(file);
  EXPECT_EQ(again.ReadString("N", "neg", ""), "-5");
  EXPECT_EQ(again.ReadString("N", "on", ""), "1");
  EXPECT_TRUE(again.ReadBool("N", "on", false));
  EXPECT_FALSE(again.ReadBool("N", "off", true));
  // k0 holds 42, and ReadBool takes any non-zero number as true. A missing key returns the
  // default.
  EXPECT_TRUE(again.ReadBool("N", "k0", false));  // any non-zero number
  EXPECT_TRUE(again.ReadBool("N", "absent", true));
}

// The file uses CRLF throughout, and the expected result keeps CRLF for new lines as well as the
// comment, blank line and odd spacing of untouched lines.
TEST_F(ShellIni, ChangesKeepFileOrderAndUntouchedLines) {
  WriteAll(file,
           "; serial map\r\n"
           "[DEVICE_SN_MAP]\r\n"
           "a=00001234\r\n"
           "b=00005678\r\n"
           "\r\n"
           "[FILENAME_ALIAS]\r\n"
           "  Dive1 = First  \r\n"
           "Dive2=Second\r\n");
  {
    TIniFile ini(file);
    EXPECT_TRUE(ini.WriteString("DEVICE_SN_MAP", "c", "00009999"));  // after b, before the blank
    EXPECT_TRUE(ini.WriteString("filename_alias", "dive2", "Changed"));  // in place, spelling kept
    EXPECT_TRUE(ini.WriteString("NEW", "k", "v"));                 // new section at the end
  }
  // The new section is separated from the previous block by an inserted blank line written with
  // the file's CRLF line end.
  EXPECT_EQ(ReadAll(file),
            "; serial map\r\n"
            "[DEVICE_SN_MAP]\r\n"
            "a=00001234\r\n"
            "b=00005678\r\n"
            "c=00009999\r\n"
            "\r\n"
            "[FILENAME_ALIAS]\r\n"
            "  Dive1 = First  \r\n"
            "Dive2=Changed\r\n"
            "\r\n"
            "[NEW]\r\n"
            "k=v\r\n");
  TIniFile ini(file);
  // ReadSectionValues returns key and value pairs in file order, including the appended c.
  EXPECT_EQ(ini.ReadSectionValues("DEVICE_SN_MAP"),
            (std::vector<std::pair<std::string, std::string>>{
                {"a", "00001234"}, {"b", "00005678"}, {"c", "00009999"}}));
}

// When the file lacks a final line feed, the last line is ended before anything is added. A new
// section gets a blank line before it, except when the file is empty. Blank lines that follow a
// section stay after the new key.
TEST_F(ShellIni, AppendingToAFileWithoutFinalLineFeed) {
  struct Case {
    const char* before;
    const char* section;
    const char* after;
  } cases[] = {
      {"[A]\nx=1", "A", "[A]\nx=1\nk=v\n"},
      {"[A]\nx=1", "B", "[A]\nx=1\n\n[B]\nk=v\n"},
      {"[A]", "A", "[A]\nk=v\n"},
      {"", "A", "[A]\nk=v\n"},
      {"[A]\n\n\n", "A", "[A]\nk=v\n\n\n"},
  };
  for (const auto& c : cases) {
    WriteAll(file, c.before);
    TIniFile ini(file);
    EXPECT_TRUE(ini.WriteString(c.section, "k", "v"));
    EXPECT_EQ(ReadAll(file), c.after) << c.before;
  }
}

// A missing file counts as loaded and empty. Removing absent entries succeeds without creating the
// file, and the first write creates it with LF line ends.
TEST_F(ShellIni, MissingFileStartsEmptyAndIsCreatedByTheFirstWrite) {
  TIniFile ini(file);
  EXPECT_TRUE(ini.Loaded());
  EXPECT_EQ(ini.ReadString("A", "x", "d"), "d");
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_TRUE(ini.DeleteKey("A", "x"));  // nothing to remove, nothing written
  EXPECT_TRUE(ini.EraseSection("A"));
  EXPECT_FALSE(Exists(file));
  EXPECT_TRUE(ini.WriteString("A", "x", "1"));
  EXPECT_EQ(ReadAll(file), "[A]\nx=1\n");
}

// DeleteKey drops both x lines of [A], matched without case. EraseSection removes the [A] and [a]
// blocks, each running up to the next header, so the blank line after z=1 stays with [B].
TEST_F(ShellIni, EraseSectionAndDeleteKey) {
  WriteAll(file, "[A]\nx=1\ny=2\nx=3\n\n[B]\nz=1\n\n[a]\nw=4\n");
  TIniFile ini(file);
  EXPECT_TRUE(ini.DeleteKey("A", "X"));  // every occurrence
  EXPECT_EQ(ReadAll(file), "[A]\ny=2\n\n[B]\nz=1\n\n[a]\nw=4\n");
  EXPECT_TRUE(ini.EraseSection("a"));  // both blocks of the section
  EXPECT_EQ(ReadAll(file), "[B]\nz=1\n\n");
  EXPECT_FALSE(ini.SectionExists("A"));
}

// Empty section or key names are refused, and so are names with "]", "=", a line break, or a
// leading ";" or "[". Refused writes create no file. Line breaks in a value are flattened, so
// injected text cannot start a new section or key.
TEST_F(ShellIni, UnsafeNamesAreRefusedAndLineBreaksInValuesFlattened) {
  TIniFile ini(file);
  for (const char* sec : {"", "a]b", "a\nb"}) EXPECT_FALSE(ini.WriteString(sec, "k", "v")) << sec;
  for (const char* key : {"", "a=b", "a\nb", ";c", "[s"}) EXPECT_FALSE(ini.WriteString("S", key, "v")) << key;
  EXPECT_FALSE(Exists(file));
  EXPECT_TRUE(ini.WriteString("S", "k", "line1\r\n[evil]\nx=1"));
  TIniFile again(file);
  EXPECT_FALSE(again.SectionExists("evil"));
  EXPECT_EQ(again.ReadSection("S"), (std::vector<std::string>{"k"}));
}

// With cached updates, writes stay in memory and Modified stays set until UpdateFile saves them. A
// later change is saved when the object is destroyed at the end of the block.
TEST_F(ShellIni, CachedUpdatesAreWrittenOnceOnRequestOrAtTheEnd) {
  {
    TIniFile ini(file);
    ini.SetCacheUpdates(true);
    for (int i = 0; i < 5; ++i) ini.WriteInteger("S", "k" + std::to_string(i), i);
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(ini.Modified());
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(TIniFile(file).ReadInteger("S", "k4", -1), 4);
    ini.WriteInteger("S", "late", 9);
  }
  EXPECT_EQ(TIniFile(file).ReadInteger("S", "late", -1), 9);
}

// A path that exists but cannot be read, here a folder, leaves the object not loaded. Every write
// is then refused with LastError set, so nothing replaces that path.
TEST_F(ShellIni, AFileThatCannotBeReadIsNeverOverwritten) {
  ::mkdir(file.c_str(), 0777);  // a folder in place of the file
  TIniFile ini(file);
  EXPECT_FALSE(ini.Loaded());
  EXPECT_FALSE(ini.WriteString("S", "k", "v"));
  EXPECT_FALSE(ini.LastError().empty());
  EXPECT_TRUE(IsDir(file));
}

// The 1 KB size limit makes saving this file, of over 1 KB, fail. The old content stays and no
// temporary file is left. The change remains pending, so UpdateFile lands it once the limit is
// gone.
TEST_F(ShellIni, AFailedWriteLeavesTheOldFileWholeAndIsReported) {
  std::string old = "[S]\n";
  for (int i = 0; i < 200; ++i) old += "key" + std::to_string(i) + "=value\n";
  WriteAll(file, old);
  TIniFile ini(file);
  {
    FileSizeLimit limit(1024);
    EXPECT_FALSE(ini.WriteString("S", "new", "v"));
  }
  EXPECT_FALSE(ini.LastError().empty());
  EXPECT_EQ(ReadAll(file), old);
  EXPECT_EQ(CountEntries(dir.path), 1);
  EXPECT_TRUE(ini.UpdateFile());  // the change is still pending and lands now
  EXPECT_EQ(TIniFile(file).ReadString("S", "new", ""), "v");
}

}  // namespace
