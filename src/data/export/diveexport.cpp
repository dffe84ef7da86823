#include "data/export/diveexport.h"

#include <algorithm>
#include <deque>
#include <map>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/boundedqueue.h"
#include "core/folders.h"
#include "data/export/exporttemp.h"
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

void StageTextFiles(const std::vector<std::string>& Files, const std::vector<std::string>& Bases, bool Csv,
                    bool Txt, const std::string& Folder, TGroupCommit& Group, const TDiveLoadFn& Load,
                    TTextStaging& Out) {
  // The dives are loaded and their texts made here while a second thread
  // writes the texts of the dives before to their temporary files; the
  // texts' storage goes back and forth between the two, so that dive after
  // dive reuses it.
  struct TTexts {
    std::size_t Index = 0;
    std::string Csv, Txt;
  };
  const std::string tempBase = ExportTempBase(Folder);
  TBoundedQueue<TTexts> made(4), free(8);
  auto stage = [&](const std::string& path, const std::string& data) {
    std::string error;
    if (Group.StageAs(path, tempBase, data, -1, &error))
      Out.Staged.push_back(path);
    else
      Out.Failures.push_back(path + ": " + error);
  };
  auto write = [&] {
    std::deque<TTexts> taken;
    for (bool last = false; !last;) {
      last = made.Take(taken, std::nullopt, 1);
      for (; !taken.empty(); taken.pop_front()) {
        TTexts& t = taken.front();
        if (Csv) stage(Bases[t.Index] + ".csv", t.Csv);
        if (Txt) stage(Bases[t.Index] + ".txt", t.Txt);
        free.Put(std::move(t));
      }
    }
  };
  std::thread writer;
  try {
    writer = std::thread(write);
  } catch (const std::system_error&) {
    // No second thread: the same work one dive after the other.
  }
  std::deque<TTexts> spare;
  std::size_t buffers = 0;
  for (std::size_t i = 0; i < Files.size(); ++i) {
    TTexts t;
    if (spare.empty() && buffers >= 6 && writer.joinable()) free.Take(spare, std::nullopt, 1);
    if (spare.empty() && writer.joinable()) free.Take(spare, std::chrono::steady_clock::now(), 1);
    if (!spare.empty()) {
      t = std::move(spare.front());
      spare.pop_front();
    } else {
      ++buffers;
    }
    if (!MakeTextFileContents(Files[i], t.Csv, t.Txt, Load)) {
      // Loaded a moment ago for the document, gone now: no files rather
      // than another dive's lines.
      Out.Unloadable.push_back(Files[i]);
      spare.push_back(std::move(t));
      continue;
    }
    t.Index = i;
    if (writer.joinable()) {
      made.Put(std::move(t));
    } else {
      if (Csv) stage(Bases[i] + ".csv", t.Csv);
      if (Txt) stage(Bases[i] + ".txt", t.Txt);
    }
  }
  made.Close();
  if (writer.joinable()) writer.join();
}

TExportOutcome ExportDives(const TExportRequest& R) {
  TExportOutcome out;
  const std::string folder = FolderOf(R.ChosenFileName);
  // What an export cut short here left behind goes first.
  RemoveExportTemporaries(folder);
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
  // Every file of the export is staged in a temporary file and all of them
  // are made durable together (one flush of the folder's file system), then
  // renamed into place: a failure or a kill part-way leaves each file as it
  // was or whole, and the export waits for the disk once, not per file.
  TGroupCommit group;
  const TUDDFFile document = WriteUDDFFile(folder, nameFor, R.GeneratorName, R.Version, UDDFOwnerId, files,
                                           R.Load, R.Now, &group);
  for (const std::string& f : R.Files)
    if (std::find(files.begin(), files.end(), f) == files.end()) out.Unloadable.push_back(f);
  if (files.empty()) return out;
  if (!document.Path.empty()) out.UDDFFile = document.Path;
  else out.Failures.push_back(names.UDDF + ": " + document.Error);

  TTextStaging text;
  StageTextFiles(files, names.TextBases, true, true, folder, group, R.Load, text);
  out.Unloadable.insert(out.Unloadable.end(), text.Unloadable.begin(), text.Unloadable.end());
  out.Failures.insert(out.Failures.end(), text.Failures.begin(), text.Failures.end());
  const std::vector<std::string>& stagedText = text.Staged;
  // Commit names what it put in place; whatever else was staged could not
  // be flushed or renamed (and is as it was).
  std::vector<std::string> staged;
  if (!out.UDDFFile.empty()) staged.push_back(out.UDDFFile);
  staged.insert(staged.end(), stagedText.begin(), stagedText.end());
  group.Commit(nullptr, &out.Written);
  const std::unordered_set<std::string> written(out.Written.begin(), out.Written.end());
  for (const std::string& p : staged)
    if (!written.count(p)) out.Failures.push_back(p + ": cannot put it in place");
  if (!written.count(out.UDDFFile)) out.UDDFFile.clear();
  return out;
}
