// The boot unit's own command lines, as the package installs them, run with its settings file: the condition, and the loader under trap and emulate.
//
// The unit's ExecCondition= and ExecStart= lines are read from the file the
// package holds and split into words and expanded as systemd does it ('...'
// quoting, $$ for a dollar, ${NAME} for a setting); the settings are the package's example file with its
// three settings filled in, read as systemd reads an EnvironmentFile. The one
// change to the command is where the programs are: /usr/bin/ becomes a
// folder holding the build's kxload and bitpump. The loader runs under the
// trap-and-emulate runner, which never makes its port request, with the
// shell as its launcher; what it does must be what the -sim program does
// with the same file and port.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config_image.h"
#include "run_program.h"

namespace {

const std::string kRunner = TRAP_EMULATE;
const std::string kUnit = BOOT_UNIT;
const std::string kSettings = BOOT_SETTINGS;                // the file the package holds
const std::string kInstalledSettings = BOOT_SETTINGS_INSTALLED;  // where it installs it
constexpr char kBinDir[] = "/usr/bin/";

// The value of `key=` in the unit's [Service] section.
std::string unit_line(const std::string& key) {
  std::istringstream in(read_text(kUnit));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  ADD_FAILURE() << kUnit << " has no " << key << "=";
  return {};
}

// The value of NAME in "NAME=value" entries; empty when unset, as systemd has it.
std::string value_in(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& e : env)
    if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
  return {};
}

// A command line split and expanded as systemd does it: words apart at
// blanks, a word quoted '...' or "..." taken whole; then in each word $$ is a
// dollar, ${NAME} anywhere is the variable's value, and a word that is $NAME
// alone is too. (These lines use no backslash escapes.) So a unit that let
// systemd put a setting into its shell code would run that code here too.
std::vector<std::string> command_words(const std::string& line, const std::vector<std::string>& env) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) break;
    std::string word;
    if (line[i] == '\'' || line[i] == '"') {
      std::size_t end = line.find(line[i], i + 1);
      EXPECT_NE(end, std::string::npos) << "unclosed quote in " << line;
      word = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      std::size_t end = line.find(' ', i);
      word = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? line.size() : end;
    }
    EXPECT_EQ(word.find('\\'), std::string::npos) << "an escape this reader does not know: " << word;
    if (word.size() > 1 && word[0] == '$' && word.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_", 1) == std::string::npos) {
      words.push_back(value_in(env, word.substr(1)));
      continue;
    }
    std::string expanded;
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (word.compare(k, 2, "$$") == 0) {
        expanded += '$';
        ++k;
      } else if (word.compare(k, 2, "${") == 0 && word.find('}', k) != std::string::npos) {
        std::size_t close = word.find('}', k);
        expanded += value_in(env, word.substr(k + 2, close - k - 2));
        k = close;
      } else {
        expanded += word[k];
      }
    }
    words.push_back(expanded);
  }
  return words;
}

// "NAME=value" lines of an EnvironmentFile: comments and blank lines left
// out, blanks around the value dropped.
std::vector<std::string> environment_file(const std::string& text) {
  std::vector<std::string> env;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line[0] == ';' || line.find('=') == std::string::npos) continue;
    std::size_t eq = line.find('=');
    std::string value = line.substr(eq + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r") + 1);
    env.push_back(line.substr(0, eq) + "=" + value);
  }
  return env;
}

// The package's example settings with its three settings made live and set.
std::string filled_settings(const std::string& program, const std::string& file, const std::string& port) {
  std::istringstream in(read_text(kSettings));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#KX20_PROGRAM=", 0) == 0) line = "KX20_PROGRAM=" + program;
    if (line.rfind("#KX20_FILE=", 0) == 0) line = "KX20_FILE=" + file;
    if (line.rfind("#KX20_PORT=", 0) == 0) line = "KX20_PORT=" + port;
    out += line + "\n";
  }
  return out;
}

std::vector<std::string> with_programs_in(std::vector<std::string> words, const std::string& dir) {
  for (auto& w : words)
    for (std::size_t at = w.find(kBinDir); at != std::string::npos; at = w.find(kBinDir, at + dir.size()))
      w.replace(at, sizeof kBinDir - 1, dir + "/");
  return words;
}

class BootUnit : public testing::Test {
 protected:
  void SetUp() override {
    if (kRunner.empty() || std::string(KXLOAD_HW).empty())
      GTEST_SKIP() << "the hardware programs and trap-emulate need x86-64 Linux; they are not built";
    if (std::string reason = trap_emulate_unavailable(kRunner); !reason.empty()) GTEST_SKIP() << reason;
    programs_ = dir_.file("bin");
    ASSERT_EQ(mkdir(programs_.c_str(), 0755), 0);
    ASSERT_EQ(symlink(KXLOAD_HW, (programs_ + "/kxload").c_str()), 0);
    ASSERT_EQ(symlink(BITPUMP_HW, (programs_ + "/bitpump").c_str()), 0);
  }

  // The unit's ExecCondition= with these settings: 0 runs the unit, another
  // code skips it.
  int condition(const std::string& settings) {
    RunOptions o;
    o.env = environment_file(settings);
    const auto words = command_words(unit_line("ExecCondition"), o.env);
    o.trace_and_data = false;
    return run_program(words[0], {words.begin() + 1, words.end()}, o).exit_code;
  }

  // The unit's ExecStart= with these settings, under trap-emulate.
  RunResult start(const std::string& settings, std::vector<std::string> card = {}) {
    RunOptions o;
    o.env = environment_file(settings);
    auto words = with_programs_in(command_words(unit_line("ExecStart"), o.env), programs_);
    words.insert(words.begin(), "--launcher");
    o.env.insert(o.env.end(), card.begin(), card.end());
    o.env.push_back("ASAN_OPTIONS=detect_leaks=0");  // the leak checker cannot work in a traced process
    return run_program(kRunner, words, o);
  }

  TempDir dir_;
  std::string programs_;
};

}  // namespace

// Shipped as it is, every setting commented out, the unit is skipped.
TEST_F(BootUnit, ShippedSettingsNameNoFileAndTheUnitIsSkipped) {
  EXPECT_EQ(environment_file(read_text(kSettings)), std::vector<std::string>{});
  EXPECT_NE(condition(read_text(kSettings)), 0);
  EXPECT_NE(condition(""), 0) << "no settings file at all";
}

// Each loader with the unit's command loads the card as its -sim program
// does; a file name with blanks and shell syntax in it is a file name, never
// a command; a loader that fails fails the unit with its own code and words.
TEST_F(BootUnit, CommandLoadsTheCardAsTheSimulatedProgramDoes) {
  const Bytes image = make_card_image(10000, 11);
  const std::string bit = dir_.write("design.bit", sample_bit_file(image));
  const std::string prom = dir_.write("design.prom", image);
  // Run as shell code, this name would print INJECTED on standard error.
  const std::string odd = dir_.write("odd name $(echo INJECTED >&2) `echo INJECTED >&2`; x.prom", image);
  const std::string cut = dir_.write("cut.prom", Bytes(image.begin(), image.begin() + 2000));
  struct Case {
    const char* name;
    std::string program, file, port;
    std::vector<std::string> card;
    int code;
  } cases[] = {
      {"kxload, BIT file", "kxload", bit, "300", {}, 0},
      {"bitpump, PROM file", "bitpump", prom, "300", {}, 0},
      {"kxload at another base", "kxload", prom, "2A0", {"KX20_SIM_BASE=2A0"}, 0},
      {"a file name with shell syntax in it", "bitpump", odd, "300", {}, 0},
      {"kxload, a file cut short: the card is not loaded", "kxload", cut, "300", {}, 102},
      {"bitpump, the card busy", "bitpump", prom, "300", {"KX20_SIM_CARD=busy"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string settings = filled_settings(c.program, c.file, c.port);
    EXPECT_EQ(condition(settings), 0);
    RunResult unit = start(settings, c.card);
    RunOptions o;
    o.env = c.card;
    RunResult sim = run_program(c.program == "kxload" ? KXLOAD_SIM : BITPUMP_SIM, {c.file, c.port}, o);
    EXPECT_TRUE(unit.exited) << "signal " << unit.signal;
    EXPECT_EQ(unit.exit_code, c.code) << unit.err;
    EXPECT_EQ(sim.exit_code, c.code) << sim.err;
    EXPECT_EQ(unit.out, sim.out);
    EXPECT_EQ(unit.err, sim.err);
    EXPECT_EQ(unit.trace, sim.trace);
    EXPECT_EQ(unit.data, sim.data);
  }
}

// KX20_PROGRAM names one of the two loaders or nothing runs at all.
TEST_F(BootUnit, OnlyTheTwoLoadersCanBeRun) {
  const std::string prom = dir_.write("design.prom", make_card_image(256));
  for (const std::string program : {"", "kxload-sim", "../../bin/sh", "sh", "kxload bitpump"}) {
    SCOPED_TRACE("KX20_PROGRAM=" + program);
    RunResult r = start(filled_settings(program, prom, "300"));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kInstalledSettings + ": KX20_PROGRAM must be kxload or bitpump\n");
    EXPECT_EQ(r.trace, "");
  }
}
