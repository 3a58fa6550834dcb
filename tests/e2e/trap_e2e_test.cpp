// The hardware programs' whole load by trap and emulate: kxload and bitpump under trap-emulate, held to kxload-sim and bitpump-sim byte for byte.
//
// Every card mode with a BIT and a PROM file, for each program, and the
// failures that come after the port request: standard output, standard
// error, exit code, trace and data must be those of the -sim program for the
// same file, port and settings. The runner never executes the port request,
// so these tests cannot touch a real port even as root on a machine with the
// card; and it grants only the card's two ports, so each case also holds the
// program to asking for exactly the port it was given and the next.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "config_image.h"
#include "run_program.h"

namespace {

enum class Program { Kxload, Bitpump };

struct TrapCase {
  std::string name;
  Program program;
  std::string file;  // one of the files made by make_files
  std::string port;
  std::vector<std::string> env;
  bool stdout_full = false;  // standard output on /dev/full
  std::string card_says = "";  // the simulated card's reason, the last line on standard error and in the trace
};

// The test files, by name.
std::vector<std::pair<std::string, Bytes>> test_files() {
  const Bytes image = make_card_image(200, 7);
  const std::string design = nul_ended("top.ncd"), part = nul_ended("2s50pq208"), date = nul_ended("2026/12/01"),
                    time = nul_ended("09:30:00");
  const Bytes blocks = make_card_image(20480, 3);  // two and a half blocks
  Bytes bad_key = make_bit_file(design, part, date, time, reverse_bits(image));
  bad_key[13] = 'b';
  return {
      {"prom", image},
      {"bit", make_bit_file(design, part, date, time, reverse_bits(image))},
      {"prom_blocks", blocks},
      {"bit_blocks", make_bit_file(design, part, date, time, reverse_bits(blocks))},
      // Card-order data in a BIT file: reversed on the way, the card never sees its sync word.
      {"bit_unreversed", make_bit_file(design, part, date, time, image)},
      {"empty", {}},
      {"bit_bad_key", bad_key},
      {"bit_short", {0x00, 0x09, 0x00}},
      {"prom_no_sync", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"prom_no_pads", {0xFF, 0x00}},
  };
}

std::vector<TrapCase> cases() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> modes = {
      {"fpga", {}},
      {"sync", {"KX20_SIM_CARD=sync"}},
      {"busy", {"KX20_SIM_CARD=busy"}},
      {"never", {"KX20_SIM_CARD=never"}},
      {"late_1", {"KX20_SIM_CARD=late:1"}},
      {"late_11", {"KX20_SIM_CARD=late:11"}},
      {"late_12", {"KX20_SIM_CARD=late:12"}},
      {"late_20000", {"KX20_SIM_CARD=late:20000"}},
      {"late_20001", {"KX20_SIM_CARD=late:20001"}},
      {"drop_1", {"KX20_SIM_CARD=drop:1"}},
      {"drop_2", {"KX20_SIM_CARD=drop:2"}},
      {"drop_11", {"KX20_SIM_CARD=drop:11"}},
      {"drop_101", {"KX20_SIM_CARD=drop:101"}},
      {"drop_102", {"KX20_SIM_CARD=drop:102"}},
      {"deny", {"KX20_SIM_CARD=deny"}},
      {"status_bits_FE", {"KX20_SIM_STATUS_BITS=FE"}},
      {"never_status_bits_FE", {"KX20_SIM_CARD=never", "KX20_SIM_STATUS_BITS=FE"}},
  };
  std::vector<TrapCase> list;
  for (Program p : {Program::Kxload, Program::Bitpump}) {
    const std::string prefix = p == Program::Kxload ? "kxload_" : "bitpump_";
    for (const char* file : {"bit", "prom"})
      for (const auto& [mode, env] : modes) list.push_back({prefix + file + "_" + mode, p, file, "300", env});
    for (const char* file : {"prom_blocks", "bit_blocks"}) list.push_back({prefix + file, p, file, "300", {}});
    // The runner owns the card, and says why DONE stayed low as the -sim program does.
    list.push_back({prefix + "bit_unreversed", p, "bit_unreversed", "300", {}, false,
                    "simulated card: DONE stayed low: no sync word came (AA 99 55 66)"});
    list.push_back({prefix + "empty", p, "empty", "300", {}, false,
                    p == Program::Bitpump ? "simulated card: DONE stayed low: the card received no data" : ""});
    // The edges of each program's range, the card there too.
    const std::string top = p == Program::Kxload ? "3FE" : "3F0";
    list.push_back({prefix + "prom_base_100", p, "prom", "100", {"KX20_SIM_BASE=100"}});
    list.push_back({prefix + "prom_base_" + top, p, "prom", top, {"KX20_SIM_BASE=" + top}});
    // Standard output that takes nothing: BITPUMP ends at its first mark.
    list.push_back({prefix + "prom_stdout_full", p, "prom", "300", {}, true});
  }
  // BITPUMP refuses a damaged header after it has started the card.
  for (const char* file : {"bit_bad_key", "bit_short", "prom_no_sync", "prom_no_pads"})
    list.push_back({std::string("bitpump_") + file, Program::Bitpump, file, "300", {}});
  list.push_back({"bitpump_prom_odd_base_301", Program::Bitpump, "prom", "301", {"KX20_SIM_BASE=301"}});
  return list;
}

// One case of cases(), registered under its own name (TrapAndEmulate.NAME).
class TrapAndEmulate : public testing::Test {
 public:
  explicit TrapAndEmulate(TrapCase c) : case_(std::move(c)) {}
  void TestBody() override;

 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const auto& [name, bytes] : test_files()) dir_->write(name, bytes);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  const TrapCase case_;
};

TempDir* TrapAndEmulate::dir_ = nullptr;

void TrapAndEmulate::TestBody() {
  const std::string runner = TRAP_EMULATE;
  const TrapCase& c = case_;
  const std::string hardware = c.program == Program::Kxload ? KXLOAD_HW : BITPUMP_HW;
  if (runner.empty() || hardware.empty())
    GTEST_SKIP() << "trap and emulate needs x86-64 Linux; trap-emulate or the hardware programs are not built";
  if (std::string reason = trap_emulate_unavailable(runner); !reason.empty()) GTEST_SKIP() << reason;

  RunOptions o;
  o.env = c.env;
  // The leak checker of a sanitizer build cannot work in a traced process.
  o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  if (c.stdout_full) o.stdout_path = "/dev/full";
  const std::vector<std::string> args = {dir_->file(c.file), c.port};
  const RunResult sim = run_program(c.program == Program::Kxload ? KXLOAD_SIM : BITPUMP_SIM, args, o);
  std::vector<std::string> traced = {hardware};
  traced.insert(traced.end(), args.begin(), args.end());
  const RunResult hw = run_program(runner, traced, o);

  ASSERT_TRUE(sim.exited);
  EXPECT_TRUE(hw.exited) << "signal " << hw.signal;
  EXPECT_EQ(hw.exit_code, sim.exit_code);
  EXPECT_EQ(hw.out, sim.out);
  EXPECT_EQ(hw.err, sim.err);
  EXPECT_TRUE(hw.trace_exists);
  EXPECT_EQ(hw.trace, sim.trace);
  EXPECT_EQ(hw.data.size(), sim.data.size());
  EXPECT_TRUE(hw.data == sim.data) << "the card received other bytes";
  if (!c.card_says.empty()) {
    const std::string line = c.card_says + "\n";
    EXPECT_TRUE(hw.err.size() >= line.size() && hw.err.compare(hw.err.size() - line.size(), line.size(), line) == 0)
        << hw.err;
    EXPECT_TRUE(hw.trace.size() >= line.size() + 2 &&
                hw.trace.compare(hw.trace.size() - line.size() - 2, std::string::npos, "# " + line) == 0);
  }
}

const bool kRegistered = [] {
  for (auto& c : cases())
    testing::RegisterTest("TrapAndEmulate", c.name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [c]() -> TrapAndEmulate* { return new TrapAndEmulate(c); });
  return true;
}();

}  // namespace
