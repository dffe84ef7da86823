#include "data/export/uddf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>
#include <string_view>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "core/numformat.h"
#include "core/utf8.h"
#include "data/commatext.h"

namespace {

constexpr double kMetresPerFoot = 0.304794416;
constexpr double kPascalPerAtm = 101325.0;

// Code points of Text: UTF-8 when the whole text is valid UTF-8, else one
// Latin-1 character per byte.
std::vector<std::uint32_t> CodePoints(const std::string& Text) {
  std::vector<std::uint32_t> cps;
  cps.reserve(Text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(Text.data());
  const std::size_t n = Text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    int len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      cps.push_back(c);
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      cps.assign(s, s + n);  // not UTF-8: Latin-1 bytes
      return cps;
    }
    cps.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return cps;
}

// Text as UTF-8: kept when valid, else read as Latin-1.
std::string AsUtf8(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (const std::uint32_t cp : CodePoints(Text)) AppendUtf8(out, cp);
  return out;
}

// The writing steps stay out of line: inlined into every caller, the many
// appends make the compiler's string analysis slow.
class TDoc {
 public:
  explicit TDoc(std::string& Out) : out_(Out) {}
  [[gnu::noinline]] void Line(int Level, std::string_view Text) {
    out_.append(static_cast<std::size_t>(Level), '\t');
    out_ += Text;
    out_ += '\n';
  }
  [[gnu::noinline]] void Element(int Level, const char* Tag, std::string_view Value) {
    Open(Level, Tag);
    out_ += Value;
    Close(Tag);
  }
  [[gnu::noinline]] void Fixed(int Level, const char* Tag, double Value, int Decimals) {
    Open(Level, Tag);
    AppendFixed(out_, Value, Decimals);
    Close(Tag);
  }
  [[gnu::noinline]] void Open(int Level, const char* Tag) {
    out_.append(static_cast<std::size_t>(Level), '\t');
    out_ += '<';
    out_ += Tag;
    out_ += '>';
  }
  [[gnu::noinline]] void Close(const char* Tag) {
    out_ += "</";
    out_ += Tag;
    out_ += ">\n";
  }
  std::string& Out() { return out_; }

 private:
  std::string& out_;
};

double Metres(float Value, std::int32_t DepthUnits) {
  return DepthUnits == 1 ? Value * kMetresPerFoot : static_cast<double>(Value);
}
double Kelvin(float Tenths) { return Tenths * 0.1 + 273.15; }
std::string Pascal(float Atm) {
  return std::to_string(RoundHalfEven(std::max(static_cast<double>(Atm), 0.0) * kPascalPerAtm));
}

// "%.2d" of nearest(fraction x 100).
std::string Percent(double Fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2lld", static_cast<long long>(RoundHalfEven(Fraction * 100.0)));
  return buf;
}

// Greater than 0.009 apart, compared in extended precision.
bool Apart(double a, double b) { return std::fabs(static_cast<long double>(a) - b) > 0.009L; }

void Generator(TDoc& Doc, const std::string& Name, const std::string& Version, TDateTime Now) {
  Doc.Line(1, "<generator>");
  Doc.Element(2, "name", Name);
  Doc.Line(2, "<type>divecomputer</type>");
  Doc.Line(2, "<manufacturer>");
  Doc.Element(3, "name", UDDFManufacturer);
  Doc.Line(2, "</manufacturer>");
  Doc.Element(2, "version", Version);
  Doc.Element(2, "datetime", FormatISODateTime(Now));
  Doc.Line(1, "</generator>");
}

void Diver(TDoc& Doc, const std::string& Owner) {
  Doc.Line(1, "<diver>");
  Doc.Line(2, "<owner id=\"" + Owner + "\"/>");
  Doc.Line(1, "</diver>");
}

// The mix blocks of one dive; an id already defined in the document is not
// defined again.
void GasDefinitions(TDoc& Doc, const TSWDive& Dive, std::set<std::string>& Defined) {
  for (const TGasMix& m : UDDFCollectMixes(Dive)) {
    const TUDDFMixName mn = UDDFMixIdName(m.FO2, m.FHe);
    if (!Defined.insert(mn.Id).second) continue;
    Doc.Line(2, "<mix id=\"" + UDDFText(mn.Id) + "\">");
    Doc.Element(3, "name", UDDFText(mn.Name));
    Doc.Element(3, "o2", FormatFixed(m.FO2, 3));
    Doc.Element(3, "n2", FormatFixed(m.FN2, 3));
    Doc.Element(3, "he", FormatFixed(m.FHe, 3));
    Doc.Line(3, "<ar>0.000</ar>");
    Doc.Line(3, "<h2>0.000</h2>");
    Doc.Line(2, "</mix>");
  }
}

void BeforeDive(TDoc& Doc, const TDiveData& H) {
  Doc.Line(4, "<informationbeforedive>");
  Doc.Element(5, "divenumber", std::to_string(H.DiveNumber));
  Doc.Element(5, "datetime", FormatISODateTime(H.StartTime));
  Doc.Line(5, "<surfaceintervalbeforedive>");
  Doc.Element(6, "passedtime", FormatFixed(H.SurfaceInterval * 60.0, 1));
  Doc.Line(5, "</surfaceintervalbeforedive>");
  const double above = std::max(1013.0 - static_cast<double>(H.SurfacePressure), 0.0);
  Doc.Element(5, "altitude", FormatFixed(static_cast<double>(RoundHalfEven(above * 9.5)), 1));
  Doc.Line(4, "</informationbeforedive>");
}

void Battery(TDoc& Doc, std::int32_t Percent) {
  Doc.Line(6, "<batterychargecondition deviceref=\"my_divecomputer\">" + FormatFixed(Percent * 0.01, 2) +
                  "</batterychargecondition>");
}

void Samples(TDoc& Doc, const TSWDive& Dive, std::int32_t SampleRate) {
  const TDiveData& H = Dive.Header;
  const std::vector<TDiveSeg>& S = Dive.Samples;
  const std::size_t n = S.size();
  // A dive without samples between its markers (or without markers) opens
  // on the marker sample.
  const TDiveSeg& first = n >= 2 ? S[1] : DiveSegStartEndMarker;
  const bool closed = first.Circuit == ctClosed;
  const double secondsPerSample = SampleRate / 4.0;
  const std::int32_t units = H.DepthUnits;

  Doc.Line(4, "<samples>");
  Doc.Line(5, "<waypoint>");
  Doc.Line(6, "<depth>0.0</depth>");
  Doc.Line(6, "<divetime>0.0</divetime>");
  Doc.Line(6, "<switchmix ref=\"" + UDDFText(UDDFMixIdName(first.FO2, first.FHe).Id) + "\"/>");
  Doc.Fixed(6, "temperature", Kelvin(first.Temperature), 2);
  if (closed) Doc.Element(6, "setpo2", Pascal(first.PO2));
  if (H.Model > 0) Battery(Doc, H.BatteryStart);
  Doc.Line(5, "</waypoint>");

  for (std::size_t i = 1; i + 1 < n; ++i) {
    const TDiveSeg& s = S[i];
    const TDiveSeg& p = S[i - 1];
    Doc.Line(5, "<waypoint>");
    Doc.Fixed(6, "depth", Metres(s.Depth, units), 2);
    Doc.Fixed(6, "divetime", static_cast<double>(i) * secondsPerSample, 1);
    if (i >= 2 && s.FO2 != p.FO2)
      Doc.Line(6, "<switchmix ref=\"" + UDDFText(UDDFMixIdName(s.FO2, s.FHe).Id) + "\"/>");
    if (i >= 2 && s.Temperature != p.Temperature) Doc.Fixed(6, "temperature", Kelvin(s.Temperature), 2);
    if (closed) {
      const bool cellBits = (s.SampleFlags & 0xF0u) != 0;
      const bool fixedNow = (s.SampleFlags & 0x08u) != 0;
      const bool fixedBefore = (p.SampleFlags & 0x08u) != 0;
      if (cellBits && !fixedNow && s.PO2 != p.PO2)
        Doc.Element(6, "setpo2", Pascal(s.PO2));
      else if (fixedNow && !fixedBefore)
        Doc.Element(6, "setpo2", Pascal(s.SetPoint));
      else if (s.SetPoint != p.SetPoint)
        Doc.Element(6, "setpo2", Pascal(s.SetPoint));
    }
    if (s.Ceiling != p.Ceiling || (s.Ceiling > 0 && s.StopTime != p.StopTime)) {
      std::string& o = Doc.Out();
      o.append(6, '\t');
      o += "<decostop kind=\"mandatory\" decodepth=\"";
      AppendFixed(o, Metres(s.Ceiling, units), 1);
      o += "\" duration=\"";
      AppendFixed(o, s.StopTime * 60.0, 1);
      o += "\"/>\n";
    }
    Doc.Line(5, "</waypoint>");
  }

  Doc.Line(5, "<waypoint>");
  Doc.Line(6, "<depth>0.0</depth>");
  const double last = n >= 1 ? static_cast<double>(n - 1) : 0.0;
  Doc.Fixed(6, "divetime", last * secondsPerSample, 1);
  if (H.Model > 0) Battery(Doc, H.BatteryEnd);
  Doc.Line(5, "</waypoint>");
  Doc.Line(4, "</samples>");
}

void AfterDive(TDoc& Doc, const TSWDive& Dive, const std::string& NotesPath) {
  const TDiveData& H = Dive.Header;
  const std::vector<TDiveSeg>& S = Dive.Samples;
  Doc.Line(4, "<informationafterdive>");
  if (S.size() > 2) {
    float lowest = 99999.0f;
    for (std::size_t i = 1; i + 1 < S.size(); ++i) lowest = std::min(lowest, S[i].Temperature);
    Doc.Fixed(5, "lowesttemperature", Kelvin(lowest), 2);
  }
  Doc.Element(5, "greatestdepth", FormatFixed(Metres(H.MaxDepth, H.DepthUnits), 2));
  Doc.Element(5, "diveduration", FormatFixed((H.EndTime - H.StartTime) * 86400.0, 1));
  Doc.Line(5, "<diveplan>dive-computer</diveplan>");
  const std::string description = H.DescriptionText();
  std::vector<std::string> items;
  bool notes = false;
  if (!description.empty()) {
    // One reading of the whole field decides UTF-8 or Latin-1 for every item.
    items = SplitCommaText(AsUtf8(description));
    notes = true;
  } else {
    notes = ReadNotesLines(NotesPath, items);
  }
  if (notes) {
    Doc.Line(5, "<notes>");
    for (const std::string& item : items) {
      const std::string para = UDDFText(item);
      if (!para.empty()) Doc.Element(6, "para", para);
    }
    Doc.Line(5, "</notes>");
  }
  Doc.Line(4, "</informationafterdive>");
}

// The dive id: the file name without folder, cut at ".qxdive".
std::string DiveId(const std::string& Path) {
  std::string name = FileNameOnly(Path);
  const auto ext = name.find(".qxdive");
  if (ext != std::string::npos) name.erase(ext);
  return name;
}

// Room for a document of about Bytes. A document of many long dives runs to
// hundreds of megabytes; on Linux the kernel is asked to back it with huge
// pages, so that filling it does not fault in one small page at a time.
void ReserveDocument(std::string& Out, std::size_t Bytes) {
  Out.reserve(Bytes);
#ifdef __linux__
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (Out.capacity() < 4 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(Out.data());
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + Out.capacity()) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

std::string UDDFText(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (const std::uint32_t cp : CodePoints(Text)) {
    switch (cp) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if (cp < 0x20 && cp != '\t') break;  // not allowed in XML 1.0 text
        if (cp <= 0xFF)
          out += static_cast<char>(cp);
        else
          out += "&#" + std::to_string(cp) + ";";
    }
  }
  return out;
}

TUDDFMixName UDDFMixIdName(double O2, double He) {
  if (O2 == 1.0) return {"id_oxy", "Oxygen"};
  if (He == 0 && O2 > 0.205 && O2 < 0.215) return {"id_air", "Air"};
  const std::string o = Percent(O2);
  if (He == 0) return {"id_ntrx" + o, "Nitrox " + o};
  const std::string h = Percent(He);
  return {"id_tmix" + o + "/" + h, "Trimix " + o + "/" + h};
}

std::vector<TGasMix> UDDFCollectMixes(const TSWDive& Dive) {
  std::vector<TGasMix> mixes;
  const std::vector<TDiveSeg>& S = Dive.Samples;
  mixes.push_back(Mix(S.size() >= 2 ? S[1] : DiveSegStartEndMarker));
  for (std::size_t i = 2; i + 1 < S.size(); ++i) {
    const TDiveSeg& s = S[i];
    const TDiveSeg& p = S[i - 1];
    const bool changed = Apart(s.FO2, p.FO2) || Apart(s.FN2, p.FN2);
    if (!changed) continue;
    const bool known = std::any_of(mixes.begin(), mixes.end(), [&](const TGasMix& m) {
      return std::fabs(static_cast<long double>(m.FO2) - s.FO2) < 0.009L &&
             std::fabs(static_cast<long double>(m.FN2) - s.FN2) < 0.009L;
    });
    if (!known) mixes.push_back(Mix(s));
  }
  return mixes;
}

TDateTime LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Days from 1899-12-30 to the local calendar date, then the time of day.
  const std::int64_t y = tm.tm_year + 1900 - (tm.tm_mon < 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (tm.tm_mon + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + tm.tm_mday - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t unixDays = era * 146097 + doe - 719468;
  return static_cast<double>(unixDays + 25569) + (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0;
}

std::string Make_UDDF(const std::string& GeneratorName, const std::string& Version, const std::string& OwnerId,
                      std::vector<std::string>& Files, const TDiveLoadFn& Load, std::optional<TDateTime> Now) {
  const TDiveLoadFn load = Load ? Load : TDiveLoadFn(LoadDiveForExport);
  // Each dive is loaded once: its mixes go to the gas definitions and its
  // profile to the profile data. The profiles are written first into the
  // document's own buffer; the head (declaration, generator, diver and gas
  // definitions) is put in front of them at the end.
  std::string gases, out;
  TDoc gasDoc(gases), profileDoc(out);
  std::set<std::string> defined;
  std::vector<std::string> kept;
  TLoadedDive d;
  constexpr std::size_t kHeadRoom = 64 * 1024;
  for (const std::string& path : Files) {
    if (!load(path, d)) continue;
    kept.push_back(path);
    GasDefinitions(gasDoc, d.Dive, defined);
    const std::size_t before = out.size();
    profileDoc.Line(3, "<dive id=\"" + UDDFText(DiveId(path)) + "\">");
    BeforeDive(profileDoc, d.Dive.Header);
    Samples(profileDoc, d.Dive, d.SampleRate);
    AfterDive(profileDoc, d.Dive, NotesFileName(path));
    profileDoc.Line(3, "</dive>");
    // After the first dive, room for as many more like it.
    if (kept.size() == 1) ReserveDocument(out, (out.size() - before) * (Files.size() + 1) + kHeadRoom);
  }
  Files = std::move(kept);
  if (Files.empty()) return {};

  std::string head;
  head.reserve(gases.size() + 1024);
  TDoc doc(head);
  doc.Line(0, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  doc.Line(0, "<uddf version=\"3.0.0\">");
  Generator(doc, UDDFText(GeneratorName), UDDFText(Version), Now ? *Now : LocalNow());
  Diver(doc, UDDFText(OwnerId));
  doc.Line(1, "<gasdefinitions>");
  head += gases;
  doc.Line(1, "</gasdefinitions>");
  doc.Line(1, "<profiledata>");
  doc.Line(2, "<repetitiongroup id=\"id_repgrp_1\">");
  out.insert(0, head);
  profileDoc.Line(2, "</repetitiongroup>");
  profileDoc.Line(1, "</profiledata>");
  profileDoc.Line(0, "</uddf>");
  return out;
}
