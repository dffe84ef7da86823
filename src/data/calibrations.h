#pragma once
// The oxygen-cell calibration store: after an X1 or DR5 transfer each of the
// device's two calibration pages that holds calibrations is kept as a
// calibration file in the data folder, serial8 + "_" + day + "_o.calib"
// (the page at flash row 9) or "_f.calib" (row 10): the 507-byte page, then
// the device serial as a little-endian 32-bit number (511 bytes). A second
// save of the same page on the same day replaces the file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"

constexpr std::size_t PO2CalibrationPageSize = 507;
constexpr std::size_t PO2RecordSize = 24;
constexpr std::size_t PO2RecordCount = 21;
constexpr std::size_t PO2CalSignatureOffset = 504;
constexpr std::uint16_t PO2CalSignature = 27314;  // 0x6AB2: the page holds calibrations
constexpr std::size_t CalibrationFileSize = 511;
constexpr std::uint32_t PO2EmptySlot = 0xFFFFFFFFu;

// One calibration record (TPPO2RecordStruct), little-endian fields.
struct TPPO2RecordStruct {
  std::uint32_t CalTimestamp = PO2EmptySlot;  // device seconds since 2000-01-01
  std::array<std::uint16_t, 4> CellAirReadings{};
  std::array<std::uint16_t, 4> CellHighReadings{};
  std::uint16_t CalAirPressure = 0;  // mbar
  std::uint8_t CalMix = 0;           // oxygen percent of the calibration gas
  std::uint8_t CalState = 0;         // bit 7: passed

  static TPPO2RecordStruct Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
  bool Passed() const { return (CalState & 0x80) != 0; }
};

// One stored calibration of a device.
struct TPO2Calibration {
  TPPO2RecordStruct CalRecord;
  std::uint32_t CalSerial = 0;
};

// The serial number a serial text stands for: the text left-padded with "0"
// to 8 characters, read as an unsigned decimal number; nothing when it is
// not one (or does not fit 32 bits).
std::optional<std::uint32_t> CalibrationSerialNumber(const std::string& Serial);

// Writes the calibration file of one page into the data folder. PageNo is
// the page's flash page number: Flash_Page_Constant(9) gives "_o",
// Flash_Page_Constant(10) "_f" (for the current flash chip); any other
// number writes nothing. Day: the day number of the file name (today when
// not given). False, with *Error saying why, when nothing was written. When
// the file took its place but the data folder could not be flushed after
// it, *NotDurable (when given) says so.
bool SaveCalibrationData(const std::string& Serial, const std::uint8_t* Page, std::int32_t PageNo,
                         std::optional<std::int32_t> Day = std::nullopt, std::string* Error = nullptr,
                         TNotDurable* NotDurable = nullptr);

// After a transfer: saves each of the two copied pages whose signature is
// set (page A with row 9, then page B with row 10). Returns the errors (one
// line each; also for a file saved where the disk may not keep it across a
// power cut); empty when all went well.
std::vector<std::string> SaveTransferCalibrations(const std::string& Serial,
                                                  const std::array<std::uint8_t, PO2CalibrationPageSize>& PageA,
                                                  const std::array<std::uint8_t, PO2CalibrationPageSize>& PageB,
                                                  std::optional<std::int32_t> Day = std::nullopt);

// True when the data folder holds at least one calibration file. With
// WantFiles, Files receives for each serial (the first 8 characters of the
// names, in text order) the newest "_f.calib" and then the newest
// "_o.calib" file name (by modification time; the first found wins a tie).
bool GetLatestCalibFile(std::vector<std::string>& Files, bool WantFiles);

// Every stored calibration record of every device: from each file of 511
// bytes or more carrying the signature, the records whose time stamp is not
// empty, with the serial number of the file. The same calibration (equal
// time stamp and serial) found in several files is kept once; sorted by
// serial, then time stamp. True when the list is not empty.
bool GetAllCalibrations(std::vector<TPO2Calibration>& List);
// The list's order: serial, then time stamp, both ascending.
bool ComparePO2Calibrations(const TPO2Calibration& A, const TPO2Calibration& B);

// The cell text of a group of raw readings: "not tested" when cells 1 to 3
// add up to 0; otherwise each cell's part, joined: with v = raw * 1858 div
// 1024 + 5 - raw div 100 (mod 65536) in tenths of a millivolt, "   ---   "
// when v <= 5, else "  " + v in millivolts with one decimal + "  ".
std::string PO2CellText(const std::array<std::uint16_t, 4>& Raw);
// A calibration time as "dd mmm yy,  hh:nn:ss".
std::string PO2CalDateText(std::uint32_t Timestamp);
