// INI sections are found through an index of the file's blocks (a file of
// tens of thousands of sections is written in time linear in its size). The
// index must follow every change: a section spread over two blocks, letter
// case, a section erased (the blocks after it move up), a new section, and
// the file read again when the changes are written.
#include <gtest/gtest.h>

#include <ostream>

#include "core/inifile.h"
#include "core/shell_testdir.h"

using namespace shelltest;

namespace {

struct SectionCase {
  const char* name;
  const char* before;
  void (*change)(TIniFile&);
  const char* after;
  friend void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }
};

const SectionCase Cases[] = {
    {"KeyOfASectionInTwoBlocksChangedWhereItIs", "[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n",
     [](TIniFile& i) { i.WriteString("A", "z", "9"); }, "[A]\nx=1\n[B]\ny=2\n[a]\nz=9\n"},
    {"NewKeyGoesToTheSectionsLastBlock", "[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n",
     [](TIniFile& i) { i.WriteString("a", "w", "4"); }, "[A]\nx=1\n[B]\ny=2\n[a]\nz=3\nw=4\n"},
    {"ErasedSectionMovesTheOthersUp", "[A]\nx=1\n[B]\ny=2\n[C]\nz=3\n",
     [](TIniFile& i) {
       i.EraseSection("a");
       i.WriteString("C", "w", "4");
       i.WriteString("B", "y", "5");
     },
     "[B]\ny=5\n[C]\nz=3\nw=4\n"},
    {"EveryBlockOfAnErasedSectionGoes", "[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n",
     [](TIniFile& i) {
       i.EraseSection("A");
       i.WriteString("A", "n", "1");
     },
     "[B]\ny=2\n\n[A]\nn=1\n"},
    {"NewSectionsFoundAtOnce", "",
     [](TIniFile& i) {
       for (int n = 0; n < 300; ++n) i.WriteInteger("S" + std::to_string(n), "v", n);
       for (int n = 0; n < 300; n += 2) i.DeleteKey("s" + std::to_string(n), "V");
       for (int n = 2; n < 300; ++n) i.EraseSection("S" + std::to_string(n));
       i.WriteString("S1", "w", "x");
     },
     "[S0]\n\n[S1]\nv=1\nw=x\n\n"},  // the blank that stood before [S2] stays
};

class IniSections : public ::testing::TestWithParam<SectionCase> {};

TEST_P(IniSections, FoundAfterEveryChangeAndWrittenInPlace) {
  TempDir dir;
  const std::string file = dir / "test.ini";
  WriteAll(file, GetParam().before);
  {
    TIniFile ini(file);
    ini.SetCacheUpdates(true);
    GetParam().change(ini);
    EXPECT_EQ(ini.Text(), GetParam().after);
    ASSERT_TRUE(ini.UpdateFile());  // read again and the changes made once more
    EXPECT_EQ(ini.Text(), GetParam().after);
  }
  EXPECT_EQ(ReadAll(file), GetParam().after);
  // Read back through a fresh index: every section and key where it is.
  TIniFile fresh(file);
  TIniFile kept(file);
  kept.SetCacheUpdates(true);
  GetParam().change(kept);  // the same changes on a file that has them: nothing new
  EXPECT_EQ(kept.Text(), GetParam().after);
  for (const std::string& s : fresh.ReadSections()) {
    EXPECT_TRUE(fresh.SectionExists(s)) << s;
    for (const auto& [k, v] : fresh.ReadSectionValues(s)) EXPECT_EQ(fresh.ReadString(s, k, "\x01"), v) << s << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, IniSections, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
