// Runs a hardware program (kxload, bitpump) under ptrace with the simulated KX20 at its ports: trap and emulate.
//
//   trap-emulate [--launcher] PROGRAM [ARGUMENT...]
//
// The card is the -sim programs' own simulated card, set up by the same
// KX20_SIM_* variables (KX20_SIM_BASE, KX20_SIM_CARD, KX20_SIM_STATUS_BITS,
// KX20_SIM_TRACE, KX20_SIM_DATA; see the README), so its trace and data files
// compare byte for byte with a -sim program's for the same file and mode.
// PROGRAM (looked up in PATH when it holds no slash) gets the arguments, the
// environment, standard input, output and error unchanged.
//
// How: the program's port request, its one ioperm call, is answered as the
// simulated card answers a -sim program's (granted, or EACCES in mode deny)
// without being made: at the call's entry the call number becomes -1, so the
// kernel skips it, and at its exit the result is set. With no port granted,
// every IN and OUT the program executes faults; the fault reaches this
// runner as SIGSEGV, which performs the access on the simulated card, sets
// AL for an IN, steps over the instruction and lets the program go on.
//
// The program fails the run, is killed and the reason goes to standard
// error, when it calls iopl, asks for ports a second time, forks, clones or
// executes another program (which would escape the runner), makes a 32-bit
// system call, executes an IN or OUT at a port outside the granted range, or
// faults on any other instruction.
//
// With --launcher, PROGRAM is not the program itself but what starts it, as
// a systemd unit's ExecStart shell does: it may execute one other program,
// once, before any port request; that one is the program run as above.
//
// Exit status: the program's own; 128+N when signal N ended it; 124 when it
// failed the run as above; 125 when the card's settings or files are
// unusable (before the program starts, as for the -sim programs), or the
// trace or data could not be written; 126 when it cannot be started or
// traced. Signals sent to the runner itself (kill, systemd's SIGTERM) are
// passed on to the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/audit.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim_bus.h"
#include "sim_settings.h"

extern char** environ;

namespace {

constexpr int kRunFailed = 124;
constexpr int kCannotStart = 126;
constexpr int kSignalBase = 128;

constexpr char kName[] = "trap-emulate";

// The byte forms of IN and OUT: with the port in DX, or as an 8-bit immediate.
constexpr std::uint8_t kOutDx = 0xEE, kInDx = 0xEC, kOutImm = 0xE6, kInImm = 0xE4;

pid_t program = -1;

// A piece of the program's own code: where it is mapped and where in the
// executable file it comes from.
struct CodeMapping {
  std::uint64_t start, end, file_offset;
};

struct Program {
  int exe_fd = -1;  // the executable, read for the instruction at a fault
  std::vector<CodeMapping> code;
  std::unordered_map<std::uint64_t, std::array<std::uint8_t, 2>> instructions;  // by address, once read
  bool started = false;        // the program's own code runs (after its exec)
  int launches_left = 0;       // executions of another program still allowed (--launcher)
  bool launched = false;       // the next exec is the one allowed
  bool port_request_seen = false;
  bool answer_pending = false;  // a skipped port request awaits its result
  long answer = 0;
} traced;

[[noreturn]] void finish_and_exit(int code) {
  if (!sim_bus_finish() && code != kRunFailed) code = kSimSetupFailed;
  std::exit(code);
}

// The program has done what no run of the card's programs may: it is killed
// where it stands, before the system call or instruction takes effect.
[[noreturn]] void fail_run(const std::string& reason) {
  kill(program, SIGKILL);
  int status;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s; the program was stopped\n", kName, reason.c_str());
  finish_and_exit(kRunFailed);
}

[[noreturn]] void cannot_trace(const char* what) {
  std::fprintf(stderr, "%s: %s: %s\n", kName, what, std::strerror(errno));
  if (program > 0) kill(program, SIGKILL);
  finish_and_exit(kCannotStart);
}

std::string hex(std::uint64_t value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
  return buf;
}

// At the program's exec: the executable mappings of its own file. Its memory
// cannot be read later once it makes itself non-dumpable (as a program that
// handles privilege does), but the file's bytes are the same.
void note_program_code() {
  const std::string proc = "/proc/" + std::to_string(program);
  // A launcher's code is forgotten when it hands over.
  if (traced.exe_fd >= 0) close(traced.exe_fd);
  traced.code.clear();
  traced.instructions.clear();
  traced.exe_fd = open((proc + "/exe").c_str(), O_RDONLY | O_CLOEXEC);
  if (traced.exe_fd < 0) cannot_trace("cannot open the program's executable");
  char exe[4096];
  ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  if (n < 0) cannot_trace("cannot read the program's executable name");
  exe[n] = '\0';
  std::FILE* maps = std::fopen((proc + "/maps").c_str(), "re");
  if (maps == nullptr) cannot_trace("cannot read the program's memory map");
  char line[4608];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long long start, end, offset, inode;
    char perms[5];
    int path_at = 0;
    if (std::sscanf(line, "%llx-%llx %4s %llx %*x:%*x %llu %n", &start, &end, perms, &offset, &inode,
                    &path_at) < 5 ||
        perms[2] != 'x' || path_at == 0)
      continue;
    std::string path = line + path_at;
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path == exe) traced.code.push_back({start, end, offset});
  }
  std::fclose(maps);
  if (traced.code.empty()) {
    errno = ENOEXEC;
    cannot_trace("found no code of the program's own in its memory map");
  }
}

// The two bytes at `address` of the program's own code; false outside it.
bool instruction_at(std::uint64_t address, std::uint8_t bytes[2]) {
  auto known = traced.instructions.find(address);
  if (known != traced.instructions.end()) {
    std::memcpy(bytes, known->second.data(), 2);
    return true;
  }
  for (const auto& m : traced.code) {
    if (address < m.start || address >= m.end) continue;
    bytes[1] = 0;
    std::size_t wanted = address + 1 < m.end ? 2 : 1;
    if (pread(traced.exe_fd, bytes, wanted, static_cast<off_t>(m.file_offset + (address - m.start))) < 1)
      return false;
    traced.instructions[address] = {bytes[0], bytes[1]};
    return true;
  }
  return false;
}

user_regs_struct get_regs() {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, program, nullptr, &regs) != 0) cannot_trace("PTRACE_GETREGS");
  return regs;
}

void set_regs(const user_regs_struct& regs) {
  if (ptrace(PTRACE_SETREGS, program, nullptr, &regs) != 0) cannot_trace("PTRACE_SETREGS");
}

// A system call's entry or exit.
void on_system_call() {
  __ptrace_syscall_info info;
  if (ptrace(PTRACE_GET_SYSCALL_INFO, program, reinterpret_cast<void*>(sizeof info), &info) <= 0)
    cannot_trace("PTRACE_GET_SYSCALL_INFO");
  if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
    // A launcher's exec that failed (a PATH search tries several places)
    // handed nothing over: the hand-over is still to come.
    if (traced.launched && info.exit.is_error) {
      traced.launched = false;
      ++traced.launches_left;
    }
    if (traced.answer_pending) {
      user_regs_struct regs = get_regs();
      regs.rax = static_cast<unsigned long long>(traced.answer);
      set_regs(regs);
      traced.answer_pending = false;
    }
    return;
  }
  if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !traced.started) return;
  if (info.arch != AUDIT_ARCH_X86_64 || (info.entry.nr & __X32_SYSCALL_BIT) != 0)
    fail_run("a system call of another architecture (" + std::to_string(info.entry.nr) + ")");
  switch (info.entry.nr) {
    case SYS_iopl:
      fail_run("iopl, which would open every port, at " + hex(info.instruction_pointer, 12));
    case SYS_fork:
    case SYS_vfork:
    case SYS_clone:
    case SYS_clone3:
      fail_run("a new process or thread, which would run untraced");
    case SYS_execve:
    case SYS_execveat:
      // A launcher hands over to the program before it asks for ports; it
      // holds nothing then, and the program it starts is traced as it was.
      if (traced.launches_left > 0 && !traced.port_request_seen) {
        --traced.launches_left;
        traced.launched = true;
        return;
      }
      fail_run("the execution of another program");
    case SYS_ioperm: {
      const auto first = info.entry.args[0], count = info.entry.args[1], turn_on = info.entry.args[2];
      if (traced.port_request_seen) fail_run("a second port request (ioperm)");
      if (turn_on == 0) fail_run("a port request that gives ports up (ioperm with 0)");
      traced.port_request_seen = true;
      // The request is never executed: the call number -1 makes the kernel
      // skip it, so no port is opened, even as root on a machine with the
      // card. Its result is set at the call's exit.
      user_regs_struct regs = get_regs();
      regs.orig_rax = static_cast<unsigned long long>(-1);
      set_regs(regs);
      int error = first > 0xFFFF || count > 0x10000
                      ? EINVAL
                      : sim_bus_grant(static_cast<std::uint16_t>(first), static_cast<unsigned>(count));
      traced.answer = -static_cast<long>(error);
      traced.answer_pending = true;
      return;
    }
    default:
      return;
  }
}

// A SIGSEGV: a byte IN or OUT without the port granted is performed on the
// card; anything else fails the run.
void on_fault() {
  siginfo_t si;
  if (ptrace(PTRACE_GETSIGINFO, program, nullptr, &si) != 0) cannot_trace("PTRACE_GETSIGINFO");
  user_regs_struct regs = get_regs();
  const std::string where = " at " + hex(regs.rip, 12);
  std::uint8_t insn[2];
  // An IN or OUT without permission is a general protection fault: SI_KERNEL.
  if (si.si_code != SI_KERNEL) fail_run("a memory fault (SIGSEGV code " + std::to_string(si.si_code) + ")" + where);
  if (!instruction_at(regs.rip, insn)) fail_run("a fault outside the program's own code" + where);
  const bool out = insn[0] == kOutDx || insn[0] == kOutImm;
  const bool immediate = insn[0] == kOutImm || insn[0] == kInImm;
  if (!out && insn[0] != kInDx && insn[0] != kInImm)
    fail_run("a fault on an instruction other than a byte IN or OUT (" + hex(insn[0], 2) + " " +
             hex(insn[1], 2) + ")" + where);
  const auto port = static_cast<std::uint16_t>(immediate ? insn[1] : regs.rdx & 0xFFFF);
  if (!sim_bus_granted(port))
    fail_run(std::string(out ? "OUT" : "IN") + " at port " + hex(port, 4) + ", outside the granted ports" + where);
  if (out) {
    sim_bus_write(port, static_cast<std::uint8_t>(regs.rax & 0xFF));
  } else {
    regs.rax = (regs.rax & ~0xFFull) | sim_bus_read(port);
  }
  regs.rip += immediate ? 2 : 1;
  set_regs(regs);
}

// Someone sent the runner a signal meant for the run (kill, systemd's
// SIGTERM): the program gets it. Signals of the terminal reach the program
// directly, in the same process group, so they are not sent twice.
extern "C" void pass_on(int signal, siginfo_t* info, void*) {
  if (program > 0 && info->si_code <= 0) kill(program, signal);
}

void catch_signals_for_the_program() {
  struct sigaction action = {};
  action.sa_sigaction = pass_on;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) sigaction(s, &action, nullptr);
}

[[noreturn]] void start_program(char** argv) {
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "%s: cannot be traced: %s\n", kName, std::strerror(errno));
    _exit(kCannotStart);
  }
  // Stopped, so that the runner can set its options before the exec.
  raise(SIGSTOP);
  execvp(argv[0], argv);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", kName, argv[0], std::strerror(errno));
  _exit(kCannotStart);
}

[[noreturn]] void trace_program() {
  int status;
  if (waitpid(program, &status, 0) != program || !WIFSTOPPED(status)) cannot_trace("the program did not start");
  // If the runner dies, the program dies with it: it never runs untraced.
  if (ptrace(PTRACE_SETOPTIONS, program, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) != 0)
    cannot_trace("PTRACE_SETOPTIONS");
  int deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, program, nullptr, deliver) != 0) cannot_trace("PTRACE_SYSCALL");
    deliver = 0;
    if (waitpid(program, &status, 0) != program) {
      if (errno == EINTR) continue;
      cannot_trace("waitpid");
    }
    if (WIFEXITED(status)) finish_and_exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) finish_and_exit(kSignalBase + WTERMSIG(status));
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      on_system_call();
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      // execvp's own failed tries come before; the program's exec is the
      // first that succeeds, and no later one is let through but a
      // launcher's one hand-over.
      if (!traced.started || traced.launched) {
        note_program_code();
        traced.started = true;
        traced.launched = false;
      }
    } else if (stop == SIGSEGV && traced.started) {
      on_fault();
    } else {
      siginfo_t si;
      // A group stop (no signal info) is resumed; a signal is delivered.
      if (ptrace(PTRACE_GETSIGINFO, program, nullptr, &si) == 0) deliver = stop;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--launcher") == 0) {
    traced.launches_left = 1;
    ++first;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: %s [--launcher] PROGRAM [ARGUMENT...]  (the card from the KX20_SIM_* variables)\n",
                 kName);
    return kCannotStart;
  }
  // The program's first argument is the configuration file, which a trace or
  // data file may not be (a launcher's arguments are not the program's).
  const bool launcher = traced.launches_left > 0;
  std::string error = sim_bus_start(environ, !launcher && argc > first + 1 ? argv[first + 1] : nullptr);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return kSimSetupFailed;
  }
  // Output the runner holds must not be written twice, by it and by the program.
  std::fflush(nullptr);
  catch_signals_for_the_program();
  program = fork();
  if (program < 0) cannot_trace("fork");
  if (program == 0) start_program(argv + first);
  trace_program();
}
