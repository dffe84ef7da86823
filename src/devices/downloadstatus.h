#pragma once
// Status lines and states that the transfer threads post to the main window.
// A status line travels as a 256-byte heap block (text cut to 255 characters,
// NUL-terminated) in WParam; LParam carries the transfer state. The receiver
// takes the text out with StatusBlockText and frees it with ReleaseStatusBlock.
#include <QObject>
#include <cstdint>
#include <string>

#include "core/qt/messages.h"

constexpr int StatusBlockSize = 256;

// Allocates the block for text (cut to 255 characters).
char* NewStatusBlock(const std::string& text);

// Posts msg with a status block for text and the state. Returns false when
// there is no target (the block is then freed at once).
bool PostStatusLine(QObject* target, int msg, const std::string& text, int state);

// Posts msg with the given first argument (no text) and the state.
bool PostStateOnly(QObject* target, int msg, WPARAM value, int state);

// Text of a block (empty for a null block).
std::string StatusBlockText(WPARAM block);
void ReleaseStatusBlock(WPARAM block);

// Milliseconds since an arbitrary start, wrapping at 2^32 as a device tick.
std::uint32_t TickCount32();

// printf-style formatting into a std::string (only for the program's own
// constant formats; device text always goes in as an argument).
std::string FormatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
