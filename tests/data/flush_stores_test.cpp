// The stores when the folder they write into cannot be flushed after their
// files took their names: each is written all the same (nothing undone, the
// new content in place), says with the system's reason that it may not
// survive a power cut where it reports to the diver, and gives that to its
// caller where it does not. The same writes with the flush working say
// nothing. The failed flushes come through the core's folder-flush hook
// (the import's through its own hooks).
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/bytes.h"
#include "core/folders.h"
#include "core/inifile.h"
#include "core/settingsstore.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_archives.h"
#include "data/backup_dives.h"
#include "data/bookmarks.h"
#include "data/calibrations.h"
#include "data/devicelayouts.h"
#include "data/export/diveexport.h"
#include "data/exports_dives.h"
#include "data/fixture_builder.h"
#include "data/gasmixes.h"
#include "data/importjournal.h"
#include "data/packing.h"
#include "data/serialmap.h"
#include "data/summaryindex.h"
#include "support/failingfolderflush.h"

namespace fs = std::filesystem;
using flushtest::InPlaceButNotSafe;
using flushtest::TFailingFolderFlush;
using flushtest::Unslashed;
using shelltest::ReadAll;
using shelltest::WriteAll;

namespace {

// The folders of one case: the data folder (the globals point at it), a
// folder for exports and one for another program's files.
struct TRoot {
  shelltest::TempDir dir;
  std::string data = dir.path + "/divedata/", out = dir.path + "/out/", other = dir.path + "/other/";
  std::string savedData = DiveData, savedMixes = GasMixesFile;
  TRoot() {
    for (const auto& f : {data, out, other}) fs::create_directories(f);
    DiveData = data;
    GasMixesFile = data + "gasmixes.dat";
    Flash_Chip = 1;
  }
  ~TRoot() {
    DiveData = savedData;
    GasMixesFile = savedMixes;
  }
};

// What a store's write gave: whether it wrote, whether the new content is
// in place, what it said of its folder, and the text the diver is shown
// about it ("" when none).
struct TWrote {
  bool written = false;
  bool holdsNew = false;
  TNotDurable notDurable;
  std::string said;
};

struct StoreCase {
  const char* name;
  // The folder whose flush fails.
  std::function<std::string(const TRoot&)> folder;
  // Writes the store; error is the errno the flush fails with (0: it works).
  std::function<TWrote(const TRoot&, int error)> write;
  // The text the diver is shown when the flush fails (reason: the system's).
  std::function<std::string(const TRoot&, const std::string& reason)> said;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

std::string DataFolder(const TRoot& r) { return r.data; }
std::string NothingSaid(const TRoot&, const std::string&) { return {}; }

// The import's flush of the data folder fails through its hooks.
struct TImportFolderFails : TImportHooks {
  std::string folder;
  int error = 0;
  int SyncFile(int fd) override {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
    if (error != 0 && n > 0 && std::string(buf, static_cast<std::size_t>(n)) == folder) return error;
    return TImportHooks::SyncFile(fd);
  }
};

std::array<std::uint8_t, PO2CalibrationPageSize> SignedPage() {
  std::array<std::uint8_t, PO2CalibrationPageSize> p;
  p.fill(0xFF);
  PutLE16(p.data() + PO2CalSignatureOffset, PO2CalSignature);
  return p;
}

const StoreCase kStores[] = {
    {"atomic_write", DataFolder,
     [](const TRoot& r, int) {
       TWrote w;
       WriteAll(r.data + "notes.txt", "old");
       w.written = WriteFileAtomic(r.data + "notes.txt", "new", -1, nullptr, &w.notDurable);
       w.holdsNew = ReadAll(r.data + "notes.txt") == "new";
       return w;
     },
     NothingSaid},
    {"group_commit", DataFolder,
     [](const TRoot& r, int) {
       TWrote w;
       TGroupCommit group;
       for (const char* n : {"a.txt", "b.txt", "c.txt"}) group.Stage(r.data + n, std::string("new ") + n);
       w.written = group.Commit(nullptr, nullptr, &w.notDurable) == 3;
       w.holdsNew = ReadAll(r.data + "a.txt") == "new a.txt" && ReadAll(r.data + "c.txt") == "new c.txt";
       return w;
     },
     NothingSaid},
    {"ini_file", DataFolder,
     [](const TRoot& r, int) {
       TWrote w;
       TIniFile ini(r.data + "store.ini");
       w.written = ini.WriteString("Details", "Name", "Reef");
       w.notDurable = ini.NotDurable();
       w.holdsNew = TIniFile(r.data + "store.ini").ReadString("Details", "Name", "") == "Reef";
       return w;
     },
     NothingSaid},
    {"serial_map", DataFolder,
     [](const TRoot&, int) {
       TWrote w;
       w.written = WriteIniFile("00012345", &w.notDurable);
       w.holdsNew = ReadDeviceSerials() == std::vector<std::string>{"00012345"};
       return w;
     },
     NothingSaid},
    {"display_names", DataFolder,
     [](const TRoot&, int) {
       TWrote w;
       w.written = WriteFileNameAliases({{"00012345_001_01-Jan-2020", "Blue Hole"}}, &w.notDurable);
       w.holdsNew = ReadFileNameAlias("00012345_001_01-Jan-2020") == "Blue Hole";
       return w;
     },
     NothingSaid},
    {"bookmark_added", DataFolder,
     [](const TRoot&, int) {
       TWrote w;
       AddBookmark(95, 1, "00012345_001_01-Jan-2020", "Turn", &w.notDurable);
       w.written = true;
       const auto stored = ReadBookmarkFile(BookmarkFileName());
       w.holdsNew = stored.size() == 1 && stored[0].Text == "Turn" && BookmarksAll == stored;
       return w;
     },
     NothingSaid},
    {"bookmarks_merged", DataFolder,
     [](const TRoot& r, int) {
       TWrote w;
       const TBookMark b{2, 300, "Wreck", "00012345_002_01-Jan-2020"};
       const auto record = EncodeBookMark(b);
       WriteAll(r.other + "Bookmarks.dat", std::string(record.begin(), record.end()));
       MergeBookmarks(r.other + "Bookmarks.dat", &w.notDurable);
       w.written = true;
       w.holdsNew = ReadBookmarkFile(BookmarkFileName()) == std::vector<TBookMark>{b};
       return w;
     },
     NothingSaid},
    {"calibrations_after_a_transfer", DataFolder,
     [](const TRoot&, int) {
       TWrote w;
       // After a transfer (page A signed, page B not), then page B by itself.
       auto unsignedPage = SignedPage();
       unsignedPage.fill(0xFF);
       for (const auto& e : SaveTransferCalibrations("321", SignedPage(), unsignedPage, 45100)) w.said += e;
       w.written = SaveCalibrationData("321", SignedPage().data(), Flash_Page_Constant(FP_PO2CalPageB), 45100,
                                       nullptr, &w.notDurable);
       std::vector<std::string> files;
       GetLatestCalibFile(files, true);
       w.holdsNew = files == std::vector<std::string>{"00000321_45100_f.calib", "00000321_45100_o.calib"};
       return w;
     },
     [](const TRoot& r, const std::string& reason) {
       return "The PO2 calibration page " + InPlaceButNotSafe(false, reason) + ". The data folder is " +
              Unslashed(r.data) + ".";
     }},
    {"tank_list", DataFolder,
     [](const TRoot&, int) {
       TWrote w;
       const std::vector<TTankSize> tanks = {{"AL80", 11.1f, false, 207.0f, 0}};
       w.written = WriteTankList(GasMixesFile, tanks, nullptr, &w.notDurable);
       w.holdsNew = ReadTankList(GasMixesFile) == tanks;
       return w;
     },
     NothingSaid},
    {"summary_index", DataFolder,
     [](const TRoot&, int) {
       TWrote w;
       TDiveSmry s;
       s.Filename = "00012345_001_01-Jan-2020";
       s.DiveNumber = 1;
       w.written = PublishDiveSummary({s}, nullptr, &w.notDurable);
       w.holdsNew = DiveSummaryExist();
       return w;
     },
     NothingSaid},
    {"export", [](const TRoot& r) { return r.out; },
     [](const TRoot& r, int) {
       TWrote w;
       TExportRequest q;
       q.Files = {exporttest::WriteDive(r.data, "00732215_042_04-Mar-2021", exporttest::MetricDive())};
       q.ChosenFileName = r.out + "042_04-Mar-2021";
       q.Now = exporttest::kNow;
       const TExportOutcome o = ExportDives(q);
       w.written = o.Failures.empty() && o.Written.size() == 3;
       w.holdsNew = fs::exists(o.UDDFFile);
       w.notDurable = o.NotDurable;
       if (o.NotDurable) w.said = ExportNotDurableMessage(o.NotDurable);
       return w;
     },
     [](const TRoot& r, const std::string& reason) {
       return "Export not stored safely.|The exported files " + InPlaceButNotSafe(true, reason) +
              ". The folder is " + Unslashed(r.out) + ".";
     }},
    {"backup", [](const TRoot& r) { return r.out; },
     [](const TRoot& r, int) {
       TWrote w;
       WriteAll(r.data + "00012345_001_01-Jan-2020.qxdive", backuptest::DiveBytes(1));
       const std::string archive = r.out + "qxdlm_dives.zip";
       const TBackupResult b = WriteBackupArchive(archive, BackupFileList(r.data, {}), nullptr, r.out);
       w.written = b.Ok;
       w.holdsNew = b.Entries == 1 && fs::exists(archive);
       w.notDurable = b.NotDurable;
       if (b.NotDurable) w.said = BackupNotDurableMessage(archive, b.NotDurable);
       return w;
     },
     [](const TRoot& r, const std::string& reason) {
       return "Export / backup dive files|The backup \"" + r.out + "qxdlm_dives.zip\" " +
              InPlaceButNotSafe(false, reason) + ".";
     }},
    {"import", DataFolder,
     [](const TRoot& r, int error) {
       TWrote w;
       const std::string dive = "00012345_001_01-Jan-2020.qxdive", fresh = backuptest::DiveBytes(9);
       WriteAll(r.data + dive, backuptest::DiveBytes(1));
       backuptest::MakeArchive(r.other + "in.zip", {{dive, fresh}, {"00012345_001_01-Jan-2020.txt", "Wreck"}});
       TImportFolderFails hooks;
       hooks.folder = Unslashed(r.data);
       hooks.error = error;
       SetImportHooks(&hooks);
       const TImportResult i = ImportBackupArchive(r.other + "in.zip", r.data);
       SetImportHooks(nullptr);
       w.written = i.Ok && i.FilesWritten == 2;
       w.holdsNew = ReadAll(r.data + dive) == fresh && ReadAll(r.data + "00012345_001_01-Jan-2020.txt") == "Wreck";
       w.notDurable = i.NotDurable;
       if (i.NotDurable) w.said = ImportNotDurableText(i.NotDurable);
       return w;
     },
     [](const TRoot& r, const std::string& reason) {
       return "The imported files " + InPlaceButNotSafe(true, reason) + ". The data folder is " +
              Unslashed(r.data) + ".";
     }},
    {"planner_transfer", DataFolder,
     [](const TRoot& r, int) {
       TWrote w;
       WriteAll(r.other + "00012345_001_01-Jan-2020.kjdive", backuptest::DiveBytes(3));
       w.written = ImportPlannerFolder(r.other, r.data, nullptr, &w.notDurable) == 1;
       w.holdsNew = ReadAll(r.data + "00012345_001_01-Jan-2020.qxdive") == backuptest::DiveBytes(3);
       if (w.notDurable) w.said = ImportNotDurableText(w.notDurable);
       return w;
     },
     [](const TRoot& r, const std::string& reason) {
       return "The imported files " + InPlaceButNotSafe(true, reason) + ". The data folder is " +
              Unslashed(r.data) + ".";
     }},
};

class StoreFlushFailures : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreFlushFailures, WrittenAllTheSameAndSaidWhereTheStoreReports) {
  const StoreCase& c = GetParam();
  for (const int error : {0, EIO}) {
    SCOPED_TRACE(error ? "the folder's flush fails" : "the folder's flush works");
    TRoot root;
    std::optional<TFailingFolderFlush> flush;
    if (error) flush.emplace(c.folder(root), error);
    const TWrote w = c.write(root, error);
    EXPECT_TRUE(w.written);
    EXPECT_TRUE(w.holdsNew) << "nothing undone: the new content is in place";
    if (!error) {
      EXPECT_FALSE(w.notDurable) << w.notDurable.Errno;
      EXPECT_EQ(w.said, "");
      continue;
    }
    EXPECT_EQ(w.notDurable.Errno, error);
    EXPECT_EQ(w.notDurable.Folder, Unslashed(c.folder(root)));
    EXPECT_EQ(w.said, c.said(root, std::strerror(error)));
  }
}

INSTANTIATE_TEST_SUITE_P(Flush, StoreFlushFailures, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

// A store that writes nothing (the serial is registered already) says
// nothing either, whatever its folder's flush would do.
TEST(SerialMapFlush, NoWriteNoWord) {
  TRoot root;
  ASSERT_TRUE(WriteIniFile("00012345"));
  TFailingFolderFlush flush(root.data, EIO);
  TNotDurable notDurable;
  EXPECT_TRUE(WriteIniFile("00012345", &notDurable));
  EXPECT_FALSE(notDurable);
  EXPECT_EQ(flush.Seen(), 0);
}

// The packing pass says nothing to the diver; rewrites its folder could not
// be flushed after are in place, and the pass gives no fingerprint, so the
// next start walks the folder again.
TEST(PackingPassFlush, RewritesTheDiskMayNotKeepAreWalkedAgain) {
  TRoot root;
  for (int n = 1; n <= 3; ++n) {
    fixtures::X1Dive d;
    for (int i = 0; i < 20; ++i) d.Samples.push_back(fixtures::Sample(static_cast<std::uint16_t>(100 + n + i), 210));
    fixtures::WriteFile(root.data + "00012345_00" + std::to_string(n) + "_01-Jan-2020.qxdive",
                        fixtures::X1LargeForm(d));
  }
  TPackingPassResult r;
  {
    TFailingFolderFlush flush(root.data, EIO);
    r = RunPackingPass(root.data, 0, {});
  }
  EXPECT_EQ(r.Packed, 3) << "the rewrites are in place";
  EXPECT_FALSE(r.WriteFailed);
  EXPECT_EQ(r.NotDurable.Errno, EIO);
  EXPECT_FALSE(r.NewFingerprint);
  // Once the folder can be flushed, a pass stores its fingerprint.
  const TPackingPassResult again = RunPackingPass(root.data, 0, {});
  EXPECT_FALSE(again.NotDurable);
  EXPECT_TRUE(again.NewFingerprint);
}

// The settings store: a write whose folder cannot be flushed is kept (the
// value is there, CloseKey succeeds) and the listener hears it once, in the
// words the diver reads; a later such write says nothing more.
struct TListener : TSettingsProblemListener {
  std::vector<std::string> failed, notDurable;
  void SettingsWriteFailed(const std::string& Text) override { failed.push_back(Text); }
  void SettingsNotDurable(const std::string& Text) override { notDurable.push_back(Text); }
};

TEST(SettingsFlush, KeptAndSaidOnce) {
  TRoot root;
  const std::string savedPath = RegistryXMLPath, savedName = RegistryXMLFileName;
  RegistryXMLPath = root.other;
  RegistryXMLFileName = "quorvanta_rodiriv.conf";
  TListener listener;
  SetSettingsProblemListener(&listener);
  {
    TFailingFolderFlush flush(root.other, EIO);
    for (const char* value : {"1", "2"}) {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
      reg.WriteString("DiveCompSelect", value);
      EXPECT_TRUE(reg.CloseKey()) << reg.LastError();
    }
    EXPECT_EQ(flush.Failed().size(), 2u);
  }
  SetSettingsProblemListener(nullptr);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(QVRegistryKey));
  EXPECT_EQ(reg.ReadString("DiveCompSelect"), "2") << "the last value written is kept";
  EXPECT_TRUE(listener.failed.empty());
  EXPECT_EQ(listener.notDurable,
            std::vector<std::string>{"The settings file " + root.other + "quorvanta_rodiriv.conf " +
                                     InPlaceButNotSafe(false, std::strerror(EIO)) + "."});
  EXPECT_EQ(SettingsLastWriteError(), "");
  RegistryXMLPath = savedPath;
  RegistryXMLFileName = savedName;
}

}  // namespace
