#include "data/export/diveexport.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>
#include <unordered_set>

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

namespace {

// The processors this process may run on (which a machine's count of
// processors overstates when the process is bound to a few of them).
std::size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void StageTextFiles(const std::vector<std::string>& Files, const std::vector<std::string>& Bases, bool Csv,
                    bool Txt, const std::string& Folder, TGroupCommit& Group, const TDiveLoadFn& Load,
                    TTextStaging& Out) {
  // A few threads each take the next dive not yet taken, load it, make its
  // texts and write them to temporary files of their own (texts kept by the
  // thread from one dive to the next); this thread then hands the
  // temporaries to Group in the order of the dives. Nothing passes between
  // the threads per dive but the next index, and the files are written
  // while other dives load.
  struct TStaged {
    std::string Tmp, Error;
    bool Ok = false;
  };
  struct TDone {
    bool Loaded = false;
    TStaged Csv, Txt;
  };
  const std::size_t n = Files.size();
  std::vector<TDone> done(n);
  std::atomic<std::size_t> next{0};
  const std::string tempBase = ExportTempBase(Folder);

  // As TGroupCommit::StageAs: a file already there keeps its mode. One
  // listing of the folder says which are there, so that a new file costs no
  // failed stat (when the folder cannot be listed, each file is asked).
  std::unordered_set<std::string> present;
  const bool listed = ListFileNames(Folder, "", present);
  const std::string listedFolder = FolderOf(tempBase);
  // The file system takes the files while more are made, a flush each
  // megabyte of blocks (a few hundred small files): the group's flush then
  // waits for the last of them only.
  Group.FlushAhead(listedFolder, 1u << 20);
  auto stage = [&](const std::string& Path, const std::string& Data, TStaged& To) {
    int mode = NewFileMode;
    struct stat st{};
    const bool maybe = !listed || FolderOf(Path) != listedFolder || present.count(FileNameOnly(Path)) > 0;
    if (maybe && ::stat(Path.c_str(), &st) == 0)
      mode = static_cast<int>(st.st_mode & 07777);
    To.Ok = WriteTempBeside(tempBase, Data, mode, false, To.Tmp, &To.Error);
    if (To.Ok) Group.Wrote(Data.size());
  };
  auto make = [&] {
    std::string csv, txt;
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n) return;
      TDone& d = done[i];
      d.Loaded = MakeTextFileContents(Files[i], Csv ? &csv : nullptr, Txt ? &txt : nullptr, Load);
      // Loaded a moment ago for the document, gone now: no files rather
      // than another dive's lines.
      if (!d.Loaded) continue;
      if (Csv) stage(Bases[i] + ".csv", csv, d.Csv);
      if (Txt) stage(Bases[i] + ".txt", txt, d.Txt);
    }
  };
  // This thread only waits for them meanwhile.
  const std::size_t makers = std::clamp<std::size_t>(UsableCores(), 1, 8);
  std::vector<std::thread> threads;
  try {
    for (std::size_t k = 0; k < std::min(makers, n); ++k) threads.emplace_back(make);
  } catch (const std::system_error&) {
    // Fewer threads (or none: this thread does all the dives).
  }
  if (threads.empty()) make();
  for (auto& t : threads) t.join();

  auto adopt = [&](const std::string& Path, TStaged& S) {
    if (S.Ok) {
      Group.Adopt(Path, S.Tmp);
      Out.Staged.push_back(Path);
    } else {
      Out.Failures.push_back(Path + ": " + S.Error);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    TDone& d = done[i];
    if (!d.Loaded) {
      Out.Unloadable.push_back(Files[i]);
      continue;
    }
    if (Csv) adopt(Bases[i] + ".csv", d.Csv);
    if (Txt) adopt(Bases[i] + ".txt", d.Txt);
  }
}

std::string ExportNotDurableMessage(const TNotDurable& Why) {
  return "Export not stored safely.|The exported files " + NotDurableWords(Why.Errno, true) + ". The folder is " +
         Why.Folder + ".";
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
  group.Commit(nullptr, &out.Written, &out.NotDurable);
  const std::unordered_set<std::string> written(out.Written.begin(), out.Written.end());
  for (const std::string& p : staged)
    if (!written.count(p)) out.Failures.push_back(p + ": cannot put it in place");
  if (!written.count(out.UDDFFile)) out.UDDFFile.clear();
  return out;
}
