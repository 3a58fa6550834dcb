// BITPUMP's program-wide state, exit codes, run-time error locations and the functions its parts offer one another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "card_port.h"
#include "config_format.h"

namespace bitpump {

// Exit codes. A failed console write or file operation ends the program with
// the operating system's error number instead (see console.cpp).
inline constexpr int kExitLoaded = 0;
inline constexpr int kExitRefused = 2;  // every refusal this program words itself
inline constexpr int kExitBreak = 255;  // Ctrl-C

// The card's port range; odd addresses are accepted.
inline constexpr std::uint16_t kLowestPort = 0x100;
inline constexpr std::uint16_t kHighestPort = 0x3F0;
// Ports are shown with at least three hexadecimal digits, and with all the
// digits they need: a refused 5300 shows as 5300, not as the valid 300.
inline constexpr int kPortDigits = 3;

// Where a run-time error happened: a unit and an operation within it, shown
// as SSSS:OOOO in the "Runtime error" line. The table is in console.cpp. A
// failed console write has its report on standard error, since standard
// output is what failed; the file operations have theirs on standard output.
inline constexpr std::uint16_t kUnitConsole = 0x0001;
inline constexpr std::uint16_t kConsoleWrite = 0x0001;
inline constexpr std::uint16_t kConsoleFlush = 0x0002;
inline constexpr std::uint16_t kConsoleFlushAtExit = 0x0003;
inline constexpr std::uint16_t kUnitConfigFile = 0x0002;
inline constexpr std::uint16_t kConfigFileOpen = 0x0001;
inline constexpr std::uint16_t kConfigFileEndTest = 0x0002;
inline constexpr std::uint16_t kConfigFileRead = 0x0003;

// Program-wide state, one instance of each (state.cpp).
extern const char* file_name;  // argument 1: open-tested twice, then opened for reading
extern int config_fd;          // the configuration file while it is read; -1 before
extern CardPort card;          // base port B: data register at B, control/status at B+1
// Block buffer positions are counted from 1, so a position is also the number
// of bytes up to it: a block's last byte is at block_size, and a first position
// to send beyond block_size means the block holds nothing to send. Position k
// of the first block is file byte k-1.
extern std::uint8_t block_buffer[kTransferBlockSize];
extern std::uint16_t block_size;  // bytes placed in the buffer by the last read
extern bool is_bit;               // set only by a successful BIT identification

inline constexpr std::uint16_t kFirstPosition = 1;

// The byte at a 1-based block buffer position.
inline std::uint8_t at_position(std::uint16_t position) { return block_buffer[position - 1]; }

// Console (console.cpp). Every write is checked; a failure ends the program
// with the error number after the "Runtime error" report.
void console_start();  // once, before any output: at once to a terminal, held back otherwise
void console_write(const char* text, std::size_t length);
void console_write(const char* text);
void console_line(const char* text);  // the text and a line end
// Text from outside the program. A command-line argument is always written
// with its control characters visible (a refusal stays one line wherever it
// goes); a header field's text shows them so only on a terminal, and goes
// as it is into a file or a pipe.
void console_write_visible(const char* text);
void console_write_field(const char* text, std::size_t length);
void console_flush();                 // held-back text out now
[[noreturn]] void end_program(int code);            // flushes held-back text, then exits
// A refusal: its line, then code 2. Where standard output is the journal the
// line carries the journal's error priority (journal_text.h), as does the
// "Runtime error" line. A refusal written in pieces starts with
// refusal_start() and ends with the rest of its line in refusal_end().
[[noreturn]] void refuse(const char* line);
void refusal_start();
[[noreturn]] void refusal_end(const char* rest);
[[noreturn]] void runtime_error(int error, std::uint16_t unit, std::uint16_t operation);

// Hexadecimal port text (hex_port.cpp).
inline constexpr int kMaxHexDigits = 4;
// False when a character is not a hexadecimal digit; only the last four digits
// count; an empty text is 0. `value` is left alone when the text is invalid.
bool read_hex(const char* text, std::uint16_t& value);
// The low `digits` (1 to 4) hexadecimal digits of `value`, upper case, into `out` (no NUL).
void format_hex(std::uint16_t value, int digits, char out[kMaxHexDigits]);
void write_hex(std::uint16_t value, int digits);
// The digits `value` needs, and at least `at_least` (1 to 4).
int hex_digits_for(std::uint16_t value, int at_least);

// The configuration file (config_file.cpp).
bool open_test(const char* name);  // opens for reading and closes again; no message
void open_config_file();           // keeps it in config_fd; run-time error on failure
bool at_end_of_file();             // the position has reached the file's size
void read_block();                 // one read of up to a block into position 1 onward

// Identifies the first block in the buffer, writes its report, sets is_bit and
// returns the first position to send; refuses a file of neither form (identify.cpp).
std::uint16_t identify();

// Sends the block from `start` to block_size, through BitReverseTable when
// is_bit is set (upload.cpp).
void send_block(std::uint16_t start);

// Card start, block loop and finish; returns only after a completed load (upload.cpp).
void upload();

}  // namespace bitpump
