// The system calls at which the traced program stops for the runner, and the seccomp filter that stops it there.
#include "watched_calls.h"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>

#include <cstddef>
#include <iterator>

namespace {

// When a call is watched: always, or only with a given argument.
enum class When {
  Always,
  ArgumentIs,   // argument `arg` (its low 32 bits) equals `value`; rules of one call
                // and argument stand together
  MakesDevice,  // argument `arg` is a file mode of a character or block device
};

struct Rule {
  long nr;
  CallKind kind;
  const char* reason;  // for a refused call
  When when = When::Always;
  int arg = 0;
  std::uint32_t value = 0;
};

constexpr char kNewProcess[] = "a new process or thread, which would run untraced";

// The calls a load makes are not here; nor are those the kernel refuses the
// program by itself, since it runs in a user namespace of its own (no right
// over the host: ports, /dev/port, modules, mounts) and, as root, over
// read-only mounts without devices or /sys (see fence.h). What is here is
// what stays open to it all the same.
const Rule kRules[] = {
    {SYS_ioperm, CallKind::PortRequest, nullptr},
    {SYS_execve, CallKind::Execute, nullptr},
    {SYS_execveat, CallKind::Execute, nullptr},
    {SYS_iopl, CallKind::Refused, "iopl, which would open every port"},
    {SYS_fork, CallKind::Refused, kNewProcess},
    {SYS_vfork, CallKind::Refused, kNewProcess},
    {SYS_clone, CallKind::Refused, kNewProcess},
    {SYS_clone3, CallKind::Refused, kNewProcess},
    {SYS_ptrace, CallKind::Refused, "ptrace, which reaches into another process"},
    {SYS_process_vm_readv, CallKind::Refused, "another process's memory (process_vm_readv)"},
    {SYS_process_vm_writev, CallKind::Refused, "another process's memory (process_vm_writev)"},
    {SYS_pidfd_getfd, CallKind::Refused, "another process's open files (pidfd_getfd)"},
    // In namespaces of its own it could mount /sys again, whose files of
    // the PCI devices read and write their ports.
    {SYS_unshare, CallKind::Refused, "new namespaces (unshare), in which /sys could be mounted again"},
    {SYS_mknod, CallKind::Refused, "a device node (mknod), which could be /dev/port", When::MakesDevice, 1},
    {SYS_mknodat, CallKind::Refused, "a device node (mknodat), which could be /dev/port", When::MakesDevice, 2},
    // A service manager or any daemon on a socket could start a program
    // outside the runner's watch, with its rights.
    {SYS_socket, CallKind::Refused, "a socket, through which another process could be made to act"},
    {SYS_io_uring_setup, CallKind::Refused, "an io_uring, whose operations no system call shows"},
    // Input pushed into the terminal would be read, and run, by the shell.
    {SYS_ioctl, CallKind::Refused, "input pushed into a terminal (TIOCSTI), which a shell would run",
     When::ArgumentIs, 1, TIOCSTI},
    {SYS_ioctl, CallKind::Refused, "a selection pasted into a console (TIOCLINUX), which a shell would run",
     When::ArgumentIs, 1, TIOCLINUX},
};

bool is_device_mode(std::uint64_t mode) {
  const auto type = static_cast<std::uint32_t>(mode) & S_IFMT;
  return type == S_IFCHR || type == S_IFBLK;
}

bool applies(const Rule& r, const std::uint64_t args[6]) {
  switch (r.when) {
    case When::Always: return true;
    case When::ArgumentIs: return static_cast<std::uint32_t>(args[r.arg]) == r.value;
    case When::MakesDevice: return is_device_mode(args[r.arg]);
  }
  return false;
}

// A filter program being written; jumps go to the next instruction, or to
// the filter's two verdicts at its end.
class FilterWriter {
 public:
  enum Target { kNext, kAllow, kTrace };

  void load(std::uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void mask(std::uint32_t bits) { code_.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, bits)); }
  void jump_if_equal(std::uint32_t value, Target yes, Target no = kNext) { jump(BPF_JEQ, value, yes, no); }
  void jump_if_set(std::uint32_t bits, Target yes) { jump(BPF_JSET, bits, yes, kNext); }
  // Skips the next `count` instructions unless A equals `value`.
  void unless_equal_skip(std::uint32_t value, std::uint8_t count) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, count));
  }

  std::vector<sock_filter> finish() {
    const std::size_t allow = code_.size(), trace = allow + 1;
    for (const auto& j : jumps_) {
      code_[j.at].jt = offset(j.at, j.yes, allow, trace);
      code_[j.at].jf = offset(j.at, j.no, allow, trace);
    }
    code_.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    code_.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    return code_;
  }

 private:
  struct Jump {
    std::size_t at;
    Target yes, no;
  };
  void jump(std::uint16_t test, std::uint32_t value, Target yes, Target no) {
    jumps_.push_back({code_.size(), yes, no});
    code_.push_back(BPF_JUMP(BPF_JMP | test | BPF_K, value, 0, 0));
  }
  static std::uint8_t offset(std::size_t at, Target t, std::size_t allow, std::size_t trace) {
    if (t == kNext) return 0;
    return static_cast<std::uint8_t>((t == kAllow ? allow : trace) - at - 1);
  }

  std::vector<sock_filter> code_;
  std::vector<Jump> jumps_;
};

constexpr std::uint32_t argument_offset(int arg) {
  // The low 32 bits of the argument, on this little-endian machine.
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * arg);
}

}  // namespace

WatchedCall watched_call(long nr, const std::uint64_t args[6]) {
  for (const auto& r : kRules)
    if (r.nr == nr && applies(r, args)) return {r.kind, r.reason != nullptr ? r.reason : ""};
  return {CallKind::NotWatched, ""};
}

std::vector<sock_filter> watch_filter() {
  using W = FilterWriter;
  W f;
  f.load(offsetof(seccomp_data, arch));
  f.jump_if_equal(AUDIT_ARCH_X86_64, W::kNext, W::kTrace);
  f.load(offsetof(seccomp_data, nr));
  f.jump_if_set(__X32_SYSCALL_BIT, W::kTrace);
  for (const auto& r : kRules)
    if (r.when == When::Always) f.jump_if_equal(static_cast<std::uint32_t>(r.nr), W::kTrace);
  // Each of these ends in a verdict, since it loads an argument over the
  // call number; the values of one call's argument are tested together.
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    const Rule& r = kRules[i];
    if (r.when == When::ArgumentIs) {
      if (i > 0 && kRules[i - 1].when == When::ArgumentIs && kRules[i - 1].nr == r.nr) continue;
      std::vector<std::uint32_t> values;
      for (std::size_t k = i; k < std::size(kRules) && kRules[k].nr == r.nr && kRules[k].when == When::ArgumentIs;
           ++k)
        values.push_back(kRules[k].value);
      f.unless_equal_skip(static_cast<std::uint32_t>(r.nr), static_cast<std::uint8_t>(1 + values.size()));
      f.load(argument_offset(r.arg));
      for (std::size_t k = 0; k + 1 < values.size(); ++k) f.jump_if_equal(values[k], W::kTrace);
      f.jump_if_equal(values.back(), W::kTrace, W::kAllow);
    } else if (r.when == When::MakesDevice) {
      f.unless_equal_skip(static_cast<std::uint32_t>(r.nr), 4);
      f.load(argument_offset(r.arg));
      f.mask(S_IFMT);
      f.jump_if_equal(S_IFCHR, W::kTrace);
      f.jump_if_equal(S_IFBLK, W::kTrace, W::kAllow);
    }
  }
  return f.finish();
}
