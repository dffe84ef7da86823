// The serial map sn_map.ini: registering device serials, merging after an
// import, and the display-name section.
#include <gtest/gtest.h>

#include <thread>

#include "core/folders.h"
#include "core/inifile.h"
#include "data/serialmap.h"
#include "core/shell_testdir.h"

using namespace shelltest;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Points DiveData at a fresh temporary folder for each test, so SNMapFileName resolves to
// dir/sn_map.ini, and restores it afterwards; Serials and Aliases return one section's key/value
// pairs in file order.
class ShellSerialMap : public ::testing::Test {
 protected:
  TempDir dir;
  std::string savedDiveData = DiveData;
  void SetUp() override { DiveData = dir.path + "/"; }
  void TearDown() override { DiveData = savedDiveData; }
  std::string MapFile() const { return dir / "sn_map.ini"; }
  Pairs Serials() const { return TIniFile(MapFile()).ReadSectionValues("DEVICE_SN_MAP"); }
  Pairs Aliases() const { return TIniFile(MapFile()).ReadSectionValues("FILENAME_ALIAS"); }
};

// Starting from no map file, the first two serials get keys "a" and "b" in a new file with "\n"
// line endings.
TEST_F(ShellSerialMap, FirstSerialsGetKeysFromA) {
  EXPECT_EQ(SNMapFileName(), dir / "sn_map.ini");
  EXPECT_TRUE(WriteIniFile("00001234"));
  EXPECT_TRUE(WriteIniFile("00005678"));
  EXPECT_EQ(ReadAll(MapFile()), "[DEVICE_SN_MAP]\na=00001234\nb=00005678\n");
  EXPECT_EQ(ReadDeviceSerials(), (std::vector<std::string>{"00001234", "00005678"}));
}

// The next key counts on from the last one like letters with a carry: "z" rolls over to "aa", "az"
// to "ba", and "zz" to "aaa".
TEST_F(ShellSerialMap, NewKeyFollowsTheLastKeyInFileOrder) {
  struct Case {
    const char* lastKey;
    const char* newKey;
  } cases[] = {{"a", "b"}, {"y", "z"}, {"z", "aa"}, {"az", "ba"}, {"zy", "zz"}, {"zz", "aaa"}};
  for (const auto& c : cases) {
    WriteAll(MapFile(), std::string("[DEVICE_SN_MAP]\n") + c.lastKey + "=00000001\n");
    EXPECT_TRUE(WriteIniFile("00000002"));
    EXPECT_EQ(Serials(), (Pairs{{c.lastKey, "00000001"}, {c.newKey, "00000002"}})) << c.lastKey;
  }
}

// Every serial here is already contained somewhere in the file text, even inside another value
// ("X00009999Y") or across a key ("a=0000"). The test expects the file to keep its exact text,
// including its CRLF endings, and its inode, so it was not replaced.
TEST_F(ShellSerialMap, ARegisteredSerialIsNotWrittenAgain) {
  const std::string text =
      "[DEVICE_SN_MAP]\r\na=00001234\r\nb=X00009999Y\r\n[FILENAME_ALIAS]\r\nd=e\r\n";
  WriteAll(MapFile(), text);
  const ino_t before = Inode(MapFile());
  for (const char* s : {"00001234", "00009999", "a=0000"}) EXPECT_TRUE(WriteIniFile(s)) << s;
  EXPECT_TRUE(WriteIniFile(""));  // an empty serial does nothing
  EXPECT_EQ(ReadAll(MapFile()), text);
  EXPECT_EQ(Inode(MapFile()), before);

  // With no map file at all, an empty serial must not create one.
  TempDir empty;
  DiveData = empty.path + "/";
  EXPECT_TRUE(WriteIniFile(""));
  EXPECT_FALSE(Exists(empty / "sn_map.ini"));
}

// The last line is "b", so "c" is tried first; "c" is already taken, so the search moves on to "d"
// and no existing key is reused.
TEST_F(ShellSerialMap, NoRegisteredSerialIsEverOverwritten) {
  // Keys out of order: the last line is b, so the next key would be c,
  // which is taken already.
  WriteAll(MapFile(), "[DEVICE_SN_MAP]\na=00000001\nc=00000003\nb=00000002\n");
  EXPECT_TRUE(WriteIniFile("00000004"));
  EXPECT_EQ(Serials(), (Pairs{{"a", "00000001"},
                              {"c", "00000003"},
                              {"b", "00000002"},
                              {"d", "00000004"}}));
  // A key that is no letter key restarts the search at "a".
  WriteAll(MapFile(), "[DEVICE_SN_MAP]\na=00000001\nx1=00000009\n");
  // After restarting at "a" because of the key "x1", "a" is taken, so the new serial lands on "b".
  EXPECT_TRUE(WriteIniFile("00000005"));
  EXPECT_EQ(TIniFile(MapFile()).ReadString("DEVICE_SN_MAP", "b", ""), "00000005");
}

// Two threads register 25 serials each at the same time. All 50 must survive with keys A2Z(1) to
// A2Z(50) in file order, so no two writes took the same key or lost a line.
TEST_F(ShellSerialMap, ConcurrentRegistrationsAreAllKept) {
  auto worker = [](int base) {
    for (int i = 0; i < 25; ++i) WriteIniFile(std::to_string(base + i));
  };
  std::thread t1(worker, 10000000), t2(worker, 20000000);
  t1.join();
  t2.join();
  const Pairs s = Serials();
  EXPECT_EQ(s.size(), 50u);
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].first, A2Z(static_cast<int>(i + 1)));
}

// Serials come from the names of files ending in ".qxdive". 00002222 is already registered,
// 00003333 appears twice but is added once, and the .txt file, the short name and the directory
// add nothing. 00003333 is expected before 00004444 even though the files were created in the
// other order.
TEST_F(ShellSerialMap, MergeAddsSerialsOfDiveFilesAndTakesOverAliases) {
  WriteAll(MapFile(),
           "[DEVICE_SN_MAP]\na=00001111\nb=00002222\n\n"
           "[FILENAME_ALIAS]\n00001111_001_05-Jan-2020=Old name\nkeep=Mine\n");
  for (const char* n : {"00002222_004_01-Feb-2020.qxdive", "00004444_001_01-Mar-2020.qxdive",
                        "00003333_002_01-Mar-2020.qxdive", "00003333_003_02-Mar-2020.qxdive",
                        "00005555_001_01-Mar-2020.txt", "short.qxdive"})
    WriteAll(dir / n, "x");
  ::mkdir((dir / "00006666_dir.qxdive").c_str(), 0777);  // not a file

  TempDir other;
  WriteAll(other / "sn_map.ini",
           "[DEVICE_SN_MAP]\na=00009999\n"  // not read
           "[FILENAME_ALIAS]\r\n00001111_001_05-Jan-2020=New name\r\n"
           "00003333_002_01-Mar-2020=Wreck\r\n");

  // The other map's serial section is ignored. Its aliases replace ones with the same key, are
  // appended when new, and are read even with CRLF endings.
  EXPECT_TRUE(MergeSN_IniFile(other / "sn_map.ini"));
  EXPECT_EQ(Serials(), (Pairs{{"a", "00001111"},
                              {"b", "00002222"},
                              {"c", "00003333"},
                              {"d", "00004444"}}));
  EXPECT_EQ(Aliases(), (Pairs{{"00001111_001_05-Jan-2020", "New name"},
                              {"keep", "Mine"},
                              {"00003333_002_01-Mar-2020", "Wreck"}}));
  EXPECT_EQ(ReadFileNameAlias("00003333_002_01-Mar-2020"), "Wreck");
}

// A missing other file still counts as success; only the dive files' serials get registered.
TEST_F(ShellSerialMap, MergeWithoutOtherFileOnlyRegistersSerials) {
  WriteAll(dir / "12345678_001_01-Mar-2020.qxdive", "x");
  EXPECT_TRUE(MergeSN_IniFile(dir / "missing.ini"));
  EXPECT_EQ(ReadAll(MapFile()), "[DEVICE_SN_MAP]\na=12345678\n");
  EXPECT_TRUE(Aliases().empty());
}

// Display names are stored trimmed, and a name that is only blanks deletes its entry.
TEST_F(ShellSerialMap, DisplayNamesAreTrimmedAndAnEmptyOneRemovesTheLine) {
  EXPECT_EQ(ReadFileNameAlias("00001111_001_05-Jan-2020"), "");
  EXPECT_TRUE(WriteFileNameAlias("00001111_001_05-Jan-2020", "  Blue hole  "));
  EXPECT_TRUE(WriteFileNameAlias("00001111_002_06-Jan-2020", "Reef"));
  EXPECT_EQ(ReadFileNameAlias("00001111_001_05-Jan-2020"), "Blue hole");
  EXPECT_EQ(ReadFileNameAliases(), (Pairs{{"00001111_001_05-Jan-2020", "Blue hole"},
                                          {"00001111_002_06-Jan-2020", "Reef"}}));
  EXPECT_TRUE(WriteFileNameAlias("00001111_001_05-Jan-2020", "   "));
  EXPECT_EQ(ReadFileNameAliases(), (Pairs{{"00001111_002_06-Jan-2020", "Reef"}}));
}

}  // namespace
