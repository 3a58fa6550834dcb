// The system calls at which the traced program stops for the runner: the port request, the execution of a program, and every call through which it could reach a port or a process outside the runner's watch.
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <string>
#include <vector>

enum class CallKind {
  PortRequest,  // ioperm: answered by the runner, never made
  Execute,      // execve, execveat: let through while a program is still to be started
  Refused,      // fails the run
  NotWatched,   // stopped by a filter of the program's own: let through
};

struct WatchedCall {
  CallKind kind;
  std::string reason;  // for a refused call: what the program attempted
};

// What the runner makes of system call `nr` of the x86-64 architecture,
// stopped by the filter with these arguments.
WatchedCall watched_call(long nr, const std::uint64_t args[6]);

// The seccomp filter that stops the program at each watched call, and at
// every call of another architecture (32-bit or x32), for the runner to
// decide. With no runner attached such a call fails with ENOSYS instead of
// being made, so the program cannot get round it by escaping the trace.
std::vector<sock_filter> watch_filter();
