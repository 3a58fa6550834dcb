// A write that takes nothing: write(2) is replaced, for one file, by one that returns 0 for the bytes it is given; BITPUMP's console and the simulated card's trace must end with EIO, not retry for ever.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bitpump.h"
#include "run_program.h"
#include "sim_bus.h"

namespace {

// The file whose writes take nothing; none while st_ino is 0.
struct stat taking_nothing = {};

bool takes_nothing(int fd) {
  struct stat st;
  return taking_nothing.st_ino != 0 && fstat(fd, &st) == 0 && st.st_dev == taking_nothing.st_dev &&
         st.st_ino == taking_nothing.st_ino;
}

// A retry for ever would hang the test: it ends by SIGALRM instead.
constexpr unsigned kSecondsToGiveUp = 10;

}  // namespace

// Every write of this program, the code under test's included, comes here.
extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  if (size != 0 && takes_nothing(fd)) return 0;
  return syscall(SYS_write, fd, bytes, size);
}

TEST(WriteTakesNothingDeathTest, BitpumpConsoleEndsWithEio) {
  TempDir dir;
  const std::string out = dir.file("stdout");
  EXPECT_EXIT(
      {
        alarm(kSecondsToGiveUp);
        if (std::freopen(out.c_str(), "w", stdout) == nullptr || stat(out.c_str(), &taking_nothing) != 0)
          std::_Exit(90);
        bitpump::console_start();
        bitpump::console_line("Looks like a PROM file");
        bitpump::end_program(bitpump::kExitLoaded);
      },
      testing::ExitedWithCode(5), testing::Eq("Runtime error 005 at 0001:0003.\n"));
}

TEST(WriteTakesNothingDeathTest, SimulatedCardTraceEndsWithEio) {
  TempDir dir;
  const std::string trace = dir.file("trace");
  std::string setting = "KX20_SIM_TRACE=" + trace;
  char* env[] = {setting.data(), nullptr};
  EXPECT_EXIT(
      {
        alarm(kSecondsToGiveUp);
        if (!sim_bus_start(env, nullptr).empty() || sim_bus_grant(0x300, 2) != 0) std::_Exit(90);
        sim_bus_write(0x301, 0x05);
        if (stat(trace.c_str(), &taking_nothing) != 0) std::_Exit(91);
        std::_Exit(sim_bus_finish() ? 0 : 1);
      },
      testing::ExitedWithCode(1),
      testing::Eq("kx20-sim: KX20_SIM_TRACE: cannot write '" + trace + "': Input/output error\n"));
}
