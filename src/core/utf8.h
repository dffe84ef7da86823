#pragma once
// UTF-8 helpers shared by the stores and writers that keep text as bytes.
#include <cstdint>
#include <string>

// Appends code point Cp (at most U+10FFFF) to Out as UTF-8.
void AppendUtf8(std::string& Out, std::uint32_t Cp);

// True when Text is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF. Text that
// is not is read back by the stores as other bytes.
bool IsUtf8(const std::string& Text);
