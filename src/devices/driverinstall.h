#pragma once
// The USB-serial driver of the X1's attachment (a CP210x USB-to-UART bridge)
// and the attachment's serial device.
//
// On Linux the CP210x driver is part of the kernel: it counts as installed
// when the kernel offers it, either loaded (its usb-serial driver folder or
// its module folder in sysfs) or as a module of the running kernel (listed in
// the kernel's module lists). There is no installer image to carry: the
// installer disk image for another platform cannot be installed here, so the
// image resource is empty and ExtractX1Driver reports failure; the caller then
// offers the maker's driver page, as it does whenever no image can be written.
#include <cstdint>
#include <string>
#include <vector>

// The driver was found installed by the last check.
extern bool X1_USB_EA61;
// A driver install was started in this program run: the extracted image
// stays in place at exit.
extern bool Installing_Driver;
// Path of the extracted image: temporary folder + "SiLabsUSBDriver_5.1.0" + ".dmg".
extern std::string USB_Drivers;

// Name and type of the driver image resource.
constexpr const char* X1DriverResourceName = "SiLabsUSBDriver_5.1.0";
constexpr const char* X1DriverResourceType = "DMG";

// Default serial device of the attachment and the settings value that
// overrides it (any device path).
constexpr const char* X1DefaultPortPath = "/dev/ttyUSB0";
constexpr const char* X1PortPathValue = "X1SerialPort";

// Module start: sets USB_Drivers and deletes a file left at that path.
// Runs once, on first use of any function here.
void X1DriverModuleInit();

// X1_USB_EA61 := the kernel offers the CP210x driver.
void DiscoverX1InstalledDrivers();
// True when the attachment's serial device exists.
bool TestForX1USBAttached();
// Deletes the file at USB_Drivers; writes the image resource there when it
// is present and not empty. True when it was written and the file exists.
bool ExtractX1Driver();

// The serial device the X1 transfer opens: the settings value X1SerialPort
// when set, otherwise /dev/ttyUSB0.
std::string X1PortPath();

// Where the driver is looked for: the file system root ("" = "/"). Tests
// point it at a folder of their own.
extern std::string X1DriverSysRoot;
// The kernel release whose module lists are searched ("" = the running one).
extern std::string X1DriverKernelRelease;
// The image resource (empty in this build: see above). Tests give it bytes.
extern std::vector<std::uint8_t> X1DriverResource;
