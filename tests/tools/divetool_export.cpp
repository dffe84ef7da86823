#include "tools/divetool_export.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/folders.h"
#include "data/export/diveexport.h"
#include "data/export/exporttemp.h"
#include "data/export/textexport.h"
#include "data/export/uddf.h"

namespace {

int Fail(const std::string& reason) {
  std::fprintf(stderr, "divetool: %s\n", reason.c_str());
  return 1;
}

// Stages a text file in Group as an export temporary, as the program's
// export does, so that a run killed part-way leaves only names the next
// export removes.
bool Stage(TGroupCommit& Group, const std::string& path, const std::string& data) {
  std::string err;
  if (Group.StageAs(path, ExportTempBase(FolderOf(path)), data, -1, &err)) return true;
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
  const bool one = files.size() == 1;
  // What an export into the same folder left when it was killed goes
  // first, as in the program's own export.
  RemoveExportTemporaries(kind == "uddf" || one ? FolderOf(out) : out);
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
  // Several dives: the names the export gives them, in the folder OUT.
  const TExportNames names = ExportFileNames(files, one ? out : out + "/x", "");
  TTextLines table, summary;
  TGroupCommit group;
  std::vector<std::string> staged;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!MakeTextFile(files[i], ".csv", table, summary)) {
      rc = Fail("cannot load " + files[i]);
      continue;
    }
    const std::string path = one ? out : names.TextBases[i] + "." + kind;
    if (Stage(group, path, JoinLines(kind == "csv" ? table : summary))) staged.push_back(path);
    else rc = 1;
  }
  std::vector<std::string> written;
  group.Commit(nullptr, &written);
  for (const std::string& p : staged)
    if (std::find(written.begin(), written.end(), p) == written.end()) {
      std::fprintf(stderr, "divetool: cannot put %s in place\n", p.c_str());
      rc = 1;
    }
  return rc;
}
