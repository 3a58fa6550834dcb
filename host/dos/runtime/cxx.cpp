// What compiled C++ needs of its runtime: operator new and delete on the heap, and the pure virtual call's end.
#include <new>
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

}  // extern "C"
