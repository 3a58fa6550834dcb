// Fencing the traced program off from the host before it runs: a user namespace of its own, as root also read-only mounts without devices or /sys, and the filter of the watched calls.
//
// In its own user namespace the program holds no right over the host, root
// or not: the kernel refuses it ioperm, iopl, /dev/port and /dev/mem,
// modules, mounts, and any access to a process outside (the runner's memory
// included). Its ids and capability sets read as they would without it, so
// its privilege code sees what a -sim program run the same way sees. Run as
// root it keeps root's access to the files of the host, so those are made
// read-only (it cannot change what a later program, outside the runner, does),
// device nodes cannot be opened but a few harmless ones, and /sys, whose files
// of the PCI devices read and write their ports, is gone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// What the runner finds out before the fork of the program's process.
struct Fence {
  bool privileged = false;  // the program would hold root's ids or capabilities
  // The runner's capability sets (bit N for capability N) and securebits,
  // which the program gets again in its user namespace.
  std::uint64_t bounding = 0, inheritable = 0, ambient = 0;
  int securebits = 0;
  int last_capability = 0;
  uid_t uid = 0;
  std::string uid_map, gid_map, setgroups;  // written into the program's user namespace
};

// In the runner, before the fork: "" or why the program cannot be fenced
// off here (the runner then refuses to start it).
std::string prepare_fence(Fence& fence);

// In the program's process, before its exec. It stops itself once, with
// SIGSTOP, once its user namespace exists, for the runner to call
// write_id_maps. A step that fails ends the process with `failure_code` and
// says why on standard error.
void enter_fence(const Fence& fence, int failure_code);

// In the runner, at that stop; false with errno set when a map cannot be written.
bool write_id_maps(const Fence& fence, pid_t program);
