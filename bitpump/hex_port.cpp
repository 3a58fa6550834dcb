// BITPUMP's hexadecimal port text: the reader for the port argument and the fixed-width writer.
#include <cstring>

#include "bitpump.h"

namespace bitpump {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kHexBase = 16;
constexpr int kBitsPerDigit = 4;
constexpr unsigned kDigitMask = 0xF;

char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool read_hex(const char* text, std::uint16_t& value) {
  std::uint16_t result = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // memchr, not strchr: strchr would find the table's own NUL.
    const void* digit = std::memchr(kHexDigits, upper_case(*p), kHexBase);
    if (digit == nullptr) return false;
    // The 16-bit result keeps only the last four digits of a longer number.
    result = static_cast<std::uint16_t>(result * kHexBase + (static_cast<const char*>(digit) - kHexDigits));
  }
  value = result;
  return true;
}

void format_hex(std::uint16_t value, int digits, char out[kMaxHexDigits]) {
  for (int i = 0; i < digits; ++i) {
    int shift = kBitsPerDigit * (digits - 1 - i);
    out[i] = kHexDigits[(static_cast<unsigned>(value) >> shift) & kDigitMask];
  }
}

int hex_digits_for(std::uint16_t value, int at_least) {
  int digits = at_least;
  while (digits < kMaxHexDigits && (static_cast<unsigned>(value) >> (kBitsPerDigit * digits)) != 0) ++digits;
  return digits;
}

void write_hex(std::uint16_t value, int digits) {
  char text[kMaxHexDigits];
  format_hex(value, digits, text);
  console_write(text, static_cast<std::size_t>(digits));
}

}  // namespace bitpump
