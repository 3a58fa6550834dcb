// Host layer on Linux: the directory, null-device and journal tests, Ctrl-C, broken-pipe and file-size-limit handling, the reason for a refused port request, and streams to a function.
#include "host.h"

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

bool host_journal_stream(int fd) {
  // "device:inode", both decimal; anything else names no stream.
  const char* named = std::getenv("JOURNAL_STREAM");
  if (named == nullptr || *named < '0' || *named > '9') return false;
  char* rest = nullptr;
  errno = 0;
  const unsigned long long device = std::strtoull(named, &rest, 10);
  if (errno != 0 || *rest != ':' || rest[1] < '0' || rest[1] > '9') return false;
  const unsigned long long inode = std::strtoull(rest + 1, &rest, 10);
  if (errno != 0 || *rest != '\0') return false;
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

bool is_null_device(int fd) {
  // Character device 1:3, under whatever name it was opened.
  constexpr unsigned kMemoryMajor = 1, kNullMinor = 3;
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == kMemoryMajor &&
         minor(st.st_rdev) == kNullMinor;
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
  // EPIPE instead of SIGPIPE (`bitpump ... | head -1`), EFBIG instead of SIGXFSZ.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}
