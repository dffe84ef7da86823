#include "devices/driverinstall.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/settingsstore.h"

bool X1_USB_EA61 = false;
bool Installing_Driver = false;
std::string USB_Drivers;
std::string X1DriverSysRoot;
std::vector<std::uint8_t> X1DriverResource;
#ifdef __linux__
bool X1KernelDrivesCP210x = true;
#else
bool X1KernelDrivesCP210x = false;
#endif

namespace fs = std::filesystem;

namespace {

std::string Root(const std::string& path) { return X1DriverSysRoot + path; }

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Entry names of a folder, sorted, so the first attachment is the same one
// every time; empty when the folder is missing.
std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool ContainsNoCase(std::string text, std::string part) {
  auto lower = [](std::string& s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  lower(text);
  lower(part);
  return text.find(part) != std::string::npos;
}

// True when the kernel's driver of tty is the cp210x driver.
bool TtyBoundToCP210x(const std::string& tty) {
  std::error_code ec;
  const fs::path driver = fs::read_symlink(Root("/sys/class/tty/" + tty + "/device/driver"), ec);
  return !ec && driver.filename() == "cp210x";
}

// The tty the kernel bound to a cp210x device, as a device path; empty when
// there is none.
std::string CP210xTty() {
  for (const std::string& name : SortedNames(Root("/sys/bus/usb-serial/drivers/cp210x"))) {
    if (name.rfind("tty", 0) != 0) continue;
    const std::string dev = Root("/dev/" + name);
    if (Exists(dev)) return dev;
  }
  const std::string byId = Root("/dev/serial/by-id");
  for (const std::string& name : SortedNames(byId)) {
    const std::string link = byId + "/" + name;
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    const bool cp210x = ContainsNoCase(name, "cp210") || (!ec && TtyBoundToCP210x(target.filename().string()));
    if (cp210x && Exists(link)) return link;
  }
  return {};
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
  X1_USB_EA61 = X1KernelDrivesCP210x;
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
  if (!path.empty()) return path;
  path = CP210xTty();
  return path.empty() ? Root(X1DefaultPortPath) : path;
}

int X1PortOpenError(const std::string& path) {
  // Asked of the file system, not by opening the device: closing a serial
  // device can drop its modem lines, which the transfer's own open must be
  // the first to touch.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return 0;
  return errno;
}
