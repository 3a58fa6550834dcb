// Port access on the host's x86 I/O ports, through ioperm, outb and inb.
#include "port_access.h"

#include <sys/io.h>

#include <cerrno>

#include "privilege.h"

namespace {

// Before main: the program works with its user's rights from the start (privilege.h).
struct UserRights {
  UserRights() { start_with_user_rights(); }
} user_rights;

int open_ports(std::uint16_t first, unsigned count) {
  // ioperm opens only the ports asked for; iopl would open every port.
  if (ioperm(first, count, 1) == 0) return 0;
  return errno;
}

}  // namespace

int port_access_request(std::uint16_t first, unsigned count) {
  return with_port_privilege(open_ports, first, count);
}

void port_write(std::uint16_t port, std::uint8_t value) {
  outb(value, port);  // glibc's order: value first, then port
}

std::uint8_t port_read(std::uint16_t port) { return inb(port); }
