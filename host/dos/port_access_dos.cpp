// Port access on DOS: IN and OUT straight on the card's ports, which DOS never withholds from a program.
#include "port_access.h"

// There is no card to start: the ports are the card's own.
void port_access_start(int, char**) {}

int port_access_request(std::uint16_t, unsigned) { return 0; }

void port_write(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

std::uint8_t port_read(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
