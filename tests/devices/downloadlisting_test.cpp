// A download looks for older files of its dives (whose descriptions it
// keeps) in one listing of the data folder made before the first dive is
// saved, not with a look-up per dive: a file the listing holds gives its
// description, one it does not hold is not read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "core/folders.h"
#include "data/divefile.h"
#include "devices/downloadengine.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_testdirs.h"
#include "peers/dr5vol_transfer.h"

namespace fs = std::filesystem;

TEST(DownloadListing, OnlyFilesTheListingHoldsAreAskedForADescription) {
  dr5vol::TestDirs dirs;
  dr5vol::DR5Image img;
  img.AddDive(x1sim::MakeDive(600000000, 12, 3));
  img.SetSettings();
  dr5vol::SilentReporter rep;
  const TTransferResult r = dr5vol::TransferFromTestVolume(img.WriteVolume(dirs.volumes(), "DR5"), dirs.data(), rep);
  ASSERT_EQ(r.NewDives.size(), 1u);
  const std::string name = r.NewDives[0].FileName;
  const std::string path = dirs.data() + name + ".qxdive";
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(path, bytes));
  TMemoryStream large(bytes.begin(), bytes.end());
  ASSERT_FALSE(SmallToLarge(large));
  TMemoryStream described = large;
  std::memcpy(described.data(), "Night dive", 11);
  ASSERT_TRUE(LargeToSmall(described));
  ASSERT_TRUE(WriteFileAtomic(path, std::string(described.begin(), described.end())));

  std::unordered_set<std::string> listed;
  ASSERT_TRUE(ListDiveFileNames(dirs.data(), listed));
  EXPECT_EQ(listed, (std::unordered_set<std::string>{name + ".qxdive"}));

  struct Case {
    const char* What;
    bool Listed;
    const char* Kept;
  };
  const Case cases[] = {{"listed", true, "Night dive"}, {"not listed", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_TRUE(WriteFileAtomic(path, std::string(described.begin(), described.end())));
    const std::unordered_set<std::string> existing = c.Listed ? listed : std::unordered_set<std::string>{};
    std::vector<std::uint8_t> image = large;
    SaveDiveImage(image, dirs.data(), name, nullptr, nullptr, &existing);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data())), c.Kept);
  }
}
