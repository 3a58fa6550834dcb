// BITPUMP's checked console output, held back when standard output is not a terminal, its refusals, and the "Runtime error" report.
//
// A failed console write or file operation ends the program with the line
//   Runtime error NNN at SSSS:OOOO.
// NNN is the operating system's error number (also the exit code), SSSS the
// unit and OOOO the operation that failed. The line goes to standard output
// after the text held back before it, except when writing to standard output
// is what failed: then it goes to standard error, where the user can see it.
//
//   SSSS:OOOO  failed operation
//   0001:0001  console: writing text (at once to a terminal, or when the held-back text fills its buffer)
//   0001:0002  console: flushing held-back text on request (before each block is sent to the card)
//   0001:0003  console: flushing held-back text as the program ends (every exit code, refusals too)
//   0002:0001  configuration file: opening it for reading, after the open test passed
//   0002:0002  configuration file: the end-of-file test (its position or its size)
//   0002:0003  configuration file: reading a block
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitpump.h"
#include "journal_text.h"
#include "visible_text.h"

namespace bitpump {

namespace {

constexpr char kLineEnd[] = "\n";

// Held back only when standard output is not a terminal: a terminal shows
// every piece of text at once, also the "* " marks that end no line.
constexpr std::size_t kHeldSize = 4096;
char held[kHeldSize];
std::size_t held_length = 0;
bool hold_back = false;

// Writes all `length` bytes to `fd`, or as many as it can; `written` tells
// how many. Returns 0 or the error number.
int write_out(int fd, const char* text, std::size_t length, std::size_t& written) {
  written = 0;
  while (written < length) {
    ssize_t n = write(fd, text + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes nothing would otherwise be retried for ever.
    if (n == 0) return EIO;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

// The text of a failed write is lost; what was held from before it is not.
void write_checked(const char* text, std::size_t length, std::uint16_t operation) {
  std::size_t written;
  int error = write_out(STDOUT_FILENO, text, length, written);
  if (error != 0) runtime_error(error, kUnitConsole, operation);
}

void flush_held(std::uint16_t operation) {
  std::size_t length = held_length;
  held_length = 0;
  write_checked(held, length, operation);
}

}  // namespace

void console_start() { hold_back = isatty(STDOUT_FILENO) == 0; }

void console_write(const char* text, std::size_t length) {
  if (!hold_back) {
    write_checked(text, length, kConsoleWrite);
    return;
  }
  if (length > kHeldSize - held_length) flush_held(kConsoleWrite);
  if (length >= kHeldSize) {
    write_checked(text, length, kConsoleWrite);
    return;
  }
  std::memcpy(held + held_length, text, length);
  held_length += length;
}

void console_write(const char* text) { console_write(text, std::strlen(text)); }

void console_line(const char* text) {
  console_write(text);
  console_write(kLineEnd);
}

// Each in one write: on a terminal every write is a system call.
void console_write_visible(const char* text) {
  const std::string shown = visible_text(text, std::strlen(text));
  console_write(shown.data(), shown.size());
}

void console_write_field(const char* text, std::size_t length) {
  // Only a terminal acts on control characters; elsewhere the bytes are the file's own.
  if (hold_back) {
    console_write(text, length);
    return;
  }
  const std::string shown = visible_text(text, length);
  console_write(shown.data(), shown.size());
}

void console_flush() {
  if (held_length != 0) flush_held(kConsoleFlush);
}

void end_program(int code) {
  if (held_length != 0) flush_held(kConsoleFlushAtExit);
  // exit, not _exit: what was registered to run at exit (the simulated card
  // completes its trace there) must still run.
  std::exit(code);
}

void refusal_start() { console_write(failure_prefix(STDOUT_FILENO)); }

void refusal_end(const char* rest) {
  console_line(rest);
  end_program(kExitRefused);
}

void refuse(const char* line) {
  refusal_start();
  refusal_end(line);
}

void runtime_error(int error, std::uint16_t unit, std::uint16_t operation) {
  // Standard output has just failed when the console did: the report goes
  // to standard error then.
  const int fd = unit == kUnitConsole ? STDERR_FILENO : STDOUT_FILENO;
  char report[64];
  int length = std::snprintf(report, sizeof report, "%sRuntime error %03d at %04X:%04X.\n",
                             failure_prefix(fd), error, unit, operation);
  // One unchecked try: a report that cannot be written has nowhere else to go.
  std::size_t written;
  if (fd == STDERR_FILENO) {
    // The held text is lost with standard output.
    write_out(fd, report, static_cast<std::size_t>(length), written);
  } else if (write_out(fd, held, held_length, written) == 0) {
    write_out(fd, report, static_cast<std::size_t>(length), written);
  }
  held_length = 0;
  std::exit(error);
}

}  // namespace bitpump
