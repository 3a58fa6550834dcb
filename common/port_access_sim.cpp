// Port access on a simulated KX20 card, with an optional trace of every access and a copy of the data bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port_access.h"
#include "privilege.h"
#include "sim_card.h"
#include "sim_settings.h"
#include "visible_text.h"

extern char** environ;

namespace {

SimSettings settings;
SimCard card;
std::FILE* trace_file = nullptr;
std::FILE* data_file = nullptr;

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

// The program's own arguments, for the settings read before main: glibc
// hands them to the functions of .preinit_array, which run before every
// constructor. Plain pointers, so no constructor can reset them.
int program_argc = 0;
char** program_argv = nullptr;

void keep_program_arguments(int argc, char** argv, char**) {
  program_argc = argc;
  program_argv = argv;
}

[[gnu::used, gnu::section(".preinit_array")]] void (*keep_program_arguments_entry)(int, char**, char**) =
    keep_program_arguments;

// Nothing is granted until the program asks, as on the real host, where an
// access outside the granted ports stops the program.
std::uint16_t granted_first = 0;
unsigned granted_count = 0;

constexpr char kOut[] = "OUT";
constexpr char kIn[] = "IN";

// The data port while a write there needs nothing of the simulator: no file
// to feed and no sync word left to watch for. Then a data byte costs one
// compare, so a measured load shows the program's own work per byte. Any
// value above 0xFFFF matches no port.
constexpr std::uint32_t kNoPort = 0x10000;
std::uint32_t quiet_data_port = kNoPort;

void update_quiet_data_port() {
  bool granted = static_cast<unsigned>(settings.base - granted_first) < granted_count;
  bool watching = settings.mode == SimMode::Fpga && !card.sync_seen;
  bool recording = trace_file != nullptr || data_file != nullptr;
  quiet_data_port = granted && !watching && !recording ? settings.base : kNoPort;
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

// Runs at every normal end of the program, so the files are complete then.
void finish_files() {
  if (trace_file != nullptr) write_run();
  bool ok = close_file(trace_file, trace_sink, "KX20_SIM_TRACE", settings.trace_path);
  ok = close_file(data_file, data_sink, "KX20_SIM_DATA", settings.data_path) && ok;
  if (!ok) {
    // A trace asked for and not written must not pass for a good run.
    std::fflush(stdout);
    _exit(kSimSetupFailed);
  }
}

// A trace or data file, opened for writing but not yet truncated, so that
// a file that must not be overwritten can still be refused untouched.
struct OpenedFile {
  int fd = -1;
  struct stat st = {};
};

OpenedFile open_untruncated(const std::string& path, const char* variable) {
  OpenedFile f;
  f.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (f.fd < 0 || fstat(f.fd, &f.st) != 0)
    setup_failed(std::string(variable) + ": cannot create '" + visible_text(path) + "': " +
                 std::strerror(errno));
  return f;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::FILE* start_writing(const OpenedFile& f, FileSink& sink, const std::string& path,
                         const char* variable) {
  // Only a regular file is emptied; a device or a FIFO has nothing to cut.
  if (S_ISREG(f.st.st_mode) && ftruncate(f.fd, 0) != 0)
    setup_failed(std::string(variable) + ": cannot create '" + visible_text(path) + "': " +
                 std::strerror(errno));
  sink.fd = f.fd;
  std::FILE* file = fopencookie(&sink, "wb", cookie_io_functions_t{nullptr, sink_write, nullptr, sink_close});
  if (file == nullptr)
    setup_failed(std::string(variable) + ": cannot create '" + visible_text(path) + "': " +
                 std::strerror(errno));
  // Large buffer: a load writes one record per port access.
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return file;
}

// Creates the trace and data files asked for. Neither may be the
// configuration file named on the command line (it would be emptied before
// the program reads it), nor may both be one file (their records would
// interleave); either is refused before any file is emptied.
void create_files() {
  constexpr char kTrace[] = "KX20_SIM_TRACE", kData[] = "KX20_SIM_DATA";
  const bool want_trace = !settings.trace_path.empty(), want_data = !settings.data_path.empty();
  if (!want_trace && !want_data) return;
  // Both programs take the configuration file as their first argument; the
  // files are created even when the arguments are wrong, so it is checked
  // whenever it is there.
  struct stat config = {};
  const bool have_config = program_argc >= 2 && program_argv != nullptr &&
                           program_argv[1] != nullptr && stat(program_argv[1], &config) == 0;
  OpenedFile trace, data;
  if (want_trace) trace = open_untruncated(settings.trace_path, kTrace);
  if (want_data) data = open_untruncated(settings.data_path, kData);
  const struct {
    bool wanted;
    const OpenedFile& file;
    const std::string& path;
    const char* variable;
  } files[] = {{want_trace, trace, settings.trace_path, kTrace}, {want_data, data, settings.data_path, kData}};
  for (const auto& f : files) {
    if (f.wanted && have_config && same_file(f.file.st, config))
      setup_failed(std::string(f.variable) + ": '" + visible_text(f.path) +
                   "' is the configuration file to be loaded");
  }
  if (want_trace && want_data && same_file(trace.st, data.st))
    setup_failed(std::string(kData) + ": '" + visible_text(settings.data_path) + "' is the same file as " +
                 kTrace);
  if (want_trace) trace_file = start_writing(trace, trace_sink, settings.trace_path, kTrace);
  if (want_data) data_file = start_writing(data, data_sink, settings.data_path, kData);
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
// program before it has printed or opened anything. A setuid install gives
// up its extra rights first, so the files are created with the user's own.
struct Startup {
  Startup() {
    start_with_user_rights();
    std::string error = load_sim_settings(environ, settings);
    if (!error.empty()) setup_failed(error);
    card.mode = settings.mode;
    card.mode_count = settings.mode_count;
    card.status_bits = settings.status_bits;
    create_files();
    std::atexit(finish_files);
  }
} startup;

int grant_ports(std::uint16_t first, unsigned count) {
  if (settings.mode == SimMode::Deny) return EACCES;
  if (count == 0 || first + count > 0x10000u) return EINVAL;
  granted_first = first;
  granted_count = count;
  update_quiet_data_port();
  return 0;
}

// Kept out of line, so the quiet path of port_write stays a compare and a return.
[[gnu::noinline]] void write_recorded(std::uint16_t port, std::uint8_t value) {
  check_granted(kOut, port);
  if (trace_file != nullptr) trace(kOut, port, value);
  if (port == settings.base) {
    bool was_watching = !card.sync_seen;
    card.data(value);
    if (data_file != nullptr) putc_unlocked(value, data_file);
    if (was_watching && card.sync_seen) update_quiet_data_port();
  } else if (port == settings.base + 1) {
    card.control(value);
    update_quiet_data_port();
  }
  // Any other port: nothing answers there; the write is lost.
}

}  // namespace

// Goes through the same privilege steps as the host backend, so a setuid
// install of a -sim program behaves as the hardware one would.
int port_access_request(std::uint16_t first, unsigned count) {
  return with_port_privilege(grant_ports, first, count);
}

void port_write(std::uint16_t port, std::uint8_t value) {
  if (port == quiet_data_port) return;
  write_recorded(port, value);
}

std::uint8_t port_read(std::uint16_t port) {
  check_granted(kIn, port);
  std::uint8_t value = port == settings.base + 1 ? card.status() : 0xFF;
  if (trace_file != nullptr) trace(kIn, port, value);
  return value;
}
