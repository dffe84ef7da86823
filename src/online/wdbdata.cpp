/*
 * Builds the text record uploaded for each dive, scrambles it with tables read from the settings
 * store, and keeps the per-dive upload state in an INI file in the data folder. WDBProcDive loads
 * a dive file, decodes its samples and passes them with the header to WDBRecord, which writes
 * header values and then one block per sample; callers then hand the text to ScrambleWDBData.
 * WDBPendingDives lists candidate dive files and filters them through WDB_DivesToSubmit. That
 * filter reads the same INI sections that WDBUpdateState writes once an upload is accepted.
 */
#include "online/wdbdata.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/folders.h"
#include "core/inifile.h"
#include "core/numformat.h"
#include "core/settingsstore.h"
#include "data/divefile.h"
#include "data/loader.h"

namespace {

// Feet become centimetres with this factor (not 30.48), in extended
// precision, as the server expects.
constexpr long double FeetToCm = 30.4794416L;

// llrint rounds in the current floating-point rounding mode, which is to nearest even by default.
// The product is formed in long double, so the factor keeps its extended precision.
std::int64_t FeetCm(long double feet) { return std::llrint(feet * FeetToCm); }

// A depth in the dive's unit as whole centimetres, rounded half to even;
// metres are multiplied in single precision.
std::int64_t DepthCm(float value, bool feet) {
  // Feet are widened to long double before scaling. Metres are scaled in float and the float
  // product is what gets rounded, so its representation error is part of the result; 2.5 m gives
  // 250.0 and so 250 cm.
  if (feet) return FeetCm(value);
  const float product = value * 100.0f;
  return RoundHalfEven(product);
}

std::string Num(std::int64_t v) { return std::to_string(v); }

// Returns the value of one hexadecimal digit in either case. Any other character gives -1, which
// the caller rejects.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folder is used exactly as given, so it must already end in a separator: "/d/" gives
// "/d/WDB_data.ini".
std::string IniPath(const std::string& Folder) { return Folder + WDBStateFileName; }

}  // namespace

// All whitespace is dropped first, so the digits may be split over lines or grouped with spaces.
// Bytes 0..9 become the offsets and bytes 10..41 the sixteen pairs. Tables is assigned only on
// success, so a failed parse leaves the caller's tables as they were.
bool ParseWDBScrambleTables(const std::string& Text, TWDBScramble& Tables, std::string* Why) {
  auto fail = [&](const std::string& w) {
    if (Why) *Why = w;
    return false;
  };
  std::string t;
  for (char c : Text)
    if (!std::isspace(static_cast<unsigned char>(c))) t += c;
  // 84 digits = 42 bytes × 2, and 42 = 10 offsets + 16 pairs × 2 positions.
  if (t.size() != 84) return fail("the tables need 84 hexadecimal digits (42 bytes)");
  std::array<int, 42> bytes{};
  for (std::size_t i = 0; i < 42; ++i) {
    const int hi = HexDigit(t[2 * i]), lo = HexDigit(t[2 * i + 1]);
    if (hi < 0 || lo < 0) return fail("the tables hold a character that is no hexadecimal digit");
    bytes[i] = hi * 16 + lo;
  }
  TWDBScramble out;
  for (std::size_t i = 0; i < 10; ++i) {
    // ScrambleWDBData subtracts 10 at most once to wrap a digit back into '0'..'9', so an offset
    // above 9 could not be wrapped.
    if (bytes[i] > 9) return fail("a digit offset is above 9");
    out.Key[i] = static_cast<std::uint8_t>(bytes[i]);
  }
  for (std::size_t p = 0; p < 16; ++p) {
    const int a = bytes[10 + 2 * p], b = bytes[11 + 2 * p];
    // Positions are added to the start of a 16-byte block, so anything above 15 would reach past
    // that block.
    if (a > 15 || b > 15) return fail("a swap position is above 15");
    out.Swaps[p] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
  }
  Tables = out;
  return true;
}

// Reads from HKEY_CURRENT_USER under QVRegistryKey. A missing key, a missing value or text that
// fails to parse all give false and leave Tables untouched.
bool WDBScrambleTablesFromSettings(TWDBScramble& Tables) {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  if (!reg.OpenKeyReadOnly(QVRegistryKey)) return false;
  if (!reg.ValueExists(WDBScrambleSetting)) return false;
  return ParseWDBScrambleTables(reg.ReadString(WDBScrambleSetting), Tables);
}

std::string WDBRecord(const TWDBDiveInput& Dive) {
  const TDiveData& h = Dive.Header;
  const std::vector<TDiveSeg>& s = Dive.Samples;
  // DepthUnits 1 marks a dive in feet. Every depth and ceiling written below is then converted
  // through FeetCm.
  const bool feet = h.DepthUnits == 1;
  const std::size_t n = s.size();
  // This is null when the dive has no cell data. The circuit value 3 is then never written, and
  // each sample's cell word is 0.
  const TPO2Array* cells = h.PO2CellArray.get();

  std::string out;
  auto put = [&out](const std::string& v) {
    out += v;
    out += '\n';
  };

  // Figures over the samples between the two markers.
  bool closed = false;
  std::int64_t ceiling = 0;
  std::int32_t tts = 0;
  // Starts at the first real sample, or at 0 when there is at most one sample, so s[deepest] is in
  // range whenever n > 0. The comparison is strict, so ties keep the earliest sample.
  std::size_t deepest = n > 1 ? 1 : 0;
  float deepestDepth = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (s[i].Circuit == ctClosed) closed = true;
    // Each ceiling is rounded to whole units in the dive's own unit before the maximum is taken.
    // It is scaled to centimetres only when written.
    ceiling = std::max(ceiling, RoundHalfEven(s[i].Ceiling));
    tts = std::max(tts, s[i].TTS);
    if (s[i].Depth > deepestDepth) {
      deepestDepth = s[i].Depth;
      deepest = i;
    }
  }

  // The dive number part of the file name.
  const std::string base = std::filesystem::path(Dive.FileName).filename().string();
  // Skips the first nine characters of the bare name and takes what follows up to the next
  // underscore: "ABCDEFGHI42_x" gives "42". A name of nine characters or fewer, or one with no
  // later underscore, gives an empty number.
  const std::string rest = base.size() > 9 ? base.substr(9) : std::string();
  const auto underscore = rest.find('_');
  const std::string numberPart =
      underscore == std::string::npos ? std::string() : rest.substr(0, underscore);

  // Models 4 and 5 put GFHigh in bits 8 and up. Model 4 puts GFLow in the low byte and model 5
  // puts Conservatism there; GFHigh 85 with GFLow 30 gives 85*256+30 = 21790.
  std::int32_t settings = h.Conservatism;
  if (h.Model == 5) settings = (h.GFHigh << 8) | h.Conservatism;
  if (h.Model == 4) settings = (h.GFHigh << 8) | h.GFLow;

  put("1");
  put(h.Serial);
  put(numberPart);
  put(Num(h.Model));
  put(Num(settings));
  // Written as 3 when per-sample cell data exists, else 1 if any inner sample was on closed
  // circuit, else 0.
  put(cells ? "3" : (closed ? "1" : "0"));
  put(Num(DepthCm(h.MaxDepth, feet)));
  // The earlier of start and end is shifted by 25569 days and multiplied by 86400 seconds per day.
  // The duration is the absolute difference, so reversed times still give a positive length.
  put(Num(RoundHalfEven((std::min(h.StartTime, h.EndTime) - 25569.0) * 86400.0)));
  put(Num(std::llabs(RoundHalfEven((h.EndTime - h.StartTime) * 86400.0))));
  put(Num(h.SurfaceInterval));
  put(Num(RoundHalfEven(h.SurfacePressure)));
  put(Num(h.CNSStart));
  put(Num(h.CNSEnd));
  // A zero ceiling stays "0". Any other ceiling is converted to centimetres and gets 1 added, so 3
  // m gives 301; each sample's ceiling below follows the same rule.
  if (ceiling == 0)
    put("0");
  else
    put(Num((feet ? FeetCm(static_cast<long double>(ceiling)) : ceiling * 100) + 1));
  put(Num(tts));
  if (feet) {
    put(FormatFixed(static_cast<double>(static_cast<long double>(Dive.DepthPerAtm) * FeetToCm), 1));
  } else {
    const float perAtm = Dive.DepthPerAtm * 100.0f;
    put(FormatFixed(perAtm, 1));
  }
  put(Num(h.SampleCount));
  put(Num(Dive.SampleRate));
  // Writes the gas at the deepest sample, O2 percent then He percent, each rounded half to even;
  // FO2 0.32 gives 32. When there are no samples, "0000" is written.
  if (n > 0) {
    const float o2 = s[deepest].FO2 * 100.0f, he = s[deepest].FHe * 100.0f;
    put(FormatTwoDigits(RoundHalfEven(o2)) + FormatTwoDigits(RoundHalfEven(he)));
  } else {
    put("0000");
  }

  // Each sample gets eighteen values in a fixed order. Adding or moving one put shifts every value
  // after it for the receiver.
  for (std::size_t i = 0; i < n; ++i) {
    const TDiveSeg& x = s[i];
    put(Num(DepthCm(x.Depth, feet)));
    put(FormatFixed(x.FO2, 2));
    put(FormatFixed(x.FN2, 2));
    put(FormatFixed(x.FHe, 2));
    // A setpoint of exactly -1 is written as the bare text "-1", not with two decimals.
    put(x.SetPoint == -1.0f ? std::string("-1") : FormatFixed(x.SetPoint, 2));
    put(FormatFixed(x.InspFO2, 2));
    put(FormatFixed(x.InspFN2, 2));
    put(FormatFixed(x.InspFHe, 2));
    put(FormatFixed(x.PO2, 2));
    put(FormatFixed(x.PN2, 2));
    put(FormatFixed(x.PHe, 2));
    put(x.Ceiling == 0.0f ? std::string("0") : Num(DepthCm(x.Ceiling, feet) + 1));
    put(FormatFixed(x.Temperature, 1));
    put(Num(x.TTS));
    put(Num(x.NDL));
    put(Num(x.StopTime));
    put(Num(static_cast<int>(x.Circuit)));
    // Cells are matched to samples by position, and samples past the end of the cell array get 0.
    // Flags sits in the top byte and the three readings below it: Flags 1 with cells 10, 20 and 30
    // gives 16777216+655360+5120+30 = 17437726.
    if (cells && i < cells->size()) {
      const PO2Cells& c = (*cells)[i];
      const std::uint32_t word = (std::uint32_t{c.Flags} << 24) | (std::uint32_t{c.Cell[0]} << 16) |
                                 (std::uint32_t{c.Cell[1]} << 8) | std::uint32_t{c.Cell[2]};
      put(Num(word));
    } else {
      put("0");
    }
  }
  return out;
}

// The loader fills a binary block, the header, the rate and the depth per atmosphere, and any
// exception it throws becomes false. Stream is appended to only after decoding succeeds.
bool WDBProcDive(std::string& Stream, const std::string& FileName) {
  TMemoryStream block;
  std::int32_t rate = 0;
  float perAtm = 0;
  bool deviceLog = false, tdcLog = false;
  TWDBDiveInput in;
  try {
    if (!LoadToSWDiveFormat(block, FileName, rate, perAtm, deviceLog, tdcLog, &in.Header))
      return false;
  } catch (const std::exception&) {
    return false;
  }
  TSWDive dive;
  if (block.empty() || !TSWDive::Decode(block, dive)) return false;
  in.FileName = FileName;
  in.Samples = std::move(dive.Samples);
  in.SampleRate = rate;
  in.DepthPerAtm = perAtm;
  Stream += WDBRecord(in);
  return true;
}

// Two passes, in this order. First each digit is shifted by the next key offset and wrapped, with
// the key index advancing only on digits: '7' plus 5 is past '9' and wraps to '2'. Then the bytes
// of each 16-byte block are swapped, with the pair table rotated by one for each block.
void ScrambleWDBData(std::string& Stream, const TWDBScramble& Tables) {
  std::size_t k = 0;
  for (char& c : Stream) {
    if (c < '0' || c > '9') continue;
    int v = c + Tables.Key[k];
    if (v > '9') v -= 10;
    c = static_cast<char>(v);
    k = (k + 1) % 10;
  }
  std::size_t n = 0;
  // A block is swapped only when at least one byte follows it, so a final block that ends exactly
  // at the end of the text keeps its order.
  for (std::size_t pos = 0; pos + 16 < Stream.size(); pos += 16) {
    for (std::size_t j = 0; j < 16; ++j) {
      const auto& pair = Tables.Swaps[(n + j) % 16];
      std::swap(Stream[pos + pair.first], Stream[pos + pair.second]);
    }
    n = (n + 1) % 16;
  }
}

// Keys are replaced in place rather than removed, so positions still match the caller's list. A
// key with no section reads state 0 and is kept.
bool WDB_DivesToSubmit(std::vector<std::string>& Keys, const std::string& Folder) {
  TIniFile ini(IniPath(Folder));
  for (std::string& key : Keys) {
    const std::int32_t state = ini.ReadInteger(key, "state", 0);
    if (state == 3 || state == 5) key = "X";
  }
  // The result says only whether the list was empty, not whether any key survived.
  return !Keys.empty();
}

bool WDBUpdateState(const std::string& Folder, const std::vector<std::string>& Keys, std::int32_t State,
                    TNotDurable* NotDurable) {
  TIniFile ini(IniPath(Folder));
  // The upload address and the states of the diver's dives: for this
  // account only, like the other files of personal details.
  ini.SetFileMode(PrivateFileMode);
  // With cached updates, the writes go to memory and UpdateFile writes the file once. A failed
  // single write still lets the others run, and then makes the result false.
  ini.SetCacheUpdates(true);
  // One day number is taken for all keys, so a run that crosses midnight still stamps them all
  // alike.
  const std::int32_t today = TodayDayNumber();
  bool ok = true;
  for (const std::string& key : Keys) {
    ok = ini.WriteInteger(key, "state", State) && ok;
    ok = ini.WriteInteger(key, "date", today) && ok;
  }
  if (!ini.UpdateFile()) return false;
  // Durability is reported only after the file has been written.
  if (NotDurable) NotDurable->Note(ini.NotDurable());
  return ok;
}

std::string WDBSubmitPage(const std::string& Folder) {
  TIniFile ini(IniPath(Folder));
  return ini.ReadString("Details", "WDB_submitpage", "");
}

std::vector<TWDBPendingDive> WDBPendingDives(const std::string& Folder,
                                             const std::function<bool()>& Stop) {
  std::vector<TWDBPendingDive> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(Folder, ec), end;
  // A folder that cannot be opened, or an error during iteration, ends the scan quietly with what
  // has been found so far.
  for (; !ec && it != end; it.increment(ec)) {
    if (Stop && Stop()) break;
    const std::string name = it->path().filename().string();
    const std::string ext = DiveFileExt;
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    if (name.find("DemoDive") != std::string::npos) continue;
    // A name without a key could never be marked as accepted.
    const std::string key = DiveKeyFromFileName(name);
    if (key.empty()) continue;
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    // The path is Folder + name, so Folder must end in a separator.
    found.push_back({Folder + name, key});
  }
  std::vector<std::string> keys;
  for (const auto& d : found) keys.push_back(d.Key);
  // Its return value is not needed here. Marking instead of removing keeps keys[i] aligned with
  // found[i].
  WDB_DivesToSubmit(keys, Folder);
  std::vector<TWDBPendingDive> pending;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (keys[i] != "X") pending.push_back(found[i]);
  return pending;
}
