#pragma once
// Status lines and states that the transfer threads post to the main window.
// A status line (cut to 255 characters) travels as the message's own text
// with WParam StatusLineParam; a state alone has WParam 0. LParam carries the
// transfer state.
#include <QObject>
#include <cstdint>
#include <string>

#include "core/qt/messages.h"

// Longest status line; formatting buffers hold it and its NUL.
constexpr std::size_t StatusLineMax = 255;
// WParam of a message that carries a status line.
constexpr WPARAM StatusLineParam = 1;

// text cut to StatusLineMax characters.
std::string CutStatusLine(const std::string& text);

// Posts msg with text (cut) as its status line and the state. Returns false
// when there is no target.
bool PostStatusLine(QObject* target, int msg, const std::string& text, int state);

// Posts msg with the given first argument (no text) and the state.
bool PostStateOnly(QObject* target, int msg, WPARAM value, int state);

// Milliseconds since an arbitrary start, wrapping at 2^32 as a device tick.
std::uint32_t TickCount32();

// printf-style formatting into a std::string (only for the program's own
// constant formats; device text always goes in as an argument).
std::string FormatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
