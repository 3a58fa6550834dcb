// Child-process runner for the end-to-end tests.
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kx20-test-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated buffer,
  // and path_ is read back from that buffer afterwards.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  // Readable and searchable by anyone, so a test may run a program as another user.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  // Passing an error_code keeps remove_all from throwing out of the destructor; a failed removal
  // is ignored.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
  std::string p = file(name);
  if (!write_file(p, bytes)) throw std::runtime_error("cannot write " + p);
  return p;
}

// A file that cannot be opened reads as an empty string, which is how run_program reports a trace
// or data file that was not created.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Bytes read_bytes(const std::string& path) {
  std::string s = read_text(path);
  return Bytes(s.begin(), s.end());
}

// Takes the first listed account that exists and is not uid 0, since run_program reads uid 0 as
// "do not switch user". On false, uid and gid are left unchanged.
bool unprivileged_account(uid_t& uid, gid_t& gid) {
  for (const char* name : {"nobody", "daemon"}) {
    if (const passwd* pw = getpwnam(name); pw != nullptr && pw->pw_uid != 0) {
      uid = pw->pw_uid;
      gid = pw->pw_gid;
      return true;
    }
  }
  return false;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  TempDir dir;
  std::vector<std::string> env = options.env;
  const std::string trace_path = dir.file("trace"), data_path = dir.file("data");
  if (options.trace_and_data) {
    env.push_back("KX20_SIM_TRACE=" + trace_path);
    env.push_back("KX20_SIM_DATA=" + data_path);
  }
  // The child gives up root before execve, so it must own the folder to create its trace and data
  // files there.
  if (options.run_as_uid != 0) chown(dir.path().c_str(), options.run_as_uid, options.run_as_gid);
  const std::string out_path = options.stdout_path ? options.stdout_path : dir.file("stdout");
  const std::string err_path = dir.file("stderr");

  // argv and envp only borrow pointers into program, args and env, so those strings must not
  // change between here and execve.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    // A caller's stdout_path is opened without O_CREAT, so it must already exist.
    int out = options.stdout_path ? open(out_path.c_str(), O_WRONLY)
                                  : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(201);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.run_as_uid != 0) {
      // Groups go first and the uid last, because after setuid the process would lack the
      // privilege to change its groups.
      if (setgroups(0, nullptr) != 0 || setgid(options.run_as_gid) != 0 ||
          setuid(options.run_as_uid) != 0)
        _exit(203);
    }
    // An ignored signal stays ignored across execve, so SIGINT is reset in case the test process
    // ignores it.
    signal(SIGINT, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(204);
  }

  // The callback finishes before the deadline is computed, so its time does not count towards
  // timeout_seconds.
  if (options.while_running) options.while_running(pid);
  RunResult r;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration<double>(options.timeout_seconds);
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // A child killed here is still reaped, and normally shows exited false, exit_code -1 and
      // signal 9.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.exited = WIFEXITED(status);
  r.exit_code = r.exited ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (!options.stdout_path) r.out = read_text(out_path);
  r.err = read_text(err_path);
  r.trace_exists = std::filesystem::exists(trace_path);
  r.trace = read_text(trace_path);
  r.data = read_bytes(data_path);
  return r;
}

std::string ptrace_unavailable() {
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  // The exit status carries errno back to the parent: on Linux, EPERM gives status 1, which
  // strerror turns into "Operation not permitted". Trying it in a child leaves the test process
  // itself untraced.
  if (pid == 0) _exit(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : errno);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return std::string("ptrace is not allowed here: ") + std::strerror(WEXITSTATUS(status));
}
