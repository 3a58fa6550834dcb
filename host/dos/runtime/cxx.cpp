// What compiled C++ needs of its runtime: operator new and delete on the heap, and the 64-bit division a 386 does not have.
#include <new>
#include <stdint.h>
#include <stdlib.h>

#include "runtime.h"

namespace std {
const nothrow_t nothrow{};
}

// Without exceptions, a full heap ends the program.
void* operator new(std::size_t size) {
  void* p = malloc(size);
  if (p == nullptr) kx::out_of_memory();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc(size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }

extern "C" {

void __cxa_pure_virtual() { abort(); }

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
  uint64_t q = __udivmoddi4(a < 0 ? 0 - static_cast<uint64_t>(a) : a, b < 0 ? 0 - static_cast<uint64_t>(b) : b,
                            nullptr);
  return (a < 0) != (b < 0) ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

int64_t __moddi3(int64_t a, int64_t b) {
  uint64_t r;
  __udivmoddi4(a < 0 ? 0 - static_cast<uint64_t>(a) : a, b < 0 ? 0 - static_cast<uint64_t>(b) : b, &r);
  return a < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

}  // extern "C"
