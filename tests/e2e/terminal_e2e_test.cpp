// Both -sim programs writing a header whose fields hold control characters (C0, DEL, C1 and its UTF-8 form): shown visibly on a terminal, unchanged into a file.
#include <gtest/gtest.h>

#include <string>

#include "config_image.h"
#include "run_program.h"

namespace {

// A title change (ESC ] 2 ; ... BEL), a screen clear (ESC [ 2 J), a tab and DEL.
const std::string kDesign = "\x1b]2;owned\x07\x1b[2Jtab\there\x7f";
const std::string kDesignShown = "^[]2;owned\\007^[[2Jtab\\011here\\177";
// A carriage return that would overwrite the caption, an 8-bit CSI, an OSC
// in its UTF-8 form ended by an 8-bit ST, and UTF-8 text that stays as it
// is (e acute, and the euro sign E2 82 AC, whose 82 alone would be a C1 control).
const std::string kPart = "\r2s50\x9b" "2J\xc2\x9d" "0;owned\x9c \xc3\xa9\xe2\x82\xac";
const std::string kPartShown = "\\0152s50\\2332J\\302\\2350;owned\\234 \xc3\xa9\xe2\x82\xac";
const std::string kDate = "2026/12/01", kTime = "09:30:00";

std::string kxload_report(const std::string& design, const std::string& part) {
  return "\nLooks like a .BIT file:\nDesign name:          " + design + "\nPart I.D.:            " + part +
         "\nDesign date:          " + kDate + "\nDesign time:          " + kTime +
         "\nConfiguration length: 300 bytes\n";
}

std::string bitpump_report(const std::string& design, const std::string& part) {
  return "Looks like a BIT file\nDesign name: " + design + "\nPart name: " + part +
         "\nDesign date: " + kDate + "\nDesign time: " + kTime + "\nConfig Length: 300\n";
}

}  // namespace

TEST(HeaderFields, ControlCharactersShowOnATerminalOnly) {
  PseudoTerminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
  TempDir dir;
  const std::string file =
      dir.write("odd.bit", make_bit_file(nul_ended(kDesign), nul_ended(kPart), nul_ended(kDate),
                                         nul_ended(kTime), reverse_bits(make_card_image(300, 2))));
  struct Case {
    const char* name;
    std::string program;
    bool on_terminal;
    std::string report;
  } cases[] = {
      {"KXLOAD, terminal", KXLOAD_SIM, true, kxload_report(kDesignShown, kPartShown)},
      {"KXLOAD, file", KXLOAD_SIM, false, kxload_report(kDesign, kPart)},
      {"BITPUMP, terminal", BITPUMP_SIM, true, bitpump_report(kDesignShown, kPartShown)},
      {"BITPUMP, file", BITPUMP_SIM, false, bitpump_report(kDesign, kPart)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    if (c.on_terminal) o.stdout_path = terminal.path();
    RunResult r = run_program(c.program, {file, "300"}, o);
    const std::string out = c.on_terminal ? terminal.drain() : r.out;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(out.find(c.report), std::string::npos) << out;
    if (c.on_terminal) {
      EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape reached the terminal";
      EXPECT_EQ(out.find('\x07'), std::string::npos) << "a BEL reached the terminal";
      for (const char* c1 : {"\x9b", "\x9c", "\x9d"})
        EXPECT_EQ(out.find(c1), std::string::npos) << "a C1 control reached the terminal";
    }
  }
}
