/*
 * Drives the X1 serial link on a POSIX terminal device. It opens the device in raw mode, makes
 * bounded writes, and receives by polling in 10 ms slices while checking the abort function. On
 * top of these sit the protocol steps: waiting for the start message in the link's buffer, the
 * hello, page requests, checked page reads and paced page writes. ReceiveComPort sets
 * ReceiveDeadline through SerialTimeoutSet and stops once SerialTimeoutCheckBlock sees it pass.
 * The abort check, the diagnostics window and the pause total are module state shared by every
 * link.
 */
#include "devices/x1link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "devices/downloadstatus.h"

QObject* X1PCData_FMsgHandle = nullptr;

namespace {

std::function<bool()> g_abortCheck;

// Longest single wait on the descriptor, so an abort request is seen quickly
// without spinning on the processor.
constexpr int PollSliceMs = 10;

// Waits until the descriptor has data, at most ms milliseconds.
void WaitReadable(int fd, int ms) {
  // Zero or negative waits return at once, so a spent deadline never sleeps.
  if (ms <= 0) return;
  pollfd p{fd, POLLIN, 0};
  // A line that has gone away (hang-up, error) reports at once on every
  // poll; wait out the slice then, so a dead line does not spin.
  if (fd < 0 || ::poll(&p, 1, ms) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The signed difference keeps the answer right across the 32-bit tick wrap: with deadline 5 and
// the tick at 0xFFFFFFFB, 10 ms are left. A deadline of 0 means none and gives 0.
int RemainingMs(std::uint32_t deadline) {
  if (deadline == 0) return 0;
  const std::int32_t d = static_cast<std::int32_t>(deadline - TickCount32());
  return d > 0 ? d : 0;
}

// Only the four listed rates are recognised. Any other text, including the default "38400", yields
// 38400 baud.
speed_t SpeedFromText(const std::string& text) {
  switch (std::atoi(text.c_str())) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B38400;
  }
}

bool WriteWhole(PISP_ENVIRONMENT env, const void* data, std::uint32_t len) {
  std::uint32_t written = 0;
  return WriteComPort(env, data, len, written) && written == len;
}

}  // namespace

void X1PC_SetAbortFlagAddress(std::function<bool()> abortCheck) {
  g_abortCheck = std::move(abortCheck);
}

bool X1PC_AbortRequested() { return g_abortCheck && g_abortCheck(); }

void X1PC_ResetStartBuffer(PISP_ENVIRONMENT env) {
  env->Buf_0 = 0;
  env->Buffer[0] = 0;
}

namespace {
std::atomic<std::uint64_t> g_pausedMs{0};
}

void X1LinkSleepMs(int ms) {
  if (ms <= 0) return;
  // The pause is counted before the sleep, so the total includes a pause still in progress.
  g_pausedMs += static_cast<std::uint64_t>(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t X1LinkPausedMs() { return g_pausedMs; }

void DebugPrintf(int level, const char* fmt, ...) {
  if (level > Debug_Level) return;
  va_list ap;
  va_start(ap, fmt);
  char text[StatusLineMax + 1];
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  PostStatusLine(X1PCData_FMsgHandle, LM_X1USB, text, 0);
}

bool OpenSerialPort(PISP_ENVIRONMENT env) {
  // The descriptor is non-blocking, so each read returns at once with whatever is waiting; every
  // wait is made with poll instead.
  const int fd = ::open(env->PortName.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    DebugPrintf(1, "Can't open COM-Port %s ! - Error: %d", env->PortName.c_str(), errno);
    return false;
  }
  // The handle is stored before the attribute calls, so a failure there leaves the descriptor for
  // CloseSerialPort to release.
  env->PortHandle = fd;
  DebugPrintf(3, "COM-Port %s opened...", env->PortName.c_str());
  termios t;
  std::memset(&t, 0, sizeof t);
  if (::tcgetattr(fd, &t) != 0) {
    DebugPrintf(1, "Can't get port Attr - Error: %d", errno);
    return false;
  }
  // Sets a raw 8-bit line: no parity, one stop bit, no hardware or software flow control, no echo
  // and no CR or LF translation. CLOCAL makes the port ignore the modem control lines.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | INPCK | ISTRIP | INLCR | ICRNL | IXON);
  t.c_oflag = 0;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | HUPCL | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 10;
  const speed_t speed = SpeedFromText(env->BaudRateText);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    DebugPrintf(1, "Can't Set port Attr - Error: %d", errno);
    return false;
  }
  return true;
}

bool CloseSerialPort(PISP_ENVIRONMENT env) {
  if (env->PortHandle < 0) return false;
  const int r = ::close(env->PortHandle);
  // The handle is marked closed even when close fails, so a second call returns false without
  // touching the descriptor.
  env->PortHandle = -1;
  return r == 0;
}

bool ClearSerialPortBuffers(PISP_ENVIRONMENT env) {
  if (env->PortHandle >= 0) ::tcflush(env->PortHandle, TCIOFLUSH);
  return true;
}

bool WriteComPort(PISP_ENVIRONMENT env, const void* buffer, std::uint32_t length,
                  std::uint32_t& written) {
  written = 0;
  const auto* p = static_cast<const unsigned char*>(buffer);
  // At most ten write calls are made; the result is false when they have not taken every byte.
  for (int call = 0; call < 10 && written < length; ++call) {
    const ssize_t n = ::write(env->PortHandle, p + written, length - written);
    if (n > 0) {
      written += static_cast<std::uint32_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // Output queue full: wait until it drains a little before the next call.
      pollfd pf{env->PortHandle, POLLOUT, 0};
      ::poll(&pf, 1, PollSliceMs);
    }
  }
  return written == length;
}

void ReadComPortChunk(PISP_ENVIRONMENT env, void* buffer, std::uint32_t maximum,
                      std::uint32_t& count) {
  count = 0;
  if (maximum == 0 || env->PortHandle < 0) return;
  const ssize_t n = ::read(env->PortHandle, buffer, maximum);
  if (n > 0) count = static_cast<std::uint32_t>(n);
}

void SerialTimeoutSet(PISP_ENVIRONMENT env, std::uint32_t ms) {
  if (ms == 0) {
    env->ReceiveDeadline = 0;
  } else {
    env->ReceiveDeadline = TickCount32() + ms;
    // 0 means no deadline, so a sum that wraps to 0 is moved to 1.
    if (env->ReceiveDeadline == 0) env->ReceiveDeadline = 1;
  }
}

bool SerialTimeoutCheckBlock(PISP_ENVIRONMENT env) {
  if (env->ReceiveDeadline == 0) return false;
  // True while the deadline lies ahead. With no deadline it is false, so a receive with timeout 0
  // makes a single read.
  return static_cast<std::int32_t>(env->ReceiveDeadline - TickCount32()) > 0;
}

void ReceiveComPort(PISP_ENVIRONMENT env, void* buffer, std::uint32_t maximum,
                    std::uint32_t& received, int wantedLineFeeds, std::uint32_t timeoutMs) {
  // With timeoutMs 0 the loop reads once and returns; X1PC_WaitForStartString relies on this to do
  // its own waiting.
  SerialTimeoutSet(env, timeoutMs);
  received = 0;
  int lineFeeds = 0;
  auto* p = static_cast<unsigned char*>(buffer);
  for (;;) {
    std::uint32_t n = 0;
    ReadComPortChunk(env, p + received, maximum - received, n);
    if (wantedLineFeeds >= 0)
      for (std::uint32_t i = 0; i < n; ++i)
        if (p[received + i] == 10) ++lineFeeds;
    received += n;
    // After each read the tests run in this order: buffer full, deadline passed, enough line
    // feeds, abort. A 528-byte read with 2000 ms ends at the 528th byte or after two seconds,
    // whichever comes first.
    if (received >= maximum) break;
    if (!SerialTimeoutCheckBlock(env)) break;
    if (wantedLineFeeds >= 0 && lineFeeds >= wantedLineFeeds) break;
    if (X1PC_AbortRequested()) break;
    if (n == 0) {
      const int left = RemainingMs(env->ReceiveDeadline);
      // Waits only when the last read was empty, for at most 10 ms or what is left of the
      // deadline.
      WaitReadable(env->PortHandle, left < PollSliceMs ? left : PollSliceMs);
    }
  }
}

void X1PC_DiscardInput(PISP_ENVIRONMENT env, int quietMs, int maxMs) {
  if (env->PortHandle < 0) return;
  const std::uint32_t start = TickCount32();
  std::uint32_t quietSince = start;
  unsigned char sink[256];
  while (!X1PC_AbortRequested()) {
    std::uint32_t n = 0;
    ReadComPortChunk(env, sink, sizeof sink, n);
    const std::uint32_t now = TickCount32();
    // The total limit is tested after the read, so the last chunk read is dropped too.
    if (now - start >= static_cast<std::uint32_t>(maxMs)) break;
    if (n > 0) {
      // Any byte restarts the quiet period: with quietMs 50, the loop ends only after 50 ms with
      // nothing arriving.
      quietSince = now;
      continue;
    }
    const int quiet = static_cast<int>(now - quietSince);
    if (quiet >= quietMs) break;
    WaitReadable(env->PortHandle, std::min(PollSliceMs, quietMs - quiet));
  }
}

bool X1PC_WaitForStartString(std::uint32_t timeoutMs, PISP_ENVIRONMENT env) {
  const std::uint32_t end = TickCount32() + timeoutMs;
  X1PC_ResetStartBuffer(env);
  unsigned char* const Buffer = env->Buffer.data();
  std::int32_t& Buf_0 = env->Buf_0;
  while (static_cast<std::int32_t>(end - TickCount32()) > 0 && !X1PC_AbortRequested()) {
    std::uint32_t n = 0;
    // Each read may fill the buffer up to X1StartBufferSize, which leaves the extra element for
    // the terminating NUL written below.
    ReceiveComPort(env, Buffer + Buf_0, static_cast<std::uint32_t>(X1StartBufferSize - Buf_0), n,
                   -1, 0);
    if (n == 0) {
      const std::int32_t left = static_cast<std::int32_t>(end - TickCount32());
      WaitReadable(env->PortHandle, left < PollSliceMs ? (left > 0 ? left : 0) : PollSliceMs);
      continue;
    }
    Buffer[Buf_0 + n] = 0;
    Buf_0 += static_cast<std::int32_t>(n);
    // A start message must begin a read: a byte other than the start byte
    // empties the buffer, and a start byte after such bytes is dropped with
    // them (the next read starts afresh).
    for (std::uint32_t j = 0; j < n; ++j) {
      if (Buffer[j] == 0xB1) {
        // 23 bytes (0xB1 plus 22) complete the message. A shorter one keeps its bytes, and the
        // next read appends to it.
        if (Buf_0 >= X1StartStringTemplateLength + 1) return true;
        break;
      }
      Buf_0 = 0;
    }
    // A full buffer holding no message is emptied so reading can go on.
    if (Buf_0 >= X1StartBufferSize) X1PC_ResetStartBuffer(env);
  }
  return false;
}

bool X1PC_AcquireVersion(std::string& datalogVersion, std::string& identity,
                         PISP_ENVIRONMENT env) {
  if (!X1PC_WaitForStartString(10000, env)) {
    DebugPrintf(1, "No start string received.\n");
    return false;
  }
  DebugPrintf(1, "Start string received.\n");
  if (env->Buf_0 < X1StartStringTemplateLength + 1) {
    DebugPrintf(1, "X1 sent incomplete start sequence.\n");
    return false;
  }
  const char* text = reinterpret_cast<const char*>(env->Buffer.data() + 1);
  // Takes the text after 0xB1, cut at its first NUL or at the bytes received.
  const std::string whole(text, strnlen(text, static_cast<std::size_t>(env->Buf_0 - 1)));
  // For a 30-character text the version is characters 27 to 30; a text under four characters is
  // taken whole.
  datalogVersion = whole.size() >= 4 ? whole.substr(whole.size() - 4) : whole;
  identity = whole.substr(0, 63);
  X1PC_ResetStartBuffer(env);
  return true;
}

bool X1PC_SendServerVersion(const std::string& version, PISP_ENVIRONMENT env) {
  // Sent without a terminator: version "01" gives the eight bytes HELLO_01.
  const std::string hello = "HELLO_" + version;
  if (!WriteWhole(env, hello.data(), static_cast<std::uint32_t>(hello.size()))) {
    DebugPrintf(1, "Writing of data failed !\n");
    return false;
  }
  return true;
}

bool X1PC_SendPageRequest(std::uint16_t page, PISP_ENVIRONMENT env) {
  char req[16];
  // %.4d pads to four digits: page 0 gives PAGE0000, and page 8888 gives PAGE8888.
  std::snprintf(req, sizeof req, "PAGE%.4d", static_cast<int>(page));
  const std::uint32_t len = static_cast<std::uint32_t>(std::strlen(req));
  // Success needs the whole text written and exactly eight characters, which holds for pages 0 to
  // 9999.
  return WriteWhole(env, req, len) && len == 8;
}

std::uint32_t X1PageChecksum(const unsigned char* page) {
  std::uint32_t sum = 0;
  // The sum is at most 528 × 255 = 134640, well within 32 bits.
  for (int i = 0; i < X1LinkPageSize; ++i) sum += page[i];
  return sum;
}

bool X1PC_ReadPageData(unsigned char* buffer, PISP_ENVIRONMENT env) {
  bool ok = true;
  std::uint32_t got = 0;
  // A short page is still followed by reading the 4 sum bytes, so the sum is consumed and the call
  // returns false in either case.
  ReceiveComPort(env, buffer, X1LinkPageSize, got, -1, 2000);
  if (got < X1LinkPageSize) {
    DebugPrintf(1, "Data read error: Expected 528 bytes: Only read %d bytes", static_cast<int>(got));
    ok = false;
  }
  unsigned char sum[4] = {0, 0, 0, 0};
  std::uint32_t sumGot = 0;
  ReceiveComPort(env, sum, 4, sumGot, -1, 2000);
  if (sumGot < 4) {
    DebugPrintf(1, "Data read error: Expected 4 bytes: Only read %d bytes", static_cast<int>(sumGot));
    return false;
  }
  const std::uint32_t delivered = LE32(sum);
  const std::uint32_t recheck = X1PageChecksum(buffer);
  if (delivered != recheck) {
    char a[9], b[9];
    std::snprintf(a, sizeof a, "%08X", delivered);
    std::snprintf(b, sizeof b, "%08X", recheck);
    DebugPrintf(1, "Checksum fail: Delivered = %s  Recheck = %s", a, b);
    return false;
  }
  return ok;
}

std::uint8_t X1PC_ReadFlashPage(std::uint16_t page, unsigned char* buffer, PISP_ENVIRONMENT env) {
  if (!X1PC_SendPageRequest(page, env)) return 2;
  return X1PC_ReadPageData(buffer, env) ? 0 : 1;
}

bool X1PC_ReadOkToSend(PISP_ENVIRONMENT env) {
  unsigned char word[4] = {0, 0, 0, 0};
  std::uint32_t got = 0;
  ReceiveComPort(env, word, 4, got, -1, 2000);
  if (got < 4) {
    DebugPrintf(1, "Data read error: Expected 4 bytes: Only read %d bytes", static_cast<int>(got));
    return false;
  }
  // The word is little-endian, so the X1 sends the bytes 44 33 22 11.
  return LE32(word) == X1OkToSendWord;
}

bool X1PC_SendPage(std::uint16_t page, const unsigned char* buffer, PISP_ENVIRONMENT env) {
  std::vector<unsigned char> fromFile;
  if (!buffer) {
    // The path is relative to the working directory; a short file leaves the rest of the page
    // zero.
    const std::string path = "X1_Tessaline_Live Data/Page_" + std::to_string(page) + ".data";
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    fromFile.assign(X1LinkPageSize, 0);
    in.read(reinterpret_cast<char*>(fromFile.data()), X1LinkPageSize);
    buffer = fromFile.data();
  }
  // 16 chunks of 33 bytes make up the 528-byte page; the 20 ms pauses add at least 320 ms per
  // page.
  for (int chunk = 0; chunk < 16; ++chunk) {
    if (!WriteWhole(env, buffer + chunk * 33, 33)) return false;
    X1LinkSleepMs(20);
  }
  unsigned char tail[8];
  PutLE32(tail, X1PageChecksum(buffer));
  // The page number goes low byte first, twice: page 9548 (0x254C) gives 4C 25 4C 25 after the
  // four sum bytes.
  tail[4] = page & 0xFF; tail[5] = page >> 8;
  tail[6] = page & 0xFF; tail[7] = page >> 8;
  return WriteWhole(env, tail, 4) && WriteWhole(env, tail + 4, 2) && WriteWhole(env, tail + 6, 2);
}

std::uint8_t X1PC_WriteFlashPage(std::uint16_t page, const unsigned char* buffer,
                                 PISP_ENVIRONMENT env) {
  if (!X1PC_SendPageRequest(page, env)) return 2;
  if (!X1PC_ReadOkToSend(env)) return 1;
  return X1PC_SendPage(page, buffer, env) ? 0 : 2;
}

bool X1PC_SendErasePage(std::uint16_t page, PISP_ENVIRONMENT env) {
  const unsigned char half[2] = {static_cast<unsigned char>(page & 0xFF),
                                 static_cast<unsigned char>(page >> 8)};
  // The page number, low byte first, is written twice.
  return WriteWhole(env, half, 2) && WriteWhole(env, half, 2);
}

bool ControlModemLines(PISP_ENVIRONMENT) { return true; }
bool X1PC_ResetX1(PISP_ENVIRONMENT) { return true; }

bool SendComPort(PISP_ENVIRONMENT env, const char* text) {
  return WriteWhole(env, text, static_cast<std::uint32_t>(std::strlen(text)));
}
