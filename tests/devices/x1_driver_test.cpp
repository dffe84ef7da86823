// The driver check on Linux: the kernel offers the CP210x driver when its
// sysfs folders exist or a module list of the running kernel names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/settingsstore.h"
#include "core/folders.h"
#include "devices/driverinstall.h"

namespace fs = std::filesystem;

namespace {

class X1Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/x1drv.XXXXXX";
    root = ::mkdtemp(tmpl);
    X1DriverSysRoot = root;
    X1DriverKernelRelease = "6.1.0-test";
    RegistryXMLPath = root + "/settings/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
    X1DriverResource.clear();
  }
  void TearDown() override {
    X1DriverSysRoot.clear();
    X1DriverKernelRelease.clear();
    X1DriverResource.clear();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void Make(const std::string& rel, const std::string& content = {}) {
    fs::create_directories(fs::path(root + rel).parent_path());
    if (content.empty()) {
      fs::create_directories(root + rel);
    } else {
      std::ofstream(root + rel) << content;
    }
  }
  std::string root;
};

struct DriverCase {
  const char* name;
  std::string path;     // created below the root
  std::string content;  // empty: a folder
  bool installed;
};

class X1DriverFound : public X1Driver, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(X1DriverFound, Cases) {
  const DriverCase& c = GetParam();
  if (!c.path.empty()) Make(c.path, c.content);
  DiscoverX1InstalledDrivers();
  EXPECT_EQ(X1_USB_EA61, c.installed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X1DriverFound,
    ::testing::Values(
        DriverCase{"nothing", "", "", false},
        DriverCase{"usb_serial_driver_loaded", "/sys/bus/usb-serial/drivers/cp210x", "", true},
        DriverCase{"module_loaded", "/sys/module/cp210x", "", true},
        DriverCase{"module_of_running_kernel", "/lib/modules/6.1.0-test/modules.dep",
                   "kernel/drivers/usb/serial/ftdi_sio.ko.xz: kernel/drivers/usb/serial/usbserial.ko.xz\n"
                   "kernel/drivers/usb/serial/cp210x.ko.xz: kernel/drivers/usb/serial/usbserial.ko.xz\n",
                   true},
        DriverCase{"built_into_kernel", "/lib/modules/6.1.0-test/modules.builtin",
                   "kernel/drivers/usb/serial/cp210x.ko\n", true},
        DriverCase{"module_of_another_kernel", "/lib/modules/5.10.0-old/modules.dep",
                   "kernel/drivers/usb/serial/cp210x.ko.xz:\n", false},
        DriverCase{"other_serial_drivers_only", "/lib/modules/6.1.0-test/modules.dep",
                   "kernel/drivers/usb/serial/ch341.ko.xz:\nkernel/drivers/usb/serial/cp210x_extra.ko:\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X1Driver, PortPathComesFromTheSettingWithADefault) {
  EXPECT_EQ(X1PortPath(), "/dev/ttyUSB0");
  const std::string tty = root + "/ttyX1";
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    reg.WriteString(X1PortPathValue, tty);
    reg.CloseKey();
  }
  EXPECT_EQ(X1PortPath(), tty);
  EXPECT_FALSE(TestForX1USBAttached());
  std::ofstream(tty) << "";
  EXPECT_TRUE(TestForX1USBAttached());
}

TEST_F(X1Driver, NoImageToExtractWithoutTheResource) {
  X1DriverModuleInit();
  ASSERT_FALSE(USB_Drivers.empty());
  EXPECT_NE(USB_Drivers.find("SiLabsUSBDriver_5.1.0.dmg"), std::string::npos);
  std::ofstream(USB_Drivers) << "left over";
  EXPECT_FALSE(ExtractX1Driver());
  EXPECT_FALSE(fs::exists(USB_Drivers)) << "an old image is deleted first";
}

TEST_F(X1Driver, ImageIsWrittenAfreshEachTime) {
  X1DriverResource = {'d', 'm', 'g', 1};
  ASSERT_TRUE(ExtractX1Driver());
  std::ofstream(USB_Drivers, std::ios::app) << "tampered";
  ASSERT_TRUE(ExtractX1Driver());
  EXPECT_EQ(fs::file_size(USB_Drivers), 4u);
  fs::remove(USB_Drivers);
}

}  // namespace
