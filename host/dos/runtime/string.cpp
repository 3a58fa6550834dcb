// String and memory functions, and strerror with the DOS error texts.
#include <errno.h>
#include <stdio.h>
#include <string.h>

extern "C" {

// The compiler itself calls memcpy, memmove and memset; they are string
// instructions, so that it cannot turn them back into calls of themselves.
void* memcpy(void* dst, const void* src, size_t n) noexcept {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  // The instruction advances both pointers and counts n down to 0, so all three are in-out
  // operands, and the "memory" clobber makes the compiler write out pending stores first. Bytes go
  // in ascending order, which memmove relies on; n of 0 copies nothing.
  asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  return dst;
}

void* memmove(void* dst, const void* src, size_t n) noexcept {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  // An ascending copy is right whenever dst starts at or below src, even if they overlap, since
  // each byte is read before it is overwritten. With n of 0 one of the two tests holds, so n - 1
  // below cannot wrap.
  if (d <= s || d >= s + n) return memcpy(dst, src, n);
  // Overlapping with the destination above: copy from the end down.
  d += n - 1;
  s += n - 1;
  // std makes the copy run downward. cld has to follow, because compiled code and the other string
  // instructions here expect the direction flag clear.
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  return dst;
}

void* memset(void* dst, int c, size_t n) noexcept {
  auto* d = static_cast<unsigned char*>(dst);
  // Only the low byte of c is stored. d is moved by the instruction, so dst is what gets returned.
  asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(static_cast<unsigned char>(c)) : "memory");
  return dst;
}

// Bytes compare as unsigned, so 0x80 ranks above 0x7F.
int memcmp(const void* a, const void* b, size_t n) noexcept {
  auto* p = static_cast<const unsigned char*>(a);
  auto* q = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  return 0;
}

// The compiler may call bcmp where only equality matters.
int bcmp(const void* a, const void* b, size_t n) noexcept { return memcmp(a, b, n); }

size_t strlen(const char* s) noexcept {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

int strcmp(const char* a, const char* b) noexcept {
  while (*a != '\0' && *a == *b) ++a, ++b;
  // Reached at the first difference or at the common end, where the result is 0. "ab" against
  // "abc" gives 0 - 99 = -99.
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, size_t n) noexcept {
  for (; n > 0; --n, ++a, ++b) {
    if (*a != *b) return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
    // Ends at a shared terminator, so nothing behind it is read even if n is larger.
    if (*a == '\0') return 0;
  }
  return 0;
}

char* strcpy(char* dst, const char* src) noexcept {
  char* d = dst;
  while ((*d++ = *src++) != '\0') {
  }
  return dst;
}

char* strncpy(char* dst, const char* src, size_t n) noexcept {
  size_t i = 0;
  for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  // Fills the rest with zeros. If src has n or more characters this loop does nothing, and dst is
  // left without a terminator.
  for (; i < n; ++i) dst[i] = '\0';
  return dst;
}

char* strcat(char* dst, const char* src) noexcept {
  strcpy(dst + strlen(dst), src);
  return dst;
}

// The test for the end is needed because strchr also finds the terminator of accept; without it
// the count would run past the end of s.
size_t strspn(const char* s, const char* accept) noexcept {
  size_t n = 0;
  while (s[n] != '\0' && strchr(accept, s[n]) != nullptr) ++n;
  return n;
}

size_t strcspn(const char* s, const char* reject) noexcept {
  size_t n = 0;
  while (s[n] != '\0' && strchr(reject, s[n]) == nullptr) ++n;
  return n;
}

// Looks the code up in the table, and otherwise builds a text in a static buffer that the next
// unknown code overwrites. Callers must not write to the result, which may be a string literal.
char* strerror(int error) noexcept {
  static const struct {
    int code;
    const char* text;
  } kTexts[] = {
      {0, "No error"},
      {1, "Invalid function"},
      {2, "File not found"},
      {3, "Path not found"},
      {4, "Too many open files"},
      {5, "Access denied"},
      {6, "Invalid handle"},
      {7, "Memory control blocks destroyed"},
      {8, "Insufficient memory"},
      {9, "Invalid memory block address"},
      {10, "Invalid environment"},
      {11, "Invalid format"},
      {12, "Invalid access code"},
      {13, "Invalid data"},
      {15, "Invalid drive"},
      {16, "Attempt to remove the current directory"},
      {17, "Not same device"},
      {18, "No more files"},
      {19, "Disk write-protected"},
      {20, "Unknown unit"},
      {21, "Drive not ready"},
      {22, "Unknown command"},
      {23, "Data error (CRC)"},
      {24, "Bad request structure length"},
      {25, "Seek error"},
      {26, "Unknown media type"},
      {27, "Sector not found"},
      {28, "Printer out of paper"},
      {29, "Write fault"},
      {30, "Read fault"},
      {31, "General failure"},
      {32, "Sharing violation"},
      {33, "Lock violation"},
      {34, "Invalid disk change"},
      {36, "Sharing buffer overflow"},
      {80, "File exists"},
      {82, "Cannot make directory entry"},
      {83, "Fail on INT 24"},
      {87, "Invalid parameter"},
      {EIO, "Disk write error"},
      {EINTR, "Interrupted call"},
      {ERANGE, "Result out of range"},
  };
  for (const auto& t : kTexts)
    if (t.code == error) return const_cast<char*>(t.text);
  // Large enough for the longest case: "DOS error -2147483648" takes 21 characters and the
  // terminator.
  static char unknown[24];
  snprintf(unknown, sizeof unknown, "DOS error %d", error);
  return unknown;
}

}  // extern "C"

// The searches from here on are pairs of overloads for const and plain pointers. Two such
// overloads cannot both have C linkage, so they stand outside the extern "C" block.
const void* memchr(const void* s, int c, size_t n) noexcept {
  auto* p = static_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n; ++i)
    if (p[i] == static_cast<unsigned char>(c)) return p + i;
  return nullptr;
}
void* memchr(void* s, int c, size_t n) noexcept {
  // The cast to a const pointer selects the other overload; without it this one would call itself
  // forever.
  return const_cast<void*>(memchr(static_cast<const void*>(s), c, n));
}

const char* strchr(const char* s, int c) noexcept {
  for (;; ++s) {
    // Compared before the test for the end, so searching for '\0' returns the terminator's
    // address.
    if (*s == static_cast<char>(c)) return s;
    if (*s == '\0') return nullptr;
  }
}
char* strchr(char* s, int c) noexcept { return const_cast<char*>(strchr(static_cast<const char*>(s), c)); }

const char* strrchr(const char* s, int c) noexcept {
  const char* found = nullptr;
  for (;; ++s) {
    // Each match replaces the earlier one, so the last is left at the end; the terminator itself
    // can match too.
    if (*s == static_cast<char>(c)) found = s;
    if (*s == '\0') return found;
  }
}
char* strrchr(char* s, int c) noexcept { return const_cast<char*>(strrchr(static_cast<const char*>(s), c)); }

const char* strstr(const char* s, const char* part) noexcept {
  size_t n = strlen(part);
  // strncmp stops at the end of s, so a part longer than what remains simply fails to match. An
  // empty part matches at the first position.
  for (; *s != '\0'; ++s)
    if (strncmp(s, part, n) == 0) return s;
  // With an empty part this is reached only if s is empty too, and s then still points at its
  // start.
  return n == 0 ? s : nullptr;
}
char* strstr(char* s, const char* part) noexcept {
  return const_cast<char*>(strstr(static_cast<const char*>(s), part));
}
