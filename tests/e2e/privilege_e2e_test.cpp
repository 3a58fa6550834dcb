// Least privilege: copies of the programs installed plain, setuid root, setgid or with a file capability, run by an unprivileged user, and by root; their ids, capabilities and traceability around the port request, and the standard descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config_image.h"
#include "run_program.h"

namespace {

struct Program {
  const char* name;
  std::string path;
  bool simulated;
  int refused_code;  // the code for a file it cannot open
  bool names_file;   // whether that refusal names the file
  std::string refused_output;
};

std::vector<Program> programs() {
  std::vector<Program> list = {{"kxload-sim", KXLOAD_SIM, true, 101, true, "File not found: "},
                               {"bitpump-sim", BITPUMP_SIM, true, 2, false, "Can't open configuration file\n"}};
  if (std::string(KXLOAD_HW).size() > 0)
    list.push_back({"kxload", KXLOAD_HW, false, 101, true, "File not found: "});
  if (std::string(BITPUMP_HW).size() > 0)
    list.push_back({"bitpump", BITPUMP_HW, false, 2, false, "Can't open configuration file\n"});
  return list;
}

constexpr unsigned kCapDacOverride = 1;
constexpr unsigned kCapSysRawio = 17;
constexpr std::uint64_t bit(unsigned cap) { return std::uint64_t{1} << cap; }

// ---------------------------------------------------------------------------
// Install kinds

enum class Install { Plain, Setuid, Setgid, Capability };

const char* name_of(Install kind) {
  switch (kind) {
    case Install::Plain: return "plain";
    case Install::Setuid: return "setuid root";
    case Install::Setgid: return "setgid";
    case Install::Capability: return "cap_sys_rawio+ep";
  }
  return "?";
}

std::string find_setcap() {
  for (const char* p : {"/usr/sbin/setcap", "/sbin/setcap", "/usr/bin/setcap"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

// A copy of `source` in `dir`, owned by root and installed as `kind`;
// `group` is the setgid copy's group. Empty when the copy cannot be made so.
std::string install_copy(const TempDir& dir, const std::string& source, const std::string& name,
                         Install kind, gid_t group) {
  std::string copy = dir.file(name);
  std::error_code ec;
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return {};
  // chown clears the setuid and setgid bits and a file capability, so it comes first.
  if (chown(copy.c_str(), 0, kind == Install::Setgid ? group : 0) != 0) return {};
  mode_t mode = kind == Install::Setuid ? 04755 : kind == Install::Setgid ? 02755 : 0755;
  if (chmod(copy.c_str(), mode) != 0) return {};
  if (kind == Install::Capability) {
    const std::string setcap = find_setcap();
    if (setcap.empty()) return {};
    RunOptions o;
    o.trace_and_data = false;
    RunResult r = run_program(setcap, {"cap_sys_rawio+ep", copy}, o);
    if (!r.exited || r.exit_code != 0) return {};
  }
  return copy;
}

// The "Name:\tvalue" lines of /proc/PID/status (or of any such text).
std::map<std::string, std::string> status_fields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t value = line.find_first_not_of(" \t", colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

std::map<std::string, std::string> process_status(pid_t pid) {
  return status_fields(read_text("/proc/" + std::to_string(pid) + "/status"));
}

std::uint64_t capability_set(const std::map<std::string, std::string>& status, const char* field) {
  auto it = status.find(field);
  return it == status.end() ? ~std::uint64_t{0} : std::stoull(it->second, nullptr, 16);
}

// "Uid:" and "Gid:" hold real, effective, saved and file-system ids.
std::vector<unsigned long> ids(const std::map<std::string, std::string>& status, const char* field) {
  std::vector<unsigned long> v;
  auto it = status.find(field);
  if (it == status.end()) return v;
  std::istringstream in(it->second);
  unsigned long id;
  while (in >> id) v.push_back(id);
  return v;
}

// What `uid` gets when it tries to attach to `target` with ptrace: 0 when
// it could (it detaches again at once), otherwise the error number.
int attach_as(uid_t uid, gid_t gid, pid_t target) {
  pid_t tracer = fork();
  if (tracer < 0) return -1;
  if (tracer == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(255);
    if (ptrace(PTRACE_ATTACH, target, nullptr, nullptr) != 0) _exit(errno);
    int status;
    waitpid(target, &status, __WALL);
    ptrace(PTRACE_DETACH, target, nullptr, nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(tracer, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

std::string exe_of(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// The system call the process is blocked in, or -1 (running, or gone).
long blocked_in(pid_t pid) {
  std::string text = read_text("/proc/" + std::to_string(pid) + "/syscall");
  if (text.empty() || text.compare(0, 7, "running") == 0) return -1;
  return std::strtol(text.c_str(), nullptr, 10);
}

// For look_while_blocked: blocked in any system call, numbered as it may be.
constexpr long kAnySystemCall = -2;

// Runs `program` and, once it has started and is blocked in the system call
// `syscall_number` (or kAnySystemCall), calls `look` with its pid; then
// kills it. False when the run never got there.
bool look_while_blocked(const std::string& program, const std::vector<std::string>& args,
                        RunOptions o, long syscall_number, const std::function<void(pid_t)>& look) {
  bool reached = false;
  std::error_code ec;
  // /proc/PID/exe names the file with every link resolved. A run as another
  // user may be of a copy of the program in the run's own folder, which
  // keeps the program's name (run_program), so the name is what tells.
  const std::string exe = std::filesystem::canonical(program, ec).filename().string();
  o.timeout_seconds = 30;
  o.while_running = [&](pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const long in = blocked_in(pid);
      const std::string running = std::filesystem::path(exe_of(pid)).filename().string();
      if (running == exe && (syscall_number == kAnySystemCall ? in >= 0 : in == syscall_number)) {
        reached = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (reached) look(pid);
    kill(pid, SIGKILL);
  };
  run_program(program, args, o);
  return reached;
}

// Runs `program` and, once it is asleep under its own name (its first wait,
// in a FIFO), calls `look` with its pid; then kills it. Unlike
// look_while_blocked this needs no ptrace access to the process (which a
// user lacks to a run that is not dumpable): /proc/PID/stat shows any user
// the name and the state. False when the run never got there.
bool look_while_asleep(const std::string& program, const std::vector<std::string>& args, RunOptions o,
                       const std::function<void(pid_t)>& look) {
  bool reached = false;
  const std::string name = "(" + std::filesystem::path(program).filename().string().substr(0, 15) + ") S ";
  o.timeout_seconds = 30;
  o.while_running = [&](pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!reached && std::chrono::steady_clock::now() < deadline) {
      const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
      reached = stat.find(name) != std::string::npos;
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (reached) look(pid);
    kill(pid, SIGKILL);
  };
  run_program(program, args, o);
  return reached;
}

// Writes into the FIFO at `path`, which has a reader, until its pipe is full.
bool fill(const std::string& path) {
  int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer < 0) return false;
  // Whole pages first, then single bytes for any room a page would not fit.
  const std::string block(4096, 'x');
  while (write(writer, block.data(), block.size()) > 0) {
  }
  while (write(writer, block.data(), 1) > 0) {
  }
  const bool full = errno == EAGAIN;
  close(writer);  // the bytes stay in the pipe while its reader is open
  return full;
}

// Where a held run stands: before its port request (its standard output is
// a FIFO that is already full and its port argument is refused, so the
// program waits in the write of its refusal, and never asks for the ports),
// or after it (a -sim program whose card data go to a FIFO that no one
// reads, so the run waits once the pipe is full, in the middle of the load).
enum class Stage { BeforeRequest, AfterRequest };

struct Held {
  const Program* program;
  Install kind;
  Stage stage;
  std::string label() const {
    return std::string(program->name) + ", " + name_of(kind) +
           (stage == Stage::BeforeRequest ? ", before the port request" : ", after the port request");
  }
};

class UserRun : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "installing setuid, setgid and capability copies needs root";
    if (!unprivileged_account(uid_, gid_)) GTEST_SKIP() << "no unprivileged account to run as";
    struct statvfs fs;
    if (statvfs(dir_.path().c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID))
      GTEST_SKIP() << dir_.path() << " is on a file system mounted nosuid";
  }

  RunOptions as_user(std::vector<std::string> env = {}) const {
    RunOptions o;
    o.env = std::move(env);
    // In a sanitizer build the leak checker cannot attach to a process that
    // changed its credentials and would fail every run; the other checks stay on.
    o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    o.run_as_uid = uid_;
    o.run_as_gid = gid_;
    return o;
  }

  // A group for the setgid copies: one the user is not in.
  bool other_group(gid_t& group) const {
    for (const char* name : {"adm", "daemon", "sys", "bin"}) {
      if (const struct group* g = getgrnam(name); g != nullptr && g->gr_gid != 0 && g->gr_gid != gid_) {
        group = g->gr_gid;
        return true;
      }
    }
    return false;
  }

  // Whether `kind` takes effect here: a copy of a system tool installed so
  // and run by the user must show the raised id or capability. Otherwise
  // `why` says what is missing.
  bool works_here(Install kind, std::string& why) {
    gid_t group = 0;
    if (kind == Install::Setgid && !other_group(group)) {
      why = "no group other than the user's to make a setgid copy with";
      return false;
    }
    if (kind == Install::Capability && find_setcap().empty()) {
      why = "setcap is not installed (Debian package libcap2-bin)";
      return false;
    }
    std::string copy = install_copy(dir_, "/usr/bin/cat", std::string("cat-") + name_of(kind), kind, group);
    if (copy.empty()) {
      why = std::string("cannot make a ") + name_of(kind) + " copy in " + dir_.path();
      return false;
    }
    RunOptions o = as_user();
    o.trace_and_data = false;
    auto status = status_fields(run_program(copy, {"/proc/self/status"}, o).out);
    bool raised = true;
    if (kind == Install::Setuid) raised = ids(status, "Uid").size() == 4 && ids(status, "Uid")[1] == 0;
    if (kind == Install::Setgid) raised = ids(status, "Gid").size() == 4 && ids(status, "Gid")[1] == group;
    if (kind == Install::Capability) raised = (capability_set(status, "CapPrm") & bit(kCapSysRawio)) != 0;
    if (!raised) why = std::string(name_of(kind)) + " has no effect in " + dir_.path();
    return raised;
  }

  // The runs to hold, for each install kind that works here; `skipped`
  // gathers the reasons for those that do not.
  std::vector<Held> held_runs(const std::vector<Program>& list, const std::vector<Install>& kinds,
                              std::string& skipped) {
    std::vector<Held> runs;
    for (Install kind : kinds) {
      std::string why;
      if (!works_here(kind, why)) {
        skipped += (skipped.empty() ? "" : "; ") + why;
        continue;
      }
      for (const auto& p : list) {
        runs.push_back({&p, kind, Stage::BeforeRequest});
        if (p.simulated) runs.push_back({&p, kind, Stage::AfterRequest});
      }
    }
    return runs;
  }

  // Runs `run`'s program as the user, copied in as its install kind, and
  // calls `look` while it is held. False (with a test failure) when the run
  // did not get there.
  bool hold(const Held& run, const std::function<void(pid_t)>& look) {
    gid_t group = 0;
    other_group(group);
    std::string copy = install_copy(dir_, run.program->path,
                                    std::string(run.program->name) + "-" + std::to_string(copies_++),
                                    run.kind, group);
    if (copy.empty()) {
      ADD_FAILURE() << "cannot install the copy";
      return false;
    }
    bool reached;
    if (run.stage == Stage::BeforeRequest) {
      if (small_image_.empty()) small_image_ = dir_.write("small.prom", make_card_image(256));
      const std::string fifo = dir_.fifo("stdout-" + std::to_string(copies_));
      int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (reader < 0 || !fill(fifo)) {
        ADD_FAILURE() << "cannot fill " << fifo;
        if (reader >= 0) close(reader);
        return false;
      }
      RunOptions o = as_user();
      o.trace_and_data = false;
      o.stdout_path = fifo.c_str();
      // 3F1 is refused by both programs (KXLOAD: odd; BITPUMP: above 3F0).
      reached = look_while_blocked(copy, {small_image_, "3F1"}, o, SYS_write, look);
      close(reader);
    } else {
      if (big_image_.empty()) big_image_ = dir_.write("big.prom", make_card_image(1 << 20));
      const std::string fifo = dir_.fifo("data-" + std::to_string(copies_));
      // Opened without waiting for a writer; the program's own open then
      // passes at once, and its writes stop when the pipe is full.
      int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (reader < 0) {
        ADD_FAILURE() << "cannot open " << fifo;
        return false;
      }
      RunOptions o = as_user({"KX20_SIM_DATA=" + fifo});
      o.trace_and_data = false;
      reached = look_while_blocked(copy, {big_image_, "300"}, o, SYS_write, look);
      close(reader);
    }
    EXPECT_TRUE(reached) << "the run was never held where the test looks at it";
    return reached;
  }

  TempDir dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  int copies_ = 0;
  std::string big_image_;
  std::string small_image_;
};

const std::vector<Install> kAllKinds = {Install::Plain, Install::Setuid, Install::Setgid, Install::Capability};

using SetuidInstall = UserRun;

}  // namespace

// ---------------------------------------------------------------------------
// Files: a setuid copy gives its user no file rights

TEST_F(SetuidInstall, FileOnlyRootMayReadIsRefused) {
  std::string why;
  if (!works_here(Install::Setuid, why)) GTEST_SKIP() << why;
  const std::string secret = dir_.write("secret.prom", make_card_image(256));
  chmod(secret.c_str(), 0600);
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.name);
    std::string copy = install_copy(dir_, p.path, std::string(p.name) + "-setuid", Install::Setuid, 0);
    ASSERT_FALSE(copy.empty());
    RunResult r = run_program(copy, {secret, "300"}, as_user());
    ASSERT_EQ(r.start_error, "");  // a setuid copy ran as the user in works_here, so the programs must too
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, p.refused_code);
    const std::string expected = p.refused_output + (p.names_file ? secret : "");
    EXPECT_NE((r.out + r.err).find(expected), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.trace, "");
  }
}

TEST_F(SetuidInstall, SimulatorFilesAreCreatedWithTheUsersRights) {
  std::string why;
  if (!works_here(Install::Setuid, why)) GTEST_SKIP() << why;
  const std::string file = dir_.write("open.prom", make_card_image(256));
  const std::string root_only = dir_.file("root-only");
  mkdir(root_only.c_str(), 0700);
  for (const char* program : {KXLOAD_SIM, BITPUMP_SIM}) {
    SCOPED_TRACE(program);
    std::string copy = install_copy(dir_, program, std::filesystem::path(program).filename().string() + "-setuid",
                                    Install::Setuid, 0);
    ASSERT_FALSE(copy.empty());

    RunOptions o = as_user({"KX20_SIM_TRACE=" + root_only + "/trace"});
    o.trace_and_data = false;
    RunResult refused = run_program(copy, {file, "300"}, o);
    ASSERT_EQ(refused.start_error, "");
    EXPECT_EQ(refused.exit_code, 125);
    EXPECT_NE(refused.err.find("Permission denied"), std::string::npos) << refused.err;

    // Where the user may write, the setuid copy loads as usual: the rights
    // raised around the port request and given up after it break nothing.
    RunResult loaded = run_program(copy, {file, "300"}, as_user());
    EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
    EXPECT_EQ(loaded.data.size(), 256u + 24u);
  }
}

// ---------------------------------------------------------------------------
// Held runs: what the process holds, and who may trace it

// A program holding the two ports must not be open to its user's ptrace,
// which could then use the port access (or any other the kernel granted)
// from inside it. Same-user tracing of a plain process works here, as a
// copy of sleep(1) shows first; then no install kind of any program may be
// attached to, at either stage.
TEST_F(UserRun, NoRunCanBeTracedByItsUser) {
  {
    std::string sleeper = install_copy(dir_, "/usr/bin/sleep", "sleep", Install::Plain, 0);
    ASSERT_FALSE(sleeper.empty());
    RunOptions o = as_user();
    o.trace_and_data = false;
    int control = -1;
    // This host's sleep(1), a 64-bit program also where the test is an i386 one
    // whose system call numbers are not sleep's.
    bool held = look_while_blocked(sleeper, {"30"}, o, kAnySystemCall,
                                   [&](pid_t pid) { control = attach_as(uid_, gid_, pid); });
    if (!held || control != 0)
      GTEST_SKIP() << "a user cannot ptrace its own plain process here (ptrace error "
                   << std::strerror(control) << "), so a refusal would prove nothing";
  }
  std::string skipped;
  const auto list = programs();
  for (const Held& run : held_runs(list, kAllKinds, skipped)) {
    SCOPED_TRACE(run.label());
    hold(run, [&](pid_t pid) {
      int error = attach_as(uid_, gid_, pid);
      EXPECT_EQ(error, EPERM) << (error == 0 ? "attached" : std::strerror(error));
    });
  }
  if (!skipped.empty()) GTEST_SKIP() << "not checked: " << skipped;
}

// Each install kind works with the user's own ids and capabilities but for
// the one call: the user id raised by a setuid install waits in the saved
// id until the request and is gone after it; a file capability is kept
// permitted but not effective until the request, and gone after it.
TEST_F(UserRun, RunsWithTheUsersRightsButAroundThePortRequest) {
  std::string skipped;
  const auto list = programs();
  for (const Held& run : held_runs(list, kAllKinds, skipped)) {
    SCOPED_TRACE(run.label());
    hold(run, [&](pid_t pid) {
      auto status = process_status(pid);
      const bool before = run.stage == Stage::BeforeRequest;
      const unsigned long saved_uid = before && run.kind == Install::Setuid ? 0 : uid_;
      EXPECT_EQ(ids(status, "Uid"), (std::vector<unsigned long>{uid_, uid_, saved_uid, uid_}));
      EXPECT_EQ(capability_set(status, "CapEff"), 0u) << "capabilities in effect";
      if (before && run.kind == Install::Capability) {
        EXPECT_EQ(capability_set(status, "CapPrm"), bit(kCapSysRawio));
      } else if (!before) {
        EXPECT_EQ(capability_set(status, "CapPrm"), 0u);
        EXPECT_EQ(capability_set(status, "CapInh"), 0u);
        EXPECT_EQ(capability_set(status, "CapAmb"), 0u);
      }
    });
  }
  if (!skipped.empty()) GTEST_SKIP() << "not checked: " << skipped;
}

// A setgid install needs no group at all: all three group ids are the
// user's from the start, so the group cannot be taken back later.
TEST_F(UserRun, SetgidCopyGivesItsGroupUpInAllThreeIds) {
  std::string skipped;
  const auto list = programs();
  for (const Held& run : held_runs(list, {Install::Setgid}, skipped)) {
    SCOPED_TRACE(run.label());
    hold(run, [&](pid_t pid) {
      EXPECT_EQ(ids(process_status(pid), "Gid"), (std::vector<unsigned long>{gid_, gid_, gid_, gid_}));
    });
  }
  if (!skipped.empty()) GTEST_SKIP() << "not checked: " << skipped;
}

// KXLOAD's advice for refused ports follows the rights it asked with: a
// copy that held CAP_SYS_RAWIO when it asked (setuid root, or the
// capability) is told the kernel forbids the access; one that did not is
// told how to grant the right.
TEST_F(UserRun, KxloadAdviceFollowsTheRightsItAskedWith) {
  const std::string lacks_right =
      "Run it as root, or give the program the CAP_SYS_RAWIO capability (setcap cap_sys_rawio+ep).";
  const std::string kernel_forbids =
      "The kernel forbids I/O port access (lockdown under Secure Boot, or a security policy); see "
      "the kernel log.";
  const std::string file = dir_.write("a.prom", make_card_image(256));
  struct Case {
    Install kind;
    const std::string& advice;
  } cases[] = {{Install::Plain, lacks_right},
               {Install::Setgid, lacks_right},
               {Install::Setuid, kernel_forbids},
               {Install::Capability, kernel_forbids}};
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(name_of(c.kind));
    std::string why;
    if (!works_here(c.kind, why)) {
      skipped += (skipped.empty() ? "" : "; ") + why;
      continue;
    }
    gid_t group = 0;
    other_group(group);
    std::string copy = install_copy(dir_, KXLOAD_SIM, std::string("kxload-sim-") + std::to_string(copies_++), c.kind, group);
    ASSERT_FALSE(copy.empty());
    RunOptions o = as_user({"KX20_SIM_CARD=deny"});
    o.trace_and_data = false;
    RunResult r = run_program(copy, {file, "300"}, o);
    EXPECT_EQ(r.exit_code, 105);
    EXPECT_EQ(r.err, "\n\n\aKXLOAD:\nCannot access I/O ports 300-301: Permission denied\n" + c.advice + "\n");
  }
  if (!skipped.empty()) GTEST_SKIP() << "not checked: " << skipped;
}

// Started with standard output, error or all three closed, an install that
// raises rights loads as the plain one does. At such an exec glibc fills a
// closed standard output or error with /dev/null open for reading only, on
// which BITPUMP's checked console writes would fail ("Runtime error 009")
// with the card left loading.
TEST_F(UserRun, ClosedStandardDescriptorsLoadAsInThePlainInstall) {
  const Bytes image = make_card_image(256, 3);
  const std::string file = dir_.write("closed.prom", image);
  const char* closings[] = {">&-", "2>&-", "<&- >&- 2>&-"};
  std::string skipped;
  for (Install kind : {Install::Setuid, Install::Setgid, Install::Capability}) {
    std::string why;
    if (!works_here(kind, why)) {
      skipped += (skipped.empty() ? "" : "; ") + why;
      continue;
    }
    gid_t group = 0;
    other_group(group);
    for (const auto& p : programs()) {
      if (!p.simulated) continue;  // the hardware programs are refused the ports here
      const std::string plain =
          install_copy(dir_, p.path, std::string(p.name) + "-" + std::to_string(copies_++), Install::Plain, 0);
      const std::string copy =
          install_copy(dir_, p.path, std::string(p.name) + "-" + std::to_string(copies_++), kind, group);
      ASSERT_FALSE(plain.empty());
      ASSERT_FALSE(copy.empty());
      const RunResult reference = run_program(plain, {file, "300"}, as_user());
      ASSERT_EQ(reference.exit_code, 0) << reference.out << reference.err;
      ASSERT_EQ(reference.data, with_trailer(image));
      for (const char* closing : closings) {
        SCOPED_TRACE(std::string(p.name) + ", " + name_of(kind) + ", " + closing);
        const std::string script = std::string("exec \"$0\" \"$@\" ") + closing;
        RunResult r = run_program("/bin/sh", {"-c", script, copy, file, "300"}, as_user());
        ASSERT_EQ(r.start_error, "");
        EXPECT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.trace, reference.trace);
        EXPECT_EQ(r.data, reference.data);
      }
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "not checked: " << skipped;
}

// ---------------------------------------------------------------------------
// Plain runs, checked with or without root

// The kernel gives a process that is not dumpable /proc files owned by root
// (all but its folder itself), whoever runs it; so any user sees that a run
// of its own is not dumpable, before the port request and after it, without
// ptrace. As root, the runs are the unprivileged account's, so that the
// owner tells.
TEST(PlainRun, IsNotDumpableFromTheStart) {
  RunOptions o;
  o.trace_and_data = false;
  if (geteuid() == 0) {
    if (!unprivileged_account(o.run_as_uid, o.run_as_gid)) GTEST_SKIP() << "no unprivileged account to run as";
  }
  const uid_t user = geteuid() == 0 ? o.run_as_uid : geteuid();
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string image = dir.write("big.prom", make_card_image(1 << 20));
  chmod(image.c_str(), 0644);
  auto owner_of = [](pid_t pid) {
    struct stat st;
    return stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &st) == 0 ? st.st_uid
                                                                                : static_cast<uid_t>(-1);
  };
  // A dumpable process of the user's: its files are the user's.
  uid_t control = 0;
  ASSERT_TRUE(look_while_asleep("/usr/bin/sleep", {"30"}, o, [&](pid_t pid) { control = owner_of(pid); }));
  ASSERT_EQ(control, user);
  for (const auto& p : programs()) {
    for (Stage stage : {Stage::BeforeRequest, Stage::AfterRequest}) {
      const bool before = stage == Stage::BeforeRequest;
      if (!before && !p.simulated) continue;  // the hardware programs get no further here
      SCOPED_TRACE(std::string(p.name) + (before ? ", before the port request" : ", after it"));
      // Before: standard output a full FIFO and a port both programs refuse
      // (3F1), so the run waits in the write of its refusal; after: the card
      // data to a FIFO that no one reads, so it waits mid-load.
      const std::string fifo = dir.fifo(std::string(p.name) + (before ? "-stdout" : "-data"));
      RunOptions run = o;
      const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      if (before) {
        ASSERT_TRUE(fill(fifo));
        run.stdout_path = fifo.c_str();
      } else {
        run.env = {"KX20_SIM_DATA=" + fifo};
      }
      bool reached = look_while_asleep(p.path, {image, before ? "3F1" : "300"}, run, [&](pid_t pid) {
        EXPECT_EQ(ids(process_status(pid), "Uid")[0], user);
        EXPECT_EQ(owner_of(pid), 0u) << "its /proc files are its user's: the process is dumpable";
      });
      close(reader);
      EXPECT_TRUE(reached);
    }
  }
}

// ---------------------------------------------------------------------------
// Root: its own rights stay, but the port right goes after the request

bool root_with_dac_override() {
  auto status = status_fields(read_text("/proc/self/status"));
  return geteuid() == 0 && (capability_set(status, "CapEff") & bit(kCapDacOverride)) != 0;
}

// BITPUMP opens its file again after the port request; for root that open
// must still pass where only root's DAC override lets it (another user's
// 0600 file, a file in another user's 0700 folder).
TEST(RootRun, OpensWhatOnlyItsOverrideReachesAfterTheRequest) {
  uid_t uid;
  gid_t gid;
  if (!root_with_dac_override()) GTEST_SKIP() << "needs root with CAP_DAC_OVERRIDE";
  if (!unprivileged_account(uid, gid)) GTEST_SKIP() << "no unprivileged account to own the files";
  TempDir dir;
  const Bytes image = make_card_image(256, 5);
  const std::string private_file = dir.write("private.prom", image);
  chown(private_file.c_str(), uid, gid);
  chmod(private_file.c_str(), 0600);
  const std::string closed_folder = dir.file("home");
  mkdir(closed_folder.c_str(), 0700);
  const std::string in_closed_folder = dir.write("home/open.prom", image);
  chown(in_closed_folder.c_str(), uid, gid);
  chown(closed_folder.c_str(), uid, gid);
  for (const char* program : {KXLOAD_SIM, BITPUMP_SIM}) {
    for (const std::string& file : {private_file, in_closed_folder}) {
      SCOPED_TRACE(std::string(program) + " " + file);
      RunResult r = run_program(program, {file, "300"});
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(r.data, with_trailer(image));
    }
  }
}

TEST(RootRun, KeepsItsOwnCapabilitiesButThePortRightAfterTheRequest) {
  if (!root_with_dac_override()) GTEST_SKIP() << "needs root with CAP_DAC_OVERRIDE";
  TempDir dir;
  const std::string image = dir.write("big.prom", make_card_image(1 << 20));
  for (const char* program : {KXLOAD_SIM, BITPUMP_SIM}) {
    SCOPED_TRACE(program);
    const std::string fifo = dir.fifo(std::filesystem::path(program).filename().string());
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    RunOptions o;
    o.env = {"KX20_SIM_DATA=" + fifo};
    o.trace_and_data = false;
    bool reached = look_while_blocked(program, {image, "300"}, o, SYS_write, [&](pid_t pid) {
      auto status = process_status(pid);
      EXPECT_EQ(ids(status, "Uid"), (std::vector<unsigned long>{0, 0, 0, 0}));
      EXPECT_NE(capability_set(status, "CapEff") & bit(kCapDacOverride), 0u);
      EXPECT_EQ(capability_set(status, "CapEff") & bit(kCapSysRawio), 0u);
      EXPECT_EQ(capability_set(status, "CapPrm") & bit(kCapSysRawio), 0u);
    });
    close(reader);
    EXPECT_TRUE(reached);
  }
}

// Adds CAP_SYS_RAWIO to this process's inheritable set for as long as it
// lives, as whoever starts a program may have left it; a run started meanwhile
// inherits it, also as another user (a change of user keeps that set).
class InheritablePortRight {
 public:
  InheritablePortRight() {
    if (!read(before_)) return;
    __user_cap_data_struct with[_LINUX_CAPABILITY_U32S_3];
    std::memcpy(with, before_, sizeof with);
    with[CAP_TO_INDEX(kCapSysRawio)].inheritable |= CAP_TO_MASK(kCapSysRawio);
    set_ = write(with);
  }
  ~InheritablePortRight() {
    if (set_) write(before_);
  }
  bool set() const { return set_; }

 private:
  static bool read(__user_cap_data_struct* sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, sets) == 0;
  }
  static bool write(__user_cap_data_struct* sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, sets) == 0;
  }
  __user_cap_data_struct before_[_LINUX_CAPABILITY_U32S_3] = {};
  bool set_ = false;
};

// Started with CAP_SYS_RAWIO inheritable, a program keeps it so until the
// request and gives it up there with the rest of the port right, as root and
// as a user: nothing it could run after the request would inherit it.
TEST(RootRun, InheritablePortRightGoesWithTheRequest) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can start a program with CAP_SYS_RAWIO inheritable";
  uid_t uid = 0;
  gid_t gid = 0;
  const bool have_user = unprivileged_account(uid, gid);
  InheritablePortRight inheritable;
  ASSERT_TRUE(inheritable.set()) << std::strerror(errno);
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string image = dir.write("big.prom", make_card_image(1 << 20));
  chmod(image.c_str(), 0644);
  for (const char* program : {KXLOAD_SIM, BITPUMP_SIM}) {
    for (bool as_user : {false, true}) {
      if (as_user && !have_user) continue;
      for (Stage stage : {Stage::BeforeRequest, Stage::AfterRequest}) {
        const bool before = stage == Stage::BeforeRequest;
        SCOPED_TRACE(std::string(program) + (as_user ? ", as the user" : ", as root") +
                     (before ? ", before the port request" : ", after it"));
        const std::string name = std::filesystem::path(program).filename().string() + (as_user ? "-user" : "-root") +
                                 (before ? "-before" : "-after");
        const std::string fifo = dir.fifo(name);
        RunOptions o;
        o.trace_and_data = false;
        if (as_user) {
          o.run_as_uid = uid;
          o.run_as_gid = gid;
        }
        // Before: standard output a full FIFO and a port both programs refuse
        // (3F1), so the run waits in the write of its refusal; after: the
        // card data to a FIFO that no one reads, so it waits mid-load.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        if (before) {
          ASSERT_TRUE(fill(fifo));
          o.stdout_path = fifo.c_str();
        } else {
          o.env = {"KX20_SIM_DATA=" + fifo};
        }
        bool reached = look_while_blocked(program, {image, before ? "3F1" : "300"}, o, SYS_write, [&](pid_t pid) {
          EXPECT_EQ(capability_set(process_status(pid), "CapInh") & bit(kCapSysRawio),
                    before ? bit(kCapSysRawio) : 0u);
        });
        close(reader);
        EXPECT_TRUE(reached);
      }
    }
  }
  if (!have_user) GTEST_SKIP() << "checked as root only: no unprivileged account to run as";
}

// ---------------------------------------------------------------------------
// Standard descriptors

// A program started with standard input, output or error closed must not
// let a file it opens take that number: console text would land in the
// simulator's trace or data file, or in the configuration file. Each run
// must match the same run with all three open, but for the text lost.
TEST(StandardDescriptors, ClosedOnesAreHeldByDevNull) {
  TempDir dir;
  const Bytes image = make_card_image(256, 3);
  const std::string file = dir.write("a.prom", image);
  struct Closing {
    const char* name;
    const char* redirection;
    bool out_kept, err_kept;
  } closings[] = {{"standard output closed", ">&-", false, true},
                  {"standard error closed", "2>&-", true, false},
                  {"all three closed", "<&- >&- 2>&-", false, false}};
  struct Scenario {
    const char* name;
    const char* port;
  } scenarios[] = {{"load", "300"}, {"port refused", "3F1"}};
  for (const auto& p : programs()) {
    for (const auto& s : scenarios) {
      RunResult reference = run_program(p.path, {file, s.port});
      for (const auto& c : closings) {
        SCOPED_TRACE(std::string(p.name) + ", " + s.name + ", " + c.name);
        const std::string script = std::string("exec \"$0\" \"$@\" ") + c.redirection;
        RunResult r = run_program("/bin/sh", {"-c", script, p.path, file, s.port});
        EXPECT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.exit_code, reference.exit_code);
        EXPECT_EQ(r.trace, reference.trace);
        EXPECT_EQ(r.data, reference.data);
        if (c.out_kept) {
          EXPECT_EQ(r.out, reference.out);
        }
        if (c.err_kept) {
          EXPECT_EQ(r.err, reference.err);
        }
      }
    }
  }
}
