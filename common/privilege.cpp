// Setuid handling and capability drop around the one privileged call, the port request.
#include "privilege.h"

#include <linux/capability.h>
#include <sys/types.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool raised_rights_kept = false;  // a setuid install's effective user, set aside
uid_t kept_uid = 0;

// Clears the effective, permitted and inheritable capability sets. Done with
// the raw system call, so no capability library is needed.
void drop_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  syscall(SYS_capset, &header, data);
}

[[noreturn]] void cannot_drop() {
  // Going on with rights the user was not meant to have is worse than stopping.
  std::abort();
}

}  // namespace

void start_with_user_rights() {
  if (getegid() != getgid() && setgid(getgid()) != 0) cannot_drop();
  uid_t real = getuid(), effective = geteuid();
  if (effective == real) return;
  kept_uid = effective;
  raised_rights_kept = true;
  if (seteuid(real) != 0) cannot_drop();
}

int with_port_privilege(int (*request)(std::uint16_t first, unsigned count), std::uint16_t first,
                        unsigned count) {
  int result;
  if (raised_rights_kept) {
    if (seteuid(kept_uid) != 0) {
      result = errno;
    } else {
      result = request(first, count);
    }
    // All three ids become the real user's, so the rights cannot come back.
    uid_t real = getuid();
    if (setresuid(real, real, real) != 0) cannot_drop();
    uid_t r, e, s;
    if (getresuid(&r, &e, &s) != 0 || r != real || e != real || s != real) cannot_drop();
    raised_rights_kept = false;
  } else {
    result = request(first, count);
  }
  drop_capabilities();
  return result;
}
