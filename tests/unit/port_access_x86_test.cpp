// The x86 port backend's request, with ioperm and iopl replaced for this program: exactly the card's two ports, through ioperm alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <vector>

#include "card_port.h"

namespace {

struct IopermCall {
  unsigned long from, count;
  int turn_on;
  bool operator==(const IopermCall&) const = default;
};

void PrintTo(const IopermCall& c, std::ostream* os) {
  *os << "ioperm(0x" << std::hex << c.from << std::dec << ", " << c.count << ", " << c.turn_on << ")";
}
std::vector<IopermCall> ioperm_calls;
int iopl_calls = 0;
int refusal = 0;  // the error the next ioperm fails with; 0 grants

}  // namespace

// The backend's calls come here instead of to the kernel, which this host may
// refuse (and a test must never open real ports).
extern "C" int ioperm(unsigned long from, unsigned long count, int turn_on) noexcept {
  ioperm_calls.push_back({from, count, turn_on});
  if (refusal == 0) return 0;
  errno = refusal;
  return -1;
}

extern "C" int iopl(int) noexcept {
  ++iopl_calls;
  return 0;
}

TEST(PortAccessX86, AsksForTheTwoPortsWithIopermAlone) {
  const struct {
    std::uint16_t base;
    int refusal;
  } cases[] = {{0x100, 0}, {0x300, 0}, {0x3FE, 0}, {0x300, EPERM}, {0x300, EINVAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.base << " refused with " << std::dec << c.refusal);
    ioperm_calls.clear();
    refusal = c.refusal;
    EXPECT_EQ(CardPort{c.base}.request_access(), c.refusal);
    EXPECT_EQ(ioperm_calls, (std::vector<IopermCall>{{c.base, 2, 1}}));
    EXPECT_EQ(iopl_calls, 0);
  }
}
