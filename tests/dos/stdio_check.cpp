// STDIOCHK.COM: the DOS runtime's stream calls on a stream whose writes fail, then pass again; each call must report its own outcome, whatever the stream met before it.
// One line per call, on standard output: the name, what the call returned
// with the writes failing, failing again, and passing again, then the text
// the stream's destination received.
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include "runtime.h"

namespace {

struct Destination {
  bool failing = true;
  char received[64] = {};
  size_t length = 0;
};

ssize_t take(void* cookie, const char* bytes, size_t size) {
  auto* d = static_cast<Destination*>(cookie);
  if (d->failing) return -1;
  size_t room = sizeof d->received - 1 - d->length;
  size_t n = size < room ? size : room;
  memcpy(d->received + d->length, bytes, n);
  d->length += n;
  return static_cast<ssize_t>(size);
}

int close_destination(void*) { return 0; }

// Text longer than the small buffer of a fully buffered stream, so that
// the call itself must write it out.
constexpr char kLong[] = "0123456789ABCDEFGHIJ";
char small_buffer[8];

struct Check {
  const char* name;
  bool buffered;  // fully buffered in small_buffer; otherwise unbuffered
  int (*call)(FILE* f);
};

const Check kChecks[] = {
    {"fprintf, unbuffered", false, [](FILE* f) { return fprintf(f, "%s", "abc"); }},
    {"fputs, unbuffered", false, [](FILE* f) { return fputs("abc", f); }},
    {"fputc, unbuffered", false, [](FILE* f) { return fputc('x', f); }},
    {"fwrite, unbuffered", false, [](FILE* f) { return static_cast<int>(fwrite("abc", 1, 3, f)); }},
    {"fprintf past the buffer", true, [](FILE* f) { return fprintf(f, "%s", kLong); }},
};

}  // namespace

int main() {
  for (const Check& c : kChecks) {
    Destination d;
    FILE* f = kx::stream_to(&d, take, close_destination);
    if (f == nullptr) return 1;
    if (c.buffered)
      setvbuf(f, small_buffer, _IOFBF, sizeof small_buffer);
    else
      setvbuf(f, nullptr, _IONBF, 0);
    int failing = c.call(f);
    int failing_again = c.call(f);
    d.failing = false;
    int passing = c.call(f);
    fflush(f);
    printf("%s: %d %d %d %s\n", c.name, failing, failing_again, passing, d.received);
    fclose(f);
  }
  return 0;
}
