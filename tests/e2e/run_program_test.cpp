// The test runner itself: a run as an unprivileged user works from a folder only root may enter, and a start that fails says why.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config_image.h"
#include "run_program.h"

namespace {

class RunAsUser : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "running a program as another user needs root";
    if (!unprivileged_account(uid_, gid_)) GTEST_SKIP() << "no unprivileged account to run as";
  }
  RunOptions as_user() const {
    RunOptions o;
    o.run_as_uid = uid_;
    o.run_as_gid = gid_;
    return o;
  }
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace

// As when the build tree lies in root's home (0700) or in a mktemp -d folder.
TEST_F(RunAsUser, ProgramInAFolderTheUserCannotEnter) {
  TempDir dir;
  const std::string closed = dir.file("closed");
  ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
  const std::string program = closed + "/kxload-sim";
  std::filesystem::copy_file(KXLOAD_SIM, program);
  chmod(program.c_str(), 0755);
  RunResult r = run_program(program, {}, as_user());
  EXPECT_EQ(r.start_error, "");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 100);  // the usage text: the program ran
  EXPECT_NE(r.out.find("KXLOAD program usage"), std::string::npos) << r.out;
}

TEST_F(RunAsUser, AFailedStartSaysWhy) {
  TempDir dir;
  const std::string not_executable = dir.write("plain", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  chmod(not_executable.c_str(), 0644);
  RunResult r = run_program(not_executable, {}, as_user());
  EXPECT_EQ(r.start_error, "execve: Permission denied");
  EXPECT_FALSE(r.exited);
}

TEST(RunProgram, AProgramThatCannotStartFailsTheTestWithTheReason) {
  EXPECT_NONFATAL_FAILURE(run_program("/nonexistent/kxload-sim", {}),
                          "cannot start /nonexistent/kxload-sim: execve: No such file or directory");
}
