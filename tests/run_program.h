// Runs a program as a child process and collects what it did: exit, output, and the simulated card's trace and data.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "config_image.h"

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` to a file in the directory and returns its path.
  std::string write(const std::string& name, const Bytes& bytes) const;

 private:
  std::string path_;
};

struct RunOptions {
  std::vector<std::string> env;  // "NAME=value"; the child gets only these and the trace/data pair
  bool trace_and_data = true;    // set KX20_SIM_TRACE and KX20_SIM_DATA to files of the run
  uid_t run_as_uid = 0;          // when not 0 (and we are root): run as this user and group
  gid_t run_as_gid = 0;
  const char* stdout_path = nullptr;  // standard output to this file instead of a captured one
  double timeout_seconds = 60;
  std::function<void(pid_t)> while_running;  // called once the child has started (to signal it, say)
};

struct RunResult {
  bool exited = false;     // ended by itself, not by a signal
  int exit_code = -1;
  int signal = 0;
  std::string out;         // standard output
  std::string err;         // standard error
  std::string trace;       // KX20_SIM_TRACE contents ("" when none was written)
  Bytes data;              // KX20_SIM_DATA contents
  bool trace_exists = false;
};

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Reads a whole file; empty when it does not exist.
std::string read_text(const std::string& path);
Bytes read_bytes(const std::string& path);

// The uid/gid of an unprivileged account to run tests as, or 0 when none exists.
bool unprivileged_account(uid_t& uid, gid_t& gid);

// Empty where this process may trace a child of its own (ptrace), else why not.
std::string ptrace_unavailable();
