// The DOS runtime's std::string, compiled with the DOS headers alone, behind a plain-C interface the host-built test can call.
#include <string>

#include "dos_string_probe.h"

size_t dos_string_self_append(const char* text, DosSelfAppend how, size_t from, size_t count, char* out,
                              size_t size) {
  std::string s(text);
  switch (how) {
    case kAppendWhole: s += s; break;
    case kAppendChars: s += s.c_str(); break;
    case kAppendPart: s.append(s.data() + from, count); break;
  }
  size_t n = s.size() < size ? s.size() : size - 1;
  memcpy(out, s.data(), n);
  out[n] = '\0';
  return s.size();
}
