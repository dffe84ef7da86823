#include "data/export/uddf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/folders.h"
#include "core/numformat.h"
#include "core/utf8.h"
#include "data/commatext.h"
#include "data/export/exporttemp.h"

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

// The document writer: the text gathers in a buffer of fixed size that goes
// to the sink in large pieces, so a document of any length passes through
// the same small memory. The buffer is small enough to stay in the
// processor's cache from its making to its writing, and it is the same
// buffer all along: no memory is taken or given back while a document is
// made. The hot steps write straight into the buffer: Room(n) makes room
// for n chars and Done(p) takes what was written up to p.
class TDoc {
 public:
  using TSink = std::function<void(const char* Data, std::size_t Size)>;
  // Pieces of 256 KiB for a long document (a few hundred writes); small
  // texts (the head) take a small buffer.
  static constexpr std::size_t kSize = 256 * 1024;
  static constexpr std::size_t kSmall = 4096;
  static constexpr std::size_t kLineRoom = 512;  // one waypoint at most

  explicit TDoc(TSink Sink, std::size_t Size = kSize)
      : sink_(std::move(Sink)), size_(std::max(Size, kLineRoom)), buf_(new char[size_]), pos_(buf_.get()),
        end_(buf_.get() + size_) {}
  // A sink that appends to Text.
  static TSink AppendTo(std::string& Text) {
    return [&Text](const char* Data, std::size_t Size) { Text.append(Data, Size); };
  }

  char* Room(std::size_t N) {
    if (static_cast<std::size_t>(end_ - pos_) < N) Flush();
    return pos_;
  }
  void Done(char* P) { pos_ = P; }
  void Flush() {
    if (pos_ == buf_.get()) return;
    sink_(buf_.get(), static_cast<std::size_t>(pos_ - buf_.get()));
    pos_ = buf_.get();
  }

  void Put(std::string_view Text) {
    while (!Text.empty()) {
      const std::size_t n = std::min(Text.size(), size_);
      char* p = Room(n);
      std::memcpy(p, Text.data(), n);
      pos_ = p + n;
      Text.remove_prefix(n);
    }
  }
  void Tabs(int Level) {
    char* p = Room(static_cast<std::size_t>(Level));
    std::memset(p, '\t', static_cast<std::size_t>(Level));
    pos_ = p + Level;
  }
  void Line(int Level, std::string_view Text) {
    Tabs(Level);
    Put(Text);
    Put("\n");
  }
  void Element(int Level, std::string_view Tag, std::string_view Value) {
    Open(Level, Tag);
    Put(Value);
    Close(Tag);
  }
  void Fixed(int Level, std::string_view Tag, double Value, int Decimals) {
    Open(Level, Tag);
    Done(PutFixed(Room(kLineRoom), Value, Decimals));
    Close(Tag);
  }
  // Writes Value at P (inside a Room(kLineRoom)) and returns the end; a value
  // the fast path leaves to the full formatter goes through Put.
  template <int Decimals>
  [[gnu::always_inline]] char* PutFixed(char* P, double Value) {
    if (char* e = numformat_detail::FixedFast<Decimals>(P, Value)) [[likely]]
      return e;
    return PutFormatted(P, Value, Decimals);
  }
  char* PutFixed(char* P, double Value, int Decimals) {
    if (char* e = FormatFixedFast(P, Value, Decimals)) return e;
    return PutFormatted(P, Value, Decimals);
  }

 private:
  [[gnu::noinline]] char* PutFormatted(char* P, double Value, int Decimals) {
    Done(P);
    Put(FormatFixed(Value, Decimals));
    return Room(kLineRoom);
  }
  void Open(int Level, std::string_view Tag) {
    Tabs(Level);
    Put("<");
    Put(Tag);
    Put(">");
  }
  void Close(std::string_view Tag) {
    Put("</");
    Put(Tag);
    Put(">\n");
  }

  TSink sink_;
  std::size_t size_;
  std::unique_ptr<char[]> buf_;
  char* pos_;
  char* end_;
};

// A literal copied to P; returns the end.
template <std::size_t N>
char* Lit(char* P, const char (&Text)[N]) {
  std::memcpy(P, Text, N - 1);
  return P + (N - 1);
}

char* PutInt(char* P, std::int64_t Value) { return std::to_chars(P, P + 24, Value).ptr; }

// A whole number of at most four digits (the dive times of most dives),
// two digits at a time from the table; larger ones through to_chars. A
// char after the end, inside the room, may be overwritten.
char* PutSmall(char* P, std::uint64_t Value) {
  const char* pairs = numformat_detail::kDigitPairs;
  if (Value >= 10000) return std::to_chars(P, P + 24, Value).ptr;
  if (Value >= 100) {
    const auto hi = static_cast<std::uint32_t>(Value / 100), lo = static_cast<std::uint32_t>(Value % 100);
    const std::uint32_t one = hi < 10;
    std::memcpy(P, pairs + hi * 2 + one, 2);
    P += 2 - one;
    std::memcpy(P, pairs + lo * 2, 2);
    return P + 2;
  }
  const auto v = static_cast<std::uint32_t>(Value);
  const std::uint32_t one = v < 10;
  std::memcpy(P, pairs + v * 2 + one, 2);
  return P + 2 - one;
}

double Metres(float Value, std::int32_t DepthUnits) {
  return DepthUnits == 1 ? Value * kMetresPerFoot : static_cast<double>(Value);
}
double Kelvin(float Tenths) { return Tenths * 0.1 + 273.15; }
std::int64_t Pascal(float Atm) { return RoundHalfEven(std::max(static_cast<double>(Atm), 0.0) * kPascalPerAtm); }

// "%.2d" of nearest(fraction x 100).
std::string Percent(double Fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2lld", static_cast<long long>(RoundHalfEven(Fraction * 100.0)));
  return buf;
}

// Greater than 0.009 apart, compared in extended precision. The double
// difference decides the same way unless it lies within a hair of 0.009
// (the two differ by far less than that), which spares the slow extended
// arithmetic for almost every sample.
bool Apart(double a, double b) {
  const double d = std::fabs(a - b);
  if (d > 0.00901) return true;
  if (d < 0.00899) return false;
  return std::fabs(static_cast<long double>(a) - b) > 0.009L;
}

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
    Doc.Fixed(3, "o2", m.FO2, 3);
    Doc.Fixed(3, "n2", m.FN2, 3);
    Doc.Fixed(3, "he", m.FHe, 3);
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
  Doc.Fixed(6, "passedtime", H.SurfaceInterval * 60.0, 1);
  Doc.Line(5, "</surfaceintervalbeforedive>");
  const double above = std::max(1013.0 - static_cast<double>(H.SurfacePressure), 0.0);
  Doc.Fixed(5, "altitude", static_cast<double>(RoundHalfEven(above * 9.5)), 1);
  Doc.Line(4, "</informationbeforedive>");
}

char* Battery(TDoc& Doc, char* P, std::int32_t Percent) {
  P = Lit(P, "\t\t\t\t\t\t<batterychargecondition deviceref=\"my_divecomputer\">");
  P = Doc.PutFixed<2>(P, Percent * 0.01);
  return Lit(P, "</batterychargecondition>\n");
}

char* SetPO2(char* P, float Atm) {
  P = Lit(P, "\t\t\t\t\t\t<setpo2>");
  P = PutInt(P, Pascal(Atm));
  return Lit(P, "</setpo2>\n");
}

char* Temperature(TDoc& Doc, char* P, float Tenths) {
  P = Lit(P, "\t\t\t\t\t\t<temperature>");
  P = Doc.PutFixed<2>(P, Kelvin(Tenths));
  return Lit(P, "</temperature>\n");
}

// The switch to the mix of O2/He; ids are short, but go through Put as any
// text from outside does.
char* SwitchMix(TDoc& Doc, char* P, float O2, float He) {
  Doc.Done(P);
  Doc.Line(6, "<switchmix ref=\"" + UDDFText(UDDFMixIdName(O2, He).Id) + "\"/>");
  return Doc.Room(TDoc::kLineRoom);
}

// True when the fractions of A and B name different mixes.
bool AnotherMix(const TDiveSeg& A, const TDiveSeg& B) {
  return UDDFMixIdName(A.FO2, A.FHe).Id != UDDFMixIdName(B.FO2, B.FHe).Id;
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
  // Intervals of whole seconds (every device interval but the half
  // second) give whole dive times, written without the float formatter.
  const std::int64_t wholeSeconds = SampleRate > 0 && SampleRate % 4 == 0 ? SampleRate / 4 : 0;
  constexpr std::size_t kWholeSecondsUpTo = 1u << 24;  // far below where doubles lose whole numbers
  const std::int32_t units = H.DepthUnits;

  char* p = Doc.Room(TDoc::kLineRoom);
  p = Lit(p, "\t\t\t\t<samples>\n\t\t\t\t\t<waypoint>\n\t\t\t\t\t\t<depth>0.0</depth>\n"
             "\t\t\t\t\t\t<divetime>0.0</divetime>\n");
  p = SwitchMix(Doc, p, first.FO2, first.FHe);
  p = Temperature(Doc, p, first.Temperature);
  if (closed) p = SetPO2(p, first.PO2);
  if (H.Model > 0) p = Battery(Doc, p, H.BatteryStart);
  p = Lit(p, "\t\t\t\t\t</waypoint>\n");

  for (std::size_t i = 1; i + 1 < n; ++i) {
    const TDiveSeg& s = S[i];
    const TDiveSeg& prev = S[i - 1];
    Doc.Done(p);
    p = Doc.Room(TDoc::kLineRoom);
    p = Lit(p, "\t\t\t\t\t<waypoint>\n\t\t\t\t\t\t<depth>");
    p = Doc.PutFixed<2>(p, Metres(s.Depth, units));
    p = Lit(p, "</depth>\n\t\t\t\t\t\t<divetime>");
    if (wholeSeconds > 0 && i < kWholeSecondsUpTo) {
      // Whole seconds: the same text as the one-decimal form, "N.0".
      p = PutSmall(p, static_cast<std::uint64_t>(i) * static_cast<std::uint64_t>(wholeSeconds));
      p = Lit(p, ".0</divetime>\n");
    } else {
      p = Doc.PutFixed<1>(p, static_cast<double>(i) * secondsPerSample);
      p = Lit(p, "</divetime>\n");
    }
    // A switch at each change of the mix: of its oxygen, or of its helium
    // alone (air to a trimix of the same oxygen, a bail-out from the
    // diluent) when that makes it another mix. Most samples change neither.
    if (i >= 2 && (s.FO2 != prev.FO2 || (s.FHe != prev.FHe && AnotherMix(s, prev))))
      p = SwitchMix(Doc, p, s.FO2, s.FHe);
    if (i >= 2 && s.Temperature != prev.Temperature) p = Temperature(Doc, p, s.Temperature);
    if (closed) {
      const bool cellBits = (s.SampleFlags & 0xF0u) != 0;
      const bool fixedNow = (s.SampleFlags & 0x08u) != 0;
      const bool fixedBefore = (prev.SampleFlags & 0x08u) != 0;
      if (cellBits && !fixedNow && s.PO2 != prev.PO2)
        p = SetPO2(p, s.PO2);
      else if (fixedNow && !fixedBefore)
        p = SetPO2(p, s.SetPoint);
      else if (s.SetPoint != prev.SetPoint)
        p = SetPO2(p, s.SetPoint);
    }
    if (s.Ceiling != prev.Ceiling || (s.Ceiling > 0 && s.StopTime != prev.StopTime)) {
      p = Lit(p, "\t\t\t\t\t\t<decostop kind=\"mandatory\" decodepth=\"");
      p = Doc.PutFixed<1>(p, Metres(s.Ceiling, units));
      p = Lit(p, "\" duration=\"");
      p = Doc.PutFixed<1>(p, s.StopTime * 60.0);
      p = Lit(p, "\"/>\n");
    }
    p = Lit(p, "\t\t\t\t\t</waypoint>\n");
  }

  Doc.Done(p);
  p = Doc.Room(TDoc::kLineRoom);
  p = Lit(p, "\t\t\t\t\t<waypoint>\n\t\t\t\t\t\t<depth>0.0</depth>\n\t\t\t\t\t\t<divetime>");
  const double last = n >= 1 ? static_cast<double>(n - 1) : 0.0;
  p = Doc.PutFixed<1>(p, last * secondsPerSample);
  p = Lit(p, "</divetime>\n");
  if (H.Model > 0) p = Battery(Doc, p, H.BatteryEnd);
  p = Lit(p, "\t\t\t\t\t</waypoint>\n\t\t\t\t</samples>\n");
  Doc.Done(p);
}

// Which dives may have a notes file: one listing of each folder the dives
// are in, where asking for each dive's file would cost a failed open for
// every dive without one. A folder that cannot be listed is asked file by
// file.
class TNotesFiles {
 public:
  bool MayHave(const std::string& NotesPath) {
    if (NotesPath.empty()) return false;
    const std::string folder = FolderOf(NotesPath);
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
      TListing listing;
      listing.Listed = ListFileNames(folder, ".txt", listing.Names);
      it = folders_.emplace(folder, std::move(listing)).first;
    }
    return !it->second.Listed || it->second.Names.count(FileNameOnly(NotesPath)) > 0;
  }

 private:
  struct TListing {
    bool Listed = false;
    std::unordered_set<std::string> Names;
  };
  std::unordered_map<std::string, TListing> folders_;
};

void AfterDive(TDoc& Doc, const TSWDive& Dive, const std::string& NotesPath, TNotesFiles& Notes) {
  const TDiveData& H = Dive.Header;
  const std::vector<TDiveSeg>& S = Dive.Samples;
  Doc.Line(4, "<informationafterdive>");
  if (S.size() > 2) {
    float lowest = 99999.0f;
    for (std::size_t i = 1; i + 1 < S.size(); ++i) lowest = std::min(lowest, S[i].Temperature);
    Doc.Fixed(5, "lowesttemperature", Kelvin(lowest), 2);
  }
  Doc.Fixed(5, "greatestdepth", Metres(H.MaxDepth, H.DepthUnits), 2);
  Doc.Fixed(5, "diveduration", (H.EndTime - H.StartTime) * 86400.0, 1);
  Doc.Line(5, "<diveplan>dive-computer</diveplan>");
  const std::string description = H.DescriptionText();
  std::vector<std::string> items;
  bool notes = false;
  if (!description.empty()) {
    // One reading of the whole field decides UTF-8 or Latin-1 for every item.
    items = SplitCommaText(AsUtf8(description));
    notes = true;
  } else {
    notes = Notes.MayHave(NotesPath) && ReadNotesLines(NotesPath, items);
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

// The dives on their way from the loading thread to the making thread: a
// ring of a few loaded dives whose sample storage is reused from dive to
// dive. The loading thread loads into Slot() and hands it over with Post;
// the making thread handles the dives in order. The making thread is woken
// only when a few dives wait (or the last is posted), not for every dive:
// each wake-up costs both threads processor time. When no thread can be
// had, Post handles the dive in the caller's thread.
class TDiveHandOff {
 public:
  using THandle = std::function<void(const std::string& Path, const TLoadedDive& Dive)>;

  explicit TDiveHandOff(THandle Handle) : handle_(std::move(Handle)) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  ~TDiveHandOff() { Close(); }
  TDiveHandOff(const TDiveHandOff&) = delete;
  TDiveHandOff& operator=(const TDiveHandOff&) = delete;

  // The dive to load next (waits while every slot is in use).
  TLoadedDive& Slot() {
    if (thread_.joinable()) {
      std::unique_lock lock(m_);
      while (posted_ - handled_ == kSlots) {
        loaderWaits_ = true;
        freed_.wait(lock);
      }
    }
    return slots_[posted_ % kSlots].Dive;
  }
  // Hands the dive loaded into Slot() over.
  void Post(const std::string& Path) {
    TSlot& slot = slots_[posted_ % kSlots];
    slot.Path = Path;
    if (!thread_.joinable()) {
      Handle(slot);
      return;
    }
    std::lock_guard lock(m_);
    ++posted_;
    if (makerWaits_ && posted_ - handled_ >= kWakeAt) {
      makerWaits_ = false;
      filled_.notify_one();
    }
  }

  // Waits until every dive posted is handled and the thread is done.
  void Close() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(m_);
      closed_ = true;
      filled_.notify_one();
    }
    thread_.join();
  }
  // After Close: raises what the first failing dive raised.
  void Rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  static constexpr std::size_t kSlots = 8;
  static constexpr std::size_t kWakeAt = 4;
  struct TSlot {
    std::string Path;
    TLoadedDive Dive;
  };

  void Handle(TSlot& Slot) {
    try {
      handle_(Slot.Path, Slot.Dive);
    } catch (...) {
      if (!error_) error_ = std::current_exception();
    }
  }
  void Run() {
    std::size_t next = 0;
    std::unique_lock lock(m_);
    for (;;) {
      handled_ = next;  // the slot before is free again
      if (loaderWaits_) {
        loaderWaits_ = false;
        freed_.notify_one();
      }
      if (posted_ == next) {
        // Nothing waits: sleep until a few dives do, or the last came.
        while (posted_ - next < kWakeAt && !closed_) {
          makerWaits_ = true;
          filled_.wait(lock);
        }
        if (posted_ == next) return;  // closed, and every dive handled
      }
      lock.unlock();
      Handle(slots_[next % kSlots]);
      ++next;
      lock.lock();
    }
  }

  THandle handle_;
  TSlot slots_[kSlots];
  std::mutex m_;
  std::condition_variable filled_, freed_;
  std::size_t posted_ = 0;   // dives handed over (the loading thread writes, under m_)
  std::size_t handled_ = 0;  // dives done with (the making thread writes, under m_)
  bool closed_ = false, makerWaits_ = false, loaderWaits_ = false;
  std::thread thread_;
  std::exception_ptr error_;
};

// The head of the document: the declaration, generator, diver and gas
// definitions, and the openings of the profile data and repetition group.
std::string Head(const std::string& GeneratorName, const std::string& Version, const std::string& OwnerId,
                 TDateTime Now, const std::string& Gases) {
  std::string head;
  TDoc doc(TDoc::AppendTo(head), TDoc::kSmall);
  doc.Line(0, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  doc.Line(0, "<uddf version=\"3.0.0\">");
  Generator(doc, UDDFText(GeneratorName), UDDFText(Version), Now);
  Diver(doc, UDDFText(OwnerId));
  doc.Line(1, "<gasdefinitions>");
  doc.Put(Gases);
  doc.Line(1, "</gasdefinitions>");
  doc.Line(1, "<profiledata>");
  doc.Line(2, "<repetitiongroup id=\"id_repgrp_1\">");
  doc.Flush();
  return head;
}

// The profile data of one loaded dive.
void Profile(TDoc& Doc, const std::string& Path, const TLoadedDive& D, TNotesFiles& Notes) {
  Doc.Line(3, "<dive id=\"" + UDDFText(DiveId(Path)) + "\">");
  BeforeDive(Doc, D.Dive.Header);
  Samples(Doc, D.Dive, D.SampleRate);
  AfterDive(Doc, D.Dive, NotesFileName(Path), Notes);
  Doc.Line(3, "</dive>");
}

// Loads every dive of Files once. The gas definitions come first in the
// document but are complete only when the last dive is read, so the profile
// data goes to Profiles as it is made (it ends with the closing lines of the
// document) and the head is returned for the caller to put in front. The
// gas definitions and profile data of each dive are made by a second thread
// (which also hands the text to Profiles' sink) while the next dives load.
// Before the first profile, FirstHead (when given) hears the head as it
// stands then, with the first dive's mixes. Files keeps the dives that
// loaded; "" (and nothing in Profiles) when none did.
std::string WriteProfiles(TDoc& Profiles, const std::string& GeneratorName, const std::string& Version,
                          const std::string& OwnerId, std::vector<std::string>& Files, const TDiveLoadFn& Load,
                          std::optional<TDateTime> Now,
                          const std::function<void(const std::string&)>& FirstHead = {}) {
  const TDiveLoadFn load = Load ? Load : TDiveLoadFn(LoadDiveForExport);
  const TDateTime now = Now ? *Now : LocalNow();
  std::string gases;
  TDoc gasDoc(TDoc::AppendTo(gases), TDoc::kSmall);
  std::set<std::string> defined;
  std::vector<std::string> kept;
  kept.reserve(Files.size());

  // The second thread takes each loaded dive: its mixes to the gas
  // definitions (the head as it stands after the first dive to FirstHead),
  // its profile data to Profiles.
  bool first = true;
  TNotesFiles notes;
  TDiveHandOff maker([&](const std::string& path, const TLoadedDive& dive) {
    GasDefinitions(gasDoc, dive.Dive, defined);
    if (first && FirstHead) {
      gasDoc.Flush();
      FirstHead(Head(GeneratorName, Version, OwnerId, now, gases));
    }
    first = false;
    Profile(Profiles, path, dive, notes);
  });
  for (std::string& path : Files) {
    if (!load(path, maker.Slot())) continue;
    maker.Post(path);
    kept.push_back(std::move(path));
  }
  maker.Close();
  maker.Rethrow();
  Files = std::move(kept);
  if (Files.empty()) return {};
  gasDoc.Flush();
  Profiles.Line(2, "</repetitiongroup>");
  Profiles.Line(1, "</profiledata>");
  Profiles.Line(0, "</uddf>");
  Profiles.Flush();
  return Head(GeneratorName, Version, OwnerId, now, gases);
}

// A document on its way to its file. It is written to a temporary file in
// the document's folder from the first dive on: the head as it stands after
// the first dive, then the profile data as it is made, the disk writing it
// out behind the writer. When no later dive brings a new mix (one dive, or
// dives on the same gases) that head is the final one and the file only
// needs its flush and name; otherwise the final head and the profile data
// are put together in a second temporary file. The first error is kept;
// later writes are dropped. A file not finished is removed.
class TDocumentFile {
 public:
  explicit TDocumentFile(const std::string& Folder) : folder_(Folder.empty() ? std::string("./") : Folder) {
    if (folder_.back() != '/') folder_ += '/';
  }
  ~TDocumentFile() {
    flush_.Stop();  // before the descriptor it flushes is closed
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
  }
  TDocumentFile(const TDocumentFile&) = delete;
  TDocumentFile& operator=(const TDocumentFile&) = delete;

  // Why the document could not be written (read once Finish has returned).
  const std::string& Error() const { return error_; }

  // Opens the temporary file with the head as it stands after the first
  // dive.
  void Start(const std::string& Head) {
    if (!WriteTempBeside(ExportTempBase(folder_), Head, -1, false, tmp_, &error_)) return;
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_END) < 0) {
      Fail("cannot open " + tmp_);
      return;
    }
    head_ = Head.size();
    size_ = head_;
    started_ = head_;
  }

  // Writes a piece of the profile data, in the thread that makes it (the
  // piece is still in the processor's cache, and no other thread needs
  // waking). Without a file (it could not be made, or writing failed) the
  // text goes nowhere.
  void Write(const char* Data, std::size_t Size) {
    if (fd_ < 0 || failed_) return;
    Wrote(WriteAll(Data, Size));
  }

  // Puts the document under Path with the final Head: flushed, with the
  // mode an existing Path has, renamed into place. With a Group, the file
  // is handed to it instead, to be flushed and renamed with the rest.
  bool Finish(const std::string& Path, const std::string& Head, const std::string& FirstHead,
              TGroupCommit* Group, TNotDurable& NotDurable) {
    if (const int e = flush_.Stop(); e != 0 && error_.empty()) {
      errno = e;
      Fail("cannot write " + tmp_);
    }
    if (!error_.empty()) return false;
    if (Head != FirstHead && !Rewrite(Path, Head)) return false;
    struct stat st{};
    if (::stat(Path.c_str(), &st) == 0 && ::fchmod(fd_, st.st_mode & 07777) != 0)
      return Fail("cannot set the mode of " + tmp_);
    if (!Group && ::fsync(fd_) != 0) return Fail("cannot write " + tmp_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail("cannot write " + tmp_);
    if (Group) {
      Group->Adopt(Path, tmp_);
      tmp_.clear();
      return true;
    }
    if (::rename(tmp_.c_str(), Path.c_str()) != 0) return Fail("cannot replace " + Path);
    tmp_.clear();
    NotDurable.Note(FlushFolderOf(Path), FolderOf(Path));
    return true;
  }

 private:
  bool Fail(const std::string& What) {
    if (error_.empty()) error_ = What + ": " + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }

  // The final head, then the profile data copied from the first file (by
  // the kernel where it can), into a new temporary file that takes over.
  bool Rewrite(const std::string& Path, const std::string& Head) {
    std::string tmp;
    if (!WriteTempBeside(ExportTempBase(FolderOf(Path)), Head, -1, false, tmp, &error_)) return false;
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CLOEXEC);
    const int in = ::open(tmp_.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = out >= 0 && in >= 0 && ::lseek(out, 0, SEEK_END) >= 0;
    loff_t from = static_cast<loff_t>(head_);
    bool kernel = true;
    std::unique_ptr<char[]> buf;
    constexpr std::size_t kPiece = 1 << 20;
    while (ok && static_cast<std::size_t>(from) < size_) {
      const std::size_t left = size_ - static_cast<std::size_t>(from);
      if (kernel) {
        const ssize_t n = ::copy_file_range(in, &from, out, nullptr, left, 0);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        // Not across these file systems (or not at all): copy through memory.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
          kernel = false;
        else
          ok = false;
        continue;
      }
      if (!buf) buf.reset(new char[kPiece]);
      const ssize_t r = ::pread(in, buf.get(), std::min(left, kPiece), from);
      if (r < 0 && errno == EINTR) continue;
      ok = r > 0;
      for (ssize_t done = 0; ok && done < r;) {
        const ssize_t w = ::write(out, buf.get() + done, static_cast<std::size_t>(r - done));
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) done += w;
      }
      if (ok) from += r;
    }
    if (!ok) Fail("cannot write " + tmp);
    if (in >= 0) ::close(in);
    ::close(fd_);
    ::unlink(tmp_.c_str());
    fd_ = out;
    tmp_ = tmp;
    return ok;
  }

  // Keeps the first failure (E, an errno; 0 when the write went well).
  void Wrote(int E) {
    if (E == 0 || failed_) return;
    error_ = "cannot write " + tmp_ + ": " + std::strerror(E);
    failed_ = true;
  }

  // Writes a piece; every few megabytes the disk is asked to take what is
  // written while the rest is made, so that the flush at the end waits for
  // little. 0, or the errno of the failed write.
  int WriteAll(const char* Data, std::size_t Size) {
    while (Size > 0) {
      const ssize_t w = ::write(fd_, Data, Size);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? errno : EIO;
      Data += w;
      Size -= static_cast<std::size_t>(w);
      size_ += static_cast<std::size_t>(w);
    }
    constexpr std::size_t kWriteBehind = 8 << 20;
    if (size_ - started_ >= kWriteBehind) {
      ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(size_ - started_),
                        SYNC_FILE_RANGE_WRITE);
      started_ = size_;
      flush_.Wrote(size_ - flushedTo_);
      flushedTo_ = size_;
    }
    return 0;
  }

  std::string folder_;
  std::string tmp_;  // the temporary file while it has no real name
  int fd_ = -1;
  // Written by the making thread while it runs; read once it is done.
  std::size_t head_ = 0, size_ = 0, started_ = 0;
  std::string error_;
  bool failed_ = false;
  // The file flushed to disk while it is written, every few megabytes.
  std::size_t flushedTo_ = 0;
  TBackgroundFlush flush_{[this] { return ::fdatasync(fd_) == 0 ? 0 : errno; }, 8u << 20};
};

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
    // Most samples breathe what the one before did: equal fractions are
    // never apart, and the test for it is the cheap one.
    if (s.FO2 == p.FO2 && s.FN2 == p.FN2) continue;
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

TDateTime LocalNow(std::time_t Clock) {
  std::tm tm{};
  localtime_r(&Clock, &tm);
  // Days from 1899-12-30 to the local calendar date, then the time of day.
  // The civil-date count runs from March: with the month m as 1 to 12,
  // January and February belong to the year before and March is month 0
  // ((m + 9) mod 12); tm_mon counts from 0, so m is tm_mon + 1.
  const std::int64_t month = tm.tm_mon + 1;
  const std::int64_t y = tm.tm_year + 1900 - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + tm.tm_mday - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t unixDays = era * 146097 + doe - 719468;
  return static_cast<double>(unixDays + 25569) + (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0;
}

std::string Make_UDDF(const std::string& GeneratorName, const std::string& Version, const std::string& OwnerId,
                      std::vector<std::string>& Files, const TDiveLoadFn& Load, std::optional<TDateTime> Now) {
  std::string profiles;
  TDoc doc(TDoc::AppendTo(profiles));
  std::string document = WriteProfiles(doc, GeneratorName, Version, OwnerId, Files, Load, Now);
  if (document.empty()) return {};
  document += profiles;
  return document;
}

TUDDFFile WriteUDDFFile(const std::string& Folder, const TUDDFPathFn& PathOf, const std::string& GeneratorName,
                        const std::string& Version, const std::string& OwnerId, std::vector<std::string>& Files,
                        const TDiveLoadFn& Load, std::optional<TDateTime> Now, TGroupCommit* Group) {
  TUDDFFile out;
  TDocumentFile file(Folder);
  std::string firstHead;
  auto start = [&](const std::string& head) {
    firstHead = head;
    file.Start(head);
  };
  TDoc doc([&file](const char* data, std::size_t size) { file.Write(data, size); });
  const std::string head = WriteProfiles(doc, GeneratorName, Version, OwnerId, Files, Load, Now, start);
  if (head.empty()) return out;  // no dive loaded: no file at all
  const std::string path = PathOf(Files);
  if (file.Finish(path, head, firstHead, Group, out.NotDurable))
    out.Path = path;
  else
    out.Error = file.Error();
  return out;
}
