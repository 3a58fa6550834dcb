// Linux host: standard descriptors, non-dumpable, and the setuid, setgid and CAP_SYS_RAWIO handling around the one privileged call, the port request.
#include "privilege.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host.h"

namespace {

// The right ioperm asks for.
constexpr unsigned kPortRight = CAP_SYS_RAWIO;

// A setuid install's effective user, set aside in the saved id until the request.
bool raised_user_kept = false;
uid_t kept_uid = 0;

// Started through an exec that raised rights (setuid, setgid or a file
// capability). Such an exec clears the ambient capabilities, so every
// capability a non-root user's process then holds came from the install.
bool raised_by_install = false;

bool port_right_when_asked = false;

[[noreturn]] void stop(const char* step) {
  // Going on with rights the user was not meant to have, or with a console
  // that a file could take the place of, is worse than stopping.
  char line[256];
  int length = std::snprintf(line, sizeof line, "%s: %s: %s\n", program_invocation_short_name, step,
                             std::strerror(errno));
  if (length > 0) {
    ssize_t ignored = write(STDERR_FILENO, line, static_cast<std::size_t>(length));
    (void)ignored;
  }
  std::abort();
}

// A call that reported success and left the ids or sets other than asked:
// refused all the same, and said so (errno is still that of no error).
[[noreturn]] void stop_refused(const char* step) {
  errno = EPERM;
  stop(step);
}

// Whether `fd` (1 or 2) is what glibc puts on a standard output or error
// that was closed at a secure exec (setuid, setgid, file capabilities),
// before any code of the program runs: /dev/null open for reading only, so
// that every write fails (EBADF). The program takes it for closed. (On a
// closed standard input glibc puts /dev/full for writing; the programs never
// read it, so it may stay.)
bool filled_by_secure_exec(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_RDONLY && is_null_device(fd);
}

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file opened later gets that number and receives console text. After a
// secure exec, standard output or error that glibc filled (see above) gets
// the same /dev/null for writing, so that a privileged install runs as the
// plain one does: BITPUMP's checked console writes would otherwise fail and
// end the load with the card left loading.
void open_standard_descriptors() {
  const bool secure_exec = getauxval(AT_SECURE) != 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    const int mode = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open takes the lowest free number, and those below are open by now.
      if (open("/dev/null", mode) != fd) stop("cannot open /dev/null on a closed standard descriptor");
    } else if (secure_exec && fd != STDIN_FILENO && filled_by_secure_exec(fd)) {
      int opened = open("/dev/null", mode | O_CLOEXEC);
      if (opened < 0 || dup2(opened, fd) != fd) stop("cannot open /dev/null on a closed standard descriptor");
      close(opened);
    }
  }
}

// A process that is not dumpable cannot be traced by its user (nor dumped).
// Set again after every change of credentials, which may reset it.
void stay_undumpable() {
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) stop("cannot mark the process non-dumpable");
  int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  if (dumpable < 0) stop("cannot mark the process non-dumpable");
  if (dumpable != 0) stop_refused("cannot mark the process non-dumpable");
}

// The capability sets, through the raw system calls, so no capability library is needed.
struct Capabilities {
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  __user_cap_data_struct& of(unsigned cap) { return sets[CAP_TO_INDEX(cap)]; }
};

bool read_capabilities(Capabilities& c) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, c.sets) == 0;
}

bool write_capabilities(Capabilities& c) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, c.sets) == 0;
}

// At start: the port right stays permitted, but not in effect, so the file
// arguments are opened without it (with it, /dev/port could be read).
void set_port_right_aside() {
  Capabilities c;
  if (!read_capabilities(c)) stop("cannot read the capabilities");
  auto& set = c.of(kPortRight);
  if ((set.effective & CAP_TO_MASK(kPortRight)) == 0) return;
  set.effective &= ~CAP_TO_MASK(kPortRight);
  if (!write_capabilities(c)) stop("cannot set CAP_SYS_RAWIO aside");
}

// Returns 0 or the error number.
int raise_port_right() {
  Capabilities c;
  if (!read_capabilities(c)) return errno;
  auto& set = c.of(kPortRight);
  port_right_when_asked = (set.permitted & CAP_TO_MASK(kPortRight)) != 0;
  if (!port_right_when_asked || (set.effective & CAP_TO_MASK(kPortRight)) != 0) return 0;
  set.effective |= CAP_TO_MASK(kPortRight);
  if (!write_capabilities(c)) {
    port_right_when_asked = false;
    return errno;
  }
  return 0;
}

void give_up_raised_user() {
  uid_t real = getuid(), r, e, s;
  if (getresuid(&r, &e, &s) != 0) stop("cannot read the user ids");
  if (e == real && s == real) return;
  if (setresuid(real, real, real) != 0) stop("cannot give up the setuid user");
  if (getresuid(&r, &e, &s) != 0) stop("cannot read the user ids");
  if (r != real || e != real || s != real) stop_refused("cannot give up the setuid user");
  raised_user_kept = false;
}

// The port right goes from every set. A non-root user's other capabilities
// came from the install and go with it; root's are root's own and stay, so
// that root still opens what it may open (BITPUMP opens its file again after
// the request).
void give_up_capabilities() {
  Capabilities c;
  if (!read_capabilities(c)) stop("cannot read the capabilities");
  const bool all = raised_by_install && getuid() != 0;
  if (all) {
    for (auto& set : c.sets) set = {};
  }
  auto& set = c.of(kPortRight);
  set.effective &= ~CAP_TO_MASK(kPortRight);
  set.permitted &= ~CAP_TO_MASK(kPortRight);
  set.inheritable &= ~CAP_TO_MASK(kPortRight);
  if (!write_capabilities(c)) stop("cannot drop the capabilities");

  Capabilities now;
  if (!read_capabilities(now)) stop("cannot read the capabilities");
  bool dropped = (now.of(kPortRight).permitted & CAP_TO_MASK(kPortRight)) == 0;
  for (const auto& left : now.sets) {
    if (all && (left.effective | left.permitted | left.inheritable) != 0) dropped = false;
  }
  if (!dropped) stop_refused("cannot drop the capabilities");
}

}  // namespace

void start_with_user_rights() {
  open_standard_descriptors();
  stay_undumpable();
  raised_by_install = getauxval(AT_SECURE) != 0;

  // No group is needed at all: the setgid group goes from all three ids.
  gid_t real_gid = getgid(), rg, eg, sg;
  if (getresgid(&rg, &eg, &sg) != 0) stop("cannot read the group ids");
  if (eg != real_gid || sg != real_gid) {
    if (setresgid(real_gid, real_gid, real_gid) != 0) stop("cannot give up the setgid group");
    if (getresgid(&rg, &eg, &sg) != 0) stop("cannot read the group ids");
    if (rg != real_gid || eg != real_gid || sg != real_gid) stop_refused("cannot give up the setgid group");
  }

  uid_t real = getuid(), effective = geteuid();
  if (effective != real) {
    kept_uid = effective;
    raised_user_kept = true;
    if (seteuid(real) != 0) stop("cannot set the setuid user aside");
  }
  set_port_right_aside();
  stay_undumpable();
}

int with_port_privilege(int (*request)(std::uint16_t first, unsigned count), std::uint16_t first,
                        unsigned count) {
  int result = 0;
  if (raised_user_kept && seteuid(kept_uid) != 0) result = errno;
  if (result == 0) result = raise_port_right();
  if (result == 0) result = request(first, count);
  give_up_raised_user();
  give_up_capabilities();
  stay_undumpable();
  return result;
}

bool asked_with_port_right() { return port_right_when_asked; }
