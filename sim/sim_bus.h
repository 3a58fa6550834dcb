// The simulated KX20 on its bus, with the trace of every access and the copy of the data bytes: driven by the -sim programs' port backend and by the trap-and-emulate runner alike.
#pragma once

#include <cstdint>
#include <string>

#include "sim_card.h"

// Reads the KX20_SIM_* settings from `env` and creates the trace and data
// files they name. `config_path` is the configuration file the program is to
// load (nullptr when unknown): a trace or data file that is that file, or
// trace and data that are one file, are refused before anything is emptied;
// the null device, which keeps nothing, may be named for any of them.
// Returns an empty string, or a one-line message naming the variable at
// fault.
std::string sim_bus_start(char* const* env, const char* config_path);

// The program's request for `count` ports from `first`: 0 when granted, else
// the error number a host would give (EACCES for the card mode deny).
int sim_bus_grant(std::uint16_t first, unsigned count);

// Whether `port` lies in the granted range; an access outside it would stop
// the program on the real host.
bool sim_bus_granted(std::uint16_t port);

// One access at a granted port: to the card at the base and base+1, to an
// empty bus elsewhere (writes lost, reads 0xFF); recorded in the trace and,
// at the base, in the data file.
void sim_bus_write(std::uint16_t port, std::uint8_t value);
std::uint8_t sim_bus_read(std::uint16_t port);

// At the end of the run: where the card's data left DONE low after an end
// code (SimCard::done_low_reason), says why on standard error, after
// whatever the program wrote, and as the trace's last line, a comment:
//   simulated card: DONE stayed low: the stream ended inside the frame data (word 2465 of 4964)
//   # simulated card: DONE stayed low: ...
// Then writes the trace's last line and closes both files; false, after a
// message on standard error, when either could not be written completely.
bool sim_bus_finish();

// The fast path for a caller's data writes: the data port while there is no
// file to feed and the port is granted, otherwise a value above 0xFFFF that
// matches no port. There a write costs sim_bus_card.stream.byte(value): the
// card holds the byte, and reads the bytes it holds 256 at a time, out of
// line. Any other write goes to sim_bus_write.
extern std::uint32_t sim_bus_data_port;

// The card itself, for the fast path only; everything else goes through
// the functions above.
extern SimCard sim_bus_card;
