// The simulated KX20 on its bus: the card's state, the granted ports, and the trace and data files.
#include "sim_bus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim_card.h"
#include "sim_settings.h"

namespace {

// Another file's start-up code calls in before this file's own objects may
// have been made: so the settings, whose strings need a constructor, are made
// on first use, and everything else is made at compile time.
SimSettings& settings() {
  static SimSettings s;
  return s;
}
std::uint16_t base = 0x300;
SimMode mode = SimMode::Fpga;
std::FILE* trace_file = nullptr;
std::FILE* data_file = nullptr;

// Nothing is granted until the program asks, as on the real host, where an
// access outside the granted ports stops the program.
std::uint16_t granted_first = 0;
unsigned granted_count = 0;

constexpr char kOut[] = "OUT";
constexpr char kIn[] = "IN";

// Any value above 0xFFFF matches no port.
constexpr std::uint32_t kNoPort = 0x10000;

// So that a measured load shows the program's own work per byte: a quiet data
// byte costs the caller one compare; a counted one, a payload byte of a long
// write, a compare more and a decrement.
void update_data_fast_paths() {
  bool granted = static_cast<unsigned>(base - granted_first) < granted_count;
  bool recording = trace_file != nullptr || data_file != nullptr;
  bool fast = granted && !recording;
  bool reads = sim_bus_card.reads_data();
  sim_bus_quiet_data_port = fast && !reads ? base : kNoPort;
  sim_bus_counted_data_port = fast && reads ? base : kNoPort;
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
  run = TraceRun{};
}

void trace(const char* direction, std::uint16_t port, std::uint8_t value) {
  if (run.direction == direction && run.port == port && run.value == value) {
    ++run.count;
    return;
  }
  write_run();
  run = TraceRun{direction, port, value, 1};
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

std::FILE* create_file(const std::string& path, const char* variable, std::string& error) {
  // Closed at exec ("e"): a program the trap-and-emulate runner starts gets no copy.
  std::FILE* f = std::fopen(path.c_str(), "wbe");
  if (f == nullptr) {
    error = std::string(variable) + ": cannot create '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  // Large buffer: a load writes one record per port access.
  std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
  return f;
}

}  // namespace

std::uint32_t sim_bus_quiet_data_port = kNoPort;
std::uint32_t sim_bus_counted_data_port = kNoPort;
constinit SimCard sim_bus_card;

std::string sim_bus_start(char* const* env) {
  SimSettings& s = settings();
  std::string error = load_sim_settings(env, s);
  if (!error.empty()) return error;
  base = s.base;
  mode = s.mode;
  SimCard& c = sim_bus_card;
  c.mode = s.mode;
  c.mode_count = s.mode_count;
  c.status_bits = s.status_bits;
  if (!s.trace_path.empty()) trace_file = create_file(s.trace_path, "KX20_SIM_TRACE", error);
  if (error.empty() && !s.data_path.empty()) data_file = create_file(s.data_path, "KX20_SIM_DATA", error);
  return error;
}

int sim_bus_grant(std::uint16_t first, unsigned count) {
  if (mode == SimMode::Deny) return EACCES;
  if (count == 0 || first + count > 0x10000u) return EINVAL;
  granted_first = first;
  granted_count = count;
  update_data_fast_paths();
  return 0;
}

bool sim_bus_granted(std::uint16_t port) {
  return static_cast<unsigned>(port - granted_first) < granted_count;
}

void sim_bus_write(std::uint16_t port, std::uint8_t value) {
  if (trace_file != nullptr) trace(kOut, port, value);
  if (port == base) {
    if (!sim_bus_card.data(value)) update_data_fast_paths();
    if (data_file != nullptr) putc_unlocked(value, data_file);
  } else if (port == base + 1) {
    sim_bus_card.control(value);
    update_data_fast_paths();
  }
  // Any other port: nothing answers there; the write is lost.
}

// The data byte on which the card's count ran out.
void sim_bus_read_counted(std::uint8_t value) {
  if (!sim_bus_card.stream.read(value)) update_data_fast_paths();
}

std::uint8_t sim_bus_read(std::uint16_t port) {
  std::uint8_t value = port == base + 1 ? sim_bus_card.status() : 0xFF;
  if (trace_file != nullptr) trace(kIn, port, value);
  return value;
}

bool sim_bus_finish() {
  if (trace_file != nullptr) write_run();
  bool ok = close_file(trace_file, "KX20_SIM_TRACE", settings().trace_path);
  return close_file(data_file, "KX20_SIM_DATA", settings().data_path) && ok;
}
