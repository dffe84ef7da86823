// The driver check and the attachment lookup on Linux: the kernel drives the
// CP210x, so the driver counts as installed even without module files; the
// port is the setting, else the tty bound to a cp210x device (sysfs or
// /dev/serial/by-id), else /dev/ttyUSB0. Fake /sys and /dev trees stand
// under a temporary root.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/settingsstore.h"
#include "core/folders.h"
#include "devices/driverinstall.h"

namespace fs = std::filesystem;

namespace {

class X1Driver : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable array
    // and not a string literal; the directory it makes is readable only by its owner.
    char tmpl[] = "/tmp/x1drv.XXXXXX";
    root = ::mkdtemp(tmpl);
    // The driver lookup and the port search read their /sys and /dev trees below this root, so
    // every fake path a test makes lands inside the temporary directory.
    X1DriverSysRoot = root;
    RegistryXMLPath = root + "/settings/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
    // Each test starts with no embedded driver image; the extraction tests fill it in themselves.
    X1DriverResource.clear();
  }
  void TearDown() override {
    // Both globals are reset so that no later test looks into a tree that is about to be deleted.
    X1DriverSysRoot.clear();
    X1DriverResource.clear();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing inside TearDown.
    fs::remove_all(root, ec);
  }
  // A device node (a plain file will do) below the root.
  void Node(const std::string& rel) {
    fs::create_directories(fs::path(root + rel).parent_path());
    std::ofstream(root + rel) << "";
  }
  void Folder(const std::string& rel) { fs::create_directories(root + rel); }
  void Link(const std::string& rel, const std::string& target) {
    fs::create_directories(fs::path(root + rel).parent_path());
    // The target is stored as given, so a relative target such as "../../ttyUSB0" placed in
    // /dev/serial/by-id resolves to /dev/ttyUSB0 below the root.
    fs::create_symlink(target, root + rel);
  }
  void SetPortSetting(const std::string& path) {
    TRegistry reg;
    // An ASSERT in a void helper returns only from the helper, so the calling test carries on even
    // if the key fails to open.
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    reg.WriteString(X1PortPathValue, path);
    reg.CloseKey();
  }
  std::string root;
};

TEST_F(X1Driver, KernelDriverCountsAsInstalledWithoutModuleFiles) {
  // Nothing under /sys or /lib/modules, as in a container.
  DiscoverX1InstalledDrivers();
  // This is expected to hold even when the root is empty and no module files exist.
  EXPECT_TRUE(X1_USB_EA61);
}

struct PortCase {
  const char* name;
  std::function<void(X1Driver&)> setup;
  std::string expected;  // below the root
};

// This lets gtest print the case's name for a failing parameter instead of its raw bytes.
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

const char* const kSiLabsId = "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";

std::vector<PortCase> PortCases() {
  return {
      {"nothing_found_takes_ttyUSB0", [](X1Driver&) {}, "/dev/ttyUSB0"},
      {"tty_bound_to_cp210x_in_sysfs",
       [](X1Driver& d) {
         // ttyUSB2 is the only tty bound to cp210x, so it is picked over the unbound /dev/ttyUSB0,
         // and the "module" entry beside it is not taken as a port.
         d.Folder("/sys/bus/usb-serial/drivers/cp210x/ttyUSB2");
         d.Folder("/sys/bus/usb-serial/drivers/cp210x/module");
         d.Node("/dev/ttyUSB0");  // another adapter
         d.Node("/dev/ttyUSB2");
       },
       "/dev/ttyUSB2"},
      {"sysfs_tty_without_device_node",
       [](X1Driver& d) { d.Folder("/sys/bus/usb-serial/drivers/cp210x/ttyUSB3"); }, "/dev/ttyUSB0"},
      {"by_id_link_of_a_cp210x_bridge",
       [](X1Driver& d) {
         d.Node("/dev/ttyUSB1");
         // The FTDI link is made first, yet the Silicon Labs link is the one chosen, and the
         // result is the link path itself rather than the ttyUSB1 it points to.
         d.Link("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0", "../../ttyUSB0");
         d.Node("/dev/ttyUSB0");
         d.Link(std::string("/dev/serial/by-id/") + kSiLabsId, "../../ttyUSB1");
       },
       std::string("/dev/serial/by-id/") + kSiLabsId},
      {"by_id_link_whose_tty_the_cp210x_driver_holds",
       [](X1Driver& d) {
         d.Node("/dev/ttyUSB4");
         d.Link("/dev/serial/by-id/usb-Quorvanta_X1_PC_link_77-if00-port0", "../../ttyUSB4");
         d.Folder("/sys/bus/usb-serial/drivers/cp210x");
         // The by-id name names no bridge chip, so only this driver link under /sys/class/tty can
         // tie ttyUSB4 to cp210x.
         d.Link("/sys/class/tty/ttyUSB4/device/driver", "../../../bus/usb-serial/drivers/cp210x");
       },
       "/dev/serial/by-id/usb-Quorvanta_X1_PC_link_77-if00-port0"},
      {"by_id_link_of_another_driver",
       [](X1Driver& d) {
         d.Node("/dev/ttyUSB5");
         d.Link("/dev/serial/by-id/usb-Some_Vendor_Serial-if00-port0", "../../ttyUSB5");
         // The tty is bound to another driver, so the search falls back to /dev/ttyUSB0 even
         // though no such node exists.
         d.Link("/sys/class/tty/ttyUSB5/device/driver", "../../../bus/usb-serial/drivers/ftdi_sio");
       },
       "/dev/ttyUSB0"},
  };
}

class X1PortFound : public X1Driver, public ::testing::WithParamInterface<PortCase> {};

TEST_P(X1PortFound, Cases) {
  // The setup runs after SetUp, so every path it makes lies below this case's own fresh root.
  GetParam().setup(*this);
  // The expected value is stored relative to the root and is joined to it here.
  EXPECT_EQ(X1PortPath(), root + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, X1PortFound, ::testing::ValuesIn(PortCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X1Driver, PortSettingWinsOverWhatTheKernelShows) {
  Folder("/sys/bus/usb-serial/drivers/cp210x/ttyUSB2");
  Node("/dev/ttyUSB2");
  const std::string tty = root + "/ttyX1";
  SetPortSetting(tty);
  EXPECT_EQ(X1PortPath(), tty);
  // The setting alone does not count as attached: the file it names does not exist yet, and
  // creating it two lines below turns the result true.
  EXPECT_FALSE(TestForX1USBAttached());
  std::ofstream(tty) << "";
  EXPECT_TRUE(TestForX1USBAttached());
}

TEST_F(X1Driver, PortAccessTellsMissingFromForbidden) {
  // A missing path gives ENOENT, which is what separates missing from forbidden.
  EXPECT_EQ(X1PortOpenError(root + "/no-such-tty"), ENOENT);
  const std::string tty = root + "/ttyUSB0";
  std::ofstream(tty) << "";
  ::chmod(tty.c_str(), 0600);
  EXPECT_EQ(X1PortOpenError(tty), 0);
  // Another user, as a diver outside the device's group is.
  ::chmod(root.c_str(), 0755);
  const passwd* nobody = ::getpwnam("nobody");
  // Root ignores permission bits, so a root run switches to nobody to see EACCES; any other run
  // falls back to mode 0, which denies even the owner.
  if (::geteuid() == 0 && nobody) {
    ASSERT_EQ(::seteuid(nobody->pw_uid), 0);
    const int err = X1PortOpenError(tty);
    // The effective user is restored before any EXPECT runs, so the rest of the test and TearDown
    // run as root again.
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_EQ(err, EACCES);
  } else {
    ::chmod(tty.c_str(), 0);
    EXPECT_EQ(X1PortOpenError(tty), EACCES);
  }
}

TEST_F(X1Driver, NoImageToExtractWithoutTheResource) {
  X1DriverModuleInit();
  ASSERT_FALSE(USB_Drivers.empty());
  EXPECT_NE(USB_Drivers.find("SiLabsUSBDriver_5.1.0.dmg"), std::string::npos);
  // A stale image is planted first, to show that extraction deletes it even when it then fails for
  // lack of a resource.
  std::ofstream(USB_Drivers) << "left over";
  EXPECT_FALSE(ExtractX1Driver());
  EXPECT_FALSE(fs::exists(USB_Drivers)) << "an old image is deleted first";
}

TEST_F(X1Driver, ImageIsWrittenAfreshEachTime) {
  // A four-byte resource, so the image size after extraction is known to be 4.
  X1DriverResource = {'d', 'm', 'g', 1};
  ASSERT_TRUE(ExtractX1Driver());
  std::ofstream(USB_Drivers, std::ios::app) << "tampered";
  ASSERT_TRUE(ExtractX1Driver());
  // The size is back to the resource's 4 bytes after the appended bytes, so the second extraction
  // truncated the file instead of appending to it.
  EXPECT_EQ(fs::file_size(USB_Drivers), 4u);
  fs::remove(USB_Drivers);
}

}  // namespace
