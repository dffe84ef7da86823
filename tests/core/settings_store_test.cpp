// The XML settings store: value types and their encodings, the exact file
// form, absent and empty values, damaged files, writers in several threads,
// failed writes and the file's mode.
#include <gtest/gtest.h>

#include <barrier>
#include <climits>
#include <thread>

#include "core/settingsstore.h"
#include "core/folders.h"
#include "core/shell_testdir.h"

using namespace shelltest;

namespace {

class ShellSettings : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder, so no test touches a real settings file and the tests
  // may run in any order.
  TempDir dir;
  // These are copied when the fixture is built, before SetUp overwrites the globals, so TearDown
  // can put them back for later suites.
  std::string savedPath = RegistryXMLPath, savedName = RegistryXMLFileName;
  // This folder is not created here; FirstStartReadsNothingAndWritesNoFile relies on the store
  // object creating it.
  std::string folder = dir / "Library/Quorvanta/";
  std::string file = folder + "quorvanta_rodiriv.conf";

  void SetUp() override {
    RegistryXMLPath = folder;
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
    // The result is ignored. The flag is reported once and then cleared, so this call empties any
    // reset left over from an earlier test.
    SettingsFileWasReset();  // clear what an earlier test left
  }
  void TearDown() override {
    RegistryXMLPath = savedPath;
    RegistryXMLFileName = savedName;
  }

  // Writes one value set through a fresh store object.
  template <typename F>
  bool Write(F f) {
    // Each call uses a new store object, so every write goes through a full open, merge and save.
    // CloseKey's result is what says whether the file was saved.
    TRegistry reg;
    // Passing true creates the key path when it is absent, as on a first start.
    if (!reg.OpenKey(QVRegistryKey, true)) return false;
    f(reg);
    return reg.CloseKey();
  }
};

// The exact file of a store whose one key is the program's, holding these
// value lines (indented for their depth, each ending in LF).
std::string ProgramKeyFile(const std::string& valueLines) {
  // The keys nest four deep, two spaces per level. Value lines sit at ten spaces and must come
  // already indented and ending in LF.
  return "<?xml version=\"1.0\" encoding=\"ISO8859-1\"?>\n"
         "<XMLReg>\n"
         "  <Key Name=\"HKEY_CURRENT_USER\">\n"
         "    <Key Name=\"SOFTWARE\">\n"
         "      <Key Name=\"QVT\">\n"
         "        <Key Name=\"Quorvanta Rodiriv\">\n" +
         valueLines +
         "        </Key>\n"
         "      </Key>\n"
         "    </Key>\n"
         "  </Key>\n"
         "</XMLReg>\n";
}

// These are the bytes WriteKnownStore must produce. Integer -1 is stored as 4294967295, its
// unsigned 32-bit form. The binary bytes 00, FF, 10 and AB become eight uppercase hex digits in
// order. Markup characters in element text become entities, while a double quote stays bare. The
// line feed in Place is written as &#10;.
const std::string kKnownXml = ProgramKeyFile(
    "          <Value Name=\"DiveCompSelect\" Type=\"1\">2</Value>\n"
    "          <Value Name=\"Logtoken\" Type=\"2\">a&lt;b&amp;c&gt;\"</Value>\n"
    "          <Value Name=\"ColorSelections\" Type=\"3\">00FF10AB</Value>\n"
    "          <Value Name=\"Neg\" Type=\"1\">4294967295</Value>\n"
    "          <Value Name=\"Place\" Type=\"2\">Z\xFCrich &#8364;&#10;</Value>\n"
    "          <Value Name=\"Empty\" Type=\"2\"></Value>\n");

// This gives one value of each type plus an empty string. The exact-form and no-rewrite tests
// share it, so both check the same store.
void WriteKnownStore(TRegistry& reg) {
  const std::uint8_t colours[] = {0x00, 0xFF, 0x10, 0xAB};
  reg.WriteInteger("DiveCompSelect", 2);
  reg.WriteString("Logtoken", "a<b&c>\"");
  reg.WriteBinaryData("ColorSelections", colours, sizeof colours);
  reg.WriteInteger("Neg", -1);
  reg.WriteString("Place", "Z\xC3\xBCrich \xE2\x82\xAC\n");  // UTF-8 in, ISO-8859-1 on disk
  reg.WriteString("Empty", "");
}

TEST_F(ShellSettings, KnownStoreIsWrittenAsExactXml) {
  ASSERT_TRUE(Write(WriteKnownStore));
  EXPECT_EQ(ReadAll(file), kKnownXml);
  // Reading and writing it again gives the same bytes.
  EXPECT_EQ(SettingsNormalisedText(file), kKnownXml);
  // Writing the value already stored must leave every byte as it was. A merge may not reorder
  // values or change how they are encoded.
  ASSERT_TRUE(Write([](TRegistry& r) { r.WriteInteger("DiveCompSelect", 2); }));
  EXPECT_EQ(ReadAll(file), kKnownXml);
}

TEST_F(ShellSettings, AllThreeTypesRoundTrip) {
  // INT32_MAX and INT32_MIN check that both ends of the range survive the unsigned form used on
  // disk.
  const std::int32_t ints[] = {0, 1, -1, 46123, INT32_MAX, INT32_MIN};
  // The last string is built with an explicit length of 10 because a plain literal would stop at
  // the embedded NUL.
  const std::string strings[] = {"",
                                 "plain",
                                 "  blanks kept  ",
                                 "<tag> & \"quotes\" 'single'",
                                 "tab\tline\nfeed\r\nreturn",
                                 "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\xA0",
                                 std::string("nul\0inside", 10)};
  // The bytes 0 to 255 in order, so every hex pair is both encoded and decoded.
  std::vector<std::uint8_t> allBytes(256);
  for (int i = 0; i < 256; ++i) allBytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);

  ASSERT_TRUE(Write([&](TRegistry& r) {
    for (std::size_t i = 0; i < std::size(ints); ++i) r.WriteInteger("I" + std::to_string(i), ints[i]);
    for (std::size_t i = 0; i < std::size(strings); ++i) r.WriteString("S" + std::to_string(i), strings[i]);
    r.WriteBool("BTrue", true);
    r.WriteBool("BFalse", false);
    r.WriteBinaryData("Bytes", allBytes.data(), 256);
    // A null pointer with length 0 must still create the value, with a size of 0, as checked
    // below.
    r.WriteBinaryData("NoBytes", nullptr, 0);
  }));

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(QVRegistryKey));
  for (std::size_t i = 0; i < std::size(ints); ++i) {
    EXPECT_EQ(reg.ReadInteger("I" + std::to_string(i)), ints[i]);
    EXPECT_EQ(reg.GetDataType("I" + std::to_string(i)), rdInteger);
  }
  for (std::size_t i = 0; i < std::size(strings); ++i)
    EXPECT_EQ(reg.ReadString("S" + std::to_string(i)), strings[i]) << i;
  EXPECT_TRUE(reg.ReadBool("BTrue"));
  EXPECT_FALSE(reg.ReadBool("BFalse"));
  EXPECT_TRUE(reg.ReadBool("I2"));  // any non-zero integer is True
  EXPECT_EQ(reg.GetDataSize("Bytes"), 256);
  EXPECT_EQ(reg.ReadBinaryData("Bytes"), allBytes);
  std::uint8_t buf[256];
  EXPECT_EQ(reg.ReadBinaryData("Bytes", buf, 256), 256);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 256), allBytes);
  // A buffer one byte short of the 256 stored is refused with -1; nothing is read into it.
  EXPECT_EQ(reg.ReadBinaryData("Bytes", buf, 255), -1);  // does not fit
  EXPECT_TRUE(reg.ValueExists("NoBytes"));
  EXPECT_EQ(reg.GetDataSize("NoBytes"), 0);
  EXPECT_EQ(reg.ReadBinaryData("NoBytes", buf, 0), 0);
}

TEST_F(ShellSettings, AbsentValuesAndAWrongTypeReadAsNothing) {
  ASSERT_TRUE(Write([](TRegistry& r) {
    r.WriteInteger("Num", 5);
    r.WriteString("Text", "5");
  }));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(QVRegistryKey));
  EXPECT_FALSE(reg.ValueExists("Missing"));
  // A missing value reports a size of -1. This tells it apart from an empty binary value, whose
  // size is 0.
  EXPECT_EQ(reg.GetDataSize("Missing"), -1);
  EXPECT_EQ(reg.GetDataType("Missing"), rdUnknown);
  EXPECT_EQ(reg.ReadInteger("Missing"), 0);
  // A returned 0 cannot tell a missing value from a stored 0; only LastError shows that the read
  // missed.
  EXPECT_FALSE(reg.LastError().empty());
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_TRUE(reg.ReadBinaryData("Missing").empty());
  // A value read as the wrong type gives that type's empty default; "5" and 5 are not converted
  // into each other.
  EXPECT_EQ(reg.ReadString("Num"), "");
  EXPECT_EQ(reg.ReadInteger("Text"), 0);
  EXPECT_TRUE(reg.ValueExists("num"));  // names match without case
  EXPECT_EQ(reg.ReadInteger("NUM"), 5);
}

TEST_F(ShellSettings, FirstStartReadsNothingAndWritesNoFile) {
  {
    TRegistry reg;
    EXPECT_EQ(reg.FileName(), file);
    // With no file yet, neither a read-only open nor an open that may not create can find the key.
    EXPECT_FALSE(reg.OpenKeyReadOnly(QVRegistryKey));
    EXPECT_FALSE(reg.OpenKey(QVRegistryKey, false));
    EXPECT_FALSE(reg.ValueExists("NewVersionCheck"));
  }
  EXPECT_TRUE(IsDir(folder));  // the store object creates its folder
  EXPECT_FALSE(Exists(file));

  // The first exit deletes one value and writes another: the file appears
  // with the four nested keys.
  ASSERT_TRUE(Write([](TRegistry& r) {
    // Deleting a value that does not exist returns false, but it does not stop the write that
    // follows.
    EXPECT_FALSE(r.DeleteValue("RebuildDetailsReqd"));
    r.WriteInteger("DiveCompSelect", 2);
  }));
  EXPECT_EQ(ReadAll(file),
            ProgramKeyFile("          <Value Name=\"DiveCompSelect\" Type=\"1\">2</Value>\n"));
}

TEST_F(ShellSettings, ReadersAndUnchangedWritersNeverRewriteTheFile) {
  ASSERT_TRUE(Write(WriteKnownStore));
  // Comparing inodes catches a rewrite even if it wrote the same bytes, since a save puts a new
  // file in place.
  const ino_t before = Inode(file);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(QVRegistryKey));
    EXPECT_EQ(reg.ReadInteger("DiveCompSelect"), 2);
    EXPECT_FALSE(reg.WriteInteger("DiveCompSelect", 1));  // read-only
    EXPECT_FALSE(reg.DeleteValue("DiveCompSelect"));
    // Closing a read-only key succeeds and saves nothing.
    EXPECT_TRUE(reg.CloseKey());
    // Because the key already exists, reopening it for writing leaves Modified false, so the
    // destructor has nothing to save.
    EXPECT_TRUE(reg.OpenKey(QVRegistryKey, true));  // exists: nothing to create
    EXPECT_FALSE(reg.Modified());
  }
  EXPECT_EQ(Inode(file), before);
  EXPECT_EQ(ReadAll(file), kKnownXml);
}

TEST_F(ShellSettings, KeysOpenRelativeOrAbsoluteAndDeleteValue) {
  ASSERT_TRUE(Write([](TRegistry& r) { r.WriteString("A", "1"); }));
  TRegistry reg;
  // With no key open yet, a path without a leading backslash is taken from the root.
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\QVT", false));
  EXPECT_TRUE(reg.KeyExists("Quorvanta Rodiriv"));  // relative to the open key
  ASSERT_TRUE(reg.OpenKey("Quorvanta Rodiriv", false));
  EXPECT_EQ(reg.ReadString("A"), "1");
  // A leading backslash makes the path absolute, so it opens from the root even while a subkey is
  // open.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\QVT\\Quorvanta Rodiriv", false));
  EXPECT_TRUE(reg.DeleteValue("A"));
  EXPECT_FALSE(reg.ValueExists("A"));
  EXPECT_TRUE(reg.CloseKey());
  EXPECT_EQ(ReadAll(file).find("\"A\""), std::string::npos);
  // CloseKey above left no key open, so this write is refused.
  EXPECT_FALSE(reg.WriteString("B", "no key open"));
}

TEST_F(ShellSettings, DamagedFilesAreSetAsideAndTheStoreStartsOnDefaults) {
  const std::string valid = kKnownXml;
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"truncated end tag", valid.substr(0, valid.size() - 3)},
      {"garbled", "\x01\x02garbage<<>>"},
      {"wrong root", "<?xml version=\"1.0\"?>\n<Other/>\n"},
      {"mismatched tags", "<XMLReg><Key Name=\"a\"></Value></XMLReg>"},
      {"bad entity", "<XMLReg><Key Name=\"a&bogus;\"/></XMLReg>"},
      {"text after root", "<XMLReg/>trailing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // On the first pass nothing has made the folder yet.
    ForceDirectories(folder);
    ::unlink((file + ".bad").c_str());
    WriteAll(file, c.text);
    {
      TRegistry reg;
      EXPECT_FALSE(reg.OpenKeyReadOnly(QVRegistryKey));
    }
    EXPECT_TRUE(SettingsFileWasReset());
    EXPECT_FALSE(SettingsFileWasReset());  // said once
    // The damaged text is moved byte for byte to file + ".bad", which leaves the original name
    // free.
    EXPECT_EQ(SettingsBadFileName(), file + ".bad");
    EXPECT_EQ(ReadAll(file + ".bad"), c.text);
    EXPECT_FALSE(Exists(file));
    // The new store is built from defaults. It must not overwrite the set-aside copy, which the
    // next check confirms.
    ASSERT_TRUE(Write([](TRegistry& r) { r.WriteInteger("NewVersionCheck", 46000); }));
    EXPECT_NE(SettingsNormalisedText(file), "");
    EXPECT_EQ(ReadAll(file + ".bad"), c.text);
    ::unlink(file.c_str());
  }
}

TEST_F(ShellSettings, EveryTruncationOfAStoreIsRejected) {
  ForceDirectories(folder);
  const std::string valid = kKnownXml;
  // Only the final line feed may go; any shorter prefix is incomplete.
  for (std::size_t len = 0; len + 1 < valid.size(); ++len) {
    // len runs from 0 to size - 2, so the only truncation left out of this loop is the one that
    // drops just the final line feed.
    WriteAll(file, valid.substr(0, len));
    ASSERT_EQ(SettingsNormalisedText(file), "") << "accepted a prefix of " << len << " bytes";
  }
  WriteAll(file, valid.substr(0, valid.size() - 1));
  // The file one byte short is accepted, and normalising it restores the final line feed.
  EXPECT_EQ(SettingsNormalisedText(file), valid);
}

TEST_F(ShellSettings, ToleratedVariationsAreReadNotSetAside) {
  ForceDirectories(folder);
  // This file has a byte-order mark, single-quoted attributes, CRLF line ends, a comment, a
  // swapped attribute order, CDATA, a hex character reference and an unknown element. All of these
  // must parse without the file being set aside.
  WriteAll(file,
           "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\r\n"
           "<!-- written by hand -->\r\n"
           "<XMLReg>\r\n"
           " <Key Name='HKEY_CURRENT_USER'><Key Name=\"SOFTWARE\"><Key Name=\"QVT\">\r\n"
           "  <Key Name=\"Quorvanta Rodiriv\">\r\n"
           "   <Value Type=\"1\" Name=\"Num\">-7</Value>\r\n"
           "   <Value Name=\"Text\" Type=\"2\"><![CDATA[a<b]]>&#x41;\xC3\xA9</Value>\r\n"
           "   <Value Name=\"NoType\">x</Value>\r\n"
           "   <Unknown><Nested/></Unknown>\r\n"
           "  </Key></Key></Key></Key>\r\n"
           "</XMLReg>\r\n");
  TRegistry reg;
  // This is checked right after the store is built, so it shows that loading this file did not set
  // it aside.
  EXPECT_FALSE(SettingsFileWasReset());
  ASSERT_TRUE(reg.OpenKeyReadOnly(QVRegistryKey));
  EXPECT_EQ(reg.ReadInteger("Num"), -7);
  // The CDATA gives "a<b" as written, &#x41; gives "A", and the raw bytes that follow pass through
  // unchanged.
  EXPECT_EQ(reg.ReadString("Text"), "a<bA\xC3\xA9");
  // A value with no Type attribute is dropped on its own; the rest of the file is still read.
  EXPECT_FALSE(reg.ValueExists("NoType"));
}

TEST_F(ShellSettings, TwoThreadsWritingAtOnceBothSurvive) {
  ASSERT_TRUE(Write([](TRegistry& r) { r.WriteString("Existing", "kept"); }));
  // Both objects read the file before either closes: each must still keep
  // the other's value.
  std::barrier sync(2);
  auto writer = [&](const std::string& name, std::int32_t value) {
    TRegistry reg;
    reg.OpenKey(QVRegistryKey, true);
    reg.WriteInteger(name, value);
    // Both objects have read the file before either passes the barrier. Each CloseKey must
    // therefore merge onto the file as it is now, not save its own stale copy.
    sync.arrive_and_wait();
    EXPECT_TRUE(reg.CloseKey());
  };
  std::thread a(writer, "FromA", 1), b(writer, "FromB", 2);
  a.join();
  b.join();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(QVRegistryKey));
  EXPECT_EQ(reg.ReadInteger("FromA"), 1);
  EXPECT_EQ(reg.ReadInteger("FromB"), 2);
  EXPECT_EQ(reg.ReadString("Existing"), "kept");
}

TEST_F(ShellSettings, ManyWritersAndDeletersLoseNothing) {
  ASSERT_TRUE(Write([](TRegistry& r) {
    for (int t = 0; t < 4; ++t) r.WriteInteger("Old" + std::to_string(t), t);
  }));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 15; ++i) {
        TRegistry reg;
        reg.OpenKey(QVRegistryKey, true);
        reg.WriteString("T" + std::to_string(t) + "_" + std::to_string(i), "v");
        // Deleting partway through checks that deletes also survive other threads' merges. A stale
        // copy must not bring an Old value back.
        if (i == 7) reg.DeleteValue("Old" + std::to_string(t));
      }  // the destructor writes
    });
  for (auto& th : threads) th.join();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(QVRegistryKey));
  for (int t = 0; t < 4; ++t) {
    EXPECT_FALSE(reg.ValueExists("Old" + std::to_string(t)));
    for (int i = 0; i < 15; ++i)
      EXPECT_TRUE(reg.ValueExists("T" + std::to_string(t) + "_" + std::to_string(i))) << t << i;
  }
}

TEST_F(ShellSettings, AFailedWriteLeavesTheOldFileWholeAndIsReported) {
  // The second value is twice as large, so its save does not fit within the 1024-byte limit set
  // around CloseKey below.
  ASSERT_TRUE(Write([](TRegistry& r) { r.WriteString("Big", std::string(3000, 'x')); }));
  const std::string old = ReadAll(file);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    reg.WriteString("Big", std::string(6000, 'y'));
    {
      // The scope puts only this CloseKey under the limit. The save the destructor makes later
      // runs without it.
      FileSizeLimit limit(1024);
      EXPECT_FALSE(reg.CloseKey());
    }
    EXPECT_NE(reg.LastError().find("not saved"), std::string::npos) << reg.LastError();
    EXPECT_FALSE(SettingsLastWriteError().empty());
    EXPECT_EQ(ReadAll(file), old);
    EXPECT_EQ(CountEntries(folder), 1);  // no temporary file left behind
  }  // the pending change is written when the object goes
  // The destructor's save succeeded, and a successful save clears the last write error.
  EXPECT_TRUE(SettingsLastWriteError().empty());
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(QVRegistryKey));
  EXPECT_EQ(reg.ReadString("Big"), std::string(6000, 'y'));
}

TEST_F(ShellSettings, AFileThatCannotBeReadIsNotReplaced) {
  ForceDirectories(file);  // a folder where the file should be
  TRegistry reg;
  EXPECT_FALSE(SettingsFileWasReset());
  // Opening works in memory only; the failure shows when the save is attempted.
  ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
  reg.WriteInteger("X", 1);
  EXPECT_FALSE(reg.CloseKey());
  EXPECT_FALSE(reg.LastError().empty());
  // The folder in the file's place is neither removed nor set aside as .bad.
  EXPECT_TRUE(IsDir(file));
  ::rmdir(file.c_str());
}

TEST_F(ShellSettings, TheFileIsReadableByItsOwnerOnly) {
  ASSERT_TRUE(Write([](TRegistry& r) { r.WriteString("Logtoken", "secret"); }));
  EXPECT_EQ(Mode(file), 0600u);
  ::chmod(file.c_str(), 0644);
  // Saving over a file whose mode was loosened to 0644 brings it back to 0600.
  ASSERT_TRUE(Write([](TRegistry& r) { r.WriteString("Logtoken", "other"); }));
  EXPECT_EQ(Mode(file), 0600u);
}

TEST_F(ShellSettings, FileLocationFallsBackWhenUnset) {
  EXPECT_EQ(SettingsFileName(), file);
  // A path with no trailing slash gets one added before the file name.
  RegistryXMLPath = dir / "no/slash";
  EXPECT_EQ(SettingsFileName(), dir / "no/slash/quorvanta_rodiriv.conf");
  RegistryXMLFileName = "";
  // An empty file name falls back to reg.xml in the same folder.
  EXPECT_EQ(SettingsFileName(), dir / "no/slash/reg.xml");
  RegistryXMLPath = "";
  ::setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
  // With no path set, the file goes in a quorvanta folder under XDG_CONFIG_HOME.
  EXPECT_EQ(SettingsFileName(), dir / "quorvanta/reg.xml");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
