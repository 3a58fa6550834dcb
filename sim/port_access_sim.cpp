// Port access on a simulated KX20 card (sim_bus), with an optional trace of every access and a copy of the data bytes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "port_access.h"
#include "host.h"
#include "sim_bus.h"
#include "sim_card.h"
#include "sim_settings.h"

extern char** environ;

namespace {

// Runs at every normal end of the program, so the files are complete then.
void finish_files() {
  if (!sim_bus_finish()) {
    // A trace asked for and not written must not pass for a good run.
    std::fflush(stdout);
    _exit(kSimSetupFailed);
  }
}

[[noreturn]] void access_without_permission(const char* direction, std::uint16_t port) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "kx20-sim: %s at port %04X without access to it; the real host would stop "
               "the program here\n",
               direction, port);
  finish_files();
  std::abort();
}

// Kept out of line, so the fast path of port_write stays short.
[[gnu::noinline]] void write_recorded(std::uint16_t port, std::uint8_t value) {
  if (!sim_bus_granted(port)) access_without_permission("OUT", port);
  sim_bus_write(port, value);
}

}  // namespace

// Called by host_start once the program's rights are set aside, so the files
// are created with the user's own rights and cannot take the number of a
// closed standard descriptor; and before the program has printed or opened
// anything, so a bad setting stops it before it has begun.
void port_access_start(int argc, char** argv) {
  // Both programs take the configuration file as their first argument; the
  // files are created even when the arguments are wrong, so it is checked
  // whenever it is there.
  const char* config_path = argc >= 2 ? argv[1] : nullptr;
  std::string error = sim_bus_start(environ, config_path);
  if (!error.empty()) {
    std::fprintf(stderr, "kx20-sim: %s\n", error.c_str());
    std::exit(kSimSetupFailed);
  }
  std::atexit(finish_files);
}

// Goes through the same privilege steps as the host backend, so a setuid
// install of a -sim program behaves as the hardware one would.
int port_access_request(std::uint16_t first, unsigned count) {
  return with_port_privilege(sim_bus_grant, first, count);
}

void port_write(std::uint16_t port, std::uint8_t value) {
  if (port == sim_bus_data_port) {
    // A store and a count; the card reads what it holds out of line.
    sim_bus_card.stream.byte(value);
    return;
  }
  write_recorded(port, value);
}

std::uint8_t port_read(std::uint16_t port) {
  if (!sim_bus_granted(port)) access_without_permission("IN", port);
  return sim_bus_read(port);
}
