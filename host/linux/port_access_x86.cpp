// Port access on the host's x86 I/O ports, through ioperm, outb and inb.
#include "port_access.h"

#include <sys/io.h>

#include <cerrno>

#include "privilege.h"

namespace {

int open_ports(std::uint16_t first, unsigned count) {
  // ioperm opens only the ports asked for; iopl would open every port.
  if (ioperm(first, count, 1) == 0) return 0;
  return errno;
}

}  // namespace

// The real ports need nothing at start: host_start has already set the
// program's rights aside, and there is no card to start.
void port_access_start(int, char**) {}

int port_access_request(std::uint16_t first, unsigned count) {
  return with_port_privilege(open_ports, first, count);
}

void port_write(std::uint16_t port, std::uint8_t value) {
  outb(value, port);  // glibc's order: value first, then port
}

std::uint8_t port_read(std::uint16_t port) { return inb(port); }
