/*
 * Packs tanks and per-dive tank choices into fixed-size little-endian records and back, reads and
 * writes their files through the record-file helpers, and derives a dive's key from its file name
 * so that its choices can be replaced. PutTank and GetTank fill the first 32 bytes of both record
 * kinds, and the selection record lays its own fields after them. The rest turns a tank, two gauge
 * readings and a mix into a SAC figure or a reason there is none, and formats or checks the text
 * that the gas panel and the tank list dialog show and accept.
 */
#include "data/gasmixes.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/bytes.h"
#include "core/folders.h"
#include "core/numformat.h"
#include "data/bookmarks.h"
#include "data/recordfile.h"

namespace {

// A float is stored as its raw IEEE bit pattern through the 32-bit little-endian helpers, so no
// value conversion takes place.
void PutSingle(std::uint8_t* p, float v) { PutLE32(p, std::bit_cast<std::uint32_t>(v)); }
float GetSingle(const std::uint8_t* p) { return std::bit_cast<float>(LE32(p)); }

void PutTank(std::uint8_t* p, const TTankSize& t) {
  // CutUtf8 keeps the name within the 15 bytes at offsets 1..15, so its length fits in byte 0 and
  // never runs into Size at offset 16.
  const std::string name = CutUtf8(t.Name, TankNameMax);
  p[0] = static_cast<std::uint8_t>(name.size());
  std::memcpy(p + 1, name.data(), name.size());
  PutSingle(p + 16, t.Size);
  p[20] = t.DoubleTanks ? 1 : 0;
  PutSingle(p + 24, t.FillPressure);
  PutLE32(p + 28, t.Flags);
}

TTankSize GetTank(const std::uint8_t* p) {
  TTankSize t;
  // Clamping the length byte keeps a damaged value (up to 255) from reading past the name field
  // into Size and the fields after it.
  const std::size_t n = std::min<std::size_t>(p[0], TankNameMax);
  t.Name.assign(reinterpret_cast<const char*>(p + 1), n);
  t.Size = GetSingle(p + 16);
  t.DoubleTanks = p[20] != 0;
  t.FillPressure = GetSingle(p + 24);
  t.Flags = LE32(p + 28);
  return t;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::array<std::uint8_t, TankSizeRecordSize> EncodeTankSize(const TTankSize& Tank) {
  // Zero-initialised, so the unused name bytes and bytes 21..23, which PutTank never touches, are
  // written as zero.
  std::array<std::uint8_t, TankSizeRecordSize> r{};
  PutTank(r.data(), Tank);
  return r;
}

TTankSize DecodeTankSize(std::span<const std::uint8_t, TankSizeRecordSize> In) { return GetTank(In.data()); }

std::array<std::uint8_t, TankSelectRecordSize> EncodeTankSelect(const TTankSelect& Select) {
  std::array<std::uint8_t, TankSelectRecordSize> r{};
  PutTank(r.data(), Select.Tank);
  // DiveNo and MixIndex go out as the bits of their uint32 casts; DecodeTankSelect casts them
  // back, so negative values survive the round trip.
  PutLE32(&r[32], Select.FileKey);
  PutLE32(&r[36], static_cast<std::uint32_t>(Select.DiveNo));
  PutLE32(&r[40], static_cast<std::uint32_t>(Select.MixIndex));
  PutSingle(&r[44], Select.StartPressure);
  PutSingle(&r[48], Select.EndPressure);
  return r;
}

TTankSelect DecodeTankSelect(std::span<const std::uint8_t, TankSelectRecordSize> In) {
  TTankSelect s;
  s.Tank = GetTank(In.data());
  s.FileKey = LE32(&In[32]);
  s.DiveNo = static_cast<std::int32_t>(LE32(&In[36]));
  s.MixIndex = static_cast<std::int32_t>(LE32(&In[40]));
  s.StartPressure = GetSingle(&In[44]);
  s.EndPressure = GetSingle(&In[48]);
  return s;
}

std::vector<TTankSize> ReadTankList(const std::string& FileName) {
  return ReadRecordFile<TankSizeRecordSize, TTankSize>(FileName, DecodeTankSize);
}

std::vector<TTankSelect> ReadTankSelections(const std::string& FileName) {
  return ReadRecordFile<TankSelectRecordSize, TTankSelect>(FileName, DecodeTankSelect);
}

bool WriteTankList(const std::string& FileName, const std::vector<TTankSize>& Tanks, std::string* Error,
                   TNotDurable* NotDurable) {
  // An empty list removes the file instead of writing zero bytes; a file that is already missing
  // (ENOENT) also counts as success.
  if (Tanks.empty()) {
    if (std::remove(FileName.c_str()) != 0 && errno != ENOENT) {
      if (Error) *Error = std::strerror(errno);
      return false;
    }
    return true;
  }
  return WriteFileAtomic(FileName, EncodeRecords(Tanks, EncodeTankSize), -1, Error, NotDurable);
}

bool WriteTankSelections(const std::string& FileName, const std::vector<TTankSelect>& Selections,
                         std::string* Error, TNotDurable* NotDurable) {
  // Unlike the tank list, an empty selection list is written as an empty file.
  return WriteFileAtomic(FileName, EncodeRecords(Selections, EncodeTankSelect), -1, Error, NotDurable);
}

std::optional<TTankDiveKey> TankDiveKey(const std::string& DiveFileName) {
  std::string name = DiveFileName;
  const auto slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // The shortest accepted form is eight characters, "_", then at least one more character, for
  // example "1a2b3c4d_12_x.dat".
  if (name.size() < 10 || name[8] != '_') return std::nullopt;
  std::string hex = name.substr(0, 8);
  if (hex == "DemoDive") hex = "def0d1Ae";
  for (char c : hex)
    if (!IsHexDigit(c)) return std::nullopt;
  // The number runs from index 9 to the next "_", or to the end of the name. For "1a2b3c4d_12.dat"
  // it is "12.dat", which the full-length check below rejects.
  const auto end = name.find('_', 9);
  const std::string number = name.substr(9, end == std::string::npos ? std::string::npos : end - 9);
  TTankDiveKey key;
  if (std::from_chars(hex.data(), hex.data() + hex.size(), key.FileKey, 16).ec != std::errc()) return std::nullopt;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), key.DiveNo);
  // The dive number must fill the whole text and be above 0, so "0", "-3" and "12a" give nothing.
  // A real key therefore never has DiveNo 0, which marks cleared records.
  if (number.empty() || r.ec != std::errc() || r.ptr != number.data() + number.size() || key.DiveNo <= 0)
    return std::nullopt;
  return key;
}

void ReplaceDiveSelections(std::vector<TTankSelect>& All, const TTankDiveKey& Key,
                           const std::vector<TTankSelect>& Rows) {
  // Old records are zeroed in place rather than erased. The other records keep their positions,
  // and a cleared record (DiveNo 0) can never match a later key.
  for (TTankSelect& s : All)
    if (s.FileKey == Key.FileKey && s.DiveNo == Key.DiveNo) {
      s.FileKey = 0;
      s.DiveNo = 0;
    }
  // Each row is copied, so the caller's rows keep their own keys while the appended copies carry
  // the dive's key.
  for (TTankSelect r : Rows) {
    r.FileKey = Key.FileKey;
    r.DiveNo = Key.DiveNo;
    All.push_back(r);
  }
}

namespace {

// Water volume of a tank in litres; 0 when it cannot be worked out.
double WaterVolume(const TTankSize& Tank) {
  // The negated comparison also rejects a NaN size.
  if (!(Tank.Size > 0)) return 0;
  double fill = Tank.FillPressure;
  if (Tank.Flags & TankFillPsi) fill /= PsiPerBar;
  double v = Tank.Size;
  // A cubic-foot size is gas volume when full, so litres of gas divided by fill in bar gives water
  // volume. For example, 80 cuft at 3000 psi: 2265.3 L / 206.8 bar ≈ 11.0 L.
  if (Tank.Flags & TankSizeCuFt) {
    if (!(fill > 0)) return 0;
    v = Tank.Size * LitresPerCuFt / fill;
  }
  return v;
}

}  // namespace

std::string CalculateMixSAC(const TTankSize& Tank, double StartPressure, double EndPressure,
                            const TGasMix& Mix) {
  // The negated comparison also rejects NaN readings, and AvgATA is checked before it is used as a
  // divisor.
  if (!(EndPressure < StartPressure) || Mix.AvgATA == 0) return {};
  const double v = WaterVolume(Tank);
  if (!(v > 0) || !(Mix.Minutes > 0)) return {};
  // Either reading above 400 converts both from psi. For example, 3000 and 500 become about 206.8
  // and 34.5 bar.
  if (StartPressure > 400 || EndPressure > 400) {
    StartPressure /= PsiPerBar;
    EndPressure /= PsiPerBar;
  }
  // For example, a single 12 L tank, 200→100 bar, 50 minutes and 2 ATA: 12 × 100 / 50 / 2 = 12.0,
  // giving "= 12.0 lpm", or 0.42 cuft/m with TankSACCuFt.
  const double sac = v * (Tank.DoubleTanks ? 2 : 1) * (StartPressure - EndPressure) / Mix.Minutes / Mix.AvgATA;
  if (Tank.Flags & TankSACCuFt) return "= " + FormatFixed(sac / LitresPerCuFt, 2) + " cuft/m";
  return "= " + FormatFixed(sac, 1) + " lpm";
}

std::string MixSACProblem(const TTankSize& Tank, double StartPressure, double EndPressure,
                          const TGasMix& Mix) {
  // Only the tank and the readings are checked here; the mix's Minutes and AvgATA are not looked
  // at.
  if (EndPressure > StartPressure) return "End above start";
  if (!(Tank.Size > 0)) return "No tank size";
  if ((Tank.Flags & TankSizeCuFt) && !(Tank.FillPressure > 0)) return "No fill pressure";
  return {};
}

std::string TankListLine(const TTankSize& Tank) {
  // When neither SAC flag is set, the line ends in ", ".
  std::string line = Tank.Name + ", " + std::to_string(RoundHalfEven(Tank.FillPressure)) + ", ";
  if (Tank.Flags & TankSACCuFt)
    line += "cu.ft/min";
  else if (Tank.Flags & TankSACLitres)
    line += "ltr/min";
  return line;
}

std::string MixLabelText(const TGasMix& Mix) {
  // For example, FO2 0.18 and FHe 0.45 give "18/45"; the helium part is added only when FHe is
  // above 0.
  std::string t = std::to_string(RoundHalfEven(Mix.FO2 * 100));
  if (Mix.FHe > 0) t += "/" + std::to_string(RoundHalfEven(Mix.FHe * 100));
  return t;
}

std::string PressureText(double Pressure) {
  std::string t = FormatFixed(Pressure, 1);
  // "200.0" becomes "200", and "200.3" stays as it is. "-0.0" first becomes "-0", which the next
  // line turns into "0".
  if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.erase(t.size() - 2);
  if (t == "-0") t = "0";
  return t;
}

std::optional<double> ParsePressure(const std::string& Text) {
  if (Text.empty() || Text == ".") return std::nullopt;
  int points = 0;
  // The character scan rejects signs, exponents and spaces before from_chars sees the text, so
  // only plain decimal digits with at most one point get through.
  for (char c : Text) {
    if (c == '.')
      ++points;
    else if (c < '0' || c > '9')
      return std::nullopt;
  }
  if (points > 1) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  if (r.ec != std::errc() || r.ptr != Text.data() + Text.size()) return std::nullopt;
  return v;
}

std::vector<std::string> IncompleteTankRows(const std::vector<TTankRowEntry>& Rows) {
  std::vector<std::string> out;
  // An empty reading is reported as missing; a non-empty one that ParsePressure refuses is quoted
  // back to the user.
  auto reading = [](const std::string& Text, const char* Which, std::vector<std::string>& Lacks) {
    if (Text.empty())
      Lacks.push_back(std::string("no ") + Which + " pressure");
    else if (!ParsePressure(Text))
      Lacks.push_back(std::string(Which) + " pressure \"" + Text + "\" is not a number");
  };
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    const TTankRowEntry& r = Rows[i];
    std::vector<std::string> lacks;
    // A non-empty GoneTank separates a stored tank that left the list from a row where no tank was
    // ever picked.
    if (!r.TankChosen)
      lacks.push_back(r.GoneTank.empty() ? std::string("no tank chosen")
                                         : "tank \"" + r.GoneTank + "\" is no longer in the tank list");
    reading(r.Start, "start", lacks);
    reading(r.End, "end", lacks);
    if (lacks.empty()) continue;
    std::string line = "Mix " + r.Mix + " (row " + std::to_string(i + 1) + "): ";
    for (std::size_t k = 0; k < lacks.size(); ++k) line += (k ? ", " : "") + lacks[k];
    out.push_back(line);
  }
  return out;
}

std::string CheckInputText(std::string& Text, unsigned Args, const std::string& FieldWord) {
  // Empty text becomes "1" before any check, so it always passes, including the iaNonZero test.
  if (Text.empty()) Text = "1";
  for (char c : Text) {
    // Each character must be allowed by one of the flags, wherever it stands. A "-" is accepted
    // anywhere; with iaNonZero, "5-" then fails the full-length parse.
    const bool ok = ((Args & iaNums) && c >= '0' && c <= '9') || ((Args & iaFloat) && c == '.') ||
                    ((Args & iaNeg) && c == '-') || ((Args & iaSlash) && c == '/');
    if (!ok) return "Invalid character in - " + FieldWord;
  }
  const std::string incomplete = "Incomplete value in  - " + FieldWord;
  // A trailing point such as "12." is incomplete. With iaNonZero, "0", "0.0" and "-3" are also
  // reported as incomplete, because the value must be above 0.
  if (Text.back() == '.') return incomplete;
  if (Args & iaNonZero) {
    double v = 0;
    const auto r = std::from_chars(Text.data(), Text.data() + Text.size(), v);
    if (r.ec != std::errc() || r.ptr != Text.data() + Text.size() || !(v > 0)) return incomplete;
  }
  return {};
}

std::string NewTankName(const std::string& Text, bool DoubleTanks, const std::vector<std::string>& Lines) {
  std::string name = Text + (DoubleTanks ? "x2" : "");
  auto listed = [&Lines](const std::string& n) {
    for (const std::string& l : Lines)
      if (l == n) return true;
    return false;
  };
  // Each pass cuts the name at its first "(" and appends the next number. For example, with "Steel
  // (HP)" listed, "Steel (HP)" becomes "Steel (2)". The cut to 15 bytes comes only after this
  // loop.
  for (int n = 2; listed(name); ++n) {
    const auto paren = name.find('(');
    if (paren != std::string::npos) name.erase(paren);
    name += "(" + std::to_string(n) + ")";
  }
  return CutUtf8(name, TankNameMax);
}
