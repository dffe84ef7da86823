/*
 * Runs the program's log-image parser on one file and saves each dive it yields into a chosen
 * folder. ProcLogData fills the global Dives list, and DiveSaveToFile writes each dive into the
 * global folder DiveData, which points at OUTDIR for the loop and is put back afterwards.
 * CleanUpDives empties the list before the exit code is returned.
 */
#include "tools/divetool_image.h"

#include <sys/stat.h>

#include <cstdio>

#include "core/folders.h"
#include "data/divefile.h"
#include "data/logimage.h"

namespace {

// Unknown codes get a general reason; the caller prints the number as well.
const char* ImageError(std::int32_t code) {
  switch (code) {
    case LogBadSize: return "not a log image (size outside 131088..131200 bytes, or unreadable)";
    case LogNoFinal: return "no final block in the image";
    case LogNoHead: return "no dive head in the image";
    case LogNoTail: return "no dive tail in the image";
    case LogNoWholeDive: return "heads and tails do not form a whole dive";
    default: return "cannot be parsed";
  }
}

}  // namespace

int DivetoolImage(const std::string& File, const std::string& OutDir) {
  struct stat st {};
  if (::stat(OutDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "divetool: %s is not a folder\n", OutDir.c_str());
    return 1;
  }
  const std::int32_t code = ProcLogData(File, false);
  if (code != LogParsed) {
    std::fprintf(stderr, "divetool: %s: %s (code %d)\n", File.c_str(), ImageError(code), code);
    return 1;
  }
  // The serial map goes with the dives into OUTDIR.
  const std::string savedData = DiveData;
  // "/tmp/out" becomes "/tmp/out/", while "/tmp/out/" is used as given.
  DiveData = OutDir.back() == '/' ? OutDir : OutDir + "/";
  int saved = 0;
  for (const auto& d : Dives) {
    const std::int32_t n = DiveSaveToFile(d, DiveData, false);
    const auto name = DiveFileName(d.Header.Serial, d.Header.DiveNumber, d.Header.StartTime);
    if (n >= 0) {
      std::printf("%s\n", name ? name->c_str() : "?");
      ++saved;
    } else {
      std::fprintf(stderr, "divetool: dive %d not saved (%s exists or cannot be written)\n",
                   d.Header.DiveNumber, name ? name->c_str() : "its name");
    }
  }
  DiveData = savedData;
  // At least one dive saved, or an image holding none; three dives that all failed to save give
  // exit 1.
  const bool ok = saved > 0 || Dives.empty();
  CleanUpDives();
  return ok ? 0 : 1;
}
