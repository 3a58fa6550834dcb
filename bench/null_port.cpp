// A port backend that does nothing, so a benchmark measures only the program's own work per byte.
#include "port_access.h"

int port_access_request(std::uint16_t, unsigned) { return 0; }

// Out of line in its own file: each data byte still costs the call the
// real backend costs, and the compiler cannot drop it.
void port_write(std::uint16_t, std::uint8_t) {}

std::uint8_t port_read(std::uint16_t) { return 0; }
