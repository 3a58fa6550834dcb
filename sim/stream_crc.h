// The configuration CRC as the simulated FPGA keeps it: table-driven, one word of received bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config_crc.h"

// A word here is its four bytes as the card receives them, in card order,
// read with the first one lowest: `received_word` of the bytes. The FPGA
// reads the same word with all 32 bits in the other order (fpga_word below),
// and takes its bits least significant first into the CRC: so the CRC is
// kept with its bits in the other order too (a 16-bit one in the upper
// half), and a frame-data word enters it with one table step per byte, the
// word XORed with the CRC indexing four tables whose entries hold the
// address bits' effect already. No frame bit is moved on its own; the few
// other words enter bit by bit, as config_crc.h defines it.
inline std::uint32_t received_word(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// The word as the FPGA reads it (and as a BIT file holds it, big-endian).
std::uint32_t fpga_word(std::uint32_t received);

// The CRC after `words` frame-data words from `bytes`.
std::uint32_t crc_frame_words(CrcForm form, std::uint32_t crc, const std::uint8_t* bytes, std::size_t words);

// The CRC after one word written to register `reg`.
std::uint32_t crc_word(CrcForm form, std::uint32_t crc, std::uint32_t received, std::uint32_t reg);

// Whether a check word matches the CRC: the form's checked bits (config_crc.h).
bool crc_matches(CrcForm form, std::uint32_t crc, std::uint32_t received);

// The CRC as the stream would hold it where it matches: the checked bits of
// the FPGA's word.
std::uint32_t crc_as_written(CrcForm form, std::uint32_t crc);
