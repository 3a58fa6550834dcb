// The DOS runtime's 64-bit division, built for this host with every signed overflow trapped, as a 386 program calls it.
#include <gtest/gtest.h>

#include <cstdint>

extern "C" {
std::int64_t __divdi3(std::int64_t a, std::int64_t b);
std::int64_t __moddi3(std::int64_t a, std::int64_t b);
std::uint64_t __udivdi3(std::uint64_t a, std::uint64_t b);
std::uint64_t __umoddi3(std::uint64_t a, std::uint64_t b);
}

namespace {

constexpr std::int64_t kMin = INT64_MIN, kMax = INT64_MAX;

}  // namespace

// C's division: the quotient cut toward zero, the remainder with the
// dividend's sign. The smallest number keeps its magnitude only in the
// unsigned quotient, so it must not be negated as a signed one.
TEST(DosDivide, SignedQuotientAndRemainder) {
  const struct {
    std::int64_t a, b, quotient, remainder;
  } cases[] = {
      {7, 2, 3, 1},
      {-7, 2, -3, -1},
      {7, -2, -3, 1},
      {-7, -2, 3, -1},
      {0, -5, 0, 0},
      {kMin, 1, kMin, 0},
      {kMin, 2, -4611686018427387904, 0},
      {kMin, kMax, -1, -1},
      {kMin, kMin, 1, 0},
      {kMax, -1, -kMax, 0},
      {kMax, kMin, 0, kMax},
      {-1, kMin, 0, -1},
      {-1000000000000, 7, -142857142857, -1},
      {1000000000000, -4294967296, -232, 3567587328},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(__divdi3(c.a, c.b), c.quotient);
    EXPECT_EQ(__moddi3(c.a, c.b), c.remainder);
  }
}

TEST(DosDivide, UnsignedQuotientAndRemainder) {
  const struct {
    std::uint64_t a, b, quotient, remainder;
  } cases[] = {
      {7, 2, 3, 1},
      {4294967295u, 4294967295u, 1, 0},
      {4294967296u, 3, 1431655765, 1},
      {18446744073709551615u, 1, 18446744073709551615u, 0},
      {18446744073709551615u, 4294967296u, 4294967295u, 4294967295u},
      {9223372036854775808u, 9223372036854775807u, 1, 1},
      {3, 18446744073709551615u, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(__udivdi3(c.a, c.b), c.quotient);
    EXPECT_EQ(__umoddi3(c.a, c.b), c.remainder);
  }
}
