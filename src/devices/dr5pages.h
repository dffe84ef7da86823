#pragma once
// Pages of the DR5, served from the copies of its two data files in the data
// folder the way the X1 link serves flash pages: page 8888 is the 52-byte
// device record from "device.data", pages 0..4096 are the 512-byte pages of
// "flash.data". Each page is descrambled (dr5scramble.h) as it is read; the
// device record is then converted to host byte order field by field. Flash
// pages stay big-endian: the transfer converts the fields it uses.
//
// One DR5 transfer runs at a time (the main window never starts a second),
// so the requested page and the diagnostic target are module-level.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/dr5scramble.h"

constexpr int DR5DeviceRecordPage = 8888;
constexpr int DR5LastFlashPage = 4096;

// The files a DR5 transfer reads and the scheme that descrambles them.
struct DR5_ENVIRONMENT {
  std::string DeviceDataPath;  // the copy of "device.data"
  std::string FlashDataPath;   // the copy of "flash.data"
  std::shared_ptr<const TDR5Descrambler> Scheme;  // nullptr: data pass through
  // The bytes of the copy of "flash.data" as the copy wrote them, when it
  // kept them: the page reads take them from here instead of reading the
  // file back (without them each read opens the file by its path).
  std::shared_ptr<const std::vector<std::uint8_t>> FlashBytes;
};

using PDR5_ENVIRONMENT = DR5_ENVIRONMENT*;

// The page the next DR5PC_ReadPageData returns.
extern std::atomic<std::uint16_t> RequestedPage;
// Window that DR5 diagnostics are posted to (LM_DR5USB, state 0).
extern std::atomic<QObject*> DR5PCData_FMsgHandle;

// Posts a diagnostic line when level is at most the link's Debug_Level.
// Only the program's own constant formats are passed.
void DR5DebugPrintf(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Stores an abort check (offered for symmetry with the X1 link; the page
// reads are short local file reads and do not poll it).
void DR5PC_SetAbortFlagAddress(std::function<bool()> abortCheck);

bool DR5PC_SetPageRequest(std::uint16_t page, PDR5_ENVIRONMENT env);
// Reads and descrambles the requested page into buffer (52 bytes for the
// device record, 512 for a flash page; buffer holds at least 512). True on
// success; on failure posts "Data read error: ..." (level 1).
bool DR5PC_ReadPageData(std::uint8_t* buffer, PDR5_ENVIRONMENT env);
// Request, then read: 0 success, 1 failure.
std::uint8_t DR5PC_ReadFlashPage(std::uint16_t page, std::uint8_t* buffer, PDR5_ENVIRONMENT env);
// page * 512 + byte offset.
constexpr std::uint64_t DR5PageOffset(std::uint64_t page, std::uint64_t offset) {
  return page * 512u + offset;
}

// Undoes the scrambling of one flash page in place (scheme nullptr: none).
void DR5DescramblePage(std::uint8_t* page, std::uint16_t pageNumber,
                       const TDR5Descrambler* scheme);
// Undoes the scrambling of the device record in place, then converts its
// LongWords at bytes 0, 4 and 20 and its six Words at bytes 24..35 to host
// order; the characters at 8..19 and the LongWords at 36..51 stay as read.
void DR5DescrambleDeviceData(std::uint8_t* record, const TDR5Descrambler* scheme);

// Byte order reversed.
std::uint32_t ByteSwap(std::uint32_t v);
std::int32_t ByteSwap(std::int32_t v);
std::uint16_t ByteSwap(std::uint16_t v);
std::int16_t ByteSwap(std::int16_t v);

// Converts one 72-byte index entry from device order to host order in place
// and turns its start and end times from Unix seconds into device seconds
// since 2000-01-01.
void ByteSwapDiveHeader(std::uint8_t* entry);
