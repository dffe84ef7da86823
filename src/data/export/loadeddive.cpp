#include "data/export/loadeddive.h"

#include <vector>

#include "core/folders.h"
#include "data/loader.h"

namespace {

// The loaded header and the figures the loader worked out with it.
void TakeHeader(TLoadedDive& Out, TDiveData&& Header, const TLoadedDive& Figures) {
  Out.Dive.Header = std::move(Header);
  Out.SampleRate = Figures.SampleRate;
  Out.DepthPerAtm = Figures.DepthPerAtm;
  Out.IsDeviceLog = Figures.IsDeviceLog;
  Out.IsTDCLog = Figures.IsTDCLog;
}

bool LoadForExport(const std::string& Path, TLoadedDive& Out, bool Samples) {
  // The block is read into a stream kept by the thread and the samples into
  // Out's own storage: an export of many long dives then allocates (and
  // faults in) no fresh memory per dive.
  thread_local TMemoryStream stream;
  TLoadedDive d;
  TDiveData header;
  bool ok = false;
  try {
    ok = LoadToSWDiveFormat(stream, Path, d.SampleRate, d.DepthPerAtm, d.IsDeviceLog, d.IsTDCLog, &header);
  } catch (...) {
    ok = false;
  }
  // A header without samples is a log cut short: nothing to export.
  TDiveData counted;
  if (!ok || stream.size() <= DiveDataSize || !DecodeDiveData(stream, counted) || counted.SampleCount < 0 ||
      (stream.size() - DiveDataSize) / DiveSegSize < static_cast<std::size_t>(counted.SampleCount)) {
    stream.clear();
    return false;
  }
  const auto n = static_cast<std::size_t>(counted.SampleCount);
  Out.Dive.Samples.resize(Samples ? n : 0);
  // (A header counting no samples leaves an empty list: nothing to copy.)
  if (Samples && n > 0) DecodeDiveSegs(std::span<const std::uint8_t>(stream).subspan(DiveSegOffset(0)), Out.Dive.Samples);
  // The typed header carries the cell and circuit-change blocks the byte
  // block leaves out; its other fields equal the block's.
  header.SampleCount = counted.SampleCount;
  TakeHeader(Out, std::move(header), d);
  return true;
}

}  // namespace

bool LoadDiveForExport(const std::string& Path, TLoadedDive& Out) { return LoadForExport(Path, Out, true); }
bool LoadDiveHeaderForExport(const std::string& Path, TLoadedDive& Out) {
  // The loader works out the header alone: no sample block is made, and
  // the checks above hold for every dive it converts.
  TLoadedDive d;
  TDiveData header;
  try {
    if (!LoadToSWDiveHeader(Path, header, d.SampleRate, d.DepthPerAtm, d.IsDeviceLog, d.IsTDCLog)) return false;
  } catch (...) {
    return false;
  }
  Out.Dive.Samples.clear();
  TakeHeader(Out, std::move(header), d);
  return true;
}

std::string FileNameOnly(const std::string& Path) {
  const auto slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string FolderOf(const std::string& Path) {
  const auto slash = Path.find_last_of('/');
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

std::string NotesFileName(const std::string& DivePath) {
  const std::size_t nameStart = DivePath.size() - FileNameOnly(DivePath).size();
  const auto ext = DivePath.find(".qxdive", nameStart);
  if (ext == std::string::npos) return {};
  return DivePath.substr(0, ext) + ".txt";
}

bool ReadNotesLines(const std::string& NotesPath, std::vector<std::string>& Lines) {
  Lines.clear();
  if (NotesPath.empty()) return false;
  std::string data;
  if (!ReadFileBytes(NotesPath, data)) return false;
  std::string line;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '\r' || c == '\n') {
      Lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) Lines.push_back(line);
  return true;
}
