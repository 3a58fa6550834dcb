// A port backend that stores each write in a volatile byte, so a benchmark measures only the program's own work per byte.
#include "port_access.h"

namespace {

// A volatile store is the nearest thing to OUT that a benchmark may do: linked with
// interprocedural optimisation it is inlined into the send loops as the real port write is,
// and the compiler may neither drop it nor merge it with the next one.
volatile std::uint8_t data_sink;

}  // namespace

void port_access_start(int, char**) {}

int port_access_request(std::uint16_t, unsigned) { return 0; }

void port_write(std::uint16_t, std::uint8_t value) { data_sink = value; }

std::uint8_t port_read(std::uint16_t) { return 0; }
