// Inside the QEMU guest: runs one case of the hardware programs and keeps what it did, and marks a copy with CAP_SYS_RAWIO.
//
//   kx20-guest-run grant-rawio FILE
//       gives FILE the file capability cap_sys_rawio+ep (what `setcap
//       cap_sys_rawio+ep FILE` does), written as the raw extended attribute.
//   kx20-guest-run run OUTDIR [--as UID:GID[:GROUP]] [--status-after TEXT] [--stdout-closed yes] PROGRAM ARGS...
//       runs PROGRAM with standard input from /dev/null and standard output
//       and error in OUTDIR/stdout and OUTDIR/stderr (standard output closed
//       instead with --stdout-closed), as UID:GID when --as is given, with
//       GROUP as its one supplementary group (a member of the package's group
//       kx20, say) or none; OUTDIR/exit gets "exit N" or "signal N". With
//       --status-after, once TEXT shows in its standard output the program is
//       stopped, its /proc/PID/status copied to OUTDIR/status, and continued;
//       the runner itself stays root.
// Linked statically: the guest may hold nothing but busybox and these programs.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "kx20-guest-run: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::string read_file(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

void write_file(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || close(fd) != 0)
    fail("cannot write " + path);
}

// struct vfs_cap_data, revision 2: the effective flag and bit 17 (CAP_SYS_RAWIO)
// of the permitted set, every number little-endian.
int grant_rawio(const char* file) {
  constexpr unsigned kRevision2 = 0x02000000, kEffective = 0x1, kSysRawio = 17;
  const std::uint32_t words[5] = {kRevision2 | kEffective, 1u << kSysRawio, 0, 0, 0};
  unsigned char value[sizeof words];
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t b = 0; b < 4; ++b) value[4 * i + b] = static_cast<unsigned char>(words[i] >> (8 * b));
  if (setxattr(file, "security.capability", value, sizeof value, 0) != 0) fail(std::string("setxattr ") + file);
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 4) {
    errno = EINVAL;
    fail("run OUTDIR [--as UID:GID[:GROUP]] [--status-after TEXT] [--stdout-closed yes] PROGRAM ARGS...");
  }
  const std::string out_dir = argv[2];
  int i = 3;
  bool as_user = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string status_after;
  bool stdout_closed = false;
  for (; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--as") == 0) {
      unsigned u, g, group;
      const int fields = std::sscanf(argv[i + 1], "%u:%u:%u", &u, &g, &group);
      if (fields < 2) {
        errno = EINVAL;
        fail(std::string("--as ") + argv[i + 1]);
      }
      as_user = true;
      uid = u;
      gid = g;
      if (fields == 3) groups.push_back(group);
    } else if (std::strcmp(argv[i], "--status-after") == 0) {
      status_after = argv[i + 1];
    } else if (std::strcmp(argv[i], "--stdout-closed") == 0) {
      stdout_closed = std::strcmp(argv[i + 1], "yes") == 0;
    } else {
      break;
    }
  }
  const std::string stdout_path = out_dir + "/stdout";
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((out_dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) fail("cannot open the program's files");
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (stdout_closed) close(1);
    if (as_user && (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
                    setresuid(uid, uid, uid) != 0))
      fail("cannot become the user");
    execv(argv[i], argv + i);
    fail(std::string("exec ") + argv[i]);
  }

  int status = 0;
  if (!status_after.empty()) {
    std::string captured = "ended before '" + status_after + "' showed in its output\n";
    for (;;) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      if (read_file(stdout_path).find(status_after) != std::string::npos) {
        kill(pid, SIGSTOP);
        int stopped = 0;
        if (waitpid(pid, &stopped, WUNTRACED) == pid && WIFSTOPPED(stopped)) {
          captured = read_file("/proc/" + std::to_string(pid) + "/status");
          kill(pid, SIGCONT);
        } else {
          status = stopped;
          pid = -1;
        }
        break;
      }
      const timespec pause = {0, 1000000};  // 1 ms
      nanosleep(&pause, nullptr);
    }
    write_file(out_dir + "/status", captured);
  }
  if (pid > 0 && waitpid(pid, &status, 0) != pid) fail("waitpid");
  char result[32];
  if (WIFEXITED(status))
    std::snprintf(result, sizeof result, "exit %d\n", WEXITSTATUS(status));
  else
    std::snprintf(result, sizeof result, "signal %d\n", WTERMSIG(status));
  write_file(out_dir + "/exit", result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "grant-rawio") == 0) return grant_rawio(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return run(argc, argv);
  std::fprintf(stderr, "usage: kx20-guest-run grant-rawio FILE | run OUTDIR [--as UID:GID[:GROUP]] "
                       "[--status-after TEXT] [--stdout-closed yes] PROGRAM ARGS...\n");
  return 2;
}
