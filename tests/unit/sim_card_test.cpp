// Unit tests of the simulated card's modes and of its settings parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_port.h"
#include "config_format.h"
#include "sim_card.h"
#include "sim_settings.h"

namespace {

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

// Stream words as a BIT file holds them, given to the card in card order.
void feed_words(SimCard& c, const std::vector<std::uint32_t>& words) {
  for (std::uint32_t w : words)
    for (int shift = 24; shift >= 0; shift -= 8) c.data(BitReverseTable[(w >> shift) & 0xFF]);
}

// DONE of the next n status reads, as a string of 0 and 1.
std::string done_reads(SimCard& c, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (c.status() & kStatusDone) ? '1' : '0';
  return s;
}

// Words of the streams below, written out as a reader of the card would.
constexpr std::uint32_t kDummy = 0xFFFFFFFF, kSync = 0xAA995566, kNoop = 0x20000000;
constexpr std::uint32_t kCmd1 = 0x30008001;  // Type 1 write, command register, one word
constexpr std::uint32_t kStart = 5, kDesync = 0x0D, kRcrc = 7;
constexpr std::uint32_t kFdri0 = 0x30004000;  // Type 1 write, frame data register, no words
constexpr std::uint32_t kCtl1 = 0x3000A001;   // Type 1 write, control register, one word

std::vector<std::uint32_t> frames(std::size_t n, std::uint32_t word = 0xFFFFFFFF) {
  return std::vector<std::uint32_t>(n, word);
}

std::vector<std::uint32_t> operator+(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The fpga mode's rule, word by word: after an end code DONE reads 1 only if,
// since the last start code, the sync word came, every header after it was
// valid, START was written, and the stream stands at a packet boundary or
// DESYNC was written.
TEST(SimCard, FpgaReadsTheStreamAsTheFpgaDoes) {
  const std::vector<std::uint32_t> lead = {kDummy, kSync};
  struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
    std::vector<std::uint8_t> more_bytes;  // card order, after the words
    bool done;
  } cases[] = {
      {"sync and START", lead + std::vector<std::uint32_t>{kCmd1, kStart}, {}, true},
      {"no sync word", {kDummy, kCmd1, kStart}, {}, false},
      {"no START", lead + std::vector<std::uint32_t>{kNoop, kCmd1, kRcrc}, {}, false},
      {"START in the low five bits", lead + std::vector<std::uint32_t>{kCmd1, 0x000000E5}, {}, true},
      {"START with its word missing", lead + std::vector<std::uint32_t>{0x30008002, kStart}, {}, false},
      {"two command words read one by one", lead + std::vector<std::uint32_t>{0x30008002, kRcrc, kStart},
       {}, true},
      {"part of a word after START", lead + std::vector<std::uint32_t>{kCmd1, kStart}, {0x04}, false},
      {"three bytes of a word after START", lead + std::vector<std::uint32_t>{kCmd1, kStart},
       {0x04, 0x00, 0x00}, false},
      {"part of a word after DESYNC", lead + std::vector<std::uint32_t>{kCmd1, kStart, kCmd1, kDesync},
       {0x04}, true},
      {"garbage after DESYNC",
       lead + std::vector<std::uint32_t>{kCmd1, kStart, kCmd1, kDesync, 0xE0000000, 0x68000000, kDummy},
       {0x12, 0x34}, true},
      {"DESYNC before START", lead + std::vector<std::uint32_t>{kCmd1, kDesync, kCmd1, kStart}, {}, false},
      {"after DESYNC a new sync word, then a damaged header",
       lead + std::vector<std::uint32_t>{kCmd1, kStart, kCmd1, kDesync, kSync, 0x60000000}, {}, false},
      {"after DESYNC a new sync word, then a packet cut short",
       lead + std::vector<std::uint32_t>{kCmd1, kStart, kCmd1, kDesync, kSync, kCtl1}, {}, true},
      {"no-op padding after START", lead + std::vector<std::uint32_t>{kCmd1, kStart, kNoop, kNoop}, {},
       true},
      {"header of type 000", lead + std::vector<std::uint32_t>{0x00000000, kCmd1, kStart}, {}, false},
      {"header of type 011", lead + std::vector<std::uint32_t>{0x60000000, kCmd1, kStart}, {}, false},
      {"header of type 111", lead + std::vector<std::uint32_t>{kCmd1, kStart, kDummy}, {}, false},
      {"a second sync word in the stream", lead + std::vector<std::uint32_t>{kSync, kCmd1, kStart}, {},
       false},
      {"read packet", lead + std::vector<std::uint32_t>{0x2800E001, kCmd1, kStart}, {}, false},
      {"opcode 11", lead + std::vector<std::uint32_t>{0x38008001, kStart, kCmd1, kStart}, {}, false},
      {"Type 2 first", lead + std::vector<std::uint32_t>{0x50000001, 0, kCmd1, kStart}, {}, false},
      {"Type 2 after a Type 2",
       lead + std::vector<std::uint32_t>{kFdri0, 0x50000001, 0, 0x50000001, 0, kCmd1, kStart}, {}, false},
      {"Type 2 read", lead + std::vector<std::uint32_t>{kFdri0, 0x48000001, 0, kCmd1, kStart}, {}, false},
      {"Type 2 writes to the command register", lead + std::vector<std::uint32_t>{0x30008000, 0x50000001, kStart},
       {}, true},
      // The payload is passed over by its count, whatever its words look like.
      {"frame data that look like damaged headers",
       lead + std::vector<std::uint32_t>{kFdri0, 0x50000400} + frames(0x400) +
           std::vector<std::uint32_t>{kCmd1, kStart},
       {}, true},
      {"Type 2 frame data cut a byte short",
       lead + std::vector<std::uint32_t>{kCmd1, kStart, kFdri0, 0x50000400} + frames(0x3FF),
       {0x00, 0x00, 0x00}, false},
      {"Type 2 frame data whole",
       lead + std::vector<std::uint32_t>{kCmd1, kStart, kFdri0, 0x50000400} + frames(0x400), {}, true},
      {"Type 1 frame data of 2047 words",
       lead + std::vector<std::uint32_t>{0x300047FF} + frames(2047) + std::vector<std::uint32_t>{kCmd1, kStart},
       {}, true},
      {"a no-op's payload is passed over too",
       lead + std::vector<std::uint32_t>{0x20000002, 0x60000000, 0x60000000, kCmd1, kStart}, {}, true},
      // The frames' check word, which some families take after frame data.
      {"check word after frame data",
       lead + std::vector<std::uint32_t>{kFdri0, 0x50000002} + frames(2) +
           std::vector<std::uint32_t>{0xDEADBEEF, kCmd1, kStart},
       {}, true},
      {"check word after a short frame-data write",
       lead + std::vector<std::uint32_t>{0x30004002, 1, 2, 0x9ABCDEF0, kCmd1, kStart}, {}, true},
      {"two words after frame data that are no headers",
       lead + std::vector<std::uint32_t>{0x30004002, 1, 2, 0xDEADBEEF, 0xDEADBEEF, kCmd1, kStart}, {}, false},
      {"a header right after frame data is read as one",
       lead + std::vector<std::uint32_t>{0x30004002, 1, 2, kCmd1, kStart}, {}, true},
      {"no check word after another register's write",
       lead + std::vector<std::uint32_t>{kCtl1, 0, 0xDEADBEEF, kCmd1, kStart}, {}, false},
      {"no check word after a no-op to the frame data register",
       lead + std::vector<std::uint32_t>{0x20004001, 0, 0xDEADBEEF, kCmd1, kStart}, {}, false},
      {"stream stopping where a check word could follow",
       lead + std::vector<std::uint32_t>{kCmd1, kStart, 0x30004002, 1, 2}, {}, true},
      // Families with 16-bit words have no 32-bit sync word.
      {"16-bit sync only", {kDummy, 0xAA993000, 0x80010005}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimCard card = card_in(SimMode::Fpga);
    card.control(kCtrlStartKxload);
    feed_words(card, c.words);
    for (auto b : c.more_bytes) card.data(b);
    EXPECT_EQ(done_reads(card, 1), "0") << "no end code yet";
    card.control(kCtrlEnd);
    EXPECT_EQ(done_reads(card, 2), c.done ? "11" : "00");
  }
}

TEST(SimCard, FpgaSyncWordAtAnyByteAndStartCodesReset) {
  SimCard c = card_in(SimMode::Fpga);
  c.control(kCtrlStartBitpump);
  // BITPUMP sends a BIT file's four length bytes first; a false start of
  // the sync word does not hide the real one.
  feed(c, {0x00, 0x00, 0x55, 0x99, 0xAA, 0x55, 0x99, 0xAA, 0x66});
  feed_words(c, {kCmd1, kStart});
  c.control(kCtrlEnd);
  EXPECT_EQ(done_reads(c, 1), "1");

  c.control(kCtrlStartKxload);  // forgets it all
  c.control(kCtrlEnd);
  EXPECT_EQ(done_reads(c, 1), "0");

  c.control(kCtrlStartKxload);
  feed_words(c, {kDummy, kSync, 0x60000000});  // damaged: the card stops reading
  EXPECT_FALSE(c.reads_data());
  c.control(kCtrlStartKxload);
  EXPECT_TRUE(c.reads_data());
  feed_words(c, {kDummy, kSync, kCmd1, kStart});
  c.control(kCtrlEnd);
  EXPECT_EQ(done_reads(c, 1), "1");
}

// The data path's countdown: a byte the card passes over unread is still
// counted, so the word after a long payload is read whole and in place.
TEST(SimCard, FpgaCountsPayloadBytesItDoesNotRead) {
  for (std::uint32_t count : {1u, 2u, 255u, 256u, 0x10000u}) {
    SCOPED_TRACE(count);
    for (bool damaged_after : {false, true}) {
      SimCard c = card_in(SimMode::Fpga);
      c.control(kCtrlStartKxload);
      feed_words(c, {kDummy, kSync, kCmd1, kStart, kFdri0, 0x50000000 | count});
      feed_words(c, frames(count, kNoop));
      EXPECT_TRUE(c.reads_data());
      // (A read packet: a word there that is no header would be the frames' check word.)
      feed_words(c, {damaged_after ? 0x2800E001 : kNoop});
      EXPECT_EQ(c.reads_data(), !damaged_after);
      c.control(kCtrlEnd);
      EXPECT_EQ(done_reads(c, 1), damaged_after ? "0" : "1");
    }
  }
}

// The sync mode keeps the old rule: the card-order sync word since the last
// start code is enough.
TEST(SimCard, SyncNeedsTheCardOrderSyncWordSinceTheLastStart) {
  SimCard c = card_in(SimMode::Sync);
  c.control(kCtrlStartKxload);
  feed(c, {0xFF, 0x55, 0x99, 0xAA, 0x66, 0x12});
  EXPECT_EQ(done_reads(c, 2), "00");  // no end code yet
  c.control(kCtrlEnd);
  EXPECT_EQ(done_reads(c, 3), "111");
  EXPECT_FALSE(c.reads_data()) << "nothing after the sync word matters";

  c.control(kCtrlStartBitpump);  // forgets the data seen
  EXPECT_TRUE(c.reads_data());
  c.control(kCtrlEnd);
  EXPECT_EQ(done_reads(c, 1), "0");

  c.control(kCtrlStartKxload);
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
  EXPECT_EQ(done_reads(late, 5), "00111");

  SimCard drop = card_in(SimMode::Drop, 2);
  EXPECT_EQ(done_reads(drop, 2), "00");
  drop.control(kCtrlEnd);
  EXPECT_EQ(done_reads(drop, 5), "10111");

  SimCard first = card_in(SimMode::Late, 1);
  first.control(kCtrlEnd);
  EXPECT_EQ(done_reads(first, 2), "11");
}

TEST(SimCard, BusyNeverAndStatusBits) {
  SimCard busy = card_in(SimMode::Busy, 0, 0x00);
  EXPECT_EQ(busy.status(), 0xFF);
  busy.control(kCtrlEnd);
  EXPECT_EQ(busy.status(), 0xFF);

  SimCard never = card_in(SimMode::Never, 0, 0xFE);
  feed(never, {0x55, 0x99, 0xAA, 0x66});
  never.control(kCtrlEnd);
  EXPECT_EQ(never.status(), 0xFE);

  SimCard fpga = card_in(SimMode::Fpga, 0, 0xA4);
  EXPECT_EQ(fpga.status(), 0xA4);
  feed_words(fpga, {kSync, kCmd1, kStart});
  fpga.control(kCtrlEnd);
  EXPECT_EQ(fpga.status(), 0xA5);
  for (SimMode quiet : {SimMode::Busy, SimMode::Never, SimMode::Late, SimMode::Drop}) {
    SimCard c = card_in(quiet, 1);
    c.control(kCtrlStartKxload);
    EXPECT_FALSE(c.reads_data()) << "a mode that ignores the data does not read them";
  }
}

TEST(SimSettings, Defaults) {
  char* env[] = {const_cast<char*>("HOME=/root"), nullptr};
  SimSettings s;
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
      {"KX20_SIM_CARD=fpga", true},       {"KX20_SIM_CARD=sync", true},
      {"KX20_SIM_CARD=busy", true},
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
