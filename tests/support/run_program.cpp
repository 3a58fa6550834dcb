// Child-process runner for the end-to-end tests.
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <map>
#include <thread>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kx20-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  // Readable and searchable by anyone, so a test may run a program as another user.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
  std::string p = file(name);
  if (!write_file(p, bytes)) throw std::runtime_error("cannot write " + p);
  return p;
}

std::string TempDir::fifo(const std::string& name) const {
  std::string p = file(name);
  // chmod, since the umask may have taken bits off mkfifo's mode.
  if (mkfifo(p.c_str(), 0666) != 0 || chmod(p.c_str(), 0666) != 0)
    throw std::runtime_error("cannot make the FIFO " + p + ": " + std::strerror(errno));
  return p;
}

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
  return {};
}

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  path_ = ptsname(master_);
  slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return;
  termios raw;
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);  // no line-end translation
  tcsetattr(slave_, TCSANOW, &raw);
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

std::string PseudoTerminal::drain() {
  std::string text;
  pollfd p{master_, POLLIN, 0};
  char buf[4096];
  // The slave stays open here, so the master never reports the end: stop
  // once nothing more comes.
  while (master_ >= 0 && poll(&p, 1, 100) > 0) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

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

namespace {

// What the child tells the parent when it cannot start the program: the step
// and its errno. The pipe is closed on exec, so a start that works sends nothing.
struct StartFailure {
  char step[16];
  int error;
};

[[noreturn]] void child_failed(int pipe_fd, const char* step) {
  StartFailure f{};
  std::strncpy(f.step, step, sizeof f.step - 1);
  f.error = errno;
  ssize_t ignored = write(pipe_fd, &f, sizeof f);
  (void)ignored;
  _exit(127);
}

// Whether any user may reach and run `program` where it is: every folder on
// its way searchable by all, the file executable by all.
bool runnable_by_anyone(const std::string& program) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::canonical(program, ec);
  if (ec) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  for (path = path.parent_path(); !path.empty(); path = path.parent_path()) {
    if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (path == path.root_path()) break;
  }
  return true;
}

// A copy of `program` in `dir` as it was installed: the same owner, group and
// mode bits (a setuid or setgid copy stays one), and the same file
// capabilities. Root, who makes it, may set them all.
std::string copy_into(const TempDir& dir, const std::string& program) {
  std::string copy = dir.file(std::filesystem::path(program).filename().string());
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  struct stat st;
  // The owner first, since a change of owner clears the set-id bits and the
  // capabilities; then the mode; the capabilities last.
  if (stat(program.c_str(), &st) != 0 || chown(copy.c_str(), st.st_uid, st.st_gid) != 0 ||
      chmod(copy.c_str(), st.st_mode & 07777) != 0)
    throw std::runtime_error("cannot copy " + program);
  char caps[256];
  ssize_t n = getxattr(program.c_str(), "security.capability", caps, sizeof caps);
  if (n > 0 && setxattr(copy.c_str(), "security.capability", caps, static_cast<size_t>(n), 0) != 0)
    throw std::runtime_error("cannot copy the capabilities of " + program);
  return copy;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  TempDir dir;
  std::vector<std::string> env = options.env;
  const std::string trace_path = dir.file("trace"), data_path = dir.file("data");
  if (options.trace_and_data) {
    env.push_back("KX20_SIM_TRACE=" + trace_path);
    env.push_back("KX20_SIM_DATA=" + data_path);
  }
  const bool as_user = options.run_as_uid != 0;
  // A program the user cannot reach where it is (a build tree in a folder
  // only root may enter) is run as a copy from the run's own folder.
  const std::string executable = as_user && !runnable_by_anyone(program) ? copy_into(dir, program) : program;
  if (as_user) chown(dir.path().c_str(), options.run_as_uid, options.run_as_gid);
  const std::string out_path = options.stdout_path ? options.stdout_path : dir.file("stdout");
  const std::string err_path = options.stderr_path ? options.stderr_path : dir.file("stderr");

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(report[0]);
    int in = open("/dev/null", O_RDONLY);
    int out = options.stdout_path ? open(out_path.c_str(), O_WRONLY)
                                  : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.stdout_reader_gone) {
      int ends[2];
      if (pipe(ends) != 0) child_failed(report[1], "pipe");
      close(ends[0]);
      close(out);
      out = ends[1];
    }
    int err = options.stderr_path ? open(err_path.c_str(), O_WRONLY)
                                  : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) child_failed(report[1], "open");
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (as_user) {
      if (setgroups(0, nullptr) != 0 || setgid(options.run_as_gid) != 0 ||
          setuid(options.run_as_uid) != 0)
        child_failed(report[1], "setuid");
      // The test's own working folder may be closed to that user.
      if (chdir(dir.path().c_str()) != 0) child_failed(report[1], "chdir");
    }
    signal(SIGINT, options.ignore_break ? SIG_IGN : SIG_DFL);
    // As a shell starts a program, whatever the test's own parent left ignored.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (options.cwd != nullptr && chdir(options.cwd) != 0) child_failed(report[1], "chdir");
    execve(executable.c_str(), argv.data(), envp.data());
    child_failed(report[1], "execve");
  }
  close(report[1]);
  RunResult r;
  StartFailure failure{};
  ssize_t got;
  do {
    got = read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure))
    r.start_error = std::string(failure.step) + ": " + std::strerror(failure.error);

  if (r.start_error.empty() && options.while_running) options.while_running(pid);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration<double>(options.timeout_seconds);
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.exited = WIFEXITED(status);
  r.exit_code = r.exited ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (!r.start_error.empty()) {
    r.exited = false;  // the program never ran: nothing it did can pass for a result
    r.exit_code = -1;
    if (!as_user) ADD_FAILURE() << "cannot start " << program << ": " << r.start_error;
  }
  if (!options.stdout_path && !options.stdout_reader_gone) r.out = read_text(out_path);
  if (!options.stderr_path) r.err = read_text(err_path);
  r.trace_exists = std::filesystem::exists(trace_path);
  r.trace = read_text(trace_path);
  r.data = read_bytes(data_path);
  return r;
}

std::string ptrace_unavailable() {
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) _exit(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : errno);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return std::string("ptrace is not allowed here: ") + std::strerror(WEXITSTATUS(status));
}

std::string trap_emulate_unavailable(const std::string& runner, uid_t uid, gid_t gid) {
  static std::map<uid_t, std::string> known;  // one try per user and test program
  if (auto k = known.find(uid); k != known.end()) return k->second;
  std::string& reason = known[uid];
  reason = ptrace_unavailable();
  if (!reason.empty()) return reason;
  RunOptions o;
  o.trace_and_data = false;
  o.env = {"ASAN_OPTIONS=detect_leaks=0"};
  o.run_as_uid = uid;
  o.run_as_gid = gid;
  RunResult r = run_program(runner, {"/bin/true"}, o);
  if (!r.start_error.empty()) reason = "cannot run trap-emulate as the user: " + r.start_error;
  else if (!r.exited || r.exit_code != 0) reason = "trap-emulate cannot run a program here: " + r.err;
  return reason;
}

std::string missing_tool(const std::string& command, const std::string& package) {
  return command + " is not installed (install it: apt-get install " + package + ")";
}
