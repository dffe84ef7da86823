// The first listing of a data folder stamps every dive without an entry in
// "PDE_data.ini". With thousands of dives this must be one write of the
// file: a write per dive rewrote and flushed the whole growing file each
// time, so the first listing of 10,000 dives took over a minute and grew with
// the square of the dives.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/shell_testdir.h"
#include "online/dan/pdedata.h"

namespace {

// Counts the times a file of the folder was put in place under Name (a
// rename onto it, as every save of the program does) or written directly.
class WritesOf {
 public:
  WritesOf(const std::string& Folder, std::string Name) : name_(std::move(Name)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, Folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~WritesOf() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Watching() const { return fd_ >= 0; }
  int Count() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return count_;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0 && name_ == e->name) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  std::string name_;
  int fd_ = -1;
  int count_ = 0;
};

struct SearchCase {
  const char* name;
  int dives;
  std::string before;  // the file as it was, "" for none
  int stamped;         // dives without an entry before
  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class DanOldDiveSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DanOldDiveSearch, StampsEveryDiveInOneWriteOfTheFile) {
  shelltest::TempDir dir;
  const std::string folder = dir.path + "/";
  if (!GetParam().before.empty()) shelltest::WriteAll(folder + PDEDataFileName, GetParam().before);
  std::vector<std::string> names;
  for (int i = 1; i <= GetParam().dives; ++i) {
    char n[64];
    std::snprintf(n, sizeof n, "00054321_%04d_01-Jan-2020", i);
    names.push_back(n);
  }
  WritesOf writes(folder, PDEDataFileName);
  ASSERT_TRUE(writes.Watching());

  EXPECT_EQ(PDESearchOldDives(names, folder), GetParam().stamped);
  EXPECT_EQ(writes.Count(), 1);
  const std::vector<TSubmitEntry> h = PDE_SubmitHistory(folder);
  ASSERT_EQ(h.size(), static_cast<std::size_t>(GetParam().dives));
  const std::string today = std::to_string(TodayDayNumber());
  int fresh = 0;
  for (const TSubmitEntry& e : h) fresh += e.State == ssSurveyStart && e.Date == today;
  EXPECT_EQ(fresh, GetParam().stamped);
}

INSTANTIATE_TEST_SUITE_P(
    Folder, DanOldDiveSearch,
    ::testing::Values(SearchCase{"ThousandsOfDivesNoFile", 3000, "", 3000},
                      // Entries already there keep their state and date.
                      SearchCase{"SomeKnownAlready", 2000,
                                 "[Details]\nsubmits=2\n[00054321_0002]\nstate=3\ndate=9\n"
                                 "[00054321_1999]\nstate=0\ndate=9\n",
                                 1998}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
