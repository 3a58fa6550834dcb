// BITPUMP's upload: card start, the block loop with its "* " marks and two send loops, and the finish.
#include "bitpump.h"

namespace bitpump {

namespace {

// After the end code the card is given a pause of this many status reads,
// whose values are not looked at, before DONE is tested once.
constexpr int kPauseReads = 10;
constexpr char kBlockMark[] = "* ";

void start_card() {
  card.write_control(kCtrlStartBitpump);
  if (card.done()) refuse("Problem: done not low at beginning...");
  card.write_control(kCtrlLoad);
}

// Two loops, one with the table and one without, so the file form is looked
// at once per block and never per byte. The card is copied to a local once per
// block: as far as the compiler knows, each port call could change the global
// one, which would then be read again for every byte.
void send_reversed(std::uint16_t first, std::uint16_t last) {
  const CardPort port = card;
  const std::uint8_t* const end = block_buffer + last;
  for (const std::uint8_t* p = block_buffer + (first - 1); p != end; ++p)
    port.write_data(BitReverseTable[*p]);
}

void send_direct(std::uint16_t first, std::uint16_t last) {
  const CardPort port = card;
  const std::uint8_t* const end = block_buffer + last;
  for (const std::uint8_t* p = block_buffer + (first - 1); p != end; ++p) port.write_data(*p);
}

void finish() {
  card.write_control(kCtrlEnd);
  for (int i = 0; i < kPauseReads; ++i) card.read_status();
  if (!card.done()) refuse("Problem: done not high at end...");
  card.write_control(kCtrlRelease);
  for (int i = 0; i < kTrailerLength; ++i) card.write_data(kTrailerByte);
  card.write_control(kCtrlRelease);
}

}  // namespace

// A first block that ends inside the header has nothing to send.
void send_block(std::uint16_t start) {
  if (start > block_size) return;
  if (is_bit)
    send_reversed(start, block_size);
  else
    send_direct(start, block_size);
}

void upload() {
  // The card is started before the file is looked at; a file refused below
  // leaves it loading, with no further control code.
  start_card();
  console_line("");
  if (!open_test(file_name)) refuse("Can't open configuration file");
  open_config_file();

  bool first_block = true;
  while (!at_end_of_file()) {
    read_block();
    std::uint16_t start = first_block ? identify() : kFirstPosition;
    first_block = false;
    console_write(kBlockMark);
    // The mark must be on the console before the block's bytes go to the card.
    console_flush();
    send_block(start);
  }
  console_line("");  // ends the line of marks
  finish();
}

}  // namespace bitpump
