// Starting and awaiting QEMU guests, and the bytes of a -sim trace at one port, for the tests that boot guests.
#include "qemu_guest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

std::string hex(unsigned value, int digits) {
  char buf[16];
  // The width is a minimum: hex(0x3FE, 4) gives "03FE", while a value that needs more digits keeps
  // them all.
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

pid_t start_guest(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  // These pointers borrow the strings of `args`, which must stay unchanged until execv; building
  // the array before the fork spares the child any allocation.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int in = open("/dev/null", O_RDONLY);
  // _exit skips the exit handlers and stdio buffers inherited from the parent; wait_for_guest then
  // reports "qemu exited with 127".
  if (out < 0 || in < 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  execv(argv[0], argv.data());
  _exit(127);
}

std::string wait_for_guest(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  for (;;) {
    // Checked before the deadline, so a guest that ended while another was awaited is still judged
    // by its own status.
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return "it did not power off in time";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!WIFEXITED(status)) return "qemu ended by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return "qemu exited with " + std::to_string(WEXITSTATUS(status));
  return {};
}

Bytes written_to(const std::string& trace, std::uint16_t port) {
  Bytes out;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    unsigned p = 0, v = 0;
    // Stays 1 when a line has no repeat count: "OUT 300 FF" adds one byte, "OUT 300 FF x8" eight.
    unsigned long n = 1;
    char dir[4] = {};
    int fields = std::sscanf(line.c_str(), "%3s %x %x x%lu", dir, &p, &v, &n);
    if (fields >= 3 && std::strcmp(dir, "OUT") == 0 && p == port) out.insert(out.end(), n, static_cast<std::uint8_t>(v));
  }
  return out;
}
