// The trap-and-emulate runner's own mechanics: the port request answered without being made, each IN and OUT performed on the simulated card, and every act no load needs refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
    if (std::string reason = ptrace_unavailable(); !reason.empty()) GTEST_SKIP() << reason;
  }
  static RunResult run(const std::vector<std::string>& args, std::vector<std::string> env = {},
                       const std::function<void(pid_t)>& while_running = {}) {
    RunOptions o;
    o.env = std::move(env);
    // The leak checker of a sanitizer build cannot work in a traced process.
    o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    o.while_running = while_running;
    o.timeout_seconds = 20;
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
      {"card at another base: an empty bus", "load", "300", {"KX20_SIM_BASE=280"}, 0, "status FF\n",
       TraceBuilder().out(0x301, 0x05).in(0x301, 0xFF).out(0x300, 0xAA).str(), {}},
      {"request refused, as the card mode deny asks", "load", "300", {"KX20_SIM_CARD=deny"}, EACCES,
       "ioperm: " + std::string(std::strerror(EACCES)) + "\n", "", {}},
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
// takes effect: nothing reaches the card after what came before it.
TEST_F(TrapEmulate, RefusesWhatNoLoadDoes) {
  struct Case {
    std::string mode;
    std::vector<std::string> reasons;  // one of these is given
  } cases[] = {
      {"iopl", {"iopl, which would open every port"}},
      {"request-twice", {"a second port request (ioperm)"}},
      {"give-up", {"a port request that gives ports up"}},
      {"out-above", {"OUT at port 0302, outside the granted ports"}},
      {"in-below", {"IN at port 02FF, outside the granted ports"}},
      {"no-request", {"OUT at port 0301, outside the granted ports"}},
      {"word-out", {"an instruction other than a byte IN or OUT (66 EF)"}},
      {"cli", {"an instruction other than a byte IN or OUT (FA"}},
      {"null-write", {"a memory fault"}},
      {"fork", {"a new process or thread"}},
      {"exec", {"the execution of another program"}},
      // A kernel without 32-bit system calls faults on the instruction instead.
      {"int80", {"a system call of another architecture", "other than a byte IN or OUT (CD 80)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    RunResult r = run({kProbe, c.mode, "300"});
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, 124);
    bool named = false;
    for (const auto& reason : c.reasons) named = named || r.err.find(reason) != std::string::npos;
    EXPECT_TRUE(named) << r.err;
    EXPECT_NE(r.err.find("; the program was stopped\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.trace, "");
    EXPECT_TRUE(r.data.empty());
  }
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
