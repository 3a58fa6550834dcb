// Unit tests of the bit-reversal table and the BIT length assembly.
#include <gtest/gtest.h>

#include "config_format.h"

TEST(BitReverseTable, EveryEntryIsItsIndexWithTheBitsReversed) {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned expected = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      if (i & (1u << bit)) expected |= 0x80u >> bit;
    EXPECT_EQ(BitReverseTable[i], expected) << "entry " << i;
  }
}

TEST(BitReverseTable, KnownEntriesAndTheSyncWord) {
  const struct { std::uint8_t in, out; } cases[] = {
      {0x00, 0x00}, {0x01, 0x80}, {0x02, 0x40}, {0x0F, 0xF0}, {0xAA, 0x55},
      {0x99, 0x99}, {0x66, 0x66}, {0xFF, 0xFF}, {0xF0, 0x0F}, {0xFE, 0x7F},
  };
  for (auto c : cases) EXPECT_EQ(BitReverseTable[c.in], c.out) << int(c.in);
  for (std::size_t i = 0; i < kSyncWordSize; ++i)
    EXPECT_EQ(BitReverseTable[kSyncWordBitOrder[i]], kSyncWordCardOrder[i]);
}

TEST(ConfigLength, BigEndianFourBytes) {
  const std::uint8_t a[4] = {0x00, 0x00, 0x4E, 0x20};
  const std::uint8_t b[4] = {0x80, 0x01, 0x02, 0x03};
  const std::uint8_t c[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(config_length_from(a), 20000u);
  EXPECT_EQ(config_length_from(b), 0x80010203u);
  EXPECT_EQ(config_length_from(c), 0xFFFFFFFFu);
}
