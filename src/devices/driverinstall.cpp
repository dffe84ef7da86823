#include "devices/driverinstall.h"

#include <sys/utsname.h>

#include <QDir>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/settingsstore.h"

bool X1_USB_EA61 = false;
bool Installing_Driver = false;
std::string USB_Drivers;
std::string X1DriverSysRoot;
std::string X1DriverKernelRelease;
std::vector<std::uint8_t> X1DriverResource;

namespace fs = std::filesystem;

namespace {

std::string Root(const std::string& path) { return X1DriverSysRoot + path; }

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string KernelRelease() {
  if (!X1DriverKernelRelease.empty()) return X1DriverKernelRelease;
  utsname u{};
  if (::uname(&u) != 0) return {};
  return u.release;
}

// True when a module list of the kernel names the CP210x module.
bool ListedInModuleFile(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t colon = line.find(':');
    const std::string path = colon == std::string::npos ? line : line.substr(0, colon);
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.rfind("cp210x.ko", 0) == 0) return true;
  }
  return false;
}

// Removes the extracted image at program end unless an install was started
// (the desktop's installer may still read it after the program has ended).
struct ModuleEnd {
  ~ModuleEnd() {
    if (!USB_Drivers.empty() && !Installing_Driver) {
      std::error_code ec;
      fs::remove(USB_Drivers, ec);
    }
  }
} g_moduleEnd;

}  // namespace

void X1DriverModuleInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    USB_Drivers = QDir::tempPath().toStdString() + "/" + X1DriverResourceName + ".dmg";
    std::error_code ec;
    fs::remove(USB_Drivers, ec);
  });
}

void DiscoverX1InstalledDrivers() {
  X1DriverModuleInit();
  const std::string release = KernelRelease();
  X1_USB_EA61 = Exists(Root("/sys/bus/usb-serial/drivers/cp210x")) ||
                Exists(Root("/sys/module/cp210x")) ||
                (!release.empty() &&
                 (ListedInModuleFile(Root("/lib/modules/" + release + "/modules.dep")) ||
                  ListedInModuleFile(Root("/lib/modules/" + release + "/modules.builtin"))));
}

bool TestForX1USBAttached() { return Exists(X1PortPath()); }

bool ExtractX1Driver() {
  X1DriverModuleInit();
  std::error_code ec;
  fs::remove(USB_Drivers, ec);
  if (X1DriverResource.empty()) return false;
  {
    std::ofstream out(USB_Drivers, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(X1DriverResource.data()),
              static_cast<std::streamsize>(X1DriverResource.size()));
    if (!out) return false;
  }
  return Exists(USB_Drivers);
}

std::string X1PortPath() {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  std::string path;
  if (reg.OpenKeyReadOnly(QVRegistryKey)) {
    if (reg.ValueExists(X1PortPathValue)) path = reg.ReadString(X1PortPathValue);
    reg.CloseKey();
  }
  return path.empty() ? X1DefaultPortPath : path;
}
