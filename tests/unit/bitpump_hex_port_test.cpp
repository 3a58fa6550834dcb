// BITPUMP's hexadecimal reader, fixed-width writer and the width a refused port is shown in, case by case.
#include <gtest/gtest.h>

#include <string>

#include "bitpump.h"

namespace {

TEST(BitpumpHexReader, ReadsOnlyPlainHexDigits) {
  constexpr std::uint16_t kUntouched = 0xBEEF;
  struct Case {
    const char* text;
    bool valid;
    std::uint16_t value;  // kUntouched where the text is invalid
  } cases[] = {
      {"300", true, 0x300},
      {"3F0", true, 0x3F0},
      {"3f0", true, 0x3F0},
      {"aBcD", true, 0xABCD},
      {"0", true, 0x0},
      {"", true, 0x0},              // an empty text is valid and 0
      {"10300", true, 0x0300},      // a fifth leading digit is lost
      {"1FFFF", true, 0xFFFF},
      {"123456789", true, 0x6789},  // only the last four digits survive
      {"00000000000000000001", true, 0x1},
      {"0x300", false, kUntouched},
      {"0X300", false, kUntouched},
      {"$300", false, kUntouched},
      {" 300", false, kUntouched},
      {"300 ", false, kUntouched},
      {"-300", false, kUntouched},
      {"+300", false, kUntouched},
      {"300h", false, kUntouched},
      {"3G0", false, kUntouched},
      {"g", false, kUntouched},
      {"\xB0", false, kUntouched},  // a byte above ASCII is no digit either
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    std::uint16_t value = kUntouched;
    EXPECT_EQ(bitpump::read_hex(c.text, value), c.valid);
    EXPECT_EQ(value, c.value);
  }
}

TEST(BitpumpHexWriter, WritesTheLowDigitsUpperCase) {
  struct Case {
    std::uint16_t value;
    int digits;
    const char* text;
  } cases[] = {
      {0x300, 3, "300"}, {0x3F1, 3, "3F1"},   {0x50, 3, "050"}, {0xFF, 3, "0FF"},
      {0x0, 3, "000"},   {0x1234, 3, "234"},  {0xFFFF, 3, "FFF"}, {0xabcd, 4, "ABCD"},
      {0x7, 4, "0007"},  {0x12, 1, "2"},      {0xA5, 2, "A5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char out[bitpump::kMaxHexDigits] = {'?', '?', '?', '?'};
    bitpump::format_hex(c.value, c.digits, out);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(c.digits)), c.text);
    // Nothing is written past the digits asked for.
    for (int i = c.digits; i < bitpump::kMaxHexDigits; ++i) EXPECT_EQ(out[i], '?');
  }
}

TEST(BitpumpHexWidth, AllTheDigitsAValueNeedsAndAtLeastThree) {
  struct Case {
    std::uint16_t value;
    int digits;
  } cases[] = {
      {0x0, 3}, {0xFF, 3}, {0x3F1, 3}, {0xFFF, 3}, {0x1000, 4}, {0x5300, 4}, {0xFFFF, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(bitpump::hex_digits_for(c.value, bitpump::kPortDigits), c.digits);
  }
}

}  // namespace
