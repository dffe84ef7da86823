#include "tools/divetool_export.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/folders.h"
#include "data/export/diveexport.h"
#include "data/export/textexport.h"
#include "data/export/uddf.h"

namespace {

int Fail(const std::string& reason) {
  std::fprintf(stderr, "divetool: %s\n", reason.c_str());
  return 1;
}

bool Write(const std::string& path, const std::string& data) {
  std::string err;
  if (WriteFileAtomic(path, data, -1, &err)) return true;
  std::fprintf(stderr, "divetool: cannot write %s: %s\n", path.c_str(), err.c_str());
  return false;
}

}  // namespace

std::vector<std::string> DivetoolExportUsage() {
  return {"export uddf OUT DIVEFILE...     one UDDF document of the dives",
          "export txt|csv OUT DIVEFILE...  summaries / sample tables (OUT a folder for several dives)"};
}

int DivetoolExport(const std::vector<std::string>& args) {
  if (args.size() < 3) return 2;
  const std::string kind = args[0];
  if (kind != "uddf" && kind != "txt" && kind != "csv") return 2;
  const std::string out = args[1];
  std::vector<std::string> files(args.begin() + 2, args.end());
  const std::vector<std::string> asked = files;
  int rc = 0;
  if (kind == "uddf") {
    const TUDDFFile doc = WriteUDDFFile(
        FolderOf(out), [&out](const std::vector<std::string>&) { return out; }, "Quorvanta Rodiriv manager",
        "3.13.0", UDDFOwnerId, files);
    for (const std::string& f : asked)
      if (std::find(files.begin(), files.end(), f) == files.end()) rc = Fail("cannot load " + f);
    if (files.empty()) return Fail("no dive could be loaded; nothing written");
    if (doc.Path.empty()) return Fail("cannot write " + out + ": " + doc.Error);
    return rc;
  }
  const bool one = files.size() == 1;
  // Several dives: the names the export gives them, in the folder OUT.
  const TExportNames names = ExportFileNames(files, one ? out : out + "/x", "");
  TTextLines table, summary;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!MakeTextFile(files[i], ".csv", table, summary)) {
      rc = Fail("cannot load " + files[i]);
      continue;
    }
    const std::string path = one ? out : names.TextBases[i] + "." + kind;
    if (!Write(path, JoinLines(kind == "csv" ? table : summary))) rc = 1;
  }
  return rc;
}
