// KXLOAD's fatal-error reporter, through which every refusal and failure but the usage text goes.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "journal_text.h"
#include "kxload.h"

namespace kxload {

void fatal(int code, const char* format, ...) {
  // What the program has printed so far comes first, also when standard
  // output and standard error end up in the same file.
  std::fflush(stdout);
  va_list args;
  va_start(args, format);
  if (!writes_to_journal(STDERR_FILENO)) {
    std::fprintf(stderr, "\n\n\a%s:\n", kProgramName);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
  } else {
    // The same report without its bell, each of its lines an error in the
    // journal.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string message(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
    const std::string report = failure_lines(
        STDERR_FILENO, std::string("\n\n") + kProgramName + ":\n" + message + "\n");
    std::fputs(report.c_str(), stderr);
  }
  va_end(args);
  std::exit(code);  // a normal exit: open streams are flushed and closed
}

}  // namespace kxload
