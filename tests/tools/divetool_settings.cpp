#include "tools/divetool_settings.h"

#include <cstdio>
#include <cctype>
#include <cstdlib>

#include "core/folders.h"
#include "core/webaddress.h"
#include "core/settingsstore.h"
#include "core/utf8.h"
#include "data/packing.h"
#ifdef QV_DIVETOOL_DEVICES
#include "devices/dr5scramble.h"
#endif
#ifdef QV_DIVETOOL_ONLINE
#include "online/wdbdata.h"
#include "online/wdbupload.h"
#endif

namespace {

enum class TKind {
  Path,          // an absolute path (string)
  Name,          // any text but the empty one (string)
  Scheme,        // the name of a DR5 scheme compiled into the program (string)
  Check,         // 0..65535 (integer)
  Word,          // 32 bits: 0..4294967295, -2147483648..-1 or 0x and 1..8 hex digits (integer)
  HttpsAddress,  // https://host... (string)
  WebAddress,    // http://host... or https://host... (string)
  ScrambleTables // 84 hex digits: ten offsets 00..09, sixteen pairs of positions 00..0F (string)
};

struct TSettingValue {
  const char* Name;
  TKind Kind;
  const char* Meaning;
};

// Every settings value the README tells the diver to set.
const TSettingValue kValues[] = {
    {"X1SerialPort", TKind::Path, "serial device of the X1 attachment (default: found, else /dev/ttyUSB0)"},
    {"DR5Descrambler", TKind::Scheme, "scheme that reads the DR5's data files (default: plain)"},
    {"DR5RecordCheck", TKind::Check, "check value of the DR5's device record, 0..65535"},
    {"TDCLog_SubmitPage", TKind::HttpsAddress, "https address of the VAZ-3 cloud log service"},
    {"CheckListMarker", TKind::Word, "header value of the X1's check-list format (32-bit integer)"},
#ifdef QV_DIVETOOL_ONLINE
    {"WDBScrambleTables", TKind::ScrambleTables,
     "online dive database's tables: 84 hex digits, ten offsets 00..09, sixteen pairs of positions 00..0F"},
#endif
    {"UpdatesPage", TKind::HttpsAddress, "https address of the update page"},
    {"ConvertServiceURL", TKind::HttpsAddress, "https address of the import conversion service"},
    {"ConvertProbeURL", TKind::WebAddress, "http or https address probed before a conversion"},
    {"ConvertAddend", TKind::Word, "import conversion: request addend (32-bit integer)"},
    {"ConvertRequestMix1", TKind::Word, "import conversion: request mixing word 1 (32-bit integer)"},
    {"ConvertRequestMix2", TKind::Word, "import conversion: request mixing word 2 (32-bit integer)"},
    {"ConvertKeyMix1", TKind::Word, "import conversion: key mixing word 1 (32-bit integer)"},
    {"ConvertKeyMix2", TKind::Word, "import conversion: key mixing word 2 (32-bit integer)"},
    {"ConvertKeyMix3", TKind::Word, "import conversion: key mixing word 3 (32-bit integer)"},
    {"ConvertKeyMix4", TKind::Word, "import conversion: key mixing word 4 (32-bit integer)"},
};

#ifdef QV_DIVETOOL_ONLINE
// The online dive database's upload address: [Details] of WDB_data.ini in
// the data folder, which this command lists but does not write.
constexpr const char* SubmitPageName = "WDB_submitpage";
std::string SubmitPagePlace() {
  return std::string("in the [Details] section of ") + DiveData + WDBStateFileName;
}
#endif

const TSettingValue* Find(const std::string& name) {
  for (const TSettingValue& v : kValues)
    if (name == v.Name) return &v;
  return nullptr;
}

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "divetool settings: %s\n", reason.c_str());
  return 1;
}

bool AllOf(const std::string& text, const char* chars) {
  return !text.empty() && text.find_first_not_of(chars) == std::string::npos;
}

bool ParseCheck(const std::string& text, std::int32_t& value) {
  if (text.size() > 5 || !AllOf(text, "0123456789")) return false;
  value = std::atoi(text.c_str());
  return value <= 65535;
}

// The 32 bits of a word as the settings store keeps them.
bool ParseWord(const std::string& text, std::int32_t& value) {
  unsigned long long v = 0;
  if (text.size() > 2 && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)) {
    const std::string digits = text.substr(2);
    if (digits.size() > 8 || !AllOf(digits, "0123456789abcdefABCDEF")) return false;
    v = std::strtoull(digits.c_str(), nullptr, 16);
  } else if (!text.empty() && text[0] == '-') {
    const std::string digits = text.substr(1);
    if (digits.size() > 10 || !AllOf(digits, "0123456789")) return false;
    const unsigned long long m = std::strtoull(digits.c_str(), nullptr, 10);
    if (m == 0 || m > 2147483648ull) return false;
    v = 4294967296ull - m;
  } else {
    if (text.size() > 10 || !AllOf(text, "0123456789")) return false;
    v = std::strtoull(text.c_str(), nullptr, 10);
    if (v > 4294967295ull) return false;
  }
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}

bool IsInteger(TKind kind) { return kind == TKind::Check || kind == TKind::Word; }

// The DR5 schemes this build knows, joined for a message.
std::string KnownSchemes() {
  std::string out;
#ifdef QV_DIVETOOL_DEVICES
  for (const std::string& n : DR5DescramblerNames()) out += (out.empty() ? "" : ", ") + n;
#endif
  return out;
}

bool IsKnownScheme(const std::string& name) {
#ifdef QV_DIVETOOL_DEVICES
  return MakeDR5Descrambler(name) != nullptr;
#else
  return !name.empty();
#endif
}

// Why the program does not use a stored address of this value, by the
// program's own rule for it; "" when it does.
std::string AddressProblem(const TSettingValue& v, const std::string& text) {
  const std::string name = v.Name;
  // The import conversion's own rules (data/packing.h).
  if (name == "ConvertServiceURL") return IsConversionAddress(text) ? "" : "not an https address";
  if (name == "ConvertProbeURL") return IsProbeAddress(text) ? "" : "not an http or https address";
  if (v.Kind == TKind::HttpsAddress) return IsHttpsAddress(text) ? "" : "not an https address";
  return {};
}

// A stored value the program cannot use is listed as such, with how to
// mend it: the program reads each value only as its own kind and treats
// anything else as not set.
std::string Unusable(const TSettingValue& v, const std::string& what) {
  return "(" + what + ": the program does not use it; set it with divetool settings set " + v.Name +
         " VALUE)";
}

std::string Shown(TRegistry& reg, const TSettingValue& v) {
  if (!reg.ValueExists(v.Name)) return "(not set)";
  switch (reg.GetDataType(v.Name)) {
    case rdInteger: {
      if (!IsInteger(v.Kind)) return Unusable(v, "stored as an integer, not as text");
      if (reg.GetDataSize(v.Name) != 4) return Unusable(v, "stored value is not an integer");
      const std::int32_t n = reg.ReadInteger(v.Name);
      return v.Kind == TKind::Word ? std::to_string(static_cast<std::uint32_t>(n)) : std::to_string(n);
    }
    case rdString: {
      const std::string text = reg.ReadString(v.Name);
      if (IsInteger(v.Kind)) return Unusable(v, "stored as text \"" + text + "\", not an integer");
      if (v.Kind == TKind::Scheme && !text.empty() && !IsKnownScheme(text))
        return text + " " + Unusable(v, "not a known scheme; known: " + KnownSchemes());
      // An address the program refuses to send anything to.
      if (!text.empty()) {
        const std::string problem = AddressProblem(v, text);
        if (!problem.empty()) return text + " " + Unusable(v, problem);
      }
      return text;
    }
    default: return Unusable(v, "stored as another kind");
  }
}

int Show() {
  TRegistry reg;
  const bool open = reg.OpenKeyReadOnly(QVRegistryKey);
  std::printf("Settings file: %s\n", reg.FileName().c_str());
  for (const TSettingValue& v : kValues)
    std::printf("%s = %s\n", v.Name, open ? Shown(reg, v).c_str() : "(not set)");
#ifdef QV_DIVETOOL_ONLINE
  // The upload address is kept in the data folder's state file, not in the
  // settings file; it is listed with its place.
  const std::string page = WDBNamedSubmitPage(DiveData);
  if (page.empty())
    std::printf("%s = (not set: %s)\n", SubmitPageName, WDBSubmitPageNotSetText(DiveData).c_str());
  else if (!IsHttpsAddress(page))
    // The upload refuses it (WDBSubmitPageRefusal), as the program does
    // with the values above.
    std::printf("%s = %s (not an https address: the program does not use it; set it %s)\n", SubmitPageName,
                page.c_str(), SubmitPagePlace().c_str());
  else
    std::printf("%s = %s (%s)\n", SubmitPageName, page.c_str(), SubmitPagePlace().c_str());
#endif
  return 0;
}

int Set(const TSettingValue& v, const std::string& text) {
  std::int32_t number = 0;
  bool integer = false;
  const std::string name = v.Name;
  // The settings file keeps text as UTF-8: other bytes would read back as
  // other text (another path, another name), so they are not stored.
  if (!IsUtf8(text)) return Refuse(name + ": the value is not UTF-8 text; nothing was stored");
  switch (v.Kind) {
    case TKind::Path:
      if (text.empty() || text[0] != '/') return Refuse(name + " must be an absolute path");
      break;
    case TKind::Name:
      if (text.empty()) return Refuse(name + " must not be empty");
      break;
    case TKind::Scheme:
      if (!IsKnownScheme(text))
        return Refuse(name + ": no scheme is named \"" + text + "\"; the known schemes: " + KnownSchemes());
      break;
    case TKind::Check:
      if (!ParseCheck(text, number)) return Refuse(name + " must be a number from 0 to 65535");
      integer = true;
      break;
    case TKind::Word:
      if (!ParseWord(text, number))
        return Refuse(name + " must be a 32-bit integer: 0 to 4294967295, -2147483648 to -1, or 0x and 1 to 8 hex digits");
      integer = true;
      break;
    case TKind::HttpsAddress:
      if (!IsHttpsAddress(text)) return Refuse(name + " must be an https address (https://host/...)");
      break;
    case TKind::WebAddress:
      if (!IsWebAddress(text))
        return Refuse(name + " must be an http or https address (http://host/... or https://host/...)");
      break;
    case TKind::ScrambleTables: {
#ifdef QV_DIVETOOL_ONLINE
      TWDBScramble tables;
      std::string why;
      if (!ParseWDBScrambleTables(text, tables, &why)) return Refuse(name + ": " + why);
#endif
      break;
    }
  }
  TRegistry reg;
  if (!reg.OpenKey(QVRegistryKey, true)) return Refuse("cannot open the settings: " + reg.LastError());
  const bool written = integer ? reg.WriteInteger(v.Name, number) : reg.WriteString(v.Name, text);
  if (!written || !reg.CloseKey()) return Refuse("cannot write the settings: " + reg.LastError());
  std::printf("%s = %s\n", v.Name, text.c_str());
  return 0;
}

int Unset(const TSettingValue& v) {
  TRegistry reg;
  if (!reg.OpenKey(QVRegistryKey, false)) return 0;  // nothing stored at all
  reg.DeleteValue(v.Name);
  if (!reg.CloseKey()) return Refuse("cannot write the settings: " + reg.LastError());
  std::printf("%s (not set)\n", v.Name);
  return 0;
}

}  // namespace

std::vector<std::string> DivetoolSettingsUsage() {
  std::vector<std::string> out{"settings                  the values below and what is stored",
                               "settings set NAME VALUE   store a value", "settings unset NAME       remove a value"};
  for (const TSettingValue& v : kValues) out.push_back(std::string("  NAME ") + v.Name + ": " + v.Meaning);
#ifdef QV_DIVETOOL_ONLINE
  out.push_back(std::string("  listed only: ") + SubmitPageName +
                ": upload address of the online dive database, set in the [Details] section of " +
                WDBStateFileName + " in the data folder");
#endif
  return out;
}

int DivetoolSettings(const std::vector<std::string>& args) {
  FoldersInit();  // the settings file of this user ($HOME)
  if (args.empty()) return Show();
  const TSettingValue* v = args.size() >= 2 ? Find(args[1]) : nullptr;
#ifdef QV_DIVETOOL_ONLINE
  if ((args[0] == "set" || args[0] == "unset") && args.size() >= 2 && args[1] == SubmitPageName)
    return Refuse(std::string(SubmitPageName) + " is not kept in the settings: set it " + SubmitPagePlace());
#endif
  if (args[0] == "set" && args.size() == 3) {
    if (!v) return Refuse("unknown value " + args[1]);
    return Set(*v, args[2]);
  }
  if (args[0] == "unset" && args.size() == 2) {
    if (!v) return Refuse("unknown value " + args[1]);
    return Unset(*v);
  }
  return 2;
}
