// What an export leaves in a folder and what it writes as its own date:
// the generator date of the UDDF document from the clock, every month and
// across a year end; the export temporaries recognised by name and removed
// by the next export into the folder, and nothing else of the diver's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/numformat.h"
#include "data/export/diveexport.h"
#include "data/export/exporttemp.h"
#include "data/export/uddf.h"
#include "data/exports_dives.h"

using namespace exporttest;
namespace fs = std::filesystem;

namespace {

// The process's time zone set to one without daylight saving for a test
// (a POSIX rule, so no zone database is needed), put back afterwards.
class FixedZone {
 public:
  explicit FixedZone(const char* Rule) {
    if (const char* tz = ::getenv("TZ")) old_ = tz;
    had_ = ::getenv("TZ") != nullptr;
    ::setenv("TZ", Rule, 1);
    ::tzset();
  }
  ~FixedZone() {
    if (had_) ::setenv("TZ", old_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

std::time_t Utc(int Year, int Month, int Day, int Hour, int Minute) {
  std::tm tm{};
  tm.tm_year = Year - 1900;
  tm.tm_mon = Month - 1;
  tm.tm_mday = Day;
  tm.tm_hour = Hour;
  tm.tm_min = Minute;
  return ::timegm(&tm);
}

std::set<std::string> Names(const std::string& Folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(Folder)) names.insert(e.path().filename().string());
  return names;
}

void Touch(const std::string& Path, const std::string& Text = "x") {
  std::ofstream(Path, std::ios::binary) << Text;
}

// A process id that belongs to no running process (a child that has ended
// and been reaped).
pid_t EndedPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace

TEST(UDDFGeneratorDate, ReadsTheClockInEveryMonthAndAcrossAYearEnd) {
  const FixedZone utc("UTC0");
  struct Case {
    int Y, M, D, h, m;
    const char* Text;
  };
  const Case cases[] = {
      {2026, 1, 12, 10, 15, "2026-01-12T10:15"},  {2026, 2, 12, 10, 15, "2026-02-12T10:15"},
      {2026, 3, 12, 10, 15, "2026-03-12T10:15"},  {2026, 4, 12, 10, 15, "2026-04-12T10:15"},
      {2026, 5, 12, 10, 15, "2026-05-12T10:15"},  {2026, 6, 12, 10, 15, "2026-06-12T10:15"},
      {2026, 7, 12, 10, 15, "2026-07-12T10:15"},  {2026, 8, 12, 10, 15, "2026-08-12T10:15"},
      {2026, 9, 12, 10, 15, "2026-09-12T10:15"},  {2026, 10, 12, 10, 15, "2026-10-12T10:15"},
      {2026, 11, 12, 10, 15, "2026-11-12T10:15"}, {2026, 12, 12, 10, 15, "2026-12-12T10:15"},
      // Month ends, a year end and a leap day.
      {2026, 1, 31, 23, 59, "2026-01-31T23:59"},  {2026, 2, 28, 23, 59, "2026-02-28T23:59"},
      {2026, 3, 1, 0, 0, "2026-03-01T00:00"},     {2026, 12, 31, 23, 59, "2026-12-31T23:59"},
      {2027, 1, 1, 0, 0, "2027-01-01T00:00"},     {2028, 2, 29, 12, 0, "2028-02-29T12:00"},
  };
  for (const Case& c : cases) {
    const std::time_t clock = Utc(c.Y, c.M, c.D, c.h, c.m);
    EXPECT_EQ(FormatISODateTime(LocalNow(clock)), c.Text);
  }
}

TEST(UDDFGeneratorDate, FollowsTheLocalZone) {
  // 2026-12-31 23:30 UTC is already the new year two hours east.
  const FixedZone east("XYZ-2");
  EXPECT_EQ(FormatISODateTime(LocalNow(Utc(2026, 12, 31, 23, 30))), "2027-01-01T01:30");
}

TEST(ExportTemporaries, OnlyTheExportsOwnNamesAreRecognised) {
  const std::pair<const char*, bool> cases[] = {
      {".qxexport.tmp123_0", true},
      {".qxexport.tmp1_99999", true},
      {".qxexport.tmp123_", false},
      {".qxexport.tmp_5", false},
      {".qxexport.tmp12a_5", false},
      {".qxexport.tmp123_5.csv", false},
      {"qxexport.tmp123_5", false},
      {".qxexport", false},
      {"042_04-Mar-2021.csv.tmp123_5", false},  // the form of other atomic saves
      {"uddf.tmp123_5", false},
      {"trip.uddf", false},
  };
  for (const auto& [name, own] : cases) EXPECT_EQ(IsExportTemporaryName(name), own) << name;
}

TEST(ExportTemporaries, TheNextExportRemovesLeftoversAndNothingElse) {
  TempDir data, out, elsewhere;
  const std::string dive = WriteDive(data.Path(), "00732215_042_04-Mar-2021", MetricDive());
  const std::string dead = std::to_string(EndedPid());
  const std::string mine = std::to_string(::getpid());
  // Left by exports cut short: by an ended process and by this one.
  const std::set<std::string> leftovers = {".qxexport.tmp" + dead + "_0", ".qxexport.tmp" + dead + "_17",
                                           ".qxexport.tmp" + mine + "_3"};
  for (const auto& n : leftovers) Touch(out.Path() + n, std::string(1000, 'u'));
  // The diver's own files, some named much like temporaries, a link and a
  // folder with an export temporary's name, and another program's export
  // still running (its process is alive: process 1).
  const std::set<std::string> divers = {"notes.txt", "trip.csv.tmp" + dead + "_1", "uddf.tmp" + dead + "_2",
                                        ".qxexport", ".qxexport.tmp" + dead + "_4.keep"};
  for (const auto& n : divers) Touch(out.Path() + n);
  Touch(elsewhere.Path() + "precious");
  fs::create_symlink(elsewhere.Path() + "precious", out.Path() + ".qxexport.tmp" + dead + "_5");
  fs::create_directory(out.Path() + ".qxexport.tmp" + dead + "_6");
  const std::string running = ".qxexport.tmp1_7";
  Touch(out.Path() + running);

  TExportRequest r;
  r.Files = {dive};
  r.ChosenFileName = out.Path() + "042_04-Mar-2021";
  r.Now = kNow;
  const TExportOutcome o = ExportDives(r);
  EXPECT_TRUE(o.Failures.empty());

  std::set<std::string> expected = divers;
  expected.insert({".qxexport.tmp" + dead + "_5", ".qxexport.tmp" + dead + "_6", running, "042_04-Mar-2021.uddf",
                   "042_04-Mar-2021.csv", "042_04-Mar-2021.txt"});
  EXPECT_EQ(Names(out.Path()), expected);
  EXPECT_EQ(ReadText(elsewhere.Path() + "precious"), "x");
}

TEST(ExportTemporaries, AnAbandonedOneOfALiveProcessGoesAfterADay) {
  TempDir out;
  const std::string old = out.Path() + ".qxexport.tmp1_8";
  const std::string fresh = out.Path() + ".qxexport.tmp1_9";
  Touch(old);
  Touch(fresh);
  const std::time_t twoDaysAgo = std::time(nullptr) - 2 * 86400;
  const struct timespec times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  EXPECT_EQ(RemoveExportTemporaries(out.Path()), 1);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh));
}
