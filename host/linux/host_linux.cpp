// Host layer on Linux: the directory test, Ctrl-C and broken-pipe handling, the reason for a refused port request, and streams to a function.
#include "host.h"

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int break_code = 0;

extern "C" void on_break(int) { _exit(break_code); }

}  // namespace

std::FILE* stream_to(void* cookie, ssize_t (*write)(void*, const char*, std::size_t), int (*close)(void*)) {
  return fopencookie(cookie, "wb", cookie_io_functions_t{nullptr, write, nullptr, close});
}

bool host_can_refuse_ports() { return true; }

PortRefusal port_refusal_reason(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
      // Refused with the right in effect, the host's policy forbids it;
      // refused without it, the program lacks the right. (After the request
      // the right is gone in either case, so only the time of asking tells.)
      return asked_with_port_right() ? PortRefusal::HostForbids : PortRefusal::LacksRight;
    case ENOSYS:
      return PortRefusal::NotSupported;
    case EINVAL:
      return PortRefusal::RangeRefused;
    default:
      return PortRefusal::Unknown;
  }
}

bool is_directory(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

void end_on_break(int code) {
  break_code = code;
  // A run started with Ctrl-C ignored (a script's background job, or after
  // trap '' INT) keeps it ignored, as whoever started it asked.
  struct sigaction on_entry = {};
  if (sigaction(SIGINT, nullptr, &on_entry) == 0 && on_entry.sa_handler != SIG_IGN) {
    struct sigaction action = {};
    action.sa_handler = on_break;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
  }
}

// SIGINT's own ending is a death by signal, which no caller takes for success.
bool break_ends_in_success() { return false; }

void console_failures_as_errors() {
  // EPIPE instead of SIGPIPE (`bitpump ... | head -1`).
  signal(SIGPIPE, SIG_IGN);
}
