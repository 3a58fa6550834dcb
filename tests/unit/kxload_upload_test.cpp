// KXLOAD's upload against a watched card: what the console shows at the moment each control code goes out.
#include <gtest/gtest.h>

#include <stdio_ext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config_image.h"
#include "kxload.h"
#include "run_program.h"
#include "watched_port.h"

namespace {

// Bytes written to standard output but still in its buffer when the first
// end code went to the card; -1 before it.
long pending_at_end_code = -1;

void note_pending(std::uint8_t code) {
  if (code == kCtrlEnd && pending_at_end_code < 0) pending_at_end_code = static_cast<long>(__fpending(stdout));
}

}  // namespace

// The closing 0 of the countdown is on the console before the end code, so
// the wait for DONE does not show the last block's count.
TEST(KxloadUploadDeathTest, CountdownEndsOnTheConsoleBeforeTheEndCode) {
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(20000, 4));
  const std::string out = dir.file("stdout");
  EXPECT_EXIT(
      {
        // A file, so standard output is fully buffered as when piped.
        if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::_Exit(90);
        kxload::config_file = std::fopen(file.c_str(), "rb");
        if (kxload::config_file == nullptr) std::_Exit(91);
        kxload::identify();
        kxload::card.base = 0x300;
        kxload::request_port_access();
        watched_control_write = note_pending;
        kxload::upload();
        std::fflush(stdout);
        // The exit code tells how many bytes were held back (99: no end code at all).
        std::_Exit(pending_at_end_code < 0 ? 99 : static_cast<int>(std::min(pending_at_end_code, 98L)));
      },
      testing::ExitedWithCode(0), "");
  // What the console had when the card was told the data had ended.
  const std::string text = read_text(out);
  EXPECT_NE(text.find("20000 \r11808 \r3616  \r0     \nSuccessfully programmed 20000 bytes."),
            std::string::npos)
      << text;
}
