// BITPUMP's upload against a watched card: a configuration file that is no longer there to load once the card has been started.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bitpump.h"
#include "config_image.h"
#include "run_program.h"
#include "watched_port.h"

namespace {

// What becomes of the file while the card is started, between the argument
// check's open test and the upload's.
std::string file_path;
void (*change_file)() = nullptr;

void remove_file() { unlink(file_path.c_str()); }

void make_it_a_folder() {
  unlink(file_path.c_str());
  mkdir(file_path.c_str(), 0755);
}

// Each control code on standard error as it goes out; the file is changed
// as the card is told to load, before the upload opens it again.
void on_control_code(std::uint8_t code) {
  std::fprintf(stderr, "control %02X\n", code);
  if (code == kCtrlLoad && change_file != nullptr) change_file();
}

}  // namespace

// The upload tests the file again, so a file gone, or become a folder, is
// refused in the program's own words, with the card left loading.
TEST(BitpumpUploadDeathTest, FileGoneSinceTheArgumentCheckIsRefused) {
  TempDir dir;
  const std::string out = dir.file("stdout");
  const struct {
    const char* name;
    void (*change)();
  } cases[] = {{"removed", remove_file}, {"replaced by a folder", make_it_a_folder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_path = dir.write("a.prom", make_card_image(kMinCardImage));
    change_file = c.change;
    EXPECT_EXIT(
        {
          if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::_Exit(90);
          bitpump::console_start();
          bitpump::file_name = file_path.c_str();
          if (!bitpump::open_test(bitpump::file_name)) std::_Exit(91);
          bitpump::card.base = 0x300;
          if (bitpump::card.request_access() != 0) std::_Exit(92);
          watched_control_write = on_control_code;
          bitpump::upload();
          std::_Exit(93);
        },
        testing::ExitedWithCode(bitpump::kExitRefused), testing::Eq("control 0D\ncontrol 0A\n"));
    EXPECT_EQ(read_text(out), "\nCan't open configuration file\n");
    rmdir(file_path.c_str());
  }
}
