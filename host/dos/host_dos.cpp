// Host layer on DOS: no rights to raise or give up, no port refused, no directory opened as a file, the NUL device, no journal, the break request through int 23h, the runtime's streams, and the start of the port backend.
#include "host.h"

#include <csignal>
#include <cstdlib>

#include "dos.h"
#include "port_access.h"
#include "runtime.h"

namespace {

int break_code = 0;

// Called from the runtime's int 23h handler, during the DOS call in which
// DOS saw Ctrl-C or Ctrl-Break.
extern "C" void on_break(int) { std::_Exit(break_code); }

}  // namespace

// DOS ends a program broken off with Ctrl-C with errorlevel 0.
bool break_ends_in_success() { return true; }

// Every program on DOS works with every right there is: nothing to set aside
// before the port backend starts.
void host_start(int argc, char** argv) { port_access_start(argc, argv); }

int with_port_privilege(int (*request)(std::uint16_t first, unsigned count), std::uint16_t first,
                        unsigned count) {
  return request(first, count);
}

// Nothing to raise, so nothing was in effect when the ports were asked for.
bool asked_with_port_right() { return false; }

bool host_can_refuse_ports() { return false; }

PortRefusal port_refusal_reason(int) { return PortRefusal::Unknown; }

// DOS refuses to open a directory as a file (access denied), so an open
// handle never is one.
bool is_directory(int) { return false; }

bool is_null_device(int fd) {
  std::uint16_t info = 0;
  return dos::device_info(static_cast<std::uint16_t>(fd), info) == 0 && (info & dos::kIsDevice) != 0 &&
         (info & dos::kIsNulDevice) != 0;
}

std::FILE* stream_to(void* cookie, ssize_t (*write)(void*, const char*, std::size_t), int (*close)(void*)) {
  return kx::stream_to(cookie, write, close);
}

void end_on_break(int code) {
  break_code = code;
  std::signal(SIGINT, on_break);
}

// No journal on DOS: its console bytes are always the terminal's.
bool host_journal_stream(int) { return false; }

// DOS has no signal for a reader that went away or a file-size limit: a
// failed write is always reported as one.
void console_failures_as_errors() {}
