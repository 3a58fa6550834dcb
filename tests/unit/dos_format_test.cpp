// The DOS runtime's printf formatter, built for this host and held against the host C library's snprintf.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "format.h"

namespace {

struct StringSink {
  kx::FormatSink base;
  std::string text;
};

void put(kx::FormatSink* self, const char* text, std::size_t length) {
  reinterpret_cast<StringSink*>(self)->text.append(text, length);
}

// Both formatters on the same arguments; the count returned must agree too.
void expect_same(const char* format, ...) {
  SCOPED_TRACE(format);
  va_list args, copy;
  va_start(args, format);
  va_copy(copy, args);
  StringSink sink{{put}, {}};
  int count = kx::format(&sink.base, format, args);
  char host[256];
  int host_count = std::vsnprintf(host, sizeof host, format, copy);
  va_end(copy);
  va_end(args);
  EXPECT_EQ(sink.text, host);
  EXPECT_EQ(count, host_count);
}

// The formatter's text for `format` with no arguments.
std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  StringSink sink{{put}, {}};
  kx::format(&sink.base, format, args);
  va_end(args);
  return sink.text;
}

}  // namespace

TEST(DosFormat, TheProgramsFormats) {
  expect_same("%s", "\nKXLOAD version 1.1\n");
  expect_same("%-6lu", 0UL);
  expect_same("%-6lu\r", 20000UL);
  expect_same("%-6lu\r", 4294967295UL);
  expect_same("\nConfiguration length: %lu bytes", 1048576UL);
  expect_same("Runtime error %03d at %04X:%04X.\n", 101, 1, 3);
  expect_same("Runtime error %03d at %04X:%04X.\n", 5, 2, 1);
  expect_same("%s %04X %02X", "OUT", 0x301u, 0x0Au);
  expect_same(" x%lu", 1048576UL);
  expect_same("Cannot access I/O ports %X-%X: %s%s%s", 0x300u, 0x301u, "Access denied", "", "");
  expect_same("File not found: %s", "NOFILE.BIT");
}

TEST(DosFormat, FlagsWidthsAndLengths) {
  expect_same("[%5d|%-5d|%05d|%+d|% d|%.3d|%8.3d|%-8.3d]", 42, 42, 42, 42, 42, 7, 7, 7);
  expect_same("[%d|%i|%d]", -2147483647 - 1, -1, 0);
  expect_same("[%lld|%llu|%llx|%-22llu]", -9223372036854775807LL - 1, 18446744073709551615ULL,
              0x123456789ABCDEFULL, 12345678901234ULL);
  expect_same("[%hhu|%hu|%hhd|%hd]", 300, 70000, 200, 40000);
  expect_same("[%zu|%zx]", static_cast<std::size_t>(8192), static_cast<std::size_t>(8192));
  expect_same("[%x|%X|%#x|%#X|%#o|%o|%#x]", 255u, 255u, 255u, 255u, 8u, 8u, 0u);
  expect_same("[%.0d|%5.0d|%.0x]", 0, 0, 0u);
  expect_same("[%*d|%-*d|%.*d]", 6, 12, 6, 12, 4, 12);
  expect_same("[%*d]", -6, 12);
  expect_same("[%c|%3c|%-3c]", 'a', 'b', 'c');
  expect_same("[%s|%10s|%-10s|%.2s|%*.*s]", "abc", "abc", "abc", "abc", 6, 1, "abc");
  expect_same("[100%%|%%d]");
  expect_same("%s", "");
}

// What the host's snprintf refuses (a format cut inside a conversion, an
// unknown conversion) is shown as written, without the format's NUL.
TEST(DosFormat, UnknownConversionsShowAsWritten) {
  EXPECT_EQ(formatted("ab%"), "ab%");
  EXPECT_EQ(formatted("ab%-5"), "ab%-5");
  EXPECT_EQ(formatted("[%y]"), "[%y]");
}
