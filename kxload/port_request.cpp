// KXLOAD's request for the card's two ports, and the advice when the host refuses them.
#include <cstring>

#include "host.h"
#include "kxload.h"

namespace kxload {

namespace {

const char* advice_for(PortRefusal reason) {
  switch (reason) {
    case PortRefusal::LacksRight:
      return "Run it as root, or give the program the CAP_SYS_RAWIO capability "
             "(setcap cap_sys_rawio+ep).";
    case PortRefusal::HostForbids:
      return "The kernel forbids I/O port access (lockdown under Secure Boot, or a security "
             "policy); see the kernel log.";
    case PortRefusal::NotSupported:
      return "This kernel was built without ioperm support.";
    case PortRefusal::RangeRefused:
      return "The kernel does not allow access to this port range.";
    case PortRefusal::Unknown:
      break;
  }
  return nullptr;
}

}  // namespace

void request_port_access() {
  int error = card.request_access();
  if (error == 0) return;
  // The advice, where there is one, stands on a line of its own.
  const char* advice = advice_for(port_refusal_reason(error));
  fatal(kExitNoPortAccess, "Cannot access I/O ports %X-%X: %s%s%s", card.data_port(),
        card.control_port(), std::strerror(error), advice ? "\n" : "", advice ? advice : "");
}

}  // namespace kxload
