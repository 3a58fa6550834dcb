// libFuzzer target: BITPUMP's own first-block identification (header checks, field texts, start position) on the raw bytes of a file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitpump.h"

namespace {

struct Ended {
  int code;
};

// The longest line identification can write: a caption and 255 characters.
constexpr std::size_t kLongestLine = 13 + 255;
std::size_t line_length = 0;

}  // namespace

// Stands in for the program's console at link time (console.o is then not
// linked): text is checked instead of written, and the end of the program
// comes back here. Identification itself is the program's own code.
namespace bitpump {
void console_start() {}
void console_write(const char* text, std::size_t length) {
  // Field texts leave their NUL bytes out; a line never outgrows its cap.
  if (std::memchr(text, 0, length) != nullptr) std::abort();
  line_length += length;
  if (line_length > kLongestLine) std::abort();
}
void console_write(const char* text) { console_write(text, std::strlen(text)); }
void console_write_visible(const char* text) { console_write(text); }
void console_write_field(const char* text, std::size_t length) { console_write(text, length); }
void console_line(const char* text) {
  console_write(text);
  line_length = 0;
}
void console_flush() {}
void end_program(int code) { throw Ended{code}; }
void refuse(const char* line) {
  console_line(line);
  throw Ended{kExitRefused};
}
void runtime_error(int, std::uint16_t, std::uint16_t) {
  std::abort();  // identification reads only the buffer: no I/O can fail
}
}  // namespace bitpump

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first block as the program has it: the file's first bytes, then the
  // zeros of program start.
  std::memset(bitpump::block_buffer, 0, sizeof bitpump::block_buffer);
  std::size_t n = size < sizeof bitpump::block_buffer ? size : sizeof bitpump::block_buffer;
  std::memcpy(bitpump::block_buffer, data, n);
  bitpump::block_size = static_cast<std::uint16_t>(n);
  line_length = 0;
  try {
    std::uint16_t start = bitpump::identify();
    // A PROM file is sent from position 1; a BIT file from its length
    // bytes, at most four capped fields past the signature.
    if (bitpump::is_bit) {
      if (start < 15 + 4 * 3 || start > 15 + 4 * (3 + 255)) std::abort();
    } else if (start != bitpump::kFirstPosition) {
      std::abort();
    }
  } catch (const Ended& e) {
    if (e.code != bitpump::kExitRefused || bitpump::is_bit) std::abort();
  }
  return 0;
}
