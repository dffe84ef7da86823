#pragma once
// A fresh data folder, settings folder and volume parent folder per test,
// all under one temporary root that is removed afterwards. The program's
// folder globals point into it while it lives.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/folders.h"

namespace dr5vol {

struct TestDirs {
  std::string root;
  TestDirs() {
    char tmpl[] = "/tmp/dr5test.XXXXXX";
    root = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/divedata");
    std::filesystem::create_directories(root + "/settings");
    std::filesystem::create_directories(root + "/volumes");
    DiveData = data();
    RegistryXMLPath = root + "/settings/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
  }
  ~TestDirs() {
    std::error_code ec;
    std::filesystem::permissions(root + "/divedata", std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root, ec);
  }
  TestDirs(const TestDirs&) = delete;
  TestDirs& operator=(const TestDirs&) = delete;
  std::string data() const { return root + "/divedata/"; }
  std::string volumes() const { return root + "/volumes"; }
};

}  // namespace dr5vol
