#pragma once
// UTF-8 helpers shared by the stores and writers that keep text as bytes.
#include <cstdint>
#include <string>

// Appends code point Cp (at most U+10FFFF) to Out as UTF-8.
void AppendUtf8(std::string& Out, std::uint32_t Cp);
