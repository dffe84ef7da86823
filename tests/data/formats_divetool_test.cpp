// divetool, the command-line helper that tests and fixtures use, run as a
// separate process on files in a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Gives each test a folder named by the process id under the system temp path, which is removed
// with its contents after the test.
class Divetool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("formats_divetool_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static void Write(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // Reads the whole file as bytes, so a missing file gives an empty vector.
  static Bytes Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // Runs divetool with the arguments; returns the exit status, stderr in Err.
  int Run(std::vector<std::string> args, std::string& err) {
    const std::string errPath = Path("stderr.txt");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard error goes to stderr.txt, truncated on each run, so Err holds only this
    // run's output.
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The tool's path also serves as argv[0].
    args.insert(args.begin(), DIVETOOL_PATH);
    std::vector<char*> argv;
    // The pointers point into args, which lives until the spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, DIVETOOL_PATH, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    const Bytes e = Read(errPath);
    err.assign(e.begin(), e.end());
    // A child ended by a signal gives -1 instead of an exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
};

// The same 269-byte published small form the format tests use, built byte by byte.
Bytes VectorSmall() {
  Bytes b = {0x18, 0x5A, 0xCF, 0xB9, 0x31, 0x59, 0xB1, 0x08};
  b.resize(8 + 253, 0);
  for (std::uint8_t x : {0x00, 0x02, 0xF5, 0x03, 0xC1, 0x89, 0xFE, 0x24}) b.push_back(x);
  return b;
}

TEST_F(Divetool, UnpacksTheVectorAndPacksItBack) {
  Write(Path("v.qxdive"), VectorSmall());
  std::string err;
  ASSERT_EQ(Run({"unpack", Path("v.qxdive"), Path("v.large")}, err), 0) << err;
  Bytes want(256, 0);
  for (std::uint8_t x : {0x00, 0x02, 0xF5, 0x03}) want.push_back(x);
  EXPECT_EQ(Read(Path("v.large")), want);

  // Packing the unpacked file and unpacking it again must give the same 260 bytes.
  ASSERT_EQ(Run({"pack", Path("v.large"), Path("w.qxdive")}, err), 0) << err;
  ASSERT_EQ(Run({"unpack", Path("w.qxdive"), Path("w.large")}, err), 0) << err;
  EXPECT_EQ(Read(Path("w.large")), want);
}

TEST_F(Divetool, BadInputGivesOneLineAndNonZero) {
  Bytes truncated = VectorSmall();
  // Keeps the first 100 bytes and the 4-byte tag, so the file still ends in the small tag but its
  // deflate data is cut.
  truncated.erase(truncated.begin() + 100, truncated.end() - 4);
  Write(Path("cut.qxdive"), truncated);
  Write(Path("large.bin"), Bytes(300, 1));
  Write(Path("import.qxdive"), Bytes{1, 2, 3, 0xB5, 0xAE, 0xE7, 0x61});
  // Every failing case names this file as output, and it must keep its three bytes.
  Write(Path("existing.out"), Bytes{9, 9, 9});
  const std::vector<std::vector<std::string>> cases = {
      {"unpack", Path("cut.qxdive"), Path("existing.out")},
      {"unpack", Path("large.bin"), Path("existing.out")},
      {"unpack", Path("import.qxdive"), Path("existing.out")},
      {"unpack", Path("missing.qxdive"), Path("existing.out")},
      {"pack", Path("import.qxdive"), Path("existing.out")},
      {"pack", Path("missing"), Path("existing.out")},
  };
  for (const auto& args : cases) {
    std::string err;
    EXPECT_NE(Run(args, err), 0) << args[0] << " " << args[1];
    // Each failure writes exactly one line to standard error.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(Read(Path("existing.out")), (Bytes{9, 9, 9}));  // never half written
  }
  std::string err;
  // An unknown command and a call with no arguments both exit with 2.
  EXPECT_EQ(Run({"frobnicate"}, err), 2);
  EXPECT_EQ(Run({}, err), 2);
}

}  // namespace
