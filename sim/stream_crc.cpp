// The simulated FPGA's CRC: the tables of the form its frame data need, made from the bit-by-bit definition, and its word steps.
#include "stream_crc.h"

#include "config_format.h"
#include "config_stream.h"

namespace {

constexpr std::uint32_t reversed(std::uint32_t word) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < 32; ++i)
    if (word & (std::uint32_t{1} << i)) r |= std::uint32_t{1} << (31 - i);
  return r;
}

// The four tables of one form, the form whose frame data are being read:
// entry y of table j is what byte j of a received word adds to the CRC (y as
// received, the CRC as kept here), followed by the address bits of the frame
// data register, which table 0 also holds: a frame-data word costs four
// lookups and nothing more. Made when a stream's frames first need them,
// for one form at a time, so that a 64 KiB DOS program holds 4 KiB of them,
// not the 12 KiB of all three.
struct FrameTables {
  bool made = false;
  CrcForm form = CrcForm::Crc32c;
  std::uint32_t t[4][256];
} tables;

// Out of line: the frame loop's caller keeps its registers.
[[gnu::noinline]] void make_tables(CrcForm form) {
  const unsigned bits = crc_address_bits(form);
  const std::uint32_t frames = reversed(crc_bits(form, 0, kRegisterFrameData, bits));
  for (std::uint32_t y = 0; y < 256; ++y) {
    // Byte j of a received word is byte 3 - j of the FPGA's word, its bits
    // reversed. The FPGA's byte 3 enters last: only the address bits follow
    // it; each byte before it has eight more bits after it.
    std::uint32_t crc = crc_bits(form, crc_bits(form, 0, reversed(y) >> 24, 8), 0, bits);
    for (unsigned j = 0; j < 4; ++j) {
      tables.t[j][y] = reversed(crc) ^ (j == 0 ? frames : 0);
      crc = crc_bits(form, crc, 0, 8);
    }
  }
  tables.made = true;
  tables.form = form;
}

// One frame-data word's step.
[[gnu::always_inline]] inline std::uint32_t step(std::uint32_t crc, std::uint32_t received) {
  const std::uint32_t x = received ^ crc;
  const auto& t = tables.t;
  return t[0][x & 0xFF] ^ t[1][(x >> 8) & 0xFF] ^ t[2][(x >> 16) & 0xFF] ^ t[3][x >> 24];
}

}  // namespace

std::uint32_t fpga_word(std::uint32_t received) {
  std::uint32_t w = 0;
  for (unsigned i = 0; i < 4; ++i) w = (w << 8) | BitReverseTable[(received >> (8 * i)) & 0xFF];
  return w;
}

std::uint32_t crc_frame_words(CrcForm form, std::uint32_t crc, const std::uint8_t* bytes, std::size_t words) {
  if (!tables.made || tables.form != form) make_tables(form);
  // The loop the whole load spends its time in, two words a pass.
  const std::uint8_t* const pairs_end = bytes + (words & ~std::size_t{1}) * 4;
  for (; bytes != pairs_end; bytes += 8) crc = step(step(crc, received_word(bytes)), received_word(bytes + 4));
  if (words & 1) crc = step(crc, received_word(bytes));
  return crc;
}

std::uint32_t crc_word(CrcForm form, std::uint32_t crc, std::uint32_t received, std::uint32_t reg) {
  // Few words are not frame data: bit by bit, as defined.
  return reversed(crc_register_write(form, reversed(crc), reg, fpga_word(received)));
}

bool crc_matches(CrcForm form, std::uint32_t crc, std::uint32_t received) {
  return crc == (received & reversed(crc_checked_bits(form)));
}

std::uint32_t crc_as_written(CrcForm form, std::uint32_t crc) { return reversed(crc) & crc_checked_bits(form); }
