// The trap-and-emulate runner's own mechanics: the port request answered without being made, each IN and OUT performed on the simulated card, and every act no load needs refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config_image.h"
#include "run_program.h"
#include "trace_builder.h"

namespace {

const std::string kRunner = TRAP_EMULATE;
const std::string kProbe = TRAP_PROBE;

class TrapEmulate : public testing::Test {
 protected:
  void SetUp() override {
    if (kRunner.empty()) GTEST_SKIP() << "trap and emulate needs x86-64 Linux; trap-emulate is not built";
    if (std::string reason = trap_emulate_unavailable(kRunner); !reason.empty()) GTEST_SKIP() << reason;
  }
  static RunOptions options(std::vector<std::string> env) {
    RunOptions o;
    o.env = std::move(env);
    // The leak checker of a sanitizer build cannot work in a traced process.
    o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    o.timeout_seconds = 20;
    return o;
  }
  // Who a table runs as: this test's user and, when that is root, an
  // unprivileged one too, since the program is fenced off otherwise then.
  struct Users {
    std::vector<std::pair<std::string, uid_t>> list = {{"as this test's user", 0}};
    gid_t gid = 0;
    std::string unavailable;  // why the runner cannot run as the unprivileged user
  };
  static Users both_users() {
    Users u;
    uid_t uid = 0;
    if (geteuid() != 0 || !unprivileged_account(uid, u.gid)) return u;
    u.unavailable = trap_emulate_unavailable(kRunner, uid, u.gid);
    if (u.unavailable.empty()) u.list.push_back({"as an unprivileged user", uid});
    return u;
  }
  static RunResult run(const std::vector<std::string>& args, std::vector<std::string> env = {},
                       const std::function<void(pid_t)>& while_running = {}) {
    RunOptions o = options(std::move(env));
    o.while_running = while_running;
    return run_program(kRunner, args, o);
  }
};

}  // namespace

// Had the kernel carried out the request, it would have refused it (a host
// without ioperm, or not root: the probe would end with the error) or granted
// it (the accesses would not fault and the trace would stay empty); only a
// request answered by the runner gives these runs.
TEST_F(TrapEmulate, AnswersThePortRequestAndPerformsEachAccess) {
  const std::string load = TraceBuilder().out(0x301, 0x05).in(0x301, 0x00).out(0x300, 0xAA).str();
  struct Case {
    const char* name;
    std::string mode, base;
    std::vector<std::string> env;
    int code;
    std::string out, trace;
    Bytes data;
  } cases[] = {
      {"a load's first accesses", "load", "300", {}, 0, "status 00\n", load, {0xAA}},
      {"status bits", "load", "300", {"KX20_SIM_STATUS_BITS=FE"}, 0, "status FE\n",
       TraceBuilder().out(0x301, 0x05).in(0x301, 0xFE).out(0x300, 0xAA).str(), {0xAA}},
      {"busy card", "load", "300", {"KX20_SIM_CARD=busy"}, 0, "status FF\n",
       TraceBuilder().out(0x301, 0x05).in(0x301, 0xFF).out(0x300, 0xAA).str(), {0xAA}},
      {"request refused, as the card mode deny asks", "load", "300", {"KX20_SIM_CARD=deny"}, EACCES,
       "ioperm: " + std::string(std::strerror(EACCES)) + "\n", "", {}},
      {"calls that only share a number with watched ones", "allowed-calls", "300", {}, 0, "status 00\n", load,
       {0xAA}},
      {"port in the instruction", "immediate", "80", {"KX20_SIM_BASE=80"}, 0, "status 00\n",
       TraceBuilder().out(0x81, 0x0D).in(0x81, 0x00).out(0x80, 0x5A).str(), {0x5A}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run({kProbe, c.mode, c.base}, c.env);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.trace, c.trace);
    EXPECT_EQ(r.data, c.data);
  }
}

// Each is stopped where it stands, before its system call or instruction
// takes effect: nothing reaches the card after what came before it. As root
// the program runs fenced off otherwise than as a user, so the table runs
// both ways where it can.
TEST_F(TrapEmulate, RefusesWhatNoLoadDoes) {
  const std::string only_the_card = ", where only the card's two ports 0300 and 0301 are granted";
  struct Case {
    std::vector<std::string> args;     // after the probe's mode and base
    std::string mode;
    std::vector<std::string> env;
    std::vector<std::string> reasons;  // one of these is given
  } cases[] = {
      {{}, "iopl", {}, {"iopl, which would open every port"}},
      {{}, "request-twice", {}, {"a second port request (ioperm)"}},
      {{}, "give-up", {}, {"a port request that gives ports up"}},
      // Only B and B+1 of the card's base: a program that asks for more, or
      // for others, would pass every comparison with its -sim program.
      {{}, "ask-all", {}, {"a port request for 65536 ports from 0000" + only_the_card}},
      {{}, "ask-block", {}, {"a port request for 1024 ports from 0300" + only_the_card}},
      {{}, "ask-one", {}, {"a port request for 1 port from 0300" + only_the_card}},
      {{}, "ask-three", {}, {"a port request for 3 ports from 0300" + only_the_card}},
      {{}, "ask-next", {}, {"a port request for 2 ports from 0301" + only_the_card}},
      {{}, "load", {"KX20_SIM_BASE=280"},
       {"a port request for 2 ports from 0300, where only the card's two ports 0280 and 0281 are granted"}},
      {{}, "out-above", {}, {"OUT at port 0302, outside the granted ports"}},
      {{}, "in-below", {}, {"IN at port 02FF, outside the granted ports"}},
      {{}, "no-request", {}, {"OUT at port 0301, outside the granted ports"}},
      {{}, "word-out", {}, {"an instruction other than a byte IN or OUT (66 EF)"}},
      {{}, "cli", {}, {"an instruction other than a byte IN or OUT (FA"}},
      {{}, "null-write", {}, {"a memory fault"}},
      {{}, "fork", {}, {"a new process or thread"}},
      {{}, "exec", {}, {"the execution of another program"}},
      // A kernel without 32-bit system calls faults on the instruction instead.
      {{}, "int80", {}, {"a system call of another architecture", "other than a byte IN or OUT (CD 80)"}},
      // The ways round the runner: its state cleared in its memory, then an
      // untraced process; another process traced; /dev/port made; namespaces
      // in which /sys comes back; a daemon asked to act; input for the shell.
      {{kRunner, "_ZN12_GLOBAL__N_16tracedE"}, "rewrite-runner", {},
       {"another process's memory (process_vm_writev)"}},
      {{}, "ptrace", {}, {"ptrace, which reaches into another process"}},
      {{}, "mknod-port", {}, {"a device node (mknodat), which could be /dev/port"}},
      {{}, "unshare", {}, {"new namespaces (unshare)"}},
      {{}, "socket", {}, {"a socket, through which another process could be made to act"}},
      {{}, "io-uring", {}, {"an io_uring"}},
      {{}, "tiocsti", {}, {"input pushed into a terminal (TIOCSTI)"}},
      {{}, "tioclinux", {}, {"a selection pasted into a console (TIOCLINUX)"}},
  };
  // The probe where an unprivileged user may run it, and a working folder
  // for the device node it would make.
  TempDir dir;
  const std::string probe = dir.file("trap-probe");
  std::filesystem::copy_file(kProbe, probe);
  const Users users = both_users();
  for (const auto& [who, as] : users.list) {
    for (const auto& c : cases) {
      SCOPED_TRACE(who + ": " + c.mode);
      std::vector<std::string> args = {probe, c.mode, "300"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      RunOptions o = options(c.env);
      o.run_as_uid = as;
      o.run_as_gid = users.gid;
      o.cwd = dir.path().c_str();
      RunResult r = run_program(kRunner, args, o);
      SKIP_IF_NOT_STARTED(r);
      EXPECT_TRUE(r.exited) << "signal " << r.signal;
      EXPECT_EQ(r.exit_code, 124) << r.out;
      bool named = false;
      for (const auto& reason : c.reasons) named = named || r.err.find(reason) != std::string::npos;
      EXPECT_TRUE(named) << r.err;
      EXPECT_NE(r.err.find("; the program was stopped\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.trace, "");
      EXPECT_TRUE(r.data.empty());
      EXPECT_EQ(r.out.find("untraced"), std::string::npos) << r.out;
    }
  }
  if (!users.unavailable.empty()) GTEST_SKIP() << "as an unprivileged user: " << users.unavailable;
}

// With --launcher the program may be started by another one (a unit's shell
// that executes it): one hand-over, before any port request, and the program
// it starts is run on the card as if started directly.
TEST_F(TrapEmulate, LauncherHandsOverOnceBeforeThePortRequest) {
  const std::string load = TraceBuilder().out(0x301, 0x05).in(0x301, 0x00).out(0x300, 0xAA).str();
  const std::string exec_probe = "exec " + kProbe + " load 300";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out, err_part, trace;
  } cases[] = {
      {"a shell that executes the program", {"--launcher", "/bin/sh", "-c", exec_probe}, 0, "status 00\n", "",
       load},
      // The tries that fail on the way do not count: only the one that runs.
      {"a search of the path that fails first", {"--launcher", "/bin/sh", "-c",
       "PATH=/nonexistent:" + std::filesystem::path(kProbe).parent_path().string() + "; exec " +
           std::filesystem::path(kProbe).filename().string() + " load 300"}, 0, "status 00\n", "", load},
      {"without --launcher the shell's exec is refused", {"/bin/sh", "-c", exec_probe}, 124, "",
       "the execution of another program", ""},
      {"a second hand-over", {"--launcher", "/bin/sh", "-c", "exec /bin/sh -c '" + exec_probe + "'"}, 124, "",
       "the execution of another program", ""},
      {"an exec after the port request", {"--launcher", kProbe, "exec", "300"}, 124, "",
       "the execution of another program", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(c.args);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    EXPECT_EQ(r.trace, c.trace);
  }
}

TEST_F(TrapEmulate, SettingsAndProgramAreCheckedBeforeItRuns) {
  TempDir dir;
  const std::string marker = dir.file("ran");
  struct Case {
    const char* name;
    std::vector<std::string> args, env;
    int code;
    std::string err_start;
  } cases[] = {
      {"unknown card mode", {"/bin/touch", marker}, {"KX20_SIM_CARD=sometimes"}, 125,
       "trap-emulate: KX20_SIM_CARD: unknown card mode 'sometimes'"},
      {"misspelt variable", {"/bin/touch", marker}, {"KX20_SIM_TRAC=x"}, 125, "trap-emulate: KX20_SIM_TRAC: unknown variable"},
      {"no such program", {dir.file("none")}, {}, 126, "trap-emulate: cannot run " + dir.file("none")},
      {"no program", {}, {}, 126, "usage: trap-emulate [--launcher] PROGRAM"},
      {"a launcher but no program", {"--launcher"}, {}, 126, "usage: trap-emulate [--launcher] PROGRAM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(c.args, c.env);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_EQ(access(marker.c_str(), F_OK), -1) << "the program ran";
  }
}

// A signal sent to the runner (a service manager stopping the unit) reaches
// the program, and its end is the runner's.
TEST_F(TrapEmulate, PassesSignalsOnToTheProgram) {
  auto started = std::chrono::steady_clock::now();
  RunResult r = run({"/bin/sleep", "30"}, {}, [](pid_t runner) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(runner, SIGTERM);
  });
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

namespace {

// The process `parent` has started that has not yet executed another
// program (its name is still the runner's), or 0 when there is none.
pid_t unexecuted_child(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path().string() + "/stat");
    // PID (NAME) STATE PPID ...
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
    if (stat.compare(open + 1, close - open - 1, "trap-emulate") == 0) return std::stoi(name);
  }
  return 0;
}

}  // namespace

// A signal meant for the run that comes while the program is being started
// (held back here by a search of a long PATH) ends the run, and the program
// never runs: the new process must not swallow it on the way to the exec.
TEST_F(TrapEmulate, SignalWhileTheProgramStartsEndsTheRun) {
  TempDir dir;
  const std::string marker = dir.file("ran");
  // Folders that do not exist, named relative to the working folder.
  std::string path;
  for (int i = 0; i < 40000; ++i) path += "n:";
  path += "/usr/bin:/bin";
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    RunOptions o = options({"PATH=" + path});
    o.cwd = dir.path().c_str();
    bool sent = false;
    o.while_running = [&](pid_t runner) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!sent && std::chrono::steady_clock::now() < deadline) {
        if (unexecuted_child(runner) != 0) {
          kill(runner, signal);
          sent = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    };
    RunResult r = run_program(kRunner, {"touch", marker}, o);
    ASSERT_TRUE(sent) << "the program's process was never seen before its exec";
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, 128 + signal) << r.err;
    EXPECT_EQ(access(marker.c_str(), F_OK), -1) << "the program ran";
  }
}

// What the program sees of its own ids and capabilities is what it sees
// without the runner, run the same way: its privilege code reads them.
TEST_F(TrapEmulate, ProgramKeepsItsIdsAndCapabilities) {
  const std::vector<std::string> status = {"-E", "^(Uid|Gid|Groups|Cap[A-Za-z]+):", "/proc/self/status"};
  std::vector<std::string> traced = {"/bin/grep"};
  traced.insert(traced.end(), status.begin(), status.end());
  const Users users = both_users();
  for (const auto& [who, as] : users.list) {
    SCOPED_TRACE(who);
    RunOptions o = options({});
    o.run_as_uid = as;
    o.run_as_gid = users.gid;
    const RunResult direct = run_program("/bin/grep", status, o);
    SKIP_IF_NOT_STARTED(direct);
    const RunResult r = run_program(kRunner, traced, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(direct.out.find("CapBnd:"), std::string::npos) << direct.out;
    EXPECT_EQ(r.out, direct.out);
  }
  if (!users.unavailable.empty()) GTEST_SKIP() << "as an unprivileged user: " << users.unavailable;
}

// Run as root, the program keeps root's access to the host's files: so it
// gets them read-only, without /sys (whose files of the PCI devices reach
// their ports) and with no device node but the harmless ones, which nothing
// it does can undo. Checked with a shell's built-in commands.
TEST_F(TrapEmulate, AsRootTheProgramGetsTheHostsFilesFencedOff) {
  if (geteuid() != 0) GTEST_SKIP() << "the files are fenced off only for a run as root";
  const int kmsg = open("/dev/kmsg", O_RDONLY | O_NONBLOCK);
  if (kmsg < 0) GTEST_SKIP() << "root cannot open the device /dev/kmsg here, to see it refused";
  close(kmsg);
  TempDir dir;
  const std::string file = dir.file("written");
  const std::string script = "echo > " + file + " && echo written || echo not written;"
                             "test -e /sys/kernel && echo /sys seen || echo /sys gone;"
                             "read line < /dev/kmsg && echo /dev/kmsg opened || echo /dev/kmsg refused;"
                             "echo > /dev/null && echo /dev/null opened || echo /dev/null refused";
  RunResult r = run({"--launcher", "/bin/sh", "-c", script});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "not written\n/sys gone\n/dev/kmsg refused\n/dev/null opened\n") << r.err;
  EXPECT_EQ(access(file.c_str(), F_OK), -1);
}

// Where the program cannot be fenced off, the runner says why and does not
// run it: a folder on a standard descriptor would reach the host's files
// past the fence, and in a chroot the mounts cannot be made the program's own.
TEST_F(TrapEmulate, RefusesToRunWhatItCannotFenceOff) {
  if (geteuid() != 0) GTEST_SKIP() << "as a user nothing needs fencing off that the runner cannot fence";
  TempDir dir;
  const std::string marker = dir.file("ran");
  struct Case {
    const char* name;
    std::string command;
    std::string err_part;
  } cases[] = {
      {"a folder as standard input", "exec " + kRunner + " /usr/bin/touch " + marker + " < /",
       "trap-emulate: descriptor 0 is a folder"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  const std::string static_runner = TRAP_EMULATE_STATIC, static_probe = TRAP_PROBE_STATIC;
  if (!static_runner.empty()) {
    const std::string root = dir.file("root");
    std::filesystem::create_directory(root);
    std::filesystem::copy_file(static_runner, root + "/trap-emulate");
    std::filesystem::copy_file(static_probe, root + "/trap-probe");
    // Which step fails first depends on the kernel: the first it cannot make.
    all.push_back({"a chroot", "exec /usr/sbin/chroot " + root + " /trap-emulate /trap-probe load 300",
                   "trap-emulate: "});
  }
  for (const auto& c : all) {
    SCOPED_TRACE(c.name);
    RunOptions o = options({});
    o.trace_and_data = false;  // no path outside the chroot
    RunResult r = run_program("/bin/sh", {"-c", c.command}, o);
    EXPECT_EQ(r.exit_code, 126);
    EXPECT_EQ(r.err.rfind(c.err_part, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("is not run\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(access(marker.c_str(), F_OK), -1) << "the program ran";
  }
}
