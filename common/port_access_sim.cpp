// Port access on a simulated KX20 card, with an optional trace of every access and a copy of the data bytes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "port_access.h"
#include "privilege.h"
#include "sim_card.h"
#include "sim_settings.h"

extern char** environ;

namespace {

SimSettings settings;
SimCard card;
std::FILE* trace_file = nullptr;
std::FILE* data_file = nullptr;

// Nothing is granted until the program asks, as on the real host, where an
// access outside the granted ports stops the program.
std::uint16_t granted_first = 0;
unsigned granted_count = 0;

constexpr char kOut[] = "OUT";
constexpr char kIn[] = "IN";

// Two fast paths for the data port while there is no file to feed, so that a
// measured load shows the program's own work per byte. Quiet: the card looks
// at no data (its mode ignores them, or it has seen all it needs); a data byte
// costs one compare. Counted: the card reads the stream; a payload byte of a
// long write costs a compare more and a decrement. Any value above 0xFFFF
// matches no port.
constexpr std::uint32_t kNoPort = 0x10000;
std::uint32_t quiet_data_port = kNoPort;
std::uint32_t counted_data_port = kNoPort;

void update_data_fast_paths() {
  bool granted = static_cast<unsigned>(settings.base - granted_first) < granted_count;
  bool recording = trace_file != nullptr || data_file != nullptr;
  bool fast = granted && !recording;
  quiet_data_port = fast && !card.reads_data() ? settings.base : kNoPort;
  counted_data_port = fast && card.reads_data() ? settings.base : kNoPort;
}

// The trace writes a run of identical accesses as one line with its count.
struct TraceRun {
  const char* direction = nullptr;  // kOut or kIn, nullptr before the first access
  std::uint16_t port = 0;
  std::uint8_t value = 0;
  unsigned long count = 0;
} run;

void write_run() {
  if (run.direction == nullptr) return;
  std::fprintf(trace_file, "%s %04X %02X", run.direction, run.port, run.value);
  if (run.count > 1) std::fprintf(trace_file, " x%lu", run.count);
  std::fputc('\n', trace_file);
}

void trace(const char* direction, std::uint16_t port, std::uint8_t value) {
  if (run.direction == direction && run.port == port && run.value == value) {
    ++run.count;
    return;
  }
  write_run();
  run = TraceRun{direction, port, value, 1};
}

[[noreturn]] void setup_failed(const std::string& message) {
  std::fprintf(stderr, "kx20-sim: %s\n", message.c_str());
  std::exit(kSimSetupFailed);
}

bool close_file(std::FILE*& file, const char* variable, const std::string& path) {
  if (file == nullptr) return true;
  bool ok = std::ferror(file) == 0;
  int err = ok ? 0 : errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  file = nullptr;
  if (!ok)
    std::fprintf(stderr, "kx20-sim: %s: cannot write '%s': %s\n", variable, path.c_str(),
                 std::strerror(err));
  return ok;
}

// Runs at every normal end of the program, so the files are complete then.
void finish_files() {
  if (trace_file != nullptr) write_run();
  bool ok = close_file(trace_file, "KX20_SIM_TRACE", settings.trace_path);
  ok = close_file(data_file, "KX20_SIM_DATA", settings.data_path) && ok;
  if (!ok) {
    // A trace asked for and not written must not pass for a good run.
    std::fflush(stdout);
    _exit(kSimSetupFailed);
  }
}

std::FILE* create_file(const std::string& path, const char* variable) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    setup_failed(std::string(variable) + ": cannot create '" + path + "': " + std::strerror(errno));
  // Large buffer: a load writes one record per port access.
  std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
  return f;
}

[[noreturn]] void access_without_permission(const char* direction, std::uint16_t port) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "kx20-sim: %s at port %04X without access to it; the real host would stop "
               "the program here\n",
               direction, port);
  finish_files();
  std::abort();
}

void check_granted(const char* direction, std::uint16_t port) {
  if (static_cast<unsigned>(port - granted_first) >= granted_count)
    access_without_permission(direction, port);
}

// The settings are read once, before main runs, so a bad one stops the
// program before it has printed or opened anything. The privilege steps come
// first: the files are created with the user's own rights, and cannot take
// the number of a closed standard descriptor.
struct Startup {
  Startup() {
    start_with_user_rights();
    std::string error = load_sim_settings(environ, settings);
    if (!error.empty()) setup_failed(error);
    card.mode = settings.mode;
    card.mode_count = settings.mode_count;
    card.status_bits = settings.status_bits;
    if (!settings.trace_path.empty()) trace_file = create_file(settings.trace_path, "KX20_SIM_TRACE");
    if (!settings.data_path.empty()) data_file = create_file(settings.data_path, "KX20_SIM_DATA");
    std::atexit(finish_files);
  }
} startup;

int grant_ports(std::uint16_t first, unsigned count) {
  if (settings.mode == SimMode::Deny) return EACCES;
  if (count == 0 || first + count > 0x10000u) return EINVAL;
  granted_first = first;
  granted_count = count;
  update_data_fast_paths();
  return 0;
}

// Kept out of line, so the fast paths of port_write stay short.
[[gnu::noinline]] void write_recorded(std::uint16_t port, std::uint8_t value) {
  check_granted(kOut, port);
  if (trace_file != nullptr) trace(kOut, port, value);
  if (port == settings.base) {
    if (!card.data(value)) update_data_fast_paths();
    if (data_file != nullptr) putc_unlocked(value, data_file);
  } else if (port == settings.base + 1) {
    card.control(value);
    update_data_fast_paths();
  }
  // Any other port: nothing answers there; the write is lost.
}

// The data byte on which the card's count ran out. Out of line, so the
// counted path of port_write needs no stack frame.
[[gnu::noinline]] void read_counted(std::uint8_t value) {
  if (!card.stream.read(value)) update_data_fast_paths();
}

}  // namespace

// Goes through the same privilege steps as the host backend, so a setuid
// install of a -sim program behaves as the hardware one would.
int port_access_request(std::uint16_t first, unsigned count) {
  return with_port_privilege(grant_ports, first, count);
}

void port_write(std::uint16_t port, std::uint8_t value) {
  if (port == quiet_data_port) return;
  if (port == counted_data_port) {
    if (!card.stream.passes()) read_counted(value);
    return;
  }
  write_recorded(port, value);
}

std::uint8_t port_read(std::uint16_t port) {
  check_granted(kIn, port);
  std::uint8_t value = port == settings.base + 1 ? card.status() : 0xFF;
  if (trace_file != nullptr) trace(kIn, port, value);
  return value;
}
