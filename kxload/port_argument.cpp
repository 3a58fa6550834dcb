// KXLOAD's port argument: the "%x" conversion, written out so it behaves the same on every host, and the range check.
#include "kxload.h"

namespace kxload {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Leading white space, one optional sign, an optional 0x or 0X, then hex
// digits up to the first other character; trailing text is ignored. The
// digits make a 32-bit number; from 2^32 up it stays at the largest 32-bit
// value. A minus sign negates it, and its low 16 bits are the port.
bool convert_port_argument(const char* text, std::uint16_t& port) {
  const char* p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // "0x" counts as a prefix only when a digit follows; otherwise the 0 is
  // the number and the x is trailing text.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0) p += 2;
  if (hex_value(*p) < 0) return false;

  constexpr std::uint64_t kLargest = 0xFFFFFFFFu;
  std::uint64_t value = 0;
  for (int d; (d = hex_value(*p)) >= 0; ++p) {
    value = value * 16 + static_cast<unsigned>(d);
    if (value > kLargest) value = kLargest;
  }
  std::uint32_t number = static_cast<std::uint32_t>(value);
  if (negative) number = 0u - number;
  port = static_cast<std::uint16_t>(number & 0xFFFFu);
  return true;
}

// The card takes an even base from 0x100 to 0x3FF.
bool port_in_range(std::uint16_t port) {
  return port >= 0x100 && port <= 0x3FF && (port & 1) == 0;
}

}  // namespace kxload
