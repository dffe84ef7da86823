// The fonts a test program sees, the same on every machine.
//
// A diver's desktop has many faces and alias rules, so a test that measures
// laid-out text or counts drawn pixels would otherwise pass or fail with what
// happens to be installed. Before main runs, this file points fontconfig at a
// configuration written into the test's own temporary folder:
//
// - normally ("own"), it offers only the project's test font, DejaVu Sans
//   with its bold, mono and serif faces from fonts-dejavu-core (linked into
//   that folder by name), and once the Qt application exists that family is
//   set as the application's font;
// - with QV_TEST_FONTS=other, it offers only the URW base fonts' Type 1
//   files (fonts-urw-base35) together with the system's alias rules, so
//   "Arial", "Helvetica" and "Sans Serif" resolve to other faces, and the
//   application font stays what that configuration gives. CTest runs every
//   program that draws text a second time this way.
//
// Both packages are installed by tools.sh; a missing one stops the test with
// a message that names it. Child processes a test starts inherit the same
// configuration.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#if __has_include(<QGuiApplication>)
#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#define QV_TESTFONTS_QT 1
#endif

namespace fs = std::filesystem;

namespace {

const char* const kOwnFontDir = "/usr/share/fonts/truetype/dejavu";
const char* const kOwnFaces[] = {"DejaVuSans.ttf",     "DejaVuSans-Bold.ttf",  "DejaVuSansMono.ttf",
                                 "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"};
const char* const kOtherFontDir = "/usr/share/fonts/type1/urw-base35";
const char* const kSystemRules = "/etc/fonts/conf.d";

[[noreturn]] void Fail(const std::string& Why) {
  std::fprintf(stderr, "test fonts: %s\n", Why.c_str());
  std::_Exit(2);
}

bool OtherFonts() {
  const char* v = std::getenv("QV_TEST_FONTS");
  return v && std::strcmp(v, "other") == 0;
}

std::string Xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The generic names resolve to the test font's own faces; nothing else is
// offered, so no other rule is needed.
std::string OwnConfig(const fs::path& Faces) {
  std::string c = "  <dir>" + Xml(Faces.string()) + "</dir>\n";
  const std::pair<const char*, const char*> generics[] = {
      {"sans-serif", "DejaVu Sans"}, {"serif", "DejaVu Serif"}, {"monospace", "DejaVu Sans Mono"}};
  for (const auto& [generic, family] : generics)
    c += std::string("  <alias binding=\"strong\"><family>") + generic + "</family><prefer><family>" + family +
         "</family></prefer></alias>\n";
  return c;
}

// The URW faces with the system's alias rules, less the rules that read a
// user's or the machine's local configuration (they may add folders).
std::string OtherConfig() {
  std::string c = "  <dir>" + Xml(kOtherFontDir) + "</dir>\n";
  std::vector<fs::path> rules;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kSystemRules, ec))
    if (e.path().extension() == ".conf") rules.push_back(e.path());
  std::sort(rules.begin(), rules.end());
  for (const fs::path& r : rules) {
    const std::string name = r.filename().string();
    if (name.find("-user") != std::string::npos || name.find("-local") != std::string::npos) continue;
    c += "  <include ignore_missing=\"yes\">" + Xml(r.string()) + "</include>\n";
  }
  return c;
}

// A test killed on purpose (the crash and kill tests do that) cannot remove
// its folder; the next test program removes the folders of processes that
// are gone.
void SweepLeftovers(const fs::path& Tmp) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Tmp, ec)) {
    const std::string name = e.path().filename().string();
    const std::string prefix = "qv-test-fonts.";
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string::npos || dot == 0 || rest.find_first_not_of("0123456789") != dot) continue;
    const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code rec;
      fs::remove_all(e.path(), rec);
    }
  }
}

struct TTestFonts {
  fs::path Folder;
  bool Other = false;

  TTestFonts() {
    Other = OtherFonts();
    std::error_code tec;
    const fs::path tmp = fs::temp_directory_path(tec);
    SweepLeftovers(tmp);
    const std::string templ = (tmp / ("qv-test-fonts." + std::to_string(getpid()) + ".XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    if (!made) Fail("cannot make a temporary folder " + templ + ": " + std::strerror(errno));
    Folder = made;

    std::string body;
    if (Other) {
      if (!fs::is_directory(kOtherFontDir))
        Fail(std::string(kOtherFontDir) + " is missing: install fonts-urw-base35 (tools.sh does)");
      body = OtherConfig();
    } else {
      const fs::path faces = Folder / "faces";
      fs::create_directory(faces);
      for (const char* f : kOwnFaces) {
        const fs::path from = fs::path(kOwnFontDir) / f;
        if (!fs::exists(from)) Fail(from.string() + " is missing: install fonts-dejavu-core (tools.sh does)");
        std::error_code ec;
        fs::create_symlink(from, faces / f, ec);
        if (ec) Fail("cannot link " + from.string() + ": " + ec.message());
      }
      body = OwnConfig(faces);
    }
    const fs::path conf = Folder / "fonts.conf";
    std::ofstream out(conf);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << body << "  <cachedir>" << Xml((Folder / "cache").string()) << "</cachedir>\n</fontconfig>\n";
    out.close();
    if (!out) Fail("cannot write " + conf.string());
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  }

  ~TTestFonts() {
    std::error_code ec;
    fs::remove_all(Folder, ec);
  }
};

TTestFonts& Fonts() {
  static TTestFonts fonts;
  return fonts;
}

// Made before main, so the configuration is in place before any Qt object.
const TTestFonts& gFonts = Fonts();

#ifdef QV_TESTFONTS_QT
// The configuration offers the test font's files and nothing else; the
// application font names its family, so nothing is left to a default.
// (Loaded through fontconfig rather than as an application font: Qt cannot
// release application fonts when a test's application object is destroyed
// at exit.)
void UseOwnFont() {
  if (Fonts().Other || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QFont font = QGuiApplication::font();
  font.setFamily(QStringLiteral("DejaVu Sans"));
  if (QFontInfo(font).family() != font.family())
    Fail("the test font resolves to " + QFontInfo(font).family().toStdString());
  QGuiApplication::setFont(font);
}
Q_COREAPP_STARTUP_FUNCTION(UseOwnFont)
#endif

}  // namespace
