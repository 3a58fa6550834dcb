// KXLOAD's upload: the card sequence, block streaming with the countdown, the DONE wait and the trailer.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "journal_text.h"
#include "kxload.h"

namespace kxload {

namespace {

// The card needs time after the load code; the pause is a counted run of
// status reads, never a clock, so it lasts as long as the bus makes it.
constexpr int kSettleReads = 1000;
constexpr int kDonePolls = 20000;
constexpr int kDoneConfirmReads = 100;

// Every count of a load is printed in the same width, that of the first and
// largest, so each one covers the one before it on the line; at least six
// columns.
constexpr int kCountdownMinWidth = 6;

int countdown_width(std::uint64_t largest) {
  int digits = 1;
  for (std::uint64_t rest = largest / 10; rest != 0; rest /= 10) ++digits;
  return digits > kCountdownMinWidth ? digits : kCountdownMinWidth;
}

// Every failure once the card has been started: the card is released
// first, so that no way out of a started load can leave it loading.
[[noreturn]] void release_and_fail(int code, const char* message) {
  card.write_control(kCtrlRelease);
  fatal(code, "%s", message);
}

// 0 when DONE shows within the polls and then holds for every confirming read.
int wait_for_done() {
  int poll = 0;
  while (poll < kDonePolls && !card.done()) ++poll;
  if (poll == kDonePolls) return -1;
  for (int i = 0; i < kDoneConfirmReads; ++i)
    if (!card.done()) return -1;
  return 0;
}

}  // namespace

void send_reversed(std::uint8_t value) { card.write_data(BitReverseTable[value]); }

void send_direct(std::uint8_t value) { card.write_data(value); }

// The hot path: one call through the sender chosen at identification per
// byte, nothing else.
void send_block(std::size_t count) {
  void (*const send)(std::uint8_t) = send_byte;
  for (std::size_t i = 0; i < count; ++i) send(transfer_buffer[i]);
}

void upload() {
  std::printf("\nProgramming...\n");
  std::fflush(stdout);

  card.write_control(kCtrlStartKxload);
  if (card.done())
    release_and_fail(kExitDoneWrong,
                     "<DONE> status bit indicates busy at start of programming.  I/O address\n  conflict?");
  card.write_control(kCtrlLoad);
  for (int i = 0; i < kSettleReads; ++i) card.read_status();

  // 64-bit, so a file of 4 GiB or more is counted and reported whole.
  std::uint64_t remaining = config_length;
  std::uint64_t total = 0;
  const int width = countdown_width(config_length);
  // On a screen each count covers the one before; in the journal each is a line.
  const char* const count_ending = count_end(STDOUT_FILENO);
  for (;;) {
    errno = 0;
    std::size_t got = std::fread(transfer_buffer, 1, sizeof transfer_buffer, config_file);
    if (got == 0) {
      if (errno != 0 || std::ferror(config_file)) release_and_fail(kExitFileIo, "File I/O error.");
      // The closing 0 is on the screen while the card is awaited.
      std::printf("%-*d", width, 0);
      std::fflush(stdout);
      card.write_control(kCtrlEnd);
      std::fclose(config_file);
      config_file = nullptr;
      break;
    }
    // The countdown rewrites one line: the count before this block.
    std::printf("%-*llu%s", width, static_cast<unsigned long long>(remaining), count_ending);
    std::fflush(stdout);
    total += got;
    // More data than declared counts down to 0 and stays there.
    remaining = got < remaining ? remaining - got : 0;
    send_block(got);
  }
  card.write_control(kCtrlEnd);

  if (wait_for_done() != 0)
    release_and_fail(kExitDoneWrong,
                     "Error: <DONE> status bit not set; programming not completed. I/O address\n  conflict?");
  card.write_control(kCtrlRelease);
  for (int i = 0; i < kTrailerLength; ++i) card.write_data(kTrailerByte);
  std::printf("\nSuccessfully programmed %llu bytes.", static_cast<unsigned long long>(total));
}

}  // namespace kxload
