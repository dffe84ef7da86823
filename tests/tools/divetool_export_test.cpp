// "divetool export" cleans the chosen folder as the program's own export
// does: what killed exports left there (temporaries of processes that have
// ended) goes, a running export's temporaries and the diver's files stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// Passed to posix_spawn so that divetool runs with this test program's environment unchanged.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Each instance is a fresh folder made by mkdtemp and removed with everything in it when the
// instance goes; path ends in "/" so that file names can be appended directly.
struct TempFolder {
  std::string path;
  TempFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the name sits in a mutable
    // string and t.data() is passed.
    std::string t = (fs::temp_directory_path() / "qvdivetoolXXXXXX").string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    path = t + "/";
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs divetool; the exit status, stderr in Err.
int RunDivetool(std::vector<std::string> args, const std::string& errPath, std::string& err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stderr (descriptor 2) goes to errPath, truncated first, so Err holds only this
  // run's output; stdout stays the test's own.
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), DIVETOOL_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // DIVETOOL_PATH is both the file run and argv[0].
  const int rc = posix_spawn(&pid, DIVETOOL_PATH, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // EXPECT rather than ASSERT, because ASSERT_ macros only work in functions returning void.
  EXPECT_EQ(rc, 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  err = ReadAll(errPath);
  // A child ended by a signal gives -1, which no exit status equals, so a caller comparing with 0
  // fails.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The id of a process that has ended (and been reaped).
std::string EndedPid() {
  const pid_t child = ::fork();
  // _exit rather than exit, so the child runs none of the test program's atexit handlers or static
  // destructors.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // Waited for before this, so no live process holds the id while the run uses it.
  return std::to_string(child);
}

struct ExportCase {
  const char* name;
  std::vector<std::string> args;  // after "export"; "@" is the chosen folder
  const char* written;            // a file the export writes there
};

// gtest prints the parameter through this in failure messages, so a failing case shows its name
// instead of raw bytes.
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class DivetoolExportCleans : public ::testing::TestWithParam<ExportCase> {};

TEST_P(DivetoolExportCleans, TheLeftoversOfEndedExportsAndNothingElse) {
  TempFolder out, work;
  const std::string ended = EndedPid();
  // The runner stays alive while divetool runs, so its temporary counts as a running export's and
  // must survive.
  const std::string live = std::to_string(::getppid());  // the test runner
  // The only names expected to go: the export temporary prefix, an ended process's id, then "_"
  // and a number.
  const std::vector<std::string> gone = {".qxexport.tmp" + ended + "_0", ".qxexport.tmp" + ended + "_17"};
  // Near misses that must stay: a live id, no leading dot, a suffix after the number, another base
  // name, or no id at all.
  const std::vector<std::string> kept = {
      ".qxexport.tmp" + live + "_3",          // an export still running
      "budget.tmp2024_1",                     // the diver's own files
      "notes.txt.tmp1_2",
      ".holiday.part3",
      "site.tmp5_5",
      "all.uddf.tmp" + ended + "_1",
      ".qxexport",
      ".qxexport.tmp" + ended + "_4.keep",
      "qxexport.tmp" + ended + "_5",
  };
  // Every file is dated two hours back, so a file that stays is kept because of its name and not
  // because it is new.
  const std::time_t old = std::time(nullptr) - 2 * 3600;
  for (const auto* names : {&gone, &kept})
    for (const std::string& n : *names) {
      std::ofstream(out.path + n) << "x";
      const struct timeval tv[2] = {{old, 0}, {old, 0}};
      ::utimes((out.path + n).c_str(), tv);
    }

  std::vector<std::string> args = {"export"};
  // "@all.uddf" becomes the folder plus "all.uddf"; "@" alone becomes the folder itself, with its
  // trailing slash.
  for (const std::string& a : GetParam().args) args.push_back(a.starts_with("@") ? out.path + a.substr(1) : a);
  std::string err;
  // ASSERT, so the file checks below are skipped after a failed run; divetool's stderr is shown
  // with the failure.
  ASSERT_EQ(RunDivetool(args, work.path + "stderr.txt", err), 0) << err;
  EXPECT_TRUE(fs::is_regular_file(out.path + GetParam().written));
  for (const std::string& n : gone) EXPECT_FALSE(fs::exists(out.path + n)) << n;
  // Reading back "x" checks both that the file still exists and that its content is untouched.
  for (const std::string& n : kept) EXPECT_EQ(ReadAll(out.path + n), "x") << n;
  // Nothing of the run itself is left.
  for (const auto& e : fs::directory_iterator(out.path)) {
    const std::string n = e.path().filename().string();
    // Any temporary name not listed in kept was either left by this run or missed by the cleaning.
    if (n.rfind(".qxexport.tmp", 0) == 0) {
      EXPECT_TRUE(std::find(kept.begin(), kept.end(), n) != kept.end()) << n;
    }
  }
}

const std::string kDive = std::string(QV_LOADER_FIXTURES) + "/00012345_005_01-Jan-2000.qxdive";
const std::string kOther = std::string(QV_LOADER_FIXTURES) + "/18052345_007_13-Sep-2020.qxdive";

// The last argument makes each case's name its test name, such as Kinds/DivetoolExportCleans.uddf.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DivetoolExportCleans,
    ::testing::Values(ExportCase{"uddf", {"uddf", "@all.uddf", kDive, kOther}, "all.uddf"},
                      ExportCase{"csv_of_several", {"csv", "@", kDive, kOther}, "005_01-Jan-2000.csv"},
                      ExportCase{"txt_of_one", {"txt", "@one.txt", kDive}, "one.txt"}),
    [](const ::testing::TestParamInfo<ExportCase>& i) { return std::string(i.param.name); });

}  // namespace
