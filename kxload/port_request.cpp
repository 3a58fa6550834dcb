// KXLOAD's request for the card's two ports, and the advice when the host refuses them.
#include <cstring>

#include "host.h"
#include "kxload.h"

namespace kxload {

void request_port_access() {
  int error = card.request_access();
  if (error == 0) return;
  // The advice, where there is one, stands on a line of its own.
  const char* advice = port_refusal_advice(error);
  fatal(kExitNoPortAccess, "Cannot access I/O ports %X-%X: %s%s%s", card.data_port(),
        card.control_port(), std::strerror(error), advice ? "\n" : "", advice ? advice : "");
}

}  // namespace kxload
