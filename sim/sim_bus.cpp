// The simulated KX20 on its bus: the card's state, the granted ports, and the trace and data files.
#include "sim_bus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host.h"
#include "sim_card.h"
#include "sim_settings.h"
#include "visible_text.h"

namespace {

SimSettings settings;
std::uint16_t base = 0x300;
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

// Each file's stream writes through its own descriptor and keeps the error
// of the first write or close that failed, as it happens: errno itself is
// long gone by the end of the run (KXLOAD clears it before every read).
struct FileSink {
  int fd = -1;
  int error = 0;
};
FileSink trace_sink, data_sink;

ssize_t sink_write(void* cookie, const char* bytes, size_t size) {
  auto* sink = static_cast<FileSink*>(cookie);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(sink->fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (sink->error == 0) sink->error = n < 0 ? errno : EIO;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

int sink_close(void* cookie) {
  auto* sink = static_cast<FileSink*>(cookie);
  if (close(sink->fd) == 0) return 0;
  if (sink->error == 0) sink->error = errno;
  return -1;
}

// Reports the first error the file met: a write during the run, the write
// of what was still buffered, or the close.
bool close_file(std::FILE*& file, const FileSink& sink, const char* variable, const std::string& path) {
  if (file == nullptr) return true;
  bool ok = std::fclose(file) == 0 && sink.error == 0;
  file = nullptr;
  if (!ok)
    std::fprintf(stderr, "kx20-sim: %s: cannot write '%s': %s\n", variable, visible_text(path).c_str(),
                 std::strerror(sink.error != 0 ? sink.error : EIO));
  return ok;
}

// A trace or data file, opened for writing but not yet truncated, so that
// a file that must not be overwritten can still be refused untouched.
struct OpenedFile {
  int fd = -1;
  struct stat st = {};
  // The null device keeps nothing, so it can neither be emptied nor mix two
  // files' records: it may take the trace and the data both.
  bool null_device = false;
};

std::string cannot_create(const char* variable, const std::string& path) {
  return std::string(variable) + ": cannot create '" + visible_text(path) + "': " + std::strerror(errno);
}

bool open_untruncated(const std::string& path, const char* variable, OpenedFile& f, std::string& error) {
  // Closed at exec: a program the trap-and-emulate runner starts gets no copy.
  f.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (f.fd >= 0 && fstat(f.fd, &f.st) == 0) {
    f.null_device = is_null_device(f.fd);
    return true;
  }
  error = cannot_create(variable, path);
  return false;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::FILE* start_writing(const OpenedFile& f, FileSink& sink, const std::string& path, const char* variable,
                         std::string& error) {
  // Only a regular file is emptied; a device or a FIFO has nothing to cut.
  if (S_ISREG(f.st.st_mode) && ftruncate(f.fd, 0) != 0) {
    error = cannot_create(variable, path);
    return nullptr;
  }
  sink.fd = f.fd;
  std::FILE* file = stream_to(&sink, sink_write, sink_close);
  if (file == nullptr) {
    error = cannot_create(variable, path);
    return nullptr;
  }
  // Large buffer: a load writes one record per port access.
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return file;
}

// Creates the trace and data files asked for. Neither may be the
// configuration file (it would be emptied before the program reads it), nor
// may both be one file (their records would interleave), unless that file
// is the null device; either is refused before any file is emptied.
std::string create_files(const SimSettings& s, const char* config_path) {
  constexpr char kTrace[] = "KX20_SIM_TRACE", kData[] = "KX20_SIM_DATA";
  const bool want_trace = !s.trace_path.empty(), want_data = !s.data_path.empty();
  if (!want_trace && !want_data) return {};
  struct stat config = {};
  const bool have_config = config_path != nullptr && stat(config_path, &config) == 0;
  std::string error;
  OpenedFile trace, data;
  if (want_trace && !open_untruncated(s.trace_path, kTrace, trace, error)) return error;
  if (want_data && !open_untruncated(s.data_path, kData, data, error)) return error;
  const struct {
    bool wanted;
    const OpenedFile& file;
    const std::string& path;
    const char* variable;
  } files[] = {{want_trace, trace, s.trace_path, kTrace}, {want_data, data, s.data_path, kData}};
  for (const auto& f : files) {
    if (f.wanted && !f.file.null_device && have_config && same_file(f.file.st, config))
      return std::string(f.variable) + ": '" + visible_text(f.path) + "' is the configuration file to be loaded";
  }
  if (want_trace && want_data && !trace.null_device && same_file(trace.st, data.st))
    return std::string(kData) + ": '" + visible_text(s.data_path) + "' is the same file as " + kTrace;
  if (want_trace && (trace_file = start_writing(trace, trace_sink, s.trace_path, kTrace, error)) == nullptr)
    return error;
  if (want_data && (data_file = start_writing(data, data_sink, s.data_path, kData, error)) == nullptr)
    return error;
  return {};
}

// The card's reason, after the program's own text: its standard output is
// flushed first, so that on a terminal the line follows a refusal there too.
void say_why_done_stayed_low() {
  const std::string reason = sim_bus_card.done_low_reason();
  if (reason.empty()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "simulated card: %s\n", reason.c_str());
  if (trace_file != nullptr) std::fprintf(trace_file, "# simulated card: %s\n", reason.c_str());
}

}  // namespace

std::uint32_t sim_bus_data_port = kNoPort;
constinit SimCard sim_bus_card;

std::string sim_bus_start(char* const* env, const char* config_path) {
  SimSettings& s = settings;
  std::string error = load_sim_settings(env, s);
  if (!error.empty()) return error;
  if (s.mode == SimMode::Deny && !host_can_refuse_ports())
    return "KX20_SIM_CARD: deny: this host never refuses a program its ports";
  base = s.base;
  SimCard& c = sim_bus_card;
  c.mode = s.mode;
  c.mode_count = s.mode_count;
  c.status_bits = s.status_bits;
  return create_files(s, config_path);
}

int sim_bus_grant(std::uint16_t first, unsigned count) {
  if (sim_bus_card.mode == SimMode::Deny) return EACCES;
  if (count == 0 || first + count > 0x10000u) return EINVAL;
  granted_first = first;
  granted_count = count;
  // So that a measured load shows the program's own work per byte: with no
  // file to feed, a data byte costs the caller a compare, a store and a
  // count (sim_bus.h).
  const bool recording = trace_file != nullptr || data_file != nullptr;
  sim_bus_data_port = sim_bus_granted(base) && !recording ? base : kNoPort;
  return 0;
}

bool sim_bus_granted(std::uint16_t port) {
  return static_cast<unsigned>(port - granted_first) < granted_count;
}

void sim_bus_write(std::uint16_t port, std::uint8_t value) {
  if (trace_file != nullptr) trace(kOut, port, value);
  if (port == base) {
    sim_bus_card.data(value);
    if (data_file != nullptr) putc_unlocked(value, data_file);
  } else if (port == base + 1) {
    sim_bus_card.control(value);
  }
  // Any other port: nothing answers there; the write is lost.
}

std::uint8_t sim_bus_read(std::uint16_t port) {
  std::uint8_t value = port == base + 1 ? sim_bus_card.status() : 0xFF;
  if (trace_file != nullptr) trace(kIn, port, value);
  return value;
}

bool sim_bus_finish() {
  if (trace_file != nullptr) write_run();
  say_why_done_stayed_low();
  bool ok = close_file(trace_file, trace_sink, "KX20_SIM_TRACE", settings.trace_path);
  return close_file(data_file, data_sink, "KX20_SIM_DATA", settings.data_path) && ok;
}
