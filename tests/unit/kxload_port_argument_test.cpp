// Unit tests of KXLOAD's port argument conversion and range check.
#include <gtest/gtest.h>

#include <string>

#include "kxload.h"

namespace {

struct PortCase {
  std::string text;
  bool converts;
  std::uint16_t port;  // low 16 bits, when it converts
  bool accepted;       // converts and in range
};

}  // namespace

TEST(KxloadPortArgument, ConversionAndRange) {
  const PortCase cases[] = {
      {"300", true, 0x300, true},
      {"0x300", true, 0x300, true},
      {"0X300", true, 0x300, true},
      {"3FF", true, 0x3FF, false},        // odd
      {"3fe", true, 0x3FE, true},
      {"100", true, 0x100, true},
      {"400", true, 0x400, false},
      {"FF", true, 0x0FF, false},
      {"XYZ", false, 0, false},
      {"300h", true, 0x300, true},        // trailing text ignored
      {"-300", true, 0xFD00, false},
      {"-FD00", true, 0x0300, true},
      {"+300", true, 0x300, true},
      {"10300", true, 0x300, true},       // five digits: the last four survive
      {"ABCD0300", true, 0x300, true},    // eight digits, still below 2^32
      {"100000300", true, 0xFFFF, false}, // 2^32 or more: the largest 32-bit value
      {"FFFFFFFFFFFFFFFF0300", true, 0xFFFF, false},
      {"-100000300", true, 0x0001, false},
      {" \t\n\v\f\r300", true, 0x300, true},
      {"", false, 0, false},
      {"   ", false, 0, false},
      {"0x", true, 0, false},             // the 0 is the number, the x trailing text
      {"0xg", true, 0, false},
      {"-0x300", true, 0xFD00, false},
      {"x300", false, 0, false},
      {"+-300", false, 0, false},
      {"- 300", false, 0, false},
      {"$300", false, 0, false},
      {"0000000000000000300", true, 0x300, true},  // leading zeros do not saturate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("argument '" + c.text + "'");
    std::uint16_t port = 0xBEEF;
    bool converts = kxload::convert_port_argument(c.text.c_str(), port);
    EXPECT_EQ(converts, c.converts);
    if (converts) {
      EXPECT_EQ(port, c.port);
    }
    EXPECT_EQ(converts && kxload::port_in_range(port), c.accepted);
  }
}
