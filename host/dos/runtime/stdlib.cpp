// Program end (exit, atexit, abort), the heap and the number conversions.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dos.h"
#include "runtime.h"

extern "C" {
// Keeps one list of functions to run at exit and one heap that grows upward from __heap_start, and
// turns text into unsigned numbers. exit empties the list from its newest entry down before it
// ends stdio and the program, while _Exit, _exit and abort go straight to dos::terminate. malloc
// and free share heap_top, so kx::heap_start has to run before the first malloc. strtoul only
// narrows what strtoull returns.
extern char __heap_start[];
extern char __stack_limit[];
}

namespace {

// atexit and the C++ destructors of static objects share one list, run in reverse.
struct ExitEntry {
  void (*plain)();
  void (*with_argument)(void*);
  void* argument;
};
constexpr int kMaxExitEntries = 32;
ExitEntry exit_entries[kMaxExitEntries];
int exit_count = 0;

int add_exit_entry(ExitEntry entry) {
  if (exit_count == kMaxExitEntries) return -1;
  exit_entries[exit_count++] = entry;
  return 0;
}

// The heap: blocks one after another from __heap_start, each behind a
// header; a freed block is reused first-fit and merged with free ones after it.
struct Header {
  size_t size;  // bytes after the header
  size_t free;
};
constexpr size_t kAlign = sizeof(Header);
char* heap_top = nullptr;  // end of the last block

// The blocks carry no links: the next header is found from the size alone, so a write past a
// block's end breaks every later walk.
Header* next_of(Header* h) { return reinterpret_cast<Header*>(reinterpret_cast<char*>(h + 1) + h->size); }

// Merges forward only. A free block in front of h joins it later, when malloc's walk reaches that
// one.
void merge_free_after(Header* h) {
  for (Header* n = next_of(h); reinterpret_cast<char*>(n) < heap_top && n->free; n = next_of(h))
    h->size += sizeof(Header) + n->size;
}

}  // namespace

namespace kx {

void heap_start() { heap_top = __heap_start; }

void out_of_memory() {
  static const char kMessage[] = "Not enough memory\n";
  write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(ENOMEM);
}

}  // namespace kx

extern "C" {

int atexit(void (*function)()) noexcept { return add_exit_entry({function, nullptr, nullptr}); }

// C++ static objects register their destructors here.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*function)(void*), void* argument, void*) noexcept {
  return add_exit_entry({nullptr, function, argument});
}

// Only the low byte of code reaches DOS, so exit(256) ends with 0.
void exit(int code) noexcept {
  while (exit_count > 0) {
    // The count drops before the call, so a handler that registers another has it run next, and
    // one that calls exit again goes on with the rest.
    const ExitEntry& e = exit_entries[--exit_count];
    if (e.plain != nullptr)
      e.plain();
    else
      e.with_argument(e.argument);
  }
  kx::stdio_end();
  dos::terminate(static_cast<uint8_t>(code));
}

void _Exit(int code) noexcept { dos::terminate(static_cast<uint8_t>(code)); }

void _exit(int code) noexcept { dos::terminate(static_cast<uint8_t>(code)); }

void abort() noexcept {
  static const char kMessage[] = "Abnormal program termination\n";
  write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _Exit(3);
}

void* malloc(size_t size) noexcept {
  if (size == 0) size = 1;
  if (size > 0xFFFF) {
    errno = ENOMEM;
    return nullptr;
  }
  // Rounds up to whole headers, keeping later headers aligned: with an 8-byte Header, 13 becomes
  // 16.
  size = (size + kAlign - 1) & ~(kAlign - 1);
  for (char* p = __heap_start; p < heap_top;) {
    Header* h = reinterpret_cast<Header*>(p);
    if (h->free) merge_free_after(h);
    if (h->free && h->size >= size) {
      // Splits only if the remainder can hold a header and at least one unit. With 8-byte headers,
      // 16 taken from a free 40 leaves a block of 40 - 16 - 8 = 16.
      if (h->size >= size + 2 * sizeof(Header)) {
        Header* rest = reinterpret_cast<Header*>(reinterpret_cast<char*>(h + 1) + size);
        rest->size = h->size - size - sizeof(Header);
        rest->free = 1;
        h->size = size;
      }
      h->free = 0;
      return h + 1;
    }
    p = reinterpret_cast<char*>(next_of(h));
  }
  if (static_cast<size_t>(__stack_limit - heap_top) < sizeof(Header) + size) {
    errno = ENOMEM;
    return nullptr;
  }
  Header* h = reinterpret_cast<Header*>(heap_top);
  h->size = size;
  h->free = 0;
  heap_top = reinterpret_cast<char*>(next_of(h));
  return h + 1;
}

void free(void* block) noexcept {
  if (block == nullptr) return;
  Header* h = static_cast<Header*>(block) - 1;
  h->free = 1;
  merge_free_after(h);
  // A free block at the end is given back by lowering heap_top, which leaves that room to the
  // stack gap again.
  if (reinterpret_cast<char*>(next_of(h)) == heap_top) heap_top = reinterpret_cast<char*>(h);
}

unsigned long long strtoull(const char* text, char** end, int base) noexcept {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = *p == '0' ? 8 : 10;
  }
  unsigned long long value = 0;
  bool any = false, overflow = false;
  for (;; ++p) {
    int d = *p >= '0' && *p <= '9'   ? *p - '0'
            : *p >= 'a' && *p <= 'z' ? *p - 'a' + 10
            : *p >= 'A' && *p <= 'Z' ? *p - 'A' + 10
                                     : 99;
    if (d >= base) break;
    any = true;
    unsigned long long next = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Dividing back gives value only if the step did not wrap, because d is below base. Digits are
    // still consumed after an overflow, so end lands behind the whole number.
    if (next / static_cast<unsigned>(base) != value) overflow = true;
    value = next;
  }
  if (end != nullptr) *end = const_cast<char*>(any ? p : text);
  if (overflow) {
    errno = ERANGE;
    return ~0ULL;
  }
  return negative ? 0 - value : value;
}

unsigned long strtoul(const char* text, char** end, int base) noexcept {
  unsigned long long v = strtoull(text, end, base);
  // A small negated number comes back as a huge one: "-1" gives 2^64 - 1, whose negation 1 fits 32
  // bits, so it is cut to 0xFFFFFFFF without an error here. "-4294967296" does not fit and is out
  // of range.
  bool negative = v > 0xFFFFFFFFULL && (0 - v) <= 0xFFFFFFFFULL;
  if (v > 0xFFFFFFFFULL && !negative) {
    errno = ERANGE;
    return 0xFFFFFFFFUL;
  }
  return static_cast<unsigned long>(v);
}

}  // extern "C"
