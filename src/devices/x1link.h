#pragma once
// The X1 serial link: opens the serial device of the X1's USB-to-UART
// attachment, waits for the X1's start message, greets it, and moves 528-byte
// flash pages with a small request/reply protocol at 38400 baud.
//
// Wire protocol (all numbers little-endian, texts ASCII without terminator):
//   start message  X1 -> PC  0xB1 + identity text (23 bytes or more)
//   hello          PC -> X1  "HELLO_01"
//   page request   PC -> X1  "PAGE%.4d"
//   page data      X1 -> PC  528 bytes + 32-bit sum of the 528 byte values
//   OK to send     X1 -> PC  0x11223344 (after a request that starts a write)
//   page write     PC -> X1  16 chunks of 33 bytes (20 ms pause after each),
//                            the sum, the page number twice as 16-bit values
//   close request  PC -> X1  the page request for page 9999
//
// One link runs at a time (the main window never starts a second transfer),
// so the start-message buffer, the diagnostic target and the abort check are
// module-level. Every wait polls the descriptor in short slices and checks the
// abort request at each slice.
#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

constexpr int X1LinkPageSize = 528;
constexpr std::uint32_t X1OkToSendWord = 0x11223344u;
constexpr int X1DeviceRecordPage = 8888;
constexpr int X1CheckListPage = 9548;
constexpr int X1ClosePage = 9999;

constexpr int X1StartBufferSize = 1024;

// One link: the port and the protocol state of the connection on it.
struct ISP_ENVIRONMENT {
  std::string PortName;              // serial device path
  std::string BaudRateText = "38400";
  std::int32_t PortHandle = -1;      // valid from a successful open until the close
  std::uint32_t ReceiveDeadline = 0; // tick at which the current receive gives up; 0 none
  std::array<unsigned char, X1StartBufferSize + 1> Buffer{};  // start message as it arrives (+ NUL)
  std::int32_t Buf_0 = 0;                                      // bytes held in Buffer
};
using PISP_ENVIRONMENT = ISP_ENVIRONMENT*;

// Module-level settings of the link.
constexpr int Debug_Level = 2;                      // diagnostics above this level are not posted
extern QObject* X1PCData_FMsgHandle;                // window that diagnostics go to
constexpr int X1StartStringTemplateLength = 22;     // shortest start message: 0xB1 + 22 bytes

// Makes every receive loop poll this check (the transfer passes its
// interruption request). An empty function means "never aborted".
void X1PC_SetAbortFlagAddress(std::function<bool()> abortCheck);
bool X1PC_AbortRequested();

// Empties the start-message buffer of the link.
void X1PC_ResetStartBuffer(PISP_ENVIRONMENT env);

bool OpenSerialPort(PISP_ENVIRONMENT env);
bool CloseSerialPort(PISP_ENVIRONMENT env);
bool ClearSerialPortBuffers(PISP_ENVIRONMENT env);
bool WriteComPort(PISP_ENVIRONMENT env, const void* buffer, std::uint32_t length,
                  std::uint32_t& written);
void ReadComPortChunk(PISP_ENVIRONMENT env, void* buffer, std::uint32_t maximum,
                      std::uint32_t& count);
void SerialTimeoutSet(PISP_ENVIRONMENT env, std::uint32_t ms);
bool SerialTimeoutCheckBlock(PISP_ENVIRONMENT env);
// Collects bytes until the maximum, the deadline, the wanted line feeds (-1:
// not counted) or the abort request.
void ReceiveComPort(PISP_ENVIRONMENT env, void* buffer, std::uint32_t maximum,
                    std::uint32_t& received, int wantedLineFeeds, std::uint32_t timeoutMs);

// Reads and drops whatever the X1 sends until the line has been quiet for
// quietMs (at most maxMs in all, or until an abort request): the tail of a
// reply whose exchange failed must not be read as the start of the next one.
void X1PC_DiscardInput(PISP_ENVIRONMENT env, int quietMs = 50, int maxMs = 2000);

bool X1PC_WaitForStartString(std::uint32_t timeoutMs, PISP_ENVIRONMENT env);
// Waits up to 10 s for the start message; identity cut to 63 characters,
// datalog version = last four characters of the whole text.
bool X1PC_AcquireVersion(std::string& datalogVersion, std::string& identity,
                         PISP_ENVIRONMENT env);
bool X1PC_SendServerVersion(const std::string& version, PISP_ENVIRONMENT env);
bool X1PC_SendPageRequest(std::uint16_t page, PISP_ENVIRONMENT env);
bool X1PC_ReadPageData(unsigned char* buffer, PISP_ENVIRONMENT env);
// 0 success, 1 data or checksum failed, 2 request not sent.
std::uint8_t X1PC_ReadFlashPage(std::uint16_t page, unsigned char* buffer, PISP_ENVIRONMENT env);
bool X1PC_ReadOkToSend(PISP_ENVIRONMENT env);
// buffer may be null: the page is then taken from the live-data folder file.
bool X1PC_SendPage(std::uint16_t page, const unsigned char* buffer, PISP_ENVIRONMENT env);
// 0 success, 1 no OK-to-send, 2 request or page write not sent.
std::uint8_t X1PC_WriteFlashPage(std::uint16_t page, const unsigned char* buffer,
                                 PISP_ENVIRONMENT env);
bool X1PC_SendErasePage(std::uint16_t page, PISP_ENVIRONMENT env);
bool ControlModemLines(PISP_ENVIRONMENT env);
bool X1PC_ResetX1(PISP_ENVIRONMENT env);
bool SendComPort(PISP_ENVIRONMENT env, const char* text);

// Posts a diagnostic line (state 0) to X1PCData_FMsgHandle when level is at
// most Debug_Level. Only the program's own constant formats are passed.
void DebugPrintf(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Sum of the 528 page bytes as the checksum of the wire protocol.
std::uint32_t X1PageChecksum(const unsigned char* page);

// Pause of the protocol (chunk pacing, the pauses between requests). The
// total of all pauses taken is kept, so a measurement can tell the time the
// protocol prescribes from the time the program adds.
void X1LinkSleepMs(int ms);
std::uint64_t X1LinkPausedMs();
