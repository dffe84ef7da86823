/*
 * Turns one dive file into JSON lines showing what the loader made of it: a header record, then
 * one record per sample when the load produced a dive block. LoadToSWDiveFormat fills a byte
 * stream and the dive header, and the samples are decoded from that stream by offset. The Line
 * builder joins keys with values already formatted by Quote, Num or Bool. DivetoolLoadText returns
 * the text together with an exit code, and DivetoolLoad prints either that text or the error.
 */
#include "tools/divetool_load.h"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <span>

#include "data/divedata.h"
#include "data/divefile.h"
#include "data/loader.h"

namespace {

// JSON string: valid UTF-8 passes through; control characters, quotes,
// backslashes and bytes that are not UTF-8 are escaped (the latter as the
// Latin-1 code point of the byte).
std::string Quote(const std::string& s) {
  std::string out = "\"";
  auto esc = [&](unsigned v) {
    char buf[8];
    // Four hex digits; every value escaped here is at most 0xFF.
    std::snprintf(buf, sizeof buf, "\\u%04x", v);
    out += buf;
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      esc(c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      bool ok = n > 0 && i + n <= s.size();
      for (std::size_t k = 1; ok && k < n; ++k)
        ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
      if (ok) {
        out.append(s, i, n);
        i += n;
      } else {
        // Only the lead byte is escaped; the bytes after it are examined again from the next step.
        esc(c);
        ++i;
      }
    }
  }
  return out + "\"";
}

std::string Num(float v) {
  char buf[32];
  // Nine significant digits for float and seventeen for double are enough to read back the same
  // value.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string Num(std::int64_t v) { return std::to_string(v); }
std::string Bool(bool v) { return v ? "true" : "false"; }

// One JSON object per line: the first Add opens "{" and later ones put ","; End closes it and adds
// a newline. Values go in as given, so they must already be JSON.
class Line {
 public:
  Line& Add(const char* Key, const std::string& Value) {
    Text += Text.empty() ? "{" : ",";
    Text += Quote(Key) + ":" + Value;
    return *this;
  }
  std::string End() const { return Text + "}\n"; }

 private:
  std::string Text;
};

}  // namespace

std::string DivetoolLoadText(const std::string& Path, int& ExitCode, std::string& Error) {
  TMemoryStream stream;
  std::int32_t rate = 0;
  float perAtm = 0;
  bool device = false, tdc = false;
  TSWDive dive;
  bool result = false;
  try {
    result = LoadToSWDiveFormat(stream, Path, rate, perAtm, device, tdc, &dive.Header);
  } catch (const std::exception& e) {
    // A throwing loader gives exit 1 with its message and no text.
    ExitCode = 1;
    Error = e.what();
    return {};
  }
  ExitCode = 0;
  // Without a successful load that produced bytes, only the loader's outputs are shown, and
  // DepthPerAtm is null.
  const bool converted = result && !stream.empty();
  if (converted) {
    // Every sample the block holds (a header counting 0 still has both
    // markers after it).
    const std::size_t n = (stream.size() - DiveDataSize) / DiveSegSize;
    dive.Samples.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      DecodeDiveSeg(std::span<const std::uint8_t>(stream).subspan(DiveSegOffset(i), DiveSegSize),
                    dive.Samples[i]);
  }

  Line h;
  h.Add("record", Quote("header"))
      .Add("Result", Bool(result))
      .Add("StreamSize", Num(static_cast<std::int64_t>(stream.size())))
      .Add("SampleRate", Num(std::int64_t{rate}))
      .Add("DepthPerAtm", converted ? Num(perAtm) : "null")
      .Add("IsDeviceLog", Bool(device))
      .Add("IsTDCLog", Bool(tdc));
  // Ends the header record without any of the dive's own fields.
  if (!converted) return h.End();

  const TDiveData& d = dive.Header;
  h.Add("Firmware", Quote(LoaderFirmware()))
      .Add("Description", Quote(d.DescriptionText()))
      .Add("LogVersion", Num(std::int64_t{d.LogVersion}))
      .Add("DiveNumber", Num(std::int64_t{d.DiveNumber}))
      .Add("SampleCount", Num(std::int64_t{d.SampleCount}))
      .Add("DepthUnits", Num(std::int64_t{d.DepthUnits}))
      .Add("TempUnits", Num(std::int64_t{d.TempUnits}))
      .Add("GFLow", Num(std::int64_t{d.GFLow}))
      .Add("GFHigh", Num(std::int64_t{d.GFHigh}))
      .Add("Conservatism", Num(std::int64_t{d.Conservatism}))
      .Add("Model", Num(std::int64_t{d.Model}))
      .Add("Serial", Quote(d.Serial))
      .Add("SourceModel", Num(std::int64_t{d.SourceModel}))
      .Add("StartTime", Num(d.StartTime))
      .Add("EndTime", Num(d.EndTime))
      .Add("SurfaceInterval", Num(std::int64_t{d.SurfaceInterval}))
      .Add("DiveMinutes", Num(std::int64_t{d.DiveMinutes}))
      .Add("BatteryStart", Num(std::int64_t{d.BatteryStart}))
      .Add("BatteryEnd", Num(std::int64_t{d.BatteryEnd}))
      .Add("CNSStart", Num(std::int64_t{d.CNSStart}))
      .Add("CNSEnd", Num(std::int64_t{d.CNSEnd}))
      .Add("SurfacePressure", Num(d.SurfacePressure))
      .Add("MaxDepth", Num(d.MaxDepth))
      .Add("DiveFlags", Num(std::int64_t{d.DiveFlags}))
      .Add("PO2CellArray",
           d.PO2CellArray ? Num(static_cast<std::int64_t>(d.PO2CellArray->size())) : "null");
  // Written as an array of [Kind, Position] pairs, or null when the header has none.
  std::string swaps = "null";
  if (d.BailSwaps) {
    swaps = "[";
    for (std::size_t i = 0; i < d.BailSwaps->Count(); ++i) {
      const auto& e = d.BailSwaps->Entries[i];
      // A comma goes before every pair except the first.
      swaps += (i ? ",[" : "[") + Num(std::int64_t{e.Kind}) + "," + Num(std::int64_t{e.Position}) + "]";
    }
    swaps += "]";
  }
  h.Add("BailSwaps", swaps)
      .Add("Reserved1", Num(std::int64_t{d.Reserved1}))
      .Add("Reserved2", Num(std::int64_t{d.Reserved2}));

  std::string out = h.End();
  for (std::size_t i = 0; i < dive.Samples.size(); ++i) {
    const TDiveSeg& s = dive.Samples[i];
    Line l;
    l.Add("record", Quote("sample"))
        .Add("Index", Num(static_cast<std::int64_t>(i)))
        .Add("Depth", Num(s.Depth))
        .Add("FO2", Num(s.FO2))
        .Add("FN2", Num(s.FN2))
        .Add("FHe", Num(s.FHe))
        .Add("SetPoint", Num(s.SetPoint))
        .Add("InspFO2", Num(s.InspFO2))
        .Add("InspFN2", Num(s.InspFN2))
        .Add("InspFHe", Num(s.InspFHe))
        .Add("PO2", Num(s.PO2))
        .Add("PN2", Num(s.PN2))
        .Add("PHe", Num(s.PHe))
        .Add("Ceiling", Num(s.Ceiling))
        .Add("Temperature", Num(s.Temperature))
        .Add("TTS", Num(std::int64_t{s.TTS}))
        .Add("NDL", Num(std::int64_t{s.NDL}))
        .Add("StopTime", Num(std::int64_t{s.StopTime}))
        .Add("Circuit", Num(std::int64_t{s.Circuit}))
        .Add("RawStatus", Num(std::int64_t{s.RawStatus}))
        .Add("Reserved1", Num(std::int64_t{s.Reserved1}))
        .Add("SampleFlags", Num(std::int64_t{s.SampleFlags}))
        .Add("Reserved2", Num(std::int64_t{s.Reserved2}))
        .Add("Reserved3", Num(std::int64_t{s.Reserved3}))
        .Add("Reserved4", Num(std::int64_t{s.Reserved4}));
    // Only samples that have a cell entry get Cells; if the array is shorter than the samples, the
    // later samples have none.
    if (d.PO2CellArray && i < d.PO2CellArray->size()) {
      const PO2Cells& c = (*d.PO2CellArray)[i];
      l.Add("Cells", "[" + std::to_string(c.Flags) + "," + std::to_string(c.Cell[0]) + "," +
                         std::to_string(c.Cell[1]) + "," + std::to_string(c.Cell[2]) + "]");
    }
    out += l.End();
  }
  return out;
}

int DivetoolLoad(const char* path) {
  int code = 0;
  std::string error;
  const std::string text = DivetoolLoadText(path, code, error);
  if (code != 0) {
    std::fprintf(stderr, "divetool: load: %s\n", error.c_str());
    return code;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  // A failed flush gives exit 1, so an output error is not reported as success.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
