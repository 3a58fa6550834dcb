// Port access layer: the three operations on the I/O port space that the card needs.
//
// One implementation per host and card, chosen when a program is linked:
// host/linux/port_access_x86.cpp drives the real ports on Linux,
// host/dos/port_access_dos.cpp on DOS; sim/port_access_sim.cpp answers as a
// simulated KX20 card on either host.
// There is no run-time switch, so the hardware program cannot simulate by
// accident and the simulator cannot touch a real port.
#pragma once

#include <cstdint>

// Called once by host_start, after the host's own start-up steps and before
// the program does anything else, with main's arguments. The simulated card
// reads its settings and creates its trace and data files here, and a
// setting it cannot take ends the program with code 125; a backend on real
// ports has no card to start.
void port_access_start(int argc, char** argv);

// Asks for access to `count` ports starting at `first`. Returns 0 when
// granted, otherwise the operating system's error number.
int port_access_request(std::uint16_t first, unsigned count);

// One byte written to an I/O port (OUT); one bus access, made at once.
void port_write(std::uint16_t port, std::uint8_t value);

// One byte read from an I/O port (IN); one bus access, made at once.
std::uint8_t port_read(std::uint16_t port);
