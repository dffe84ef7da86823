/*
 * Turns a device settings image into the text of the Config tab, and decides whether that tab gets
 * a report, a firmware notice or nothing. BuildDiveConfig first checks the image layout through
 * ConfigLayout. For X1 it then checks the firmware text, and only after that calls
 * DiveConfigReport. DiveConfigReport reads the settings and runs the part writers in a fixed order
 * into one TReportBuilder, so the call order is the line order of the report. The packed model
 * helpers decode model numbers and parameters both for the report and for callers outside.
 */
#include "devices/settingsreport.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace {

// Every report line ends in a carriage return rather than "\n", the last line included.
constexpr char kLineEnd = '\r';

std::string Num(std::int64_t v) { return std::to_string(v); }

// Builds the report: each item is a label and a value followed by a comma
// (the next label follows directly) or a line end.
class TReportBuilder {
 public:
  void Line(std::string_view text) {
    Text_ += text;
    Text_ += kLineEnd;
  }
  void EmptyLine() { Text_ += kLineEnd; }
  // A Comma item leaves the line open. The next label brings its own two leading spaces, so "
  // Depth = m,  Temp = C" stays on one line until an End or EmptyLine closes it.
  void Comma(std::string_view label, std::string_view value) {
    Text_ += label;
    Text_ += value;
    Text_ += ',';
  }
  void End(std::string_view label, std::string_view value) {
    Text_ += label;
    Text_ += value;
    Text_ += kLineEnd;
  }
  // Moves the text out, leaving the builder's string valid but unspecified, so it is called once,
  // after the last part.
  std::string Take() { return std::move(Text_); }

 private:
  std::string Text_;
};

// Rounds numerator / denominator to the nearest integer, halves to even.
std::uint64_t RoundHalfEven(std::uint64_t numerator, std::uint64_t denominator) {
  // The denominator must be non-zero. Examples: 250/100 gives q 2 and r2 100, which equals the
  // denominator, and q is even, so 2; 350/100 gives 3, odd, so 4; 251/100 gives r2 102, above 100,
  // so 3.
  std::uint64_t q = numerator / denominator;
  const std::uint64_t r2 = (numerator % denominator) * 2;
  if (r2 > denominator || (r2 == denominator && (q & 1))) ++q;
  return q;
}

// Stored centimetres in the report's depth unit (metres: x 0.01, feet:
// x 0.032809), rounded; computed in integers so that halves are exact.
std::optional<std::uint64_t> ConvertCentimetres(std::uint32_t cm, std::uint8_t depthUnits) {
  if (depthUnits == 0) return RoundHalfEven(cm, 100);
  // Widened to 64 bits before the multiply, since a large centimetre count times 32809 would
  // overflow 32 bits. Example: 1000 cm gives 32809000/1000000 = 32 remainder 809000, r2 1618000 >
  // 1000000, so 33 ft.
  if (depthUnits == 1) return RoundHalfEven(static_cast<std::uint64_t>(cm) * 32809, 1000000);
  // Any other unit gives no value, so callers must test the unit before dereferencing.
  return std::nullopt;
}

std::string GasLine(int number, const TGasStruct& g, bool closedCircuit, std::uint8_t depthUnits) {
  // A disabled gas keeps only its number, such as "  3.  ".
  std::string s = "  " + Num(number) + ".  ";
  if (g.GasEnabled != 0) {
    s += "O2=" + Num(g.OxygenPercent()) + "%  He=" + Num(g.GasHe) + "%";
    // The setpoint appears only in closed-circuit tables (diluents and bailouts).
    if (closedCircuit) s += "  SP=" + ConfigSetpointText(g.GasSetpoint);
    s += "  MOD=" + ConfigDepthText(g.GasMOD, depthUnits);
  }
  return s;
}

template <std::size_t N>
void GasTable(TReportBuilder& r, const std::array<TGasStruct, N>& gases, bool closedCircuit,
              std::uint8_t depthUnits) {
  // Every slot of the array gets a line, numbered from 1, whether enabled or not.
  for (std::size_t i = 0; i < N; ++i)
    r.Line(GasLine(static_cast<int>(i) + 1, gases[i], closedCircuit, depthUnits));
}

// Model name and conservatism text of model k, each layout in its own form.
std::string ModelName(const TDeviceSettings& s, int k) {
  // mbfSingle stores one model in byte 0 and its conservatism in byte 1, used for every k.
  // mbfPlain stores model k in byte k and its conservatism in byte 3+k. mbfPacked is decoded
  // bitwise. A form outside the switch yields empty text.
  switch (s.ModelForm) {
    case mbfSingle: return ModelStr[s.ModelBlock[0]];
    case mbfPlain: return ModelStr[s.ModelBlock[static_cast<std::size_t>(k)]];
    case mbfPacked: return ModelStr[ConfigModelKind(k, s.ModelBlock)];
  }
  return {};
}

std::string ModelConservatism(const TDeviceSettings& s, int k) {
  switch (s.ModelForm) {
    case mbfSingle: return Num(s.ModelBlock[1]);
    case mbfPlain: return Num(s.ModelBlock[static_cast<std::size_t>(3 + k)]);
    case mbfPacked: return ConfigConservatismText(k, s.ModelBlock);
  }
  return {};
}

// Hundredths of a bar as "0.00", always with a "." whatever the locale.
std::string Hundredths(std::uint8_t v) {
  // Built from integers, so no locale separator can enter. Example: 130 gives "1." and then "30",
  // so "1.30"; 5 gives "0.", a padding "0" and "5", so "0.05".
  std::string s = Num(v / 100) + ".";
  const int frac = v % 100;
  if (frac < 10) s += '0';
  s += Num(frac);
  return s;
}

// Non-zero values are stored in steps of 5, so a stored 3 shows "15".
std::string BailAlarm(std::uint8_t v) { return v == 0 ? "OFF" : Num(v * 5); }

void SettingsPart(TReportBuilder& r, const TDeviceSettings& s) {
  // Any device not flagged DR5 is written as an X1 here.
  const bool x1 = !s.IsDR5;
  r.Line(x1 ? "X1 Settings:" : "DR5 Settings:");
  r.Comma("  Depth = ", DepthUnitStr[s.DepthUnits]);
  r.Comma("  Temp = ", TempUnitStr[s.TempUnits]);
  // DR5 has no speed item, so its open line is closed right after the trailing comma.
  if (x1)
    r.End("  Speed = ", SpeedUnitStr[s.SpeedUnits]);
  else
    r.EmptyLine();
  r.Comma("  Salinity = ", SalineStr[s.Salinity]);
  if (x1) {
    r.Comma("  Menu taps = ", Num(s.MenuTaps));
    r.End("  Tap strength = ", TapStrengthStr[s.TapStrength]);
    r.Comma("  UW display = ", UWDisplayStr[s.UWDisplay]);
  } else {
    r.EmptyLine();
  }
  r.Comma("  Brightness = ", x1 ? OLEDStr[s.Brightness] : OLEDDR5Str[s.Brightness]);
  r.End("  Flip screen = ", FlipScreenStr[s.FlipScreen]);
  r.Comma("  Log period = ", DataLogInterval[s.LogPeriod]);
  r.Comma("  Dive type = ", DiveModeStr[s.DiveType]);
  if (x1) {
    r.End("  Alarms = ", AlarmStr[s.AlarmMode]);
    r.Comma("  Extra info = ", ExtraInfoStr[s.ExtraInfo]);
    r.End("  Buzzer = ", Num(s.BuzzerLevel));
    // DisplayOptions bit 1 holds the stopwatch and bit 0 the bookmarks.
    r.Comma("  Stopwatch = ", OffOnStr[(s.DisplayOptions >> 1) & 1]);
    r.End("  Bookmarks = ", OffOnStr[s.DisplayOptions & 1]);
  } else {
    r.EmptyLine();
    // DR5 always reports both items as Off.
    r.Comma("  Stopwatch = ", "Off");
    r.End("  Bookmarks = ", "Off");
  }
  r.EmptyLine();
  // The header of the next section is written here, so the gauge-mode line and the DiveConfigPart
  // items both follow it directly.
  r.Line("Dive config:");
}

void DiveConfigPart(TReportBuilder& r, const TDeviceSettings& s) {
  r.Comma("  Deco model = ", ModelName(s, 0));
  r.End("  Conservatism = ", ModelConservatism(s, 0));
  // Bailout models appear only in dive type 2, and only when the block holds more than one model.
  if (s.ModelForm != mbfSingle && s.DiveType == 2) {
    r.Comma("  Bail 1 model = ", ModelName(s, 1));
    r.End("  Conservatism = ", ModelConservatism(s, 1));
    r.Comma("  Bail 2 model = ", ModelName(s, 2));
    r.End("  Conservatism = ", ModelConservatism(s, 2));
    r.Comma("  Bail 1 alarm = ", BailAlarm(s.BailoutAlarms[0]));
    r.End("  Bail 2 alarm = ", BailAlarm(s.BailoutAlarms[1]));
  }
  // The table holds three stops per unit: a stop code above 2 (which would
  // index the other unit's texts) or an unknown unit shows the stored code.
  const bool stopKnown = s.LastStop <= 2 && s.DepthUnits <= 1;
  // Example: LastStop 1 in feet (DepthUnits 1) reads table entry 1 + 3 = 4.
  r.Comma("  Last stop = ",
          stopKnown ? LastStopStr[s.LastStop + 3 * s.DepthUnits] : Num(s.LastStop));
  r.End("  Ceilings = ", CeilingStr[s.CeilingMode]);
  if (!s.IsDR5) r.End("  Extended stops = ", OffOnStr[s.ExtendedStops]);
}

void GasPart(TReportBuilder& r, const TDeviceSettings& s) {
  if (s.DiveType == 2) {
    std::string swap;
    // Bit 0x10 selects a time swap and bit 0x20 a depth swap. The time bit is tested first, so it
    // wins when both are set. Depth is shown as value×3 m, or as value×10 ft for any other unit.
    if (s.SPSwapFlags & 0x10)
      swap = Num(s.SPSwapValue) + " mins";
    else if (s.SPSwapFlags & 0x20)
      swap = s.DepthUnits == 0 ? Num(s.SPSwapValue * 3) + "m" : Num(s.SPSwapValue * 10) + "ft";
    else
      swap = "Off";
    // The starting setpoint is always a number: 0 is "0.00", not the "OC" of a gas entry.
    r.End("  Starting SP = ", Hundredths(s.StartingSP) + "  Auto SP swap = " + swap);
    r.EmptyLine();
    r.Line("Diluent settings:");
    GasTable(r, s.Diluents, true, s.DepthUnits);
    r.EmptyLine();
    r.Line("Bailout 1 settings:");
    GasTable(r, s.Bailout1Mixes, true, s.DepthUnits);
    r.EmptyLine();
    r.Line("Bailout 2 settings:");
    GasTable(r, s.Bailout2Mixes, true, s.DepthUnits);
  } else {
    r.EmptyLine();
    r.Line("Mix settings:");
    GasTable(r, s.OCMixes, false, s.DepthUnits);
  }
}

void DisplayPart(TReportBuilder& r, const TDeviceSettings& s) {
  const bool x1 = !s.IsDR5;
  r.EmptyLine();
  r.Line("Display Times:");
  // DR5 closes the Surface menus line with End, so Underwater menus starts a new line on both
  // families.
  r.Comma("  Surface display = ", Num(s.SurfaceDisplayTime) + " mins");
  r.End("  Surface menus = ", Num(s.SurfaceMenuTime) + " mins");
  // StandbyTime counts from 1; 0 or a value past the table shows the stored number.
  if (x1) r.Comma("  Standby time = ", SleepModeTimeoutStr.Or(s.StandbyTime - 1, Num(s.StandbyTime)));
  r.End("  Underwater menus = ", Num(s.UnderwaterMenuTime) + " secs");
  if (x1)
    r.End("  Compass display = ", Num(s.CompassDisplayTime) + " mins");
  else
    r.EmptyLine();
}

void AlarmPart(TReportBuilder& r, const TDeviceSettings& s) {
  const bool x1 = !s.IsDR5;
  // Depth and speed items are written only for units 0 and 1, because the lambdas dereference
  // ConvertCentimetres, which has no value for other units.
  const bool known = s.DepthUnits == 0 || s.DepthUnits == 1;
  const std::string unit = s.DepthUnits == 0 ? "m" : "ft";
  auto depth = [&](std::uint32_t cm) { return Num(static_cast<std::int64_t>(*ConvertCentimetres(cm, s.DepthUnits))) + unit; };

  r.EmptyLine();
  r.Line("Alarm settings:");
  if (known) {
    if (x1) {
      // X1 has two depth alarms and DR5 one. Both leave the line open for the runtime item, which
      // closes it.
      r.Comma("  Depth 1 = ", depth(s.DepthAlarms[0]));
      r.Comma("  Depth 2 = ", depth(s.DepthAlarms[1]));
    } else {
      r.Comma("  Depth = ", depth(s.DepthAlarms[0]));
    }
  }
  r.End("  Runtime = ",
        Num(s.RuntimeAlarmMinutes) + "m " + Num(s.RuntimeAlarmSeconds) + "s");
  if (known) {
    // A unit outside its table shows "?" rather than a number run into the value.
    const std::string speedUnit =
        x1 ? SpeedUnitStr.Or(s.SpeedUnits, "?") : std::string(s.DepthUnits == 0 ? "mpm" : "fpm");
    // Speed alarms go through the same rounded centimetre conversion as the depths.
    auto speed = [&](std::uint32_t v) {
      return Num(static_cast<std::int64_t>(*ConvertCentimetres(v, s.DepthUnits))) + speedUnit;
    };
    r.Comma("  Ascent speed = ", speed(s.AscentSpeedAlarm));
    r.End("  Decent speed = ", speed(s.DescentSpeedAlarm));
  }
  // Only the low four bits of SPSwapFlags index the off/on text; bits 0x10 and 0x20 select the
  // swap mode above.
  if (s.DiveType == 2) r.End("  CCR SP exceed depth check = ", OffOnStr[s.SPSwapFlags & 0x0F]);
}

void CompassPart(TReportBuilder& r, const TDeviceSettings& s) {
  r.EmptyLine();
  r.Line("Compass settings:");
  std::string v;
  // Zero shows "none", a negative value shows its magnitude with W (-12 gives "12W"), and a
  // positive value shows E (7 gives "7E").
  if (s.MagneticVariation == 0)
    v = "none";
  else if (s.MagneticVariation < 0)
    v = Num(-static_cast<int>(s.MagneticVariation)) + "W";
  else
    v = Num(s.MagneticVariation) + "E";
  r.End("  Magnetic variation = ", v);
}

std::string_view TrimFirmware(std::string_view t) {
  // NUL counts as blank, so a NUL-padded firmware field trims to its text.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  return t;
}

}  // namespace

std::uint8_t ConfigModelKind(int k, std::span<const std::uint8_t> Block) {
  return PackedModelNumber(Block, k);
}

std::uint8_t ConfigModelParam(int What, int k, std::span<const std::uint8_t> Block) {
  const std::uint8_t m = PackedModelNumber(Block, k);
  // For models 4 and 5, What 2 returns the parameter high bits ×5 (bits 17 give 85). For model 4,
  // What 0 or 1 returns the model-byte high bits ×5. Every other case returns the 3-bit
  // conservatism, including model 5 with What 0.
  if ((m == 5 || m == 4) && What == 2) return static_cast<std::uint8_t>(PackedParamHighBits(Block, k) * 5);
  if (m == 4 && (What == 0 || What == 1))
    return static_cast<std::uint8_t>(PackedModelHighBits(Block, k) * 5);
  return PackedConservatism(Block, k);
}

std::string ConfigConservatismText(int k, std::span<const std::uint8_t> Block) {
  switch (ConfigModelKind(k, Block)) {
    // Model 5 separates its values with " / " (spaces) and model 4 with "/" (none).
    case 5: return Num(ConfigModelParam(0, k, Block)) + " / " + Num(ConfigModelParam(2, k, Block));
    case 4: return Num(ConfigModelParam(1, k, Block)) + "/" + Num(ConfigModelParam(2, k, Block));
    default: return Num(ConfigModelParam(0, k, Block));
  }
}

std::string ConfigDepthText(std::int8_t Code, std::uint8_t DepthUnits) {
  // The code is signed: -1 is bottom and 0 is "pp". Otherwise code 7 gives "21m" for unit 0, and
  // "70ft" for any other unit.
  if (Code == -1) return "BTM";
  if (Code == 0) return "pp";
  if (DepthUnits == 0) return Num(Code * 3) + "m";
  return Num(Code * 10) + "ft";
}

std::string ConfigSetpointText(std::uint8_t SP) {
  if (SP == 0) return "OC";
  return Hundredths(SP);
}

TSettingsLayout ConfigLayout(int DeviceKind, std::span<const std::uint8_t> X1Image,
                             std::span<const std::uint8_t> DR5Image) {
  if (DeviceKind == cdkX1) return X1SettingsLayout(X1Image);
  if (DeviceKind == cdkDR5) return DR5SettingsLayout(DR5Image);
  return slNone;
}

bool ConfigFirmwareTooOld(std::string_view Firmware) {
  // The second character is overwritten whatever it holds. Then from_chars, which ignores the
  // locale, must consume the whole text: "4,109" reads 4.109, which is not too old; "4.10" reads
  // 4.1, which is below 4.109; "4.1.09" leaves text unread, so no check is made.
  std::string text(TrimFirmware(Firmware));
  if (text.empty()) return false;
  if (text.size() >= 2) text[1] = '.';
  double value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return false;  // not a number: no check
  return value < 4.109;
}

std::string DiveConfigReport(int DeviceKind, std::span<const std::uint8_t> Image) {
  std::optional<TDeviceSettings> settings;
  // Any other kind leaves settings empty, and the caller gets an empty report.
  if (DeviceKind == cdkX1)
    settings = ReadX1Settings(Image);
  else if (DeviceKind == cdkDR5)
    settings = ReadDR5Settings(Image);
  if (!settings) return {};
  const TDeviceSettings& s = *settings;

  TReportBuilder r;
  SettingsPart(r, s);
  // In gauge mode (DiveType 0) the model, stop and gas parts are left out.
  if (s.DiveType == 0) {
    r.Line("  Deco model = Guage mode");
  } else {
    DiveConfigPart(r, s);
    GasPart(r, s);
  }
  DisplayPart(r, s);
  AlarmPart(r, s);
  // DR5 has no compass part, so its report ends on an empty line instead.
  if (s.IsDR5)
    r.EmptyLine();
  else
    CompassPart(r, s);
  return r.Take();
}

TDiveConfigOutcome BuildDiveConfig(int DeviceKind, std::span<const std::uint8_t> X1Image,
                                   std::span<const std::uint8_t> DR5Image,
                                   std::string_view X1Firmware) {
  TDiveConfigOutcome out;
  // An invalid layout gives NoReport with empty Text, leaving the memo as it is.
  if (ConfigLayout(DeviceKind, X1Image, DR5Image) == slNone) return out;
  // The firmware check applies only to X1, and only after a valid layout is found; Text stays
  // empty.
  if (DeviceKind == cdkX1 && ConfigFirmwareTooOld(X1Firmware)) {
    out.What = TDiveConfigOutcome::FirmwareOld;
    return out;
  }
  out.Text = DiveConfigReport(DeviceKind, DeviceKind == cdkX1 ? X1Image : DR5Image);
  out.What = TDiveConfigOutcome::Report;
  return out;
}
