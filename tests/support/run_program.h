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
  // Makes a FIFO in the directory, open to every user, and returns its path.
  std::string fifo(const std::string& name) const;

 private:
  std::string path_;
};

struct RunOptions {
  std::vector<std::string> env;  // "NAME=value"; the child gets only these and the trace/data pair
  bool trace_and_data = true;    // set KX20_SIM_TRACE and KX20_SIM_DATA to files of the run
  // When not 0 (and we are root): run as this user and group. The program is
  // then run from a copy in the run's own folder, which that user may enter,
  // since the build tree may lie where only its owner can (a home folder of
  // mode 0700, a mktemp -d folder); the copy keeps the original's mode bits.
  uid_t run_as_uid = 0;
  gid_t run_as_gid = 0;
  bool ignore_break = false;     // start the program with SIGINT ignored, as a background job is
  const char* stdout_path = nullptr;  // standard output to this file instead of a captured one
  // Standard output a pipe whose reader has gone before the program starts,
  // with SIGPIPE as a shell leaves it (`program | head -0`); nothing is captured.
  bool stdout_reader_gone = false;
  const char* stderr_path = nullptr;  // standard error to this file instead of a captured one
  const char* cwd = nullptr;          // the child's working directory, when not the test's
  double timeout_seconds = 60;
  std::function<void(pid_t)> while_running;  // called once the child has started (to signal it, say)
};

struct RunResult {
  // Empty when the program started; otherwise the step that failed in the
  // child before the program ran, and why ("execve: Permission denied").
  std::string start_error;
  bool exited = false;     // ended by itself, not by a signal
  int exit_code = -1;
  int signal = 0;
  std::string out;         // standard output
  std::string err;         // standard error
  std::string trace;       // KX20_SIM_TRACE contents ("" when none was written)
  Bytes data;              // KX20_SIM_DATA contents
  bool trace_exists = false;
};

// A program that could not be started fails the test with the reason,
// except a run as another user, whose test decides (see SKIP_IF_NOT_STARTED).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// For a test whose run as another user is a condition it could not set up:
// skips the test with the reason instead of failing it on a code of the child's.
#define SKIP_IF_NOT_STARTED(result)                                                        \
  do {                                                                                      \
    if (!(result).start_error.empty())                                                      \
      GTEST_SKIP() << "cannot run the program as the unprivileged user: " << (result).start_error; \
  } while (0)

// A pseudo-terminal in raw mode, so a program's standard output can be a
// terminal and the bytes it wrote are read back exactly.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return slave_ >= 0; }  // false where the host offers none
  const char* path() const { return path_.c_str(); }
  // Everything written to the terminal so far.
  std::string drain();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// The path of the program `name` in a folder of PATH, or "" when none has it.
std::string find_in_path(const std::string& name);

// Reads a whole file; empty when it does not exist.
std::string read_text(const std::string& path);
Bytes read_bytes(const std::string& path);

// The uid/gid of an unprivileged account to run tests as, or 0 when none exists.
bool unprivileged_account(uid_t& uid, gid_t& gid);

// Empty where this process may trace a child of its own (ptrace), else why not.
std::string ptrace_unavailable();

// Empty where the trap-and-emulate runner `runner` can run a program here,
// as the user `uid` (0: this process's own), else why not: where this
// host leaves a way round its fence that it cannot close, it refuses to
// start the program and says why.
std::string trap_emulate_unavailable(const std::string& runner, uid_t uid = 0, gid_t gid = 0);

// The one form in which a test says that a tool it needs is missing, with the
// command that installs it: "COMMAND is not installed (install it: apt-get
// install PACKAGE)". The tools and their packages are listed in
// tools/testing/test-tools.list.
std::string missing_tool(const std::string& command, const std::string& package);
