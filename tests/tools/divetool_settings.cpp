#include "tools/divetool_settings.h"

#include <cstdio>
#include <cstdlib>

#include "core/folders.h"
#include "core/settingsstore.h"

namespace {

enum class TKind { Path, Name, Check, HttpsAddress };

struct TLinuxValue {
  const char* Name;
  TKind Kind;
  const char* Meaning;
};

// The values the program reads on Linux beyond those of its own windows.
const TLinuxValue kValues[] = {
    {"X1SerialPort", TKind::Path, "serial device of the X1 attachment (default: found, else /dev/ttyUSB0)"},
    {"DR5Descrambler", TKind::Name, "scheme that reads the DR5's data files (default: plain)"},
    {"DR5RecordCheck", TKind::Check, "check value of the DR5's device record, 0..65535"},
    {"TDCLog_SubmitPage", TKind::HttpsAddress, "https address of the VAZ-3 cloud log service"},
};

const TLinuxValue* Find(const std::string& name) {
  for (const TLinuxValue& v : kValues)
    if (name == v.Name) return &v;
  return nullptr;
}

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "divetool settings: %s\n", reason.c_str());
  return 1;
}

bool ParseCheck(const std::string& text, std::int32_t& value) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::atoi(text.c_str());
  return value <= 65535;
}

int Show() {
  TRegistry reg;
  const bool open = reg.OpenKeyReadOnly(QVRegistryKey);
  std::printf("Settings file: %s\n", reg.FileName().c_str());
  for (const TLinuxValue& v : kValues) {
    std::string shown = "(not set)";
    if (open && reg.ValueExists(v.Name)) {
      if (reg.GetDataType(v.Name) == rdInteger)
        shown = std::to_string(reg.ReadInteger(v.Name));
      else if (reg.GetDataType(v.Name) == rdString)
        shown = reg.ReadString(v.Name);
      else
        shown = "(stored as another kind)";
    }
    std::printf("%s = %s\n", v.Name, shown.c_str());
  }
  return 0;
}

int Set(const TLinuxValue& v, const std::string& text) {
  std::int32_t number = 0;
  switch (v.Kind) {
    case TKind::Path:
      if (text.empty() || text[0] != '/') return Refuse(std::string(v.Name) + " must be an absolute path");
      break;
    case TKind::Name:
      if (text.empty()) return Refuse(std::string(v.Name) + " must not be empty");
      break;
    case TKind::Check:
      if (!ParseCheck(text, number)) return Refuse(std::string(v.Name) + " must be a number from 0 to 65535");
      break;
    case TKind::HttpsAddress:
      if (text.rfind("https://", 0) != 0 || text.size() <= 8)
        return Refuse(std::string(v.Name) + " must be an https address");
      break;
  }
  TRegistry reg;
  if (!reg.OpenKey(QVRegistryKey, true)) return Refuse("cannot open the settings: " + reg.LastError());
  const bool written = v.Kind == TKind::Check ? reg.WriteInteger(v.Name, number) : reg.WriteString(v.Name, text);
  if (!written || !reg.CloseKey()) return Refuse("cannot write the settings: " + reg.LastError());
  std::printf("%s = %s\n", v.Name, text.c_str());
  return 0;
}

int Unset(const TLinuxValue& v) {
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
  for (const TLinuxValue& v : kValues) out.push_back(std::string("  NAME ") + v.Name + ": " + v.Meaning);
  return out;
}

int DivetoolSettings(const std::vector<std::string>& args) {
  FoldersInit();  // the settings file of this user ($HOME)
  if (args.empty()) return Show();
  const TLinuxValue* v = args.size() >= 2 ? Find(args[1]) : nullptr;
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
