// The visible form of text from a file or the command line: control characters shown, never obeyed, by a terminal.
#pragma once

#include <cstddef>
#include <string>

// Bytes below 0x20 and the byte 0x7F would make a terminal act (ESC starts
// sequences that retitle or clear it, CR and BS overwrite what was shown)
// instead of showing something. Their visible form is ^[ for ESC and a
// backslash with three octal digits for the others (\011 for a tab); every
// other byte stands for itself.
inline constexpr std::size_t kVisibleByteMax = 4;

inline constexpr bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The visible form of `c` into `out` (no NUL); returns its length, 1 to 4.
std::size_t visible_byte(unsigned char c, char out[kVisibleByteMax]);

// The visible form of `length` bytes of `text`.
std::string visible_text(const char* text, std::size_t length);
std::string visible_text(const std::string& text);
