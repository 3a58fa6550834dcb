// The 64-bit division and remainder a 386 does not have, which the compiler calls for them.
#include <stdint.h>

namespace {

// The magnitudes and the signs apart, each negated as an unsigned number:
// the smallest int64_t's magnitude has no signed form, and negating it as
// one is undefined (INT64_MIN / 1).
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

int64_t with_sign(uint64_t value, bool negative) {
  return static_cast<int64_t>(negative ? 0 - value : value);
}

}  // namespace

extern "C" {

// Shift-and-subtract division, one quotient bit per step.
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  if (divisor == 0) __builtin_trap();
  uint64_t quotient = 0, rest = 0;
  if (divisor <= 0xFFFFFFFFu && dividend <= 0xFFFFFFFFu) {
    uint32_t a = static_cast<uint32_t>(dividend), b = static_cast<uint32_t>(divisor);
    quotient = a / b;
    rest = a % b;
  } else {
    for (int bit = 63; bit >= 0; --bit) {
      rest = (rest << 1) | ((dividend >> bit) & 1);
      if (rest >= divisor) {
        rest -= divisor;
        quotient |= uint64_t{1} << bit;
      }
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

uint64_t __udivdi3(uint64_t a, uint64_t b) { return __udivmoddi4(a, b, nullptr); }

uint64_t __umoddi3(uint64_t a, uint64_t b) {
  uint64_t r;
  __udivmoddi4(a, b, &r);
  return r;
}

int64_t __divdi3(int64_t a, int64_t b) {
  return with_sign(__udivmoddi4(magnitude(a), magnitude(b), nullptr), (a < 0) != (b < 0));
}

int64_t __moddi3(int64_t a, int64_t b) {
  uint64_t r;
  __udivmoddi4(magnitude(a), magnitude(b), &r);
  return with_sign(r, a < 0);
}

}  // extern "C"
