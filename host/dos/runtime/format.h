// The printf formatter behind every printf-family function: conversions d i u o x X c s p % with flags, width, precision and the hh h l ll z j t lengths.
#pragma once
#include <stdarg.h>
#include <stddef.h>

namespace kx {

// Receives the formatted text piece by piece.
struct FormatSink {
  void (*put)(FormatSink* self, const char* text, size_t length);
};

// Returns the number of characters produced.
int format(FormatSink* sink, const char* format, va_list args);

}  // namespace kx
