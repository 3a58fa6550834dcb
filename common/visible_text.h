// The visible form of text from a file or the command line: control characters shown, never obeyed, by a terminal.
#pragma once

#include <cstddef>
#include <string>

// Control characters would make a terminal act (ESC starts sequences that
// retitle or clear it, CR and BS overwrite what was shown) instead of
// showing something: the C0 controls below 0x20, DEL (0x7F), and the C1
// controls 0x80 to 0x9F, which a terminal in a Latin-1 locale takes as
// 8-bit CSI, OSC or ST, and some UTF-8 terminals take in their UTF-8 form
// C2 80 to C2 9F. Their visible form is ^[ for ESC and a backslash with
// three octal digits for the others (\011 for a tab, \233 for the 8-bit
// CSI, \302\233 for its UTF-8 form). Every other byte stands for itself:
// other UTF-8 characters (é, €, whose bytes include 0x80 to 0x9F as well)
// are shown as they are.
inline constexpr std::size_t kVisibleByteMax = 4;

// A byte that is a control character when it stands alone (not inside a
// UTF-8 character).
inline constexpr bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

// The visible form of `c`, standing alone, into `out` (no NUL); returns its length, 1 to 4.
std::size_t visible_byte(unsigned char c, char out[kVisibleByteMax]);

// The visible form of `length` bytes of `text`.
std::string visible_text(const char* text, std::size_t length);
std::string visible_text(const std::string& text);
