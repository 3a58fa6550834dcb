// End-to-end tests of the simulated card's own behaviour: its settings, its files, its refusal to start.
#include <gtest/gtest.h>

#include <string>

#include "config_image.h"
#include "run_program.h"

namespace {
// Runs the simulator build of the program, whose path comes from the KXLOAD_SIM macro, as a child
// process and judges it by exit code, output and files. Each test makes its own temporary
// directory and passes settings only through the child's environment. Exit code 125 marks a
// failure of the simulator itself, distinct from the 100 and 0 that the program returns.
const std::string kSim = KXLOAD_SIM;
}

// A bad setting stops the program before it prints anything, with a message
// that names the variable.
TEST(Simulator, BadSettingsStopBeforeTheProgramStarts) {
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(160));
  struct Case {
    std::string entry;
    std::string variable;
  } cases[] = {
      {"KX20_SIM_CARD=sometimes", "KX20_SIM_CARD"},
      {"KX20_SIM_CARD=late:0", "KX20_SIM_CARD"},
      {"KX20_SIM_BASE=3G0", "KX20_SIM_BASE"},
      {"KX20_SIM_STATUS_BITS=1FF", "KX20_SIM_STATUS_BITS"},
      {"KX20_SIM_TRAC=" + dir.file("t"), "KX20_SIM_TRAC"},
      {"KX20_SIM_TRACE=" + dir.file("no/such/dir/t"), "KX20_SIM_TRACE"},
      {"KX20_SIM_DATA=" + dir.path(), "KX20_SIM_DATA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    RunOptions o;
    // Keeps run_program from adding its own trace and data variables, which would otherwise join
    // the entry under test in the environment.
    o.trace_and_data = false;
    o.env = {c.entry};
    RunResult r = run_program(kSim, {file, "300"}, o);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 125);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kx20-sim: " + c.variable + ":", 0), 0u) << r.err;
    // The first newline has to be the last character. Empty output would also satisfy this, as
    // both sides wrap to npos, but the prefix check above rules that out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
  }
}

TEST(Simulator, FilesAreCreatedEmptyEvenWhenNoPortIsTouched) {
  TempDir dir;
  write_file(dir.file("t"), Bytes(100, 'x'));  // truncated at start
  RunOptions o;
  o.trace_and_data = false;
  o.env = {"KX20_SIM_TRACE=" + dir.file("t"), "KX20_SIM_DATA=" + dir.file("d")};
  RunResult r = run_program(kSim, {}, o);
  EXPECT_EQ(r.exit_code, 100);
  EXPECT_EQ(read_text(dir.file("t")), "");
  EXPECT_EQ(read_text(dir.file("d")), "");
}

TEST(Simulator, UnwritableTraceFailsTheRun) {
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(160));
  RunOptions o;
  o.trace_and_data = false;
  // This device opens normally and fails on writing, so the error comes from the write and not
  // from opening the file as in the bad path cases.
  o.env = {"KX20_SIM_TRACE=/dev/full"};
  RunResult r = run_program(kSim, {file, "300"}, o);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 125);
  EXPECT_NE(r.err.find("KX20_SIM_TRACE: cannot write '/dev/full': No space left on device"),
            std::string::npos)
      << r.err;
}

TEST(Simulator, WithoutTraceOrDataTheLoadStillRuns) {
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(20000));
  RunOptions o;
  o.trace_and_data = false;
  RunResult r = run_program(kSim, {file, "300"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(r.trace_exists);
}
