// Listing the dive files of a data folder reads the folder once and asks the
// file system about an entry only where the listing does not say what it is
// (a link). A link is followed: to a folder it is left out, to a file or to
// nothing it is listed; the folder may be named with or without a final "/".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "views/divefigures.h"

namespace fs = std::filesystem;

TEST(DiveFileListing, LinksAreFollowedAndTheFolderNamedEitherWay) {
  char tmpl[] = "/tmp/qv_divefilesXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  std::ofstream(dir / "00000001_001_01-Jan-2020.qxdive").put('x');
  fs::create_directory(dir / "kept");
  fs::create_symlink(dir / "kept", dir / "linked_folder.qxdive");
  fs::create_symlink(dir / "00000001_001_01-Jan-2020.qxdive", dir / "00000001_002_02-Jan-2020.qxdive");
  fs::create_symlink(dir / "gone", dir / "00000001_003_03-Jan-2020.qxdive");
  const std::vector<std::string> want{"00000001_001_01-Jan-2020", "00000001_002_02-Jan-2020",
                                      "00000001_003_03-Jan-2020"};
  EXPECT_EQ(ListDiveFiles(dir.string() + "/"), want);
  EXPECT_EQ(ListDiveFiles(dir.string()), want);
  fs::remove_all(dir);
}
