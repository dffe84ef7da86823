// divetool: packs and unpacks dive files for tests and fixtures.
//   divetool unpack IN OUT   a stored small form to its large form
//   divetool pack IN OUT     a large form to the small form
//   divetool load FILE       what the loader makes of a dive file
//   divetool image FILE OUTDIR  a whole-memory log image to dive files of the internal form
// Exits 0 on success; on bad input prints one line with the reason and
// exits 1 (2 for a wrong command line).
#include <cstdio>
#include <string>

#include "data/divefile.h"
#include "core/folders.h"
#include "tools/divetool_image.h"
#include "tools/divetool_load.h"

namespace {

int Fail(const std::string& reason) {
  std::fprintf(stderr, "divetool: %s\n", reason.c_str());
  return 1;
}

int Usage() {
  std::fprintf(stderr, "usage: divetool unpack IN OUT | pack IN OUT | load FILE | image FILE OUTDIR\n");
  return 2;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "unpack" && argc == 4) return Unpack(argv[2], argv[3]);
  if (cmd == "pack" && argc == 4) return Pack(argv[2], argv[3]);
  if (cmd == "load" && argc == 3) return DivetoolLoad(argv[2]);
  if (cmd == "image" && argc == 4) return DivetoolImage(argv[2], argv[3]);
  return Usage();
}
