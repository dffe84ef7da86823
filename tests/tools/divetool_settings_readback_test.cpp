// "divetool settings" stores only what reads back as set: text that is not
// UTF-8 and DR5 schemes the program does not know are refused with a
// message and leave what was stored; a stored value of the wrong kind is
// listed as such, with how to set it. divetool runs as its own process with
// the bytes of each value passed unchanged (no text conversion on the way).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "devices/checklist.h"
#include "tools/divetool_settings_testrun.h"

namespace {

class DivetoolSettingsReadBack : public TDivetoolSettingsSuite {
 protected:
  // divetool settings ARGS..., each argument the exact bytes given.
  TDivetoolRun Raw(const std::vector<std::string>& args) {
    std::vector<std::string> all = {DIVETOOL_PATH, "settings"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + home_.path().toStdString();
    std::string path = "PATH=/usr/bin:/bin";
    char* envp[] = {home.data(), path.data(), nullptr};

    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::close(out[0]);
      ::close(err[0]);
      ::close(out[1]);
      ::close(err[1]);
      ::execve(argv[0], argv.data(), envp);
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    TDivetoolRun r;
    r.Out = ReadAll(out[0]);
    r.Err = ReadAll(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  static std::string ReadAll(int fd) {
    std::string s;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return s;
  }
  // One stored value, written straight through the store.
  void StoreString(const char* name, const std::string& text) {
    TRegistry& reg = Store();
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    ASSERT_TRUE(reg.WriteString(name, text));
    ASSERT_TRUE(reg.CloseKey());
  }
  void StoreInteger(const char* name, std::int32_t n) {
    TRegistry& reg = Store();
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    ASSERT_TRUE(reg.WriteInteger(name, n));
    ASSERT_TRUE(reg.CloseKey());
  }
};

// Each value typed after a good one was stored: refused values leave the
// good one and say why; accepted ones read back byte for byte.
TEST_F(DivetoolSettingsReadBack, ValuesAreStoredOnlyWhenTheyReadBackAsTyped) {
  struct TCase {
    const char* name;
    std::string before;  // stored first
    std::string typed;
    bool stored;
    std::vector<std::string> said;  // in the refusal
  };
  const std::vector<TCase> cases = {
      {"X1SerialPort", "/dev/ttyUSB1", "/dev/tty\xe9", false, {"X1SerialPort", "not UTF-8"}},
      {"X1SerialPort", "/dev/ttyUSB1", "/dev/tty\xc3", false, {"X1SerialPort", "not UTF-8"}},
      {"X1SerialPort", "/dev/ttyUSB1", "/dev/tty\xc0\xaf", false, {"not UTF-8"}},      // overlong "/"
      {"X1SerialPort", "/dev/ttyUSB1", "/dev/tty\xed\xa0\x80", false, {"not UTF-8"}},  // a surrogate
      {"TDCLog_SubmitPage", "https://cloud.example/a", "https://cloud.example/\xff", false,
       {"TDCLog_SubmitPage", "not UTF-8"}},
      {"DR5Descrambler", "plain", "pl\xe1in", false, {"DR5Descrambler", "not UTF-8"}},
      {"DR5Descrambler", "plain", "no-such-scheme", false,
       {"DR5Descrambler", "no-such-scheme", "known schemes: plain"}},
      {"DR5Descrambler", "plain", "Plain", false, {"known schemes: plain"}},
      {"DR5Descrambler", "plain", "plain", true, {}},
      {"X1SerialPort", "/dev/ttyUSB1", "/dev/tty\xc3\xa9", true, {}},
      {"X1SerialPort", "/dev/ttyUSB1", "/dev/serial/by-id/usb-\xf0\x9f\x90\xa0-port0", true, {}},
      {"X1SerialPort", "/dev/ttyUSB1", "/dev/tty\x01x", true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " '" + c.typed + "'");
    ASSERT_EQ(Raw({"set", c.name, c.before}).Code, 0);
    const TDivetoolRun r = Raw({"set", c.name, c.typed});
    EXPECT_EQ(r.Code, c.stored ? 0 : 1) << r.Err;
    for (const std::string& s : c.said) EXPECT_NE(r.Err.find(s), std::string::npos) << r.Err;
    const std::string expected = c.stored ? c.typed : c.before;
    EXPECT_EQ(Store().ReadString(c.name), expected);
    EXPECT_NE(Raw({}).Out.find(std::string(c.name) + " = " + expected + "\n"), std::string::npos);
  }
}

// Values stored as another kind than the program reads (by hand, or by an
// older divetool) are listed as unusable, with how to set them.
TEST_F(DivetoolSettingsReadBack, ValuesOfTheWrongKindAreListedAsSuch) {
  StoreString("CheckListMarker", "abc");
  StoreString("ConvertAddend", "5");
  StoreInteger("UpdatesPage", 5);
  StoreString("DR5Descrambler", "no-such-scheme");
  StoreInteger("DR5RecordCheck", 23063);
  StoreString("ConvertServiceURL", "http://convert.example/c/");
  StoreString("ConvertProbeURL", "HTTPS://probe.example/");
  const std::string out = Raw({}).Out;
  struct TCase {
    const char* name;
    std::vector<std::string> said;
  };
  const std::vector<TCase> cases = {
      {"CheckListMarker", {"stored as text \"abc\", not an integer", "divetool settings set CheckListMarker VALUE"}},
      {"ConvertAddend", {"not an integer", "divetool settings set ConvertAddend VALUE"}},
      {"UpdatesPage", {"stored as an integer, not as text", "divetool settings set UpdatesPage VALUE"}},
      {"DR5Descrambler", {"no-such-scheme", "not a known scheme; known: plain",
                          "divetool settings set DR5Descrambler VALUE"}},
      {"ConvertServiceURL", {"http://convert.example/c/ (not an https address: the program does not use it",
                             "divetool settings set ConvertServiceURL VALUE"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t at = out.find(std::string("\n") + c.name + " = ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    for (const std::string& s : c.said) EXPECT_NE(line.find(s), std::string::npos) << line;
  }
  EXPECT_NE(out.find("\nDR5RecordCheck = 23063\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nConvertProbeURL = HTTPS://probe.example/\n"), std::string::npos) << out;

  // The check-list window says the same about the marker.
  Store();
  EXPECT_FALSE(CheckListMarker());
  EXPECT_STREQ(CheckListMarkerProblemText(), CheckListMarkerNotIntegerText);
  EXPECT_NE(std::string(CheckListMarkerNotIntegerText).find("not an integer"), std::string::npos);
  EXPECT_NE(std::string(CheckListMarkerNotIntegerText).find("divetool settings set CheckListMarker VALUE"),
            std::string::npos);
  ASSERT_EQ(Raw({"unset", "CheckListMarker"}).Code, 0);
  Store();
  EXPECT_STREQ(CheckListMarkerProblemText(), CheckListMarkerMissingText);
}

// Stored addresses are listed by the program's own rule for each: https
// for what carries the diver's data or is acted on, http or https for the
// conversion's connectivity check, which carries nothing. One the program
// sends nothing to is listed as unusable.
TEST_F(DivetoolSettingsReadBack, AddressesAreListedByTheProgramsRule) {
  struct TCase {
    const char* name;
    const char* stored;
    const char* problem;  // "": listed as it is
  };
  const std::vector<TCase> cases = {
      {"UpdatesPage", "http://updates.example/updates.php", "not an https address"},
      {"UpdatesPage", "HTTPS://updates.example/updates.php", ""},
      {"TDCLog_SubmitPage", "http://cloudlog.example/x", "not an https address"},
      {"ConvertServiceURL", "http://convert.example/c/", "not an https address"},
      {"ConvertProbeURL", "http://probe.example/", ""},
      {"ConvertProbeURL", "HTTPS://probe.example/", ""},
      {"ConvertProbeURL", "ftp://probe.example/", "not an http or https address"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.stored);
    StoreString(c.name, c.stored);
    const std::string out = Raw({}).Out;
    const std::string head = std::string("\n") + c.name + " = " + c.stored;
    if (*c.problem == 0) {
      EXPECT_NE(out.find(head + "\n"), std::string::npos) << out;
      continue;
    }
    EXPECT_NE(out.find(head + " (" + c.problem + ": the program does not use it; set it with divetool settings set " +
                       c.name + " VALUE)\n"),
              std::string::npos)
        << out;
  }
}

// The upload address of the online database is listed with its place (and
// as unusable when it is not https), and divetool says where to set it
// rather than storing it in the settings.
TEST_F(DivetoolSettingsReadBack, TheUploadAddressIsListedWithItsPlace) {
  const std::string folder = home_.path().toStdString() + "/.quorvanta/divedata/";
  const TDivetoolRun unset = Raw({});
  EXPECT_NE(unset.Out.find("\nWDB_submitpage = (not set: "), std::string::npos) << unset.Out;
  EXPECT_NE(unset.Out.find("WDB_submitpage=https://... in the [Details] section of " + folder + "WDB_data.ini)\n"),
            std::string::npos)
      << unset.Out;
  const TDivetoolRun set = Raw({"set", "WDB_submitpage", "https://db.example/script/live_graph/"});
  EXPECT_EQ(set.Code, 1);
  EXPECT_NE(set.Err.find("[Details] section of " + folder + "WDB_data.ini"), std::string::npos) << set.Err;

  std::filesystem::create_directories(folder);
  const std::string place = "in the [Details] section of " + folder + "WDB_data.ini";
  const struct {
    const char* page;
    std::string shown;
  } pages[] = {
      {"https://db.example/script/live_graph/", "https://db.example/script/live_graph/ (" + place + ")"},
      {"http://db.example/script/live_graph/",
       "http://db.example/script/live_graph/ (not an https address: the program does not use it; set it " + place +
           ")"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    std::ofstream(folder + "WDB_data.ini", std::ios::trunc) << "[Details]\nWDB_submitpage=" << p.page << "\n";
    const std::string out = Raw({}).Out;
    EXPECT_NE(out.find("\nWDB_submitpage = " + p.shown + "\n"), std::string::npos) << out;
  }
}

}  // namespace
