// Least privilege: every program works with its user's own rights, and uses what its install adds only to ask for the ports.
//
// Part of the host layer (host.h): linux/privilege.cpp on Linux; on DOS, where
// a program has every right there is, dos/host_dos.cpp with nothing to do.
// Linux's host_start calls start_with_user_rights first thing, so it runs
// before the program does anything else and before the simulated card opens
// its files, in all four programs; DOS has nothing to set aside at start.
#pragma once

#include <cstdint>

// Called once, by host_start on Linux, before the program does anything else:
// - descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that
//   no file the program opens later can take the place of its console;
// - the process is marked non-dumpable, for the whole run, so that its user
//   cannot trace it and use the port access it will hold;
// - a setgid install gives its group up in all three group ids;
// - a setuid install sets its raised user aside in the saved id and works
//   with the real user's;
// - the right to open I/O ports (CAP_SYS_RAWIO) is taken out of the
//   effective set, and kept permitted for the request alone.
// A step that cannot be made ends the program.
void start_with_user_rights();

// Calls `request` for the port range with the raised user and the port right
// in effect, then gives up for good what the install added: a setuid user
// (all three user ids become the real user's), and every capability of an
// install that gave them; the port right goes in every case, also for root.
// Root's other rights are its own and stay. Returns what `request` returned,
// or the error of raising the rights. Failing to give rights up ends the
// program.
int with_port_privilege(int (*request)(std::uint16_t first, unsigned count), std::uint16_t first,
                        unsigned count);

// Whether the right to open I/O ports was in effect when the program made its
// port request: a request refused with it was refused by the host's policy,
// one refused without it for want of the right.
bool asked_with_port_right();
