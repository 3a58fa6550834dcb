// KXLOAD's fatal-error reporter, through which every refusal and failure but the usage text goes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kxload.h"

namespace kxload {

void fatal(int code, const char* format, ...) {
  // What the program has printed so far comes first, also when standard
  // output and standard error end up in the same file.
  std::fflush(stdout);
  std::fprintf(stderr, "\n\n\a%s:\n", kProgramName);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::exit(code);  // a normal exit: open streams are flushed and closed
}

}  // namespace kxload
