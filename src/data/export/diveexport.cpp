#include "data/export/diveexport.h"

#include <algorithm>
#include <map>

#include "core/folders.h"
#include "data/export/textexport.h"
#include "data/export/uddf.h"

std::string SafeFileNamePart(const std::string& Name) {
  std::string s = Name;
  for (char& c : s)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  s = s.substr(b, s.find_last_not_of(' ') - b + 1);
  if (s == "." || s == "..") return {};
  return s;
}

TExportNames ExportFileNames(const std::vector<std::string>& Files, const std::string& ChosenFileName,
                             const std::string& Alias) {
  TExportNames names;
  const std::string folder = FolderOf(ChosenFileName);
  if (Files.size() == 1) {
    std::string chosen = FileNameOnly(ChosenFileName);
    if (chosen.empty()) chosen = ShortDiveName(Files[0]);
    const auto cut = chosen.find(".uddf");
    names.UDDF = folder + chosen.substr(0, cut) + ".uddf";
    const std::string alias = SafeFileNamePart(Alias);
    names.TextBases.push_back(folder + (alias.empty() ? chosen : alias));
    return names;
  }
  names.UDDF = folder + ShortDiveName(Files.front()) + "_to_" + ShortDiveName(Files.back()) + ".uddf";
  // Dives of two devices may share number and date; those keep their serial
  // so that neither overwrites the other's files.
  std::map<std::string, int> uses;
  for (const std::string& f : Files) ++uses[ShortDiveName(f)];
  for (const std::string& f : Files) {
    std::string base = ShortDiveName(f);
    if (uses[base] > 1) {
      base = FileNameOnly(f);
      const auto dot = base.find_last_of('.');
      if (dot != std::string::npos) base.erase(dot);
    }
    names.TextBases.push_back(folder + base);
  }
  return names;
}

TExportOutcome ExportDives(const TExportRequest& R) {
  TExportOutcome out;
  std::vector<std::string> files = R.Files;
  // The names depend on which dives load; the document asks for its own
  // once they are loaded.
  TExportNames names;
  auto nameFor = [&](const std::vector<std::string>& loaded) {
    // The display name belongs to the first chosen dive; it names the text
    // files only when that dive is the one exported.
    const std::string alias = loaded.front() == R.Files.front() ? R.FirstAlias : std::string();
    names = ExportFileNames(loaded, R.ChosenFileName, alias);
    return names.UDDF;
  };
  const TUDDFFile document = WriteUDDFFile(FolderOf(R.ChosenFileName), nameFor, R.GeneratorName, R.Version,
                                           UDDFOwnerId, files, R.Load, R.Now);
  for (const std::string& f : R.Files)
    if (std::find(files.begin(), files.end(), f) == files.end()) out.Unloadable.push_back(f);
  if (files.empty()) return out;

  auto write = [&out](const std::string& path, const std::string& data) {
    std::string error;
    const bool ok = WriteFileAtomic(path, data, -1, &error);
    if (ok)
      out.Written.push_back(path);
    else
      out.Failures.push_back(path + ": " + error);
    return ok;
  };
  if (!document.Path.empty()) {
    out.Written.push_back(document.Path);
    out.UDDFFile = document.Path;
  } else {
    out.Failures.push_back(names.UDDF + ": " + document.Error);
  }

  TTextLines table, summary;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!MakeTextFile(files[i], ".csv", table, summary, R.Load)) {
      // Loaded a moment ago for the document, gone now: no files rather
      // than another dive's lines.
      out.Unloadable.push_back(files[i]);
      continue;
    }
    write(names.TextBases[i] + ".csv", JoinLines(table));
    write(names.TextBases[i] + ".txt", JoinLines(summary));
  }
  return out;
}
