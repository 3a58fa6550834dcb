// The DOS runtime's std::string appended to itself, for a test built against this host's headers (dos_string_probe.cpp is built against the DOS ones).
#pragma once

#include <stddef.h>

// How the string's own characters are appended to it.
enum DosSelfAppend {
  kAppendWhole,     // s += s
  kAppendChars,     // s += s.c_str()
  kAppendPart,      // s.append(s.data() + from, count)
};

// Makes a DOS std::string of `text`, appends its own characters to it as
// `how` says, and copies the result, NUL-ended, into `out` (`size` bytes).
// Returns the result's length.
size_t dos_string_self_append(const char* text, DosSelfAppend how, size_t from, size_t count, char* out,
                              size_t size);
