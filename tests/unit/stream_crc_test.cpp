// Unit tests of the simulated card's table-driven CRC against the bit-by-bit definition, and of the definition against values worked out apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config_crc.h"
#include "config_format.h"
#include "config_stream.h"
#include "stream_crc.h"

namespace {

constexpr CrcForm kForms[] = {CrcForm::Crc32c, CrcForm::Crc16Addr5, CrcForm::Crc16Addr4};

// The bytes the card receives for FPGA words, four each, in card order.
std::vector<std::uint8_t> received_bytes(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : words)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(BitReverseTable[(w >> shift) & 0xFF]);
  return out;
}

std::uint32_t received(std::uint32_t fpga_order) { return received_word(received_bytes({fpga_order}).data()); }

std::vector<std::uint32_t> some_words(std::size_t n, std::uint32_t x) {
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    words.push_back(x);
  }
  return words;
}

}  // namespace

// The definition itself, on one control register write, against values
// worked out apart, bit by bit.
TEST(ConfigCrc, DefinitionGivesTheKnownValues) {
  const struct {
    CrcForm form;
    std::uint32_t crc;
  } known[] = {{CrcForm::Crc32c, 0x5C20B5F7}, {CrcForm::Crc16Addr5, 0x7E02}, {CrcForm::Crc16Addr4, 0xFC04}};
  for (const auto& k : known) EXPECT_EQ(crc_register_write(k.form, 0, kRegisterControl, 0x100), k.crc);
}

TEST(StreamCrc, WordsAsTheFpgaReadsThem) {
  EXPECT_EQ(received(0xAA995566), 0x66AA9955u) << "the sync word: 55 99 AA 66 received, the first lowest";
  EXPECT_EQ(fpga_word(0x66AA9955), 0xAA995566u);
  EXPECT_EQ(fpga_word(received(0x30008001)), 0x30008001u);
}

// Frame data through the tables, in runs of every length from 0 to 9 words
// and a long one, from a CRC that is not 0 (a register write before them):
// the same as bit by bit. The forms come in turns, twice, so each run makes
// the tables of its own form again.
TEST(StreamCrc, FrameTablesAgreeWithTheDefinition) {
  for (int round = 0; round < 2; ++round)
    for (CrcForm form : kForms)
      for (std::size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1000}) {
        SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)) + ", " + std::to_string(n) + " words");
        const std::vector<std::uint32_t> words = some_words(n, 0x12345 + static_cast<std::uint32_t>(n));
        std::uint32_t expected = crc_register_write(form, 0, kRegisterOptions, 0xBEEF1234);
        for (std::uint32_t w : words) expected = crc_register_write(form, expected, kRegisterFrameData, w);

        std::uint32_t crc = crc_word(form, 0, received(0xBEEF1234), kRegisterOptions);
        crc = crc_frame_words(form, crc, received_bytes(words).data(), n);
        EXPECT_EQ(crc_as_written(form, crc), expected & crc_checked_bits(form));
        EXPECT_TRUE(crc_matches(form, crc, received(expected)));
        EXPECT_TRUE(crc_matches(form, crc, received(expected | ~crc_checked_bits(form))))
            << "a 16-bit check compares the low half only";
        EXPECT_FALSE(crc_matches(form, crc, received(expected ^ 1)));
        EXPECT_FALSE(crc_matches(form, crc, received(expected ^ 0x8000)));
      }
}

// Words to every register the address bits can tell apart, and to one
// beyond 4-bit addresses, one after another.
TEST(StreamCrc, WordStepAgreesWithTheDefinition) {
  for (CrcForm form : kForms) {
    SCOPED_TRACE(static_cast<int>(form));
    std::uint32_t expected = 0, crc = 0;
    const std::vector<std::uint32_t> words = some_words(40, 99);
    for (std::uint32_t reg = 0; reg < 40; ++reg) {
      expected = crc_register_write(form, expected, reg, words[reg]);
      crc = crc_word(form, crc, received(words[reg]), reg);
      EXPECT_EQ(crc_as_written(form, crc), expected) << "register " << reg;
    }
  }
}
