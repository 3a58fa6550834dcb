// KXLOAD's program-wide state, exit codes and the functions its parts offer one another.
#pragma once

#include <cstdint>
#include <cstdio>

#include "card_port.h"
#include "config_format.h"

namespace kxload {

inline constexpr char kProgramName[] = "KXLOAD";

// Exit codes, one per class of failure.
inline constexpr int kExitLoaded = 0;
inline constexpr int kExitUsage = 100;         // argument count is not two
inline constexpr int kExitBadArgument = 101;   // file not opened; port not valid
inline constexpr int kExitDoneWrong = 102;     // DONE wrong at start or end
inline constexpr int kExitBadFile = 103;       // header short or damaged; neither form
inline constexpr int kExitFileIo = 104;        // positioning or reading failed
inline constexpr int kExitNoPortAccess = 105;  // the host refused the two ports
inline constexpr int kExitBreak = 255;         // Ctrl-C, where the host's own ending would read as success

// Program-wide state, shared by the command flow, identification and upload.
extern std::FILE* config_file;                 // "rb"; positioned at the first byte to send
extern CardPort card;                          // base port B
// The declared length: 32 bits in a BIT header, the file's size for a PROM
// file, which may be 4 GiB or more.
extern std::uint64_t config_length;
extern void (*send_byte)(std::uint8_t value);  // chosen once by identification
extern std::uint8_t transfer_buffer[kTransferBlockSize];

// The one fatal-error reporter: "\n\n\a" KXLOAD ":\n", the message, a newline
// on standard error, then exit with `code`. `format` is always a literal of
// this program; outside text goes in as an argument.
[[noreturn]] void fatal(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Port argument as the C library's "%x" conversion reads it (see port_argument.cpp).
bool convert_port_argument(const char* text, std::uint16_t& port);
bool port_in_range(std::uint16_t port);

// Asks the host for B and B+1; a refusal ends the program with code 105, the
// operating system's reason and a line of advice that fits it.
void request_port_access();

// The two byte senders: one write to the data register each.
void send_reversed(std::uint8_t value);
void send_direct(std::uint8_t value);

// Sends the first `count` bytes of the transfer buffer through send_byte.
void send_block(std::size_t count);

// Recognises the open file, prints its report, sets config_length and
// send_byte, and positions the file; ends the program on any failure.
void identify();

// Drives the card through a whole load; ends the program on any failure.
void upload();

}  // namespace kxload
