#include "devices/dr5pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/qt/messages.h"
#include "data/devicelayouts.h"
#include "devices/downloadstatus.h"
#include "devices/x1link.h"

std::atomic<std::uint16_t> RequestedPage{0};
std::atomic<QObject*> DR5PCData_FMsgHandle{nullptr};

namespace {

std::mutex AbortLock;
std::function<bool()> AbortCheck;

// Swaps the 2-byte word at p.
void Swap16At(std::uint8_t* p) { std::swap(p[0], p[1]); }
// Reverses the 4-byte word at p.
void Swap32At(std::uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

// Reads up to want bytes at offset of an open file; the number read.
long ReadAtFd(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t want, bool requireAll) {
  long done = 0;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Fewer bytes left than a whole page: nothing is read.
    if (!(requireAll && (offset > size || size - offset < want))) {
      while (static_cast<std::size_t>(done) < want) {
        const ssize_t n = ::pread(fd, out + done, want - static_cast<std::size_t>(done),
                                  static_cast<off_t>(offset + static_cast<std::uint64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
      }
    }
  }
  return done;
}

// A whole page of want bytes at offset of a kept copy (nothing when fewer
// are left, as for the file); the number read.
long ReadAtBytes(const std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint8_t* out,
                 std::size_t want) {
  if (offset > bytes.size() || bytes.size() - offset < want) return 0;
  std::memcpy(out, bytes.data() + offset, want);
  return static_cast<long>(want);
}

// Reads up to want bytes at offset; the number read, or -1 when the file
// cannot be opened.
long ReadAt(const std::string& path, std::uint64_t offset, std::uint8_t* out, std::size_t want,
            bool requireAll) {
  if (path.empty()) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const long done = ReadAtFd(fd, offset, out, want, requireAll);
  ::close(fd);
  return done;
}

}  // namespace

void DR5DebugPrintf(int level, const char* fmt, ...) {
  if (level > Debug_Level) return;
  QObject* target = DR5PCData_FMsgHandle.load();
  if (!target) return;
  va_list ap;
  va_start(ap, fmt);
  char buf[StatusLineMax + 1];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  PostStatusLine(target, LM_DR5USB, buf, 0);
}

void DR5PC_SetAbortFlagAddress(std::function<bool()> abortCheck) {
  std::lock_guard<std::mutex> lock(AbortLock);
  AbortCheck = std::move(abortCheck);
}

bool DR5PC_SetPageRequest(std::uint16_t page, PDR5_ENVIRONMENT) {
  RequestedPage = page;
  return true;
}

bool DR5PC_ReadPageData(std::uint8_t* buffer, PDR5_ENVIRONMENT env) {
  const std::uint16_t page = RequestedPage.load();
  const TDR5Descrambler* scheme = env ? env->Scheme.get() : nullptr;
  long got = 0;
  if (env && page == DR5DeviceRecordPage) {
    got = ReadAt(env->DeviceDataPath, 0, buffer, DR5DeviceRecordSize, false);
    if (got == static_cast<long>(DR5DeviceRecordSize)) {
      DR5DescrambleDeviceData(buffer, scheme);
      return true;
    }
  } else if (env && page <= DR5LastFlashPage) {
    got = env->FlashBytes ? ReadAtBytes(*env->FlashBytes, DR5PageOffset(page, 0), buffer, DR5FlashPageSize)
                          : ReadAt(env->FlashDataPath, DR5PageOffset(page, 0), buffer, DR5FlashPageSize, true);
    if (got == static_cast<long>(DR5FlashPageSize)) {
      DR5DescramblePage(buffer, page, scheme);
      return true;
    }
  }
  DR5DebugPrintf(1, "Data read error: Expected 512 bytes: Only read %d bytes",
                 static_cast<int>(got < 0 ? 0 : got));
  return false;
}

std::uint8_t DR5PC_ReadFlashPage(std::uint16_t page, std::uint8_t* buffer, PDR5_ENVIRONMENT env) {
  DR5PC_SetPageRequest(page, env);
  return DR5PC_ReadPageData(buffer, env) ? 0 : 1;
}

void DR5DescramblePage(std::uint8_t* page, std::uint16_t pageNumber, const TDR5Descrambler* scheme) {
  if (scheme) scheme->DescramblePage(page, pageNumber);
}

void DR5DescrambleDeviceData(std::uint8_t* record, const TDR5Descrambler* scheme) {
  if (scheme) scheme->DescrambleDeviceData(record);
  for (int at : {0, 4, 20}) Swap32At(record + at);
  for (int at = 24; at < 36; at += 2) Swap16At(record + at);
}

std::uint32_t ByteSwap(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
std::int32_t ByteSwap(std::int32_t v) {
  return static_cast<std::int32_t>(ByteSwap(static_cast<std::uint32_t>(v)));
}
std::uint16_t ByteSwap(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }
std::int16_t ByteSwap(std::int16_t v) {
  return static_cast<std::int16_t>(ByteSwap(static_cast<std::uint16_t>(v)));
}

void ByteSwapDiveHeader(std::uint8_t* e) {
  // The layout and the time shift live with the record layouts: decode the
  // device's big-endian entry there and write it back in host order.
  TDiveHeaderStruct h;
  DecodeDiveHeaderDR5({e, DiveHeaderSize}, h);
  EncodeDiveHeader(h, e);
}
