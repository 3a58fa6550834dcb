// KXLOAD's request for the card's two ports, and the advice when the host refuses them.
#include <cerrno>
#include <cstring>

#include "kxload.h"
#include "privilege.h"

namespace kxload {

namespace {

const char* advice_for(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
      // Refused with the right in effect, the host's policy forbids it;
      // refused without it, the program lacks the right. (After the request
      // the right is gone in either case, so only the time of asking tells.)
      if (!asked_with_port_right())
        return "Run it as root, or give the program the CAP_SYS_RAWIO capability "
               "(setcap cap_sys_rawio+ep).";
      return "The kernel forbids I/O port access (lockdown under Secure Boot, or a security "
             "policy); see the kernel log.";
    case ENOSYS:
      return "This kernel was built without ioperm support.";
    case EINVAL:
      return "The kernel does not allow access to this port range.";
    default:
      return nullptr;
  }
}

}  // namespace

void request_port_access() {
  int error = card.request_access();
  if (error == 0) return;
  // The advice, where there is one, stands on a line of its own.
  const char* advice = advice_for(error);
  fatal(kExitNoPortAccess, "Cannot access I/O ports %X-%X: %s%s%s", card.data_port(),
        card.control_port(), std::strerror(error), advice ? "\n" : "", advice ? advice : "");
}

}  // namespace kxload
