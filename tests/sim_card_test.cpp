// Unit tests of the simulated card's modes and of its settings parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_port.h"
#include "sim_card.h"
#include "sim_settings.h"

namespace {

// Drives a SimCard by hand through its control, data and status calls, with no child process
// involved, and gives load_sim_settings small environment arrays built in place. Each card test
// picks a mode, sends codes and bytes, then compares the status reads. The card keeps state
// between calls, including how many reads followed the end code, so adding or moving a read
// changes later expected values. The settings tests check the returned message, where empty means
// success, and the fields filled in.
SimCard card_in(SimMode mode, unsigned count = 0, std::uint8_t bits = 0) {
  SimCard c;
  c.mode = mode;
  c.mode_count = count;
  c.status_bits = bits;
  return c;
}

void feed(SimCard& c, std::initializer_list<std::uint8_t> bytes) {
  for (auto b : bytes) c.data(b);
}

// DONE of the next n status reads, as a string of 0 and 1.
std::string done_reads(SimCard& c, int n) {
  // Each status() call counts as a read in the Late and Drop modes, so a second call of this
  // helper carries on where the first stopped.
  std::string s;
  for (int i = 0; i < n; ++i) s += (c.status() & kStatusDone) ? '1' : '0';
  return s;
}

}  // namespace

TEST(SimCard, FpgaNeedsTheCardOrderSyncWordSinceTheLastStart) {
  SimCard c = card_in(SimMode::Fpga);
  c.control(kCtrlStartKxload);
  // The sync word 55 99 AA 66 sits between FF and 12, so it has to be found inside the stream.
  feed(c, {0xFF, 0x55, 0x99, 0xAA, 0x66, 0x12});
  EXPECT_EQ(done_reads(c, 2), "00");  // no end code yet
  c.control(kCtrlEnd);
  EXPECT_EQ(done_reads(c, 3), "111");

  c.control(kCtrlStartBitpump);  // forgets the data seen
  c.control(kCtrlEnd);
  EXPECT_EQ(done_reads(c, 1), "0");

  c.control(kCtrlStartKxload);
  // Each byte is the sync byte with its bits reversed: AA for 55 and 55 for AA, while 99 and 66
  // read the same both ways.
  feed(c, {0xAA, 0x99, 0x55, 0x66});  // BIT order: not what the card takes
  c.control(kCtrlEnd);
  EXPECT_EQ(done_reads(c, 1), "0");

  c.control(kCtrlStartKxload);
  feed(c, {0x55, 0x99, 0xAA, 0x00, 0x66});  // not consecutive
  c.control(kCtrlEnd);
  EXPECT_EQ(done_reads(c, 1), "0");
}

TEST(SimCard, LateAndDropCountReadsFromTheMostRecentEndCode) {
  SimCard late = card_in(SimMode::Late, 3);
  late.control(kCtrlStartKxload);
  EXPECT_EQ(done_reads(late, 4), "0000");
  late.control(kCtrlEnd);
  EXPECT_EQ(done_reads(late, 1), "0");
  late.control(kCtrlEnd);  // restarts the count
  // With a count of 3, the third read after the end code is the first high one. Had the read
  // before the second end code still counted, this would be 01111.
  EXPECT_EQ(done_reads(late, 5), "00111");

  SimCard drop = card_in(SimMode::Drop, 2);
  EXPECT_EQ(done_reads(drop, 2), "00");
  drop.control(kCtrlEnd);
  // Only the second read after the end code is low; DONE is high on the first and again from the
  // third.
  EXPECT_EQ(done_reads(drop, 5), "10111");

  SimCard first = card_in(SimMode::Late, 1);
  first.control(kCtrlEnd);
  EXPECT_EQ(done_reads(first, 2), "11");
}

TEST(SimCard, BusyNeverAndStatusBits) {
  SimCard busy = card_in(SimMode::Busy, 0, 0x00);
  // Busy reads FF even though status_bits is 00, and the end code below makes no difference.
  EXPECT_EQ(busy.status(), 0xFF);
  busy.control(kCtrlEnd);
  EXPECT_EQ(busy.status(), 0xFF);

  SimCard never = card_in(SimMode::Never, 0, 0xFE);
  feed(never, {0x55, 0x99, 0xAA, 0x66});
  never.control(kCtrlEnd);
  EXPECT_EQ(never.status(), 0xFE);

  SimCard fpga = card_in(SimMode::Fpga, 0, 0xA4);
  EXPECT_EQ(fpga.status(), 0xA4);
  feed(fpga, {0x55, 0x99, 0xAA, 0x66});
  fpga.control(kCtrlEnd);
  // The configured bits A4 stay as they are and DONE adds bit 0, giving A5.
  EXPECT_EQ(fpga.status(), 0xA5);
}

TEST(SimSettings, Defaults) {
  char* env[] = {const_cast<char*>("HOME=/root"), nullptr};
  SimSettings s;
  // Starts from a value other than the default, so the check on base shows that the loader sets
  // it.
  s.base = 1;
  EXPECT_EQ(load_sim_settings(env, s), "");
  EXPECT_EQ(s.base, 0x300);
  EXPECT_EQ(s.mode, SimMode::Fpga);
  EXPECT_EQ(s.status_bits, 0);
  EXPECT_TRUE(s.trace_path.empty());
  EXPECT_TRUE(s.data_path.empty());
}

TEST(SimSettings, ValuesAcceptedAndRefused) {
  struct Case {
    const char* entry;
    bool ok;
  } cases[] = {
      {"KX20_SIM_BASE=300", true},        {"KX20_SIM_BASE=3f0", true},
      {"KX20_SIM_BASE=0x280", true},      {"KX20_SIM_BASE=FFFE", true},
      {"KX20_SIM_BASE=FFFF", false},      {"KX20_SIM_BASE=10000", false},
      {"KX20_SIM_BASE=30g", false},       {"KX20_SIM_BASE= 300", false},
      {"KX20_SIM_BASE=0x", false},        {"KX20_SIM_BASE=", true},
      {"KX20_SIM_CARD=fpga", true},       {"KX20_SIM_CARD=busy", true},
      {"KX20_SIM_CARD=never", true},      {"KX20_SIM_CARD=deny", true},
      {"KX20_SIM_CARD=late:1", true},     {"KX20_SIM_CARD=drop:100", true},
      {"KX20_SIM_CARD=late:0", false},    {"KX20_SIM_CARD=late:", false},
      {"KX20_SIM_CARD=late:2x", false},   {"KX20_SIM_CARD=drop:-1", false},
      {"KX20_SIM_CARD=FPGA", false},      {"KX20_SIM_CARD=late", false},
      {"KX20_SIM_CARD=late:99999999999", false},
      // The largest count, and the first ones past it, also those that
      // would wrap past 2^32 back into range.
      {"KX20_SIM_CARD=late:1000000000", true},  {"KX20_SIM_CARD=late:1000000001", false},
      {"KX20_SIM_CARD=late:4294967297", false}, {"KX20_SIM_CARD=drop:4294967296", false},
      {"KX20_SIM_CARD=drop:4294967301", false}, {"KX20_SIM_CARD=late:42949672970", false},
      {"KX20_SIM_STATUS_BITS=FE", true},  {"KX20_SIM_STATUS_BITS=100", false},
      {"KX20_SIM_STATUS_BITS=zz", false}, {"KX20_SIM_TRACE=/tmp/t", true},
      {"KX20_SIM_TRACES=/tmp/t", false},  {"KX20_SIM_BAS=300", false},
  };
  for (const auto& c : cases) {
    char* env[] = {const_cast<char*>(c.entry), nullptr};
    SimSettings s;
    std::string error = load_sim_settings(env, s);
    EXPECT_EQ(error.empty(), c.ok) << c.entry << ": " << error;
    if (!c.ok) {
      // The message names the variable at fault.
      std::string name(c.entry, std::string(c.entry).find('='));
      // Searching backwards from position 0 can match only there, so the message has to begin with
      // the name.
      EXPECT_EQ(error.rfind(name, 0), 0u) << error;
    }
  }
}

TEST(SimSettings, ParsedValues) {
  char* env[] = {const_cast<char*>("KX20_SIM_BASE=2a0"), const_cast<char*>("KX20_SIM_CARD=late:7"),
                 const_cast<char*>("KX20_SIM_STATUS_BITS=FF"),
                 const_cast<char*>("KX20_SIM_DATA=/tmp/d"), nullptr};
  SimSettings s;
  ASSERT_EQ(load_sim_settings(env, s), "");
  EXPECT_EQ(s.base, 0x2A0);
  EXPECT_EQ(s.mode, SimMode::Late);
  EXPECT_EQ(s.mode_count, 7u);
  EXPECT_EQ(s.status_bits, 0xFE);  // bit 0 belongs to DONE
  EXPECT_EQ(s.data_path, "/tmp/d");
}
