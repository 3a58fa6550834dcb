// Least privilege: setuid-root copies of the programs, run by an unprivileged user, get no file rights from it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config_image.h"
#include "run_program.h"

namespace {

struct Program {
  const char* name;
  std::string path;
  int refused_code;  // the code for a file it cannot open
  bool names_file;   // whether that refusal names the file
  std::string refused_output;
};

std::vector<Program> programs() {
  std::vector<Program> list = {{"kxload-sim", KXLOAD_SIM, 101, true, "File not found: "},
                               {"bitpump-sim", BITPUMP_SIM, 2, false, "Can't open configuration file\n"}};
  if (std::string(KXLOAD_HW).size() > 0) list.push_back({"kxload", KXLOAD_HW, 101, true, "File not found: "});
  if (std::string(BITPUMP_HW).size() > 0)
    list.push_back({"bitpump", BITPUMP_HW, 2, false, "Can't open configuration file\n"});
  return list;
}

// Makes a setuid-root copy of `source` in `dir`; empty when the folder
// cannot hold one that works.
std::string setuid_copy(const TempDir& dir, const std::string& source, const std::string& name) {
  std::string copy = dir.file(name);
  std::filesystem::copy_file(source, copy);
  if (chown(copy.c_str(), 0, 0) != 0 || chmod(copy.c_str(), 04755) != 0) return {};
  return copy;
}

class SetuidInstall : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making a setuid-root copy needs root";
    if (!unprivileged_account(uid_, gid_)) GTEST_SKIP() << "no unprivileged account to run as";
    struct statvfs fs;
    if (statvfs(dir_.path().c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID))
      GTEST_SKIP() << dir_.path() << " is on a file system mounted nosuid";
    // Proof that setuid takes effect here: a setuid copy of id(1) must
    // report effective user 0 when an unprivileged user runs it.
    std::string id = setuid_copy(dir_, "/usr/bin/id", "id");
    if (id.empty()) GTEST_SKIP() << "cannot make a setuid copy in " << dir_.path();
    RunResult r = run_program(id, {"-u"}, as_user());
    SKIP_IF_NOT_STARTED(r);
    if (r.out != "0\n") GTEST_SKIP() << "setuid has no effect in " << dir_.path() << " (id -u said '" << r.out << "')";
  }
  RunOptions as_user(std::vector<std::string> env = {}) const {
    RunOptions o;
    o.env = std::move(env);
    // In a sanitizer build the leak checker cannot attach to a setuid
    // process and would fail every run; the other checks stay on.
    o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    o.run_as_uid = uid_;
    o.run_as_gid = gid_;
    return o;
  }
  TempDir dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace

TEST_F(SetuidInstall, FileOnlyRootMayReadIsRefused) {
  const std::string secret = dir_.write("secret.prom", make_card_image(64));
  chmod(secret.c_str(), 0600);
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.name);
    std::string copy = setuid_copy(dir_, p.path, std::string(p.name) + "-setuid");
    ASSERT_FALSE(copy.empty());
    RunResult r = run_program(copy, {secret, "300"}, as_user());
    ASSERT_EQ(r.start_error, "");  // id ran as the user in SetUp, so the programs must too
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, p.refused_code);
    const std::string expected = p.refused_output + (p.names_file ? secret : "");
    EXPECT_NE((r.out + r.err).find(expected), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.trace, "");
  }
}

TEST_F(SetuidInstall, SimulatorFilesAreCreatedWithTheUsersRights) {
  const std::string file = dir_.write("open.prom", make_card_image(64));
  const std::string root_only = dir_.file("root-only");
  mkdir(root_only.c_str(), 0700);
  for (const char* program : {KXLOAD_SIM, BITPUMP_SIM}) {
    SCOPED_TRACE(program);
    std::string copy = setuid_copy(dir_, program, std::filesystem::path(program).filename().string() + "-setuid");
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
    EXPECT_EQ(loaded.data.size(), 64u + 24u);
  }
}
