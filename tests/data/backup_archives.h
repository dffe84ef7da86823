#pragma once
// Archives and folder listings for the backup and import tests (GoogleTest).
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/shell_testdir.h"

namespace backuptest {

using TEntries = std::vector<std::pair<std::string, std::string>>;
using TFolder = std::map<std::string, std::string>;

// A zip archive of the entries, deflated.
inline void MakeArchive(const std::string& path, const TEntries& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_NE(src, nullptr);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// Every regular file of a folder (not below) with its content.
inline TFolder Files(const std::string& dir) {
  TFolder m;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) m[e.path().filename().string()] = shelltest::ReadAll(e.path().string());
  return m;
}

// Names in a folder that start with prefix.
inline std::vector<std::string> Named(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.rfind(prefix, 0) == 0) out.push_back(n);
  }
  return out;
}

}  // namespace backuptest
