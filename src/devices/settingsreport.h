#pragma once
// The device settings report: the settings image of the family just read,
// turned into the plain text shown on the main window's Config tab.
//
// The report is one text whose lines end with a carriage return (byte 13),
// the last one included. It is a pure function of the device kind and the
// image; the window only shows it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/settingspages.h"

// Device kinds as LM_PROCDIVECONFIG carries them in WParam.
enum TConfigDeviceKind : int { cdkX1 = 0, cdkDR5 = 1 };

// Shown instead of the report after an X1 transfer whose firmware is too old.
inline constexpr std::string_view ConfigFirmwareMessage =
    "This feature requires a new version of X1 firmware program to be installed.";
// Memo content before the first report.
inline constexpr std::string_view ConfigMemoInitialText =
    "  Perform a dive log upload to retrieve the config details.";

// Model number of model k (0 main, 1 bailout 1, 2 bailout 2) of a packed
// model block: bits 0..2 of byte k.
std::uint8_t ConfigModelKind(int k, std::span<const std::uint8_t> Block);

// A parameter of model k of a packed model block, with m = its model number:
// m 4 or 5 and What 2: gradient factor high / surfacing GF (byte 3+k bits 3..7, x5);
// m 4 and What 0 or 1: gradient factor low (byte k bits 3..7, x5);
// otherwise the conservatism level (byte 3+k bits 0..2).
std::uint8_t ConfigModelParam(int What, int k, std::span<const std::uint8_t> Block);

// Switch-depth code as text: -1 "BTM", 0 "pp", else Code*3 "m" (DepthUnits 0)
// or Code*10 "ft".
std::string ConfigDepthText(std::int8_t Code, std::uint8_t DepthUnits);

// Setpoint byte as text: 0 "OC", else hundredths of a bar with two decimals
// ("1.30"), always with a "." whatever the process locale.
std::string ConfigSetpointText(std::uint8_t SP);

// Conservatism text of model k of a packed block: "GFlow/GFhigh" for ZHL-GF,
// "level / GFS" for VPM-B + GFS, the level for the other models.
std::string ConfigConservatismText(int k, std::span<const std::uint8_t> Block);

// Layout of the image of the family named by the device kind: slX1Layout1..3
// from the X1 image for cdkX1, slDR5 from the DR5 image for cdkDR5, slNone
// otherwise (no valid image, or another kind).
TSettingsLayout ConfigLayout(int DeviceKind, std::span<const std::uint8_t> X1Image,
                             std::span<const std::uint8_t> DR5Image);

// True when an X1 firmware text is below 4.109 and so blocks the report. The
// text is read as a number after its second character is made the decimal
// point ("4,10" and "4.10" both read 4.10). An empty text, or one that does
// not read as a number, skips the check (false).
bool ConfigFirmwareTooOld(std::string_view Firmware);

// The report text for an image of the given kind (cdkX1: X1 image, cdkDR5:
// DR5 image). Empty when the image carries no valid layout of that family.
std::string DiveConfigReport(int DeviceKind, std::span<const std::uint8_t> Image);

// What the Config tab shows after a transfer.
struct TDiveConfigOutcome {
  enum Kind {
    NoReport,      // no valid image: the memo keeps its content
    FirmwareOld,   // the memo shows an empty line and ConfigFirmwareMessage
    Report,        // the memo shows Text
  } What = NoReport;
  std::string Text;  // the report (Report only)
};

// The whole decision of the LM_PROCDIVECONFIG handler: the image of the
// family named by DeviceKind, the firmware check (X1 only), the report.
TDiveConfigOutcome BuildDiveConfig(int DeviceKind, std::span<const std::uint8_t> X1Image,
                                   std::span<const std::uint8_t> DR5Image,
                                   std::string_view X1Firmware);
