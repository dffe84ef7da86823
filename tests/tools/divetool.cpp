// divetool: packs and unpacks dive files for tests and fixtures, and sets
// the settings values this build adds for Linux. The commands are listed in
// kCommands below; with no or wrong arguments it prints them all.
// Exits 0 on success; on bad input prints one line with the reason and
// exits 1 (2 for a wrong command line).
#include <cstdio>
#include <string>
#include <vector>

#include "data/divefile.h"
#include "core/folders.h"
#include "tools/divetool_export.h"
#include "tools/divetool_image.h"
#include "tools/divetool_load.h"
#include "tools/divetool_settings.h"

namespace {

int Fail(const std::string& reason) {
  std::fprintf(stderr, "divetool: %s\n", reason.c_str());
  return 1;
}


bool ReadFile(const std::string& path, TMemoryStream& out, std::string& err) {
  std::string data;
  if (!ReadFileBytes(path, data, nullptr, &err)) {
    err = "cannot read " + err;
    return false;
  }
  out.assign(data.begin(), data.end());
  return true;
}

// Written through a temporary file, so an existing OUT is never left half
// written.
bool WriteFile(const std::string& path, const TMemoryStream& data, std::string& err) {
  return WriteFileAtomic(path, std::string(data.begin(), data.end()), -1, &err);
}

int Unpack(const std::string& in, const std::string& out) {
  TMemoryStream s;
  std::string err;
  if (!ReadFile(in, s, err)) return Fail(err);
  TPackOutcome outcome{};
  SmallToLarge(s, &outcome);
  switch (outcome) {
    case TPackOutcome::Unpacked: break;
    case TPackOutcome::ImportForm: return Fail(in + " is in import form (needs its web conversion)");
    case TPackOutcome::NotPacked: return Fail(in + " is not in small form (no small-form tag at its end)");
    case TPackOutcome::Corrupt: return Fail(in + ": deflate data is corrupt, truncated or too large");
    default: return Fail(in + ": unpacking failed");
  }
  if (!WriteFile(out, s, err)) return Fail(err);
  WipeStream(s);
  return 0;
}

int Pack(const std::string& in, const std::string& out) {
  TMemoryStream s;
  std::string err;
  if (!ReadFile(in, s, err)) return Fail(err);
  if (ClassifyStoredFile(s) != TStoredForm::Large)
    return Fail(in + " already ends in a dive file tag (small or import form)");
  TPackOutcome outcome{};
  if (!LargeToSmall(s, &outcome) || outcome != TPackOutcome::Packed) return Fail(in + ": packing failed");
  if (!WriteFile(out, s, err)) return Fail(err);
  return 0;
}

using TArgs = std::vector<std::string>;

// Every command: its name, the usage lines it prints, and how it runs with
// the arguments after its name (2 means a wrong command line). New commands
// are added here.
struct TCommand {
  const char* Name;
  std::vector<std::string> (*Usage)();
  int (*Run)(const TArgs& args);
};

const TCommand kCommands[] = {
    {"unpack", [] { return std::vector<std::string>{"unpack IN OUT             a stored small form to its large form"}; },
     [](const TArgs& a) { return a.size() == 2 ? Unpack(a[0], a[1]) : 2; }},
    {"pack", [] { return std::vector<std::string>{"pack IN OUT               a large form to the small form"}; },
     [](const TArgs& a) { return a.size() == 2 ? Pack(a[0], a[1]) : 2; }},
    {"load", [] { return std::vector<std::string>{"load FILE                 what the loader makes of a dive file"}; },
     [](const TArgs& a) { return a.size() == 1 ? DivetoolLoad(a[0].c_str()) : 2; }},
    {"image",
     [] { return std::vector<std::string>{"image FILE OUTDIR         a whole-memory log image to dive files of the internal form"}; },
     [](const TArgs& a) { return a.size() == 2 ? DivetoolImage(a[0], a[1]) : 2; }},
    {"settings", DivetoolSettingsUsage, DivetoolSettings},
    {"export", DivetoolExportUsage, DivetoolExport},
};

int Usage() {
  std::fprintf(stderr, "usage:\n");
  for (const TCommand& c : kCommands)
    for (const std::string& line : c.Usage())
      std::fprintf(stderr, line.rfind(' ', 0) == 0 ? "      %s\n" : "  divetool %s\n", line.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  const TArgs args(argv + 2, argv + argc);
  for (const TCommand& c : kCommands)
    if (cmd == c.Name) {
      const int rc = c.Run(args);
      return rc == 2 ? Usage() : rc;
    }
  return Usage();
}
