// Both -sim programs with arguments at their limits: very long, non-ASCII, empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_image.h"
#include "run_program.h"

namespace {

// Runs KXLOAD_SIM and then BITPUMP_SIM on the same file and port, row by row from one table that
// holds each program's expected exit code and text. A row may load in one program and be refused
// by the other, since KXLOAD judges the whole port string and BITPUMP only its end. Loads are
// checked by the size of the card data, refusals by their message and an empty trace.
const std::string kKxloadBanner = "\nKXLOAD version 1.1\nCorvane Electronics KX20 configuration utility.\n";

std::string kxload_fatal(const std::string& m) { return "\n\n\aKXLOAD:\n" + m + "\n"; }

}  // namespace

TEST(ArgumentLimits, BothPrograms) {
  TempDir dir;
  const Bytes image = make_card_image(256);
  const std::string prom = dir.write("card.prom", image);
  const std::string accented = dir.write("d\xC3\xA9sign-\xE2\x82\xAC.prom", image);
  // Past Linux's 4096-byte path limit, so it cannot be opened, yet under the 128 KiB allowed for
  // one argument, so the program still starts.
  const std::string long_name = std::string(100000, 'n');
  // 10000 digits whose value is still 300; the last four, 0300, give BITPUMP the same port.
  const std::string many_digits_300 = std::string(9997, '0') + "300";
  const std::string many_ones = std::string(10000, '1');
  const std::string bitpump_300 = std::string(9996, '7') + "0300";  // only the last four digits count

  struct Case {
    const char* name;
    std::string file, port;
    int kxload_code;
    std::string kxload_err;  // empty: a load
    int bitpump_code;
    std::string bitpump_line;  // a line BITPUMP must print
  } cases[] = {
      {"100 000-character file name", long_name, "300", 101, "File not found: " + long_name, 2,
       "Can't open configuration file\n"},
      {"empty file name", "", "300", 101, "File not found: ", 2, "Can't open configuration file\n"},
      {"non-ASCII file name", accented, "300", 0, "", 0, "Configuration complete!\n"},
      {"10 000 digits ending 300", prom, many_digits_300, 0, "", 0, "Configuration complete!\n"},
      {"10 000 ones", prom, many_ones, 101, "Invalid hexadecimal port address: " + many_ones, 2,
       "1111 is an invalid KX20 port address\n"},
      {"10 000 digits ending 0300, last four kept", prom, bitpump_300, 101,
       "Invalid hexadecimal port address: " + bitpump_300, 0, "Configuration complete!\n"},
      {"non-ASCII port", prom, "3\xC3\xA9", 101, "Invalid hexadecimal port address: 3\xC3\xA9", 2,
       "3\xC3\xA9 is not a hexadecimal port address\n"},
      {"empty port", prom, "", 101, "Invalid hexadecimal port address: ", 2,
       "000 is an invalid KX20 port address\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult k = run_program(KXLOAD_SIM, {c.file, c.port});
    EXPECT_TRUE(k.exited);
    EXPECT_EQ(k.exit_code, c.kxload_code);
    if (c.kxload_err.empty()) {
      EXPECT_EQ(k.err, "");
      // The image plus 24 bytes: 280 for this 256-byte image.
      EXPECT_EQ(k.data.size(), image.size() + 24);
    } else {
      // An exact match, so a long argument must be echoed uncut.
      EXPECT_EQ(k.err, kxload_fatal(c.kxload_err));
      EXPECT_EQ(k.trace, "");
    }
    // With position 0, rfind tests only for a prefix; refusals must print the banner too.
    EXPECT_EQ(k.out.rfind(kKxloadBanner, 0), 0u);

    RunResult b = run_program(BITPUMP_SIM, {c.file, c.port});
    EXPECT_TRUE(b.exited);
    EXPECT_EQ(b.exit_code, c.bitpump_code);
    // Cut to 300 characters to keep a failure message readable.
    EXPECT_NE(b.out.find(c.bitpump_line), std::string::npos) << b.out.substr(0, 300);
    if (c.bitpump_code == 0) {
      EXPECT_EQ(b.data.size(), image.size() + 24);
    } else {
      EXPECT_EQ(b.trace, "");
    }
  }
}
