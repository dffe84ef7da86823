#pragma once
// The USB-serial driver of the X1's attachment (a CP210x USB-to-UART bridge)
// and the attachment's serial device.
//
// On Linux the kernel drives the CP210x itself (the driver ships with every
// distribution kernel, often only as a module that is loaded when the
// attachment is plugged in), so the driver always counts as installed and
// no installer image is ever offered: a container or a kernel without the
// module files in /lib/modules still reaches a working port. There is no
// installer image to carry either: the image resource is empty and
// ExtractX1Driver reports failure.
//
// The attachment's serial device is found as Linux names it: the settings
// value "X1SerialPort" when set; otherwise the tty the kernel bound to a
// cp210x device (in /sys/bus/usb-serial/drivers/cp210x/, or a
// /dev/serial/by-id/ link of a CP210x bridge); otherwise /dev/ttyUSB0.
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

// X1_USB_EA61 := the driver is installed (on Linux: always, see above).
void DiscoverX1InstalledDrivers();
// Whether the platform's kernel drives the CP210x itself (true on Linux).
// Tests turn it off to walk the installer path of other platforms.
extern bool X1KernelDrivesCP210x;
// True when the attachment's serial device exists.
bool TestForX1USBAttached();
// Deletes the file at USB_Drivers; writes the image resource there when it
// is present and not empty. True when it was written and the file exists.
bool ExtractX1Driver();

// The serial device the X1 transfer opens: the settings value X1SerialPort
// when set, else the tty bound to a cp210x device, else /dev/ttyUSB0.
std::string X1PortPath();

// Whether this user may open the port for reading and writing: 0 when it
// may, otherwise the system's error number (ENOENT: no such device; EACCES:
// no permission). The device itself is not opened.
int X1PortOpenError(const std::string& path);

// The file system root under which /sys and /dev are looked at ("" = "/").
// Tests point it at a folder of their own.
extern std::string X1DriverSysRoot;
// The image resource (empty in this build: see above). Tests give it bytes.
extern std::vector<std::uint8_t> X1DriverResource;
