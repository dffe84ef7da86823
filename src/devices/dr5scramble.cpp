/*
 * Keeps one registry for the whole process that maps each descrambling scheme's name to a factory,
 * starting with the pass-through "plain" scheme, and reads the settings that choose a scheme and a
 * record check value. Every access to the registry takes the one mutex. MakeDR5Descrambler calls
 * the factory only after releasing that mutex. ReadDR5Format uses the scheme's own check value
 * only when the setting gives none within 0..65535.
 */
#include "devices/dr5scramble.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "core/settingsstore.h"

namespace {

// Leaves the data as stored.
class TPlainDescrambler : public TDR5Descrambler {
 public:
  void DescramblePage(std::uint8_t*, std::uint16_t) const override {}
  void DescrambleDeviceData(std::uint8_t*) const override {}
};

std::mutex& RegistryLock() {
  static std::mutex m;
  return m;
}

// A function-local static, so the map holding "plain" is built on first use, whichever thread
// calls first.
std::map<std::string, TDR5DescramblerFactory>& Schemes() {
  static std::map<std::string, TDR5DescramblerFactory> schemes{
      {DR5PlainScheme, [] { return std::make_shared<const TPlainDescrambler>(); }}};
  return schemes;
}

}  // namespace

void RegisterDR5Descrambler(const std::string& name, TDR5DescramblerFactory factory) {
  // An empty name or an empty factory is ignored, so every entry in the map can be called.
  if (name.empty() || !factory) return;
  std::lock_guard<std::mutex> lock(RegistryLock());
  Schemes()[name] = std::move(factory);
}

void UnregisterDR5Descrambler(const std::string& name) {
  // Only removal of "plain" is refused; registering a new factory under "plain" still replaces it.
  if (name == DR5PlainScheme) return;
  std::lock_guard<std::mutex> lock(RegistryLock());
  Schemes().erase(name);
}

std::shared_ptr<const TDR5Descrambler> MakeDR5Descrambler(const std::string& name) {
  TDR5DescramblerFactory factory;
  {
    std::lock_guard<std::mutex> lock(RegistryLock());
    const auto it = Schemes().find(name);
    if (it == Schemes().end()) return nullptr;
    factory = it->second;
  }
  // The factory was copied under the lock and runs without it, so a factory that itself registers
  // a scheme does not block on the non-recursive mutex.
  return factory();
}

std::vector<std::string> DR5DescramblerNames() {
  std::lock_guard<std::mutex> lock(RegistryLock());
  std::vector<std::string> names;
  for (const auto& [name, factory] : Schemes()) names.push_back(name);
  return names;  // a std::map keeps them sorted
}

TDR5Format ReadDR5Format() {
  TDR5Format f;
  std::optional<std::int64_t> check;
  {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    if (reg.OpenKeyReadOnly(QVRegistryKey)) {
      if (reg.ValueExists(DR5SchemeSetting)) {
        const std::string name = reg.ReadString(DR5SchemeSetting);
        if (!name.empty()) f.SchemeName = name;
      }
      // Stored as an integer (its unsigned 32 bits); anything else counts as unset.
      if (reg.GetDataType(DR5RecordCheckSetting) == rdInteger)
        check = static_cast<std::uint32_t>(reg.ReadInteger(DR5RecordCheckSetting));
      reg.CloseKey();
    }
  }
  f.Scheme = MakeDR5Descrambler(f.SchemeName);
  // The value was read as its unsigned 32 bits, so a stored -1 arrives as 4294967295 and, like
  // 70000, falls back to the scheme's value; with no scheme either, RecordCheck stays empty and
  // every record fails.
  if (check && *check >= 0 && *check <= 0xFFFF)
    f.RecordCheck = static_cast<std::uint16_t>(*check);
  else if (f.Scheme)
    f.RecordCheck = f.Scheme->RecordCheckValue();
  return f;
}
