/*
 * Helpers for the transfer threads: posting a status line, cut to StatusLineMax, or a bare state
 * to a window; a wrapping 32-bit millisecond tick; and printf formatting into a std::string.
 */
#include "devices/downloadstatus.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

std::string CutStatusLine(const std::string& text) { return text.substr(0, StatusLineMax); }

bool PostStatusLine(QObject* target, int msg, const std::string& text, int state) {
  return PostTextMessage(target, msg, StatusLineParam, state, CutStatusLine(text));
}

bool PostStateOnly(QObject* target, int msg, WPARAM value, int state) {
  return PostMessage(target, msg, value, state);
}

std::uint32_t TickCount32() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string FormatText(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  // The first pass, with a null buffer, only measures the length and consumes ap, so the writing
  // pass uses the copy ap2.
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  // A formatting error (negative n) or an empty result returns an empty string.
  if (n > 0) {
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
    out.assign(buf.data(), static_cast<std::size_t>(n));
  }
  va_end(ap2);
  return out;
}
