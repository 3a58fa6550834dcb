// Both -sim programs under a file-size limit (ulimit -f): a write past it fails with EFBIG, as a write to a full device fails, instead of a death by SIGXFSZ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_image.h"
#include "run_program.h"

TEST(FileSizeLimit, AWritePastItFailsLikeAnyWrite) {
  PseudoTerminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(4096, 8));
  const std::string data = dir.file("card.bin");
  const std::string too_large = "kx20-sim: KX20_SIM_DATA: cannot write '" + data + "': File too large\n";
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    const char* limit;  // in blocks of 1024 bytes
    bool data_file;     // KX20_SIM_DATA in the folder, under the limit too
    int code;
    std::string err;
  } cases[] = {
      // Standard output in a file that may not grow: BITPUMP checks its
      // writes and ends with the error number, 27 (EFBIG), as with 28 on
      // /dev/full; KXLOAD does not check them and loads.
      {"BITPUMP, load", BITPUMP_SIM, {file, "300"}, "0", false, 27, "Runtime error 027 at 0001:0002.\n"},
      {"BITPUMP, usage", BITPUMP_SIM, {}, "0", false, 27, "Runtime error 027 at 0001:0003.\n"},
      {"KXLOAD, load", KXLOAD_SIM, {file, "300"}, "0", false, 0, ""},
      // The card's data file stops at 1024 bytes: the simulated card ends
      // the run with 125 and the error, as for /dev/full.
      {"KXLOAD, data file", KXLOAD_SIM, {file, "300"}, "1", true, 125, too_large},
      {"BITPUMP, data file", BITPUMP_SIM, {file, "300"}, "1", true, 125, too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.trace_and_data = false;
    if (c.data_file) o.env = {"KX20_SIM_DATA=" + data};
    // Standard error on a terminal, which no file-size limit applies to.
    o.stderr_path = terminal.path();
    std::vector<std::string> args = {"-c", std::string("ulimit -f ") + c.limit + "; exec \"$0\" \"$@\"",
                                     c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_program("/bin/sh", args, o);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(terminal.drain(), c.err);
  }
}
