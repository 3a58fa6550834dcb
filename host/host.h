// Host layer: what the programs need of their host beyond the C library, one implementation per host chosen at link time (linux/host_start.cpp, linux/host_linux.cpp and linux/privilege.cpp; dos/host_dos.cpp).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "privilege.h"

// The first call of every program's main, before it does anything else, with
// main's own arguments. It takes the host's start-up steps (on Linux those of
// start_with_user_rights in privilege.h; DOS has none), then starts the port
// backend (port_access_start in port_access.h), which for the simulated card
// reads its settings and creates its files. A step that cannot be made ends
// the program; so does a simulated card that cannot start as asked.
void host_start(int argc, char** argv);

// Whether this host can refuse a program the two ports at all. Linux can
// (the kernel decides); DOS never does, so there is nothing to simulate.
bool host_can_refuse_ports();

// Why the host refused the port request with `error`, as far as it can
// tell: a program words its own advice from it.
enum class PortRefusal {
  LacksRight,    // asked without the right the host wants for it
  HostForbids,   // asked with that right, and refused all the same (a policy)
  NotSupported,  // the host has no port access to give
  RangeRefused,  // the host does not give out this port range
  Unknown,
};
PortRefusal port_refusal_reason(int error);

// Whether the open handle `fd` is a directory. Linux opens a directory for
// reading like a file, but it holds nothing to load.
bool is_directory(int fd);

// Whether the open handle `fd` is the null device (/dev/null, NUL on DOS),
// which keeps nothing written to it.
bool is_null_device(int fd);

// From now on a break request from the keyboard (Ctrl-C; on DOS also
// Ctrl-Break) ends the program at once with `code`, with no message and
// nothing flushed, in whatever call it is blocked; unless the program was
// started with it ignored, which it then stays.
void end_on_break(int code);

// Whether the host, left to itself, ends a program broken off by a break
// request with a status that reads as success (DOS: errorlevel 0, which a
// batch file cannot tell from a load that worked). A program whose callers
// must see the break then ends it itself, with end_on_break.
bool break_ends_in_success();

// A stream whose buffered bytes go to `write` and whose close calls `close`,
// both given `cookie` (the simulated card's trace and data files keep their
// first error this way). `write` returns the bytes it took, or -1.
std::FILE* stream_to(void* cookie, ssize_t (*write)(void* cookie, const char* bytes, std::size_t size),
                     int (*close)(void* cookie));

// Whether the open descriptor `fd` is the systemd journal's stream: systemd
// names that stream in JOURNAL_STREAM ("device:inode", in decimal) for a
// service whose standard output or standard error it is. DOS has no journal.
bool host_journal_stream(int fd);

// From now on a write to a reader that has gone away (a closed pipe), or
// past the file-size limit (ulimit -f), fails with its error number (EPIPE,
// EFBIG) like any failed write, instead of ending the program by a signal:
// the console's writes, and the simulated card's trace and data files'.
void console_failures_as_errors();
