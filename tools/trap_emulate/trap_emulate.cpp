// Runs a hardware program (kxload, bitpump) under ptrace with the simulated KX20 at its ports: trap and emulate.
//
//   trap-emulate [--launcher] PROGRAM [ARGUMENT...]
//
// The card is the -sim programs' own simulated card, set up by the same
// KX20_SIM_* variables (KX20_SIM_BASE, KX20_SIM_CARD, KX20_SIM_STATUS_BITS,
// KX20_SIM_TRACE, KX20_SIM_DATA; see docs/simulated-card.md), so its trace and
// data files compare byte for byte with a -sim program's for the same file
// and mode. PROGRAM (looked up in PATH when it holds no slash) gets the
// arguments, the environment, standard input, output and error unchanged.
//
// How: the program runs fenced off from the host (fence.h), and stops for
// the runner at each watched system call (watched_calls.h). Its port
// request, its one ioperm call, is answered as the simulated card answers a
// -sim program's (granted, or EACCES in mode deny) without being made: the
// call number becomes -1, so the kernel skips it, and the result is set.
// Only the card's two ports, B and B+1 of KX20_SIM_BASE, are ever granted.
// With no port granted by the kernel, every IN and OUT the program executes
// faults; the fault reaches this runner as SIGSEGV, which performs the
// access on the simulated card, sets AL for an IN, steps over the
// instruction and lets the program go on.
//
// The program fails the run, is killed and the reason goes to standard
// error, when it asks for other ports than the card's two or asks a second
// time, calls iopl, forks, clones or executes another program (which would
// escape the runner), makes a 32-bit system call, executes an IN or OUT at a
// port outside the granted range, faults on any other instruction, or makes
// any other watched call (another process's memory, a device node, a
// socket, new namespaces, input pushed into a terminal).
//
// With --launcher, PROGRAM is not the program itself but what starts it, as
// a systemd unit's ExecStart shell does: it may execute one other program,
// once, before any port request; that one is the program run as above.
//
// Exit status: the program's own; 128+N when signal N ended it; 124 when it
// failed the run as above; 125 when the card's settings or files are
// unusable (before the program starts, as for the -sim programs), or the
// trace or data could not be written; 126 when it cannot be started or
// traced, or this host leaves a way round the fence that the runner cannot
// close (it then says which). Signals sent to the runner itself (kill,
// systemd's SIGTERM) are passed on to the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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

#include "fence.h"
#include "sim_bus.h"
#include "sim_settings.h"
#include "watched_calls.h"

extern char** environ;

namespace {

constexpr int kRunFailed = 124;
constexpr int kCannotStart = 126;
constexpr int kSignalBase = 128;

constexpr char kName[] = "trap-emulate";

// The byte forms of IN and OUT: with the port in DX, or as an 8-bit immediate.
constexpr std::uint8_t kOutDx = 0xEE, kInDx = 0xEC, kOutImm = 0xE6, kInImm = 0xE4;

// The card's two ports, the only ones ever granted.
constexpr unsigned kCardPorts = 2;

// The signals meant for the run, which the runner passes on to the program.
constexpr int kPassedOn[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

pid_t program = -1;

// The program's life under the runner, in order.
enum class Stage {
  Starting,      // the runner's own code in the new process, before the exec of PROGRAM
  Launching,     // PROGRAM is a launcher (--launcher): it may execute the program
  Running,       // the program runs and has not asked for ports
  PortsAnswered, // its one port request has been answered
};

// A piece of the program's own code: where it is mapped and where in the
// executable file it comes from.
struct CodeMapping {
  std::uint64_t start, end, file_offset;
};

struct Program {
  Stage stage = Stage::Starting;
  bool launcher = false;  // --launcher: a launcher runs first
  std::uint16_t card_base = 0;
  int exe_fd = -1;  // the executable, read for the instruction at a fault
  std::vector<CodeMapping> code;
  std::unordered_map<std::uint64_t, std::array<std::uint8_t, 2>> instructions;  // by address, once read
} traced;

[[noreturn]] void finish_and_exit(int code) {
  if (!sim_bus_finish() && code != kRunFailed) code = kSimSetupFailed;
  std::exit(code);
}

// The program has done what no run of the card's programs may: it is killed
// where it stands, before the system call or instruction takes effect.
[[noreturn]] void fail_run(const std::string& reason) {
  kill(program, SIGKILL);
  // The handlers restart it (SA_RESTART), so a signal does not cut it short.
  waitpid(program, nullptr, 0);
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

std::string ports_text(std::uint64_t first, std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " port" : " ports") + " from " + hex(first, 4);
}

// The one port request: answered, never made. The call number -1 makes the
// kernel skip the call, so no port is opened, even as root on a machine
// with the card, and the result set here is what the program gets.
void answer_port_request(const std::uint64_t args[6]) {
  const auto first = args[0], count = args[1], turn_on = args[2];
  if (traced.stage == Stage::PortsAnswered) fail_run("a second port request (ioperm)");
  if (turn_on == 0) fail_run("a port request that gives ports up (ioperm with 0)");
  const unsigned base = traced.card_base;
  if (first != base || count != kCardPorts)
    fail_run("a port request for " + ports_text(first, count) + ", where only the card's two ports " +
             hex(base, 4) + " and " + hex(base + 1, 4) + " are granted");
  traced.stage = Stage::PortsAnswered;
  const int error = sim_bus_grant(static_cast<std::uint16_t>(base), kCardPorts);
  user_regs_struct regs = get_regs();
  regs.orig_rax = static_cast<unsigned long long>(-1);
  regs.rax = static_cast<unsigned long long>(-static_cast<long>(error));
  set_regs(regs);
}

// A stop at a watched system call, before the call is made.
void on_system_call() {
  __ptrace_syscall_info info;
  if (ptrace(PTRACE_GET_SYSCALL_INFO, program, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
      info.op != PTRACE_SYSCALL_INFO_SECCOMP)
    cannot_trace("PTRACE_GET_SYSCALL_INFO");
  const auto nr = static_cast<long>(info.seccomp.nr);
  if (info.arch != AUDIT_ARCH_X86_64 || (nr & __X32_SYSCALL_BIT) != 0)
    fail_run("a system call of another architecture (" + std::to_string(nr) + ")");
  const WatchedCall call = watched_call(nr, info.seccomp.args);
  switch (call.kind) {
    case CallKind::PortRequest:
      answer_port_request(info.seccomp.args);
      return;
    case CallKind::Execute:
      // The runner's own start of PROGRAM (execvp's tries), or a launcher's
      // hand-over before it asked for ports: it holds nothing then, and the
      // program it starts is traced as it was. The exec itself, once it
      // succeeds, moves the stage on.
      if (traced.stage == Stage::Starting || traced.stage == Stage::Launching) return;
      fail_run("the execution of another program");
    case CallKind::Refused:
      if (nr == SYS_iopl) fail_run(call.reason + ", at " + hex(info.instruction_pointer, 12));
      fail_run(call.reason);
    case CallKind::NotWatched:
      return;
  }
}

// The exec that succeeded: PROGRAM's own, then a launcher's one hand-over.
// No other gets this far (on_system_call stops it).
void on_exec() {
  note_program_code();
  traced.stage = traced.stage == Stage::Starting && traced.launcher ? Stage::Launching : Stage::Running;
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
  if (info->si_code <= 0) kill(program, signal);
}

// Installed once the program's process exists: until then the signals are
// held (blocked), and one that came meanwhile is passed on as soon as they
// are let through.
void pass_signals_on_to_the_program() {
  struct sigaction action = {};
  action.sa_sigaction = pass_on;
  // So no wait of the runner's is cut short.
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int s : kPassedOn) sigaction(s, &action, nullptr);
}

// In the new process: fenced off, then PROGRAM. The signals the runner holds
// are held here too, so that one meant for the run cannot end this process
// unseen or be lost before the runner traces it; they are let through just
// before the exec, where one that came meanwhile ends it.
[[noreturn]] void start_program(char** argv, const Fence& fence, const sigset_t& original_mask) {
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "%s: cannot be traced: %s\n", kName, std::strerror(errno));
    _exit(kCannotStart);
  }
  // Stopped, so that the runner can set its options first.
  raise(SIGSTOP);
  enter_fence(fence, kCannotStart);
  sigprocmask(SIG_SETMASK, &original_mask, nullptr);
  execvp(argv[0], argv);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", kName, argv[0], std::strerror(errno));
  _exit(kCannotStart);
}

// Waits for the new process's own SIGSTOP; its end before that is the run's.
void wait_for_own_stop() {
  int status;
  if (waitpid(program, &status, 0) != program) cannot_trace("waitpid");
  if (WIFEXITED(status)) finish_and_exit(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) finish_and_exit(kSignalBase + WTERMSIG(status));
  if (WSTOPSIG(status) != SIGSTOP) {
    errno = EINVAL;
    cannot_trace("the program did not start");
  }
}

[[noreturn]] void trace_program(const Fence& fence) {
  wait_for_own_stop();
  // If the runner dies, the program dies with it: it never runs untraced.
  if (ptrace(PTRACE_SETOPTIONS, program, nullptr,
             PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) != 0)
    cannot_trace("PTRACE_SETOPTIONS");
  // On to its user namespace, whose ids only the runner can map.
  if (ptrace(PTRACE_CONT, program, nullptr, 0) != 0) cannot_trace("PTRACE_CONT");
  wait_for_own_stop();
  if (!write_id_maps(fence, program)) cannot_trace("cannot map the ids of the program's user namespace");
  int deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_CONT, program, nullptr, deliver) != 0) cannot_trace("PTRACE_CONT");
    deliver = 0;
    int status;
    // Restarted after a signal (SA_RESTART); without WUNTRACED or
    // WCONTINUED, all it reports of the traced program is its end or a stop.
    if (waitpid(program, &status, 0) != program) cannot_trace("waitpid");
    if (WIFEXITED(status)) finish_and_exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) finish_and_exit(kSignalBase + WTERMSIG(status));
    const int stop = WSTOPSIG(status), event = status >> 16;
    if (event == PTRACE_EVENT_SECCOMP) {
      on_system_call();
    } else if (event == PTRACE_EVENT_EXEC) {
      on_exec();
    } else if (stop == SIGSEGV && traced.stage != Stage::Starting) {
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
    traced.launcher = true;
    ++first;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: %s [--launcher] PROGRAM [ARGUMENT...]  (the card from the KX20_SIM_* variables)\n",
                 kName);
    return kCannotStart;
  }
  // The signals meant for the run are held until the program's process
  // exists to take them (pass_signals_on_to_the_program).
  sigset_t held, original_mask;
  sigemptyset(&held);
  for (int s : kPassedOn) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, &original_mask);
  // The traced program runs as the same user: were the runner dumpable, it
  // could rewrite the runner's memory (process_vm_writev) and go untraced.
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
    cannot_trace("cannot make the runner non-dumpable");
  Fence fence;
  if (std::string why = prepare_fence(fence); !why.empty()) {
    std::fprintf(stderr, "%s: %s; the program is not run\n", kName, why.c_str());
    return kCannotStart;
  }
  // The program's first argument is the configuration file, which a trace or
  // data file may not be (a launcher's arguments are not the program's).
  std::string error =
      sim_bus_start(environ, !traced.launcher && argc > first + 1 ? argv[first + 1] : nullptr);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return kSimSetupFailed;
  }
  SimSettings settings;
  load_sim_settings(environ, settings);  // as sim_bus_start read them
  traced.card_base = settings.base;
  // Output the runner holds must not be written twice, by it and by the program.
  std::fflush(nullptr);
  program = fork();
  if (program < 0) cannot_trace("fork");
  if (program == 0) start_program(argv + first, fence, original_mask);
  pass_signals_on_to_the_program();
  sigprocmask(SIG_SETMASK, &original_mask, nullptr);
  trace_program(fence);
}
