// End-to-end tests of the simulated card's own behaviour: its settings, its files, its refusal to start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "config_image.h"
#include "run_program.h"

namespace {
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
      // Past 2^32: refused, not wrapped round to late:1.
      {"KX20_SIM_CARD=late:4294967297", "KX20_SIM_CARD"},
      {"KX20_SIM_CARD=drop:4294967296", "KX20_SIM_CARD"},
      // A value with a line end still makes a one-line message.
      {"KX20_SIM_CARD=late:1\nlate:2", "KX20_SIM_CARD"},
      {"KX20_SIM_BASE=3G0", "KX20_SIM_BASE"},
      {"KX20_SIM_STATUS_BITS=1FF", "KX20_SIM_STATUS_BITS"},
      {"KX20_SIM_TRAC=" + dir.file("t"), "KX20_SIM_TRAC"},
      {"KX20_SIM_TRACE=" + dir.file("no/such/dir/t"), "KX20_SIM_TRACE"},
      {"KX20_SIM_DATA=" + dir.path(), "KX20_SIM_DATA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    RunOptions o;
    o.trace_and_data = false;
    o.env = {c.entry};
    RunResult r = run_program(kSim, {file, "300"}, o);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 125);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kx20-sim: " + c.variable + ":", 0), 0u) << r.err;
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

// A file that cannot be written fails the run with the error of the write
// that failed, whenever it failed: at the end, or in the middle of a load
// whose records overflow the buffer (KXLOAD clears errno before every read
// of its file, so errno itself no longer tells by the end).
TEST(Simulator, UnwritableFileFailsTheRunWithItsError) {
  TempDir dir;
  const std::string small = dir.write("small.prom", make_card_image(256));
  const std::string large = dir.write("large.prom", make_card_image(200000, 3));
  for (const char* program : {KXLOAD_SIM, BITPUMP_SIM}) {
    for (const char* variable : {"KX20_SIM_TRACE", "KX20_SIM_DATA"}) {
      for (const std::string& file : {small, large}) {
        SCOPED_TRACE(std::string(program) + " " + variable + " " + file);
        RunOptions o;
        o.trace_and_data = false;
        o.env = {std::string(variable) + "=/dev/full"};
        RunResult r = run_program(program, {file, "300"}, o);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exit_code, 125);
        EXPECT_EQ(r.err, "kx20-sim: " + std::string(variable) +
                             ": cannot write '/dev/full': No space left on device\n");
      }
    }
  }
}

// A trace or data file that is the configuration file would empty it before
// it is read; trace and data in one file would interleave. Both are refused
// before any file is emptied, however the file is named.
TEST(Simulator, TraceAndDataMayNotBeTheConfigurationFileOrEachOther) {
  TempDir dir;
  const Bytes image = make_card_image(256, 5);
  const std::string config = dir.file("card.prom");
  const std::string linked = dir.file("linked");
  const std::string other = dir.file("other");
  const std::string is_config = "' is the configuration file to be loaded\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
  } cases[] = {
      {"data is the configuration file", {config, "300"}, {"KX20_SIM_DATA=" + config},
       "kx20-sim: KX20_SIM_DATA: '" + config + is_config},
      {"trace is the configuration file", {config, "300"}, {"KX20_SIM_TRACE=" + config},
       "kx20-sim: KX20_SIM_TRACE: '" + config + is_config},
      {"trace is a hard link to it", {config, "300"}, {"KX20_SIM_TRACE=" + linked},
       "kx20-sim: KX20_SIM_TRACE: '" + linked + is_config},
      {"data named another way", {dir.path() + "/./card.prom", "300"}, {"KX20_SIM_DATA=" + config},
       "kx20-sim: KX20_SIM_DATA: '" + config + is_config},
      {"with a wrong argument count too", {config}, {"KX20_SIM_DATA=" + config},
       "kx20-sim: KX20_SIM_DATA: '" + config + is_config},
      {"trace and data one file", {config, "300"}, {"KX20_SIM_TRACE=" + other, "KX20_SIM_DATA=" + other},
       "kx20-sim: KX20_SIM_DATA: '" + other + "' is the same file as KX20_SIM_TRACE\n"},
      {"trace and data one file, named two ways", {config, "300"},
       {"KX20_SIM_TRACE=" + other, "KX20_SIM_DATA=" + dir.path() + "//other"},
       "kx20-sim: KX20_SIM_DATA: '" + dir.path() + "//other' is the same file as KX20_SIM_TRACE\n"},
  };
  for (const char* program : {KXLOAD_SIM, BITPUMP_SIM}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      write_file(config, image);
      unlink(linked.c_str());
      ASSERT_EQ(link(config.c_str(), linked.c_str()), 0);
      write_file(other, Bytes(100, 'x'));
      RunOptions o;
      o.trace_and_data = false;
      o.env = c.env;
      RunResult r = run_program(program, c.args, o);
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.exit_code, 125);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(read_bytes(config), image) << "the configuration file was changed";
      EXPECT_EQ(read_text(other), std::string(100, 'x')) << "a file was emptied before the refusal";
    }
  }
}

// The null device keeps nothing, so it is neither emptied nor made to mix
// two files' records: it may take both files, under any of its names, and
// be the configuration file as well.
TEST(Simulator, NullDeviceMayTakeTraceAndData) {
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(256, 5));
  const std::string link = dir.file("null-link");
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  struct Case {
    const char* name;
    std::string config, trace, data;
    int kxload_code, bitpump_code;
  } cases[] = {
      {"both /dev/null", file, "/dev/null", "/dev/null", 0, 0},
      {"named two ways", file, "/dev/null", "/dev//null", 0, 0},
      {"one through a link", file, link, "/dev/null", 0, 0},
      // The programs' own refusals of an empty file: KXLOAD's short header,
      // BITPUMP's DONE not high after no data.
      {"the configuration file too", "/dev/null", "/dev/null", "/dev/null", 103, 2},
  };
  for (const auto& c : cases) {
    for (const auto& [program, code] : {std::pair{KXLOAD_SIM, c.kxload_code}, std::pair{BITPUMP_SIM, c.bitpump_code}}) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      RunOptions o;
      o.trace_and_data = false;
      o.env = {"KX20_SIM_TRACE=" + c.trace, "KX20_SIM_DATA=" + c.data};
      RunResult r = run_program(program, {c.config, "300"}, o);
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.exit_code, code) << r.err;
      EXPECT_EQ(r.err.find("kx20-sim"), std::string::npos) << r.err;
    }
  }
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
