// Unit tests of the simulated card's modes and of its settings parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_port.h"
#include "config_format.h"
#include "config_image.h"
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
// since the last start code, the sync word came, every header before START
// was valid, every CRC check held, and START was written; and the card's
// reason where it does not. Bytes are counted from the start code, the
// first at 0. The CRC values were worked out apart from the card, bit by
// bit.
TEST(SimCard, FpgaReadsTheStreamAsTheFpgaDoes) {
  using W = std::vector<std::uint32_t>;
  const W lead = {kDummy, kSync};
  constexpr std::uint32_t kCrc1 = 0x30000001;  // Type 1 write, CRC register, one word
  constexpr std::uint32_t kA = 0x11111111, kB = 0x22222222, kId = 0x0140D093;
  constexpr std::uint32_t kId12 = 0x30018001, kId14 = 0x3001C001;  // device ID writes, one word
  struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
    std::vector<std::uint8_t> more_bytes;  // card order, after the words
    const char* why;                       // "" where DONE rises
  } cases[] = {
      {"sync and START", lead + W{kCmd1, kStart}, {}, ""},
      {"no data", {}, {}, "the card received no data"},
      {"no sync word", {kDummy, kCmd1, kStart}, {}, "no sync word came (AA 99 55 66)"},
      {"no START", lead + W{kNoop, kCmd1, kRcrc}, {}, "the stream ended without a START command"},
      {"START in the low five bits", lead + W{kCmd1, 0x000000E5}, {}, ""},
      {"a command write cut short before START", lead + W{0x30008002, kRcrc}, {},
       "the stream ended inside a write to the command register (word 2 of 2)"},
      {"two command words read one by one", lead + W{0x30008002, kRcrc, kStart}, {}, ""},
      {"part of a header before START", lead + W{kNoop}, {0x04}, "the stream ended inside a packet header"},
      {"DESYNC before START", lead + W{kCmd1, kDesync, kCmd1, kStart}, {}, "the stream ended without a START command"},
      {"garbage after DESYNC", lead + W{kCmd1, kStart, kCmd1, kDesync, 0xE0000000, 0x68000000, kDummy},
       {0x12, 0x34}, ""},
      {"after DESYNC a new sync word, then a damaged header",
       lead + W{kCmd1, kStart, kCmd1, kDesync, kSync, 0x60000000}, {},
       "a bad packet header at byte 28: 0x60000000 (type 3)"},
      {"after DESYNC a new sync word, then a packet cut short",
       lead + W{kCmd1, kStart, kCmd1, kDesync, kSync, kCtl1}, {}, ""},
      // After START the FPGA runs its start-up sequence: what follows fails
      // nothing, unless a new sync word starts a stream of its own.
      {"START with its second word missing", lead + W{0x30008002, kStart}, {}, ""},
      {"part of a word after START", lead + W{kCmd1, kStart}, {0x04}, ""},
      {"three bytes of a word after START", lead + W{kCmd1, kStart}, {0x04, 0x00, 0x00}, ""},
      {"no-op padding after START", lead + W{kCmd1, kStart, kNoop, kNoop}, {}, ""},
      {"zero words after START, as Spartan-II ends", lead + W{kCmd1, kStart, kCtl1, 0, 0, 0, 0, 0}, {}, ""},
      {"a word of type 111 after START", lead + W{kCmd1, kStart, kDummy}, {}, ""},
      {"a new stream right after START", lead + W{kCmd1, kStart, kSync, 0x60000000}, {},
       "a bad packet header at byte 20: 0x60000000 (type 3)"},
      {"a new stream at any byte after START's padding", lead + W{kCmd1, kStart, 0},
       {0x00, 0x55, 0x99, 0xAA, 0x66, 0x06, 0x00, 0x00, 0x00}, "a bad packet header at byte 25: 0x60000000 (type 3)"},
      // Headers the FPGA refuses before START.
      {"header of type 000", lead + W{0x00000000, kCmd1, kStart}, {},
       "a bad packet header at byte 8: 0x00000000 (type 0)"},
      {"header of type 011", lead + W{0x60000000, kCmd1, kStart}, {},
       "a bad packet header at byte 8: 0x60000000 (type 3)"},
      {"a second sync word before START", lead + W{kSync, kCmd1, kStart}, {},
       "a bad packet header at byte 8: 0xAA995566 (a second sync word)"},
      {"read packet", lead + W{0x2800E001, kCmd1, kStart}, {}, "a bad packet header at byte 8: 0x2800E001 (a read)"},
      {"opcode 11", lead + W{0x38008001, kStart, kCmd1, kStart}, {},
       "a bad packet header at byte 8: 0x38008001 (opcode 3)"},
      {"Type 2 first", lead + W{0x50000001, 0, kCmd1, kStart}, {},
       "a bad packet header at byte 8: 0x50000001 (a Type 2 with no Type 1 before it)"},
      {"Type 2 after a Type 2", lead + W{kFdri0, 0x50000001, 0, 0x50000001, 0, kCmd1, kStart}, {},
       "a bad packet header at byte 20: 0x50000001 (a Type 2 with no Type 1 before it)"},
      {"Type 2 read", lead + W{kFdri0, 0x48000001, 0, kCmd1, kStart}, {},
       "a bad packet header at byte 12: 0x48000001 (a read)"},
      {"Type 2 writes to the command register", lead + W{0x30008000, 0x50000001, kStart}, {}, ""},
      // Payloads are counted, whatever their words look like.
      {"frame data that look like damaged headers",
       lead + W{kFdri0, 0x50000400} + frames(0x400) + W{kCmd1, kStart}, {}, ""},
      {"Type 2 frame data cut a byte short", lead + W{kFdri0, 0x50000400} + frames(0x3FF), {0x00, 0x00, 0x00},
       "the stream ended inside the frame data (word 1024 of 1024)"},
      {"Type 1 frame data of 2047 words", lead + W{0x300047FF} + frames(2047) + W{kCmd1, kStart}, {}, ""},
      {"a no-op's payload is passed over", lead + W{0x20000002, 0x60000000, 0x60000000, kCmd1, kStart}, {}, ""},
      {"a no-op's payload cut short", lead + W{0x20000003, 0}, {0x00, 0x00},
       "the stream ended inside a no-op packet (word 2 of 3)"},
      // The CRC: with no device ID write, no register beyond 4-bit addresses
      // and no check before the frames, a 16-bit CRC over 4-bit addresses.
      {"a CRC write that holds", lead + W{kCtl1, 0x100, kCrc1, 0xFC04, kCmd1, kStart}, {}, ""},
      {"a CRC write that fails", lead + W{kCtl1, 0x100, kCrc1, 0xFC05, kCmd1, kStart}, {},
       "CRC check failed at byte 20: stream 0xFC05, computed 0xFC04 (CRC-16 over 4-bit addresses)"},
      {"a CRC check after START still counts", lead + W{kCmd1, kStart, kCtl1, 0x100, kCrc1, 0xFA31}, {},
       "CRC check failed at byte 28: stream 0xFA31, computed 0x6CCA (CRC-16 over 4-bit addresses)"},
      {"RCRC starts the CRC again", lead + W{kCtl1, 0x12345678, kCmd1, kRcrc, kCrc1, 0, kCmd1, kStart}, {}, ""},
      {"the stream's check turned off: RCRC in place of CRC writes",
       lead + W{kFdri0, 0x50000002, kA, kB, kCmd1, kRcrc, kCmd1, kStart}, {}, ""},
      {"check word after frame data", lead + W{kFdri0, 0x50000002, kA, kB, 0x1CC8, kCmd1, kStart}, {}, ""},
      {"check word after frame data that fails", lead + W{kFdri0, 0x50000002, kA, kB, 0x1CC9, kCmd1, kStart}, {},
       "CRC check failed at byte 24: stream 0x1CC9, computed 0x1CC8 (CRC-16 over 4-bit addresses)"},
      {"two words after frame data that are no headers",
       lead + W{kFdri0, 0x50000002, kA, kB, 0x1CC8, 0xDEADBEEF, kCmd1, kStart}, {},
       "a bad packet header at byte 28: 0xDEADBEEF (type 6)"},
      {"a header right after frame data is read as one", lead + W{0x30004002, 1, 2, kCmd1, kStart}, {}, ""},
      {"no check word after another register's write", lead + W{kCtl1, 0, 0xDEADBEEF, kCmd1, kStart}, {},
       "a bad packet header at byte 16: 0xDEADBEEF (type 6)"},
      {"no check word after a no-op to the frame data register",
       lead + W{0x20004001, 0, 0xDEADBEEF, kCmd1, kStart}, {}, "a bad packet header at byte 16: 0xDEADBEEF (type 6)"},
      {"stream stopping where a check word could follow", lead + W{kCmd1, kStart, 0x30004002, 1, 2}, {}, ""},
      // The family from its device ID write, or from the first check.
      {"device ID in register 12: CRC-32C",
       lead + W{kId12, kId, kFdri0, 0x50000002, kA, kB, kCrc1, 0xB7B2DEBC, kCmd1, kStart}, {}, ""},
      {"device ID in register 12, a 16-bit CRC written",
       lead + W{kId12, kId, kFdri0, 0x50000002, kA, kB, kCrc1, 0xFA4C, kCmd1, kStart}, {},
       "CRC check failed at byte 36: stream 0x0000FA4C, computed 0xB7B2DEBC (CRC-32C)"},
      {"device ID in register 14: 16 bits over 5-bit addresses, with a check word",
       lead + W{kId14, kId, kFdri0, 0x50000002, kA, kB, 0x9BD6, kCmd1, kStart}, {}, ""},
      {"device ID in register 14, the check word over 4-bit addresses",
       lead + W{kId14, kId, kFdri0, 0x50000002, kA, kB, 0x904D, kCmd1, kStart}, {},
       "CRC check failed at byte 32: stream 0x904D, computed 0x9BD6 (CRC-16 over 5-bit addresses)"},
      {"the first check decides where nothing else does",
       lead + W{kCtl1, 0x100, kCrc1, 0x5C20B5F7, kFdri0, 0x50000002, kA, kB, kCrc1, 0xD807FD41, kCmd1, kStart}, {},
       ""},
      // Families with 16-bit words have no 32-bit sync word.
      {"16-bit sync only", {kDummy, 0xAA993000, 0x80010005}, {}, "no sync word came (AA 99 55 66)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimCard card = card_in(SimMode::Fpga);
    card.control(kCtrlStartKxload);
    feed_words(card, c.words);
    for (auto b : c.more_bytes) card.data(b);
    EXPECT_EQ(done_reads(card, 1), "0") << "no end code yet";
    EXPECT_EQ(card.done_low_reason(), "") << "no end code yet";
    card.control(kCtrlEnd);
    const bool done = std::string(c.why).empty();
    EXPECT_EQ(done_reads(card, 2), done ? "11" : "00");
    EXPECT_EQ(card.done_low_reason(), done ? "" : "DONE stayed low: " + std::string(c.why));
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

// Once DONE has read 1 the FPGA has started up: what the card is given after
// (the trailer) changes nothing until the next start code. The same bytes
// before that fail the check they complete.
TEST(SimCard, FpgaDoneStaysUpOnceItHasRisen) {
  const std::vector<std::uint32_t> stream = {kDummy, kSync, kCmd1, kStart, 0x30000001};  // a CRC write's header
  SimCard c = card_in(SimMode::Fpga);
  c.control(kCtrlStartKxload);
  feed_words(c, stream);
  c.control(kCtrlEnd);
  EXPECT_EQ(done_reads(c, 1), "1");
  feed(c, {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(done_reads(c, 2), "11");
  EXPECT_EQ(c.done_low_reason(), "");

  c.control(kCtrlStartKxload);
  feed_words(c, stream);
  feed(c, {0xFF, 0xFF, 0xFF, 0xFF});
  c.control(kCtrlEnd);
  EXPECT_EQ(done_reads(c, 1), "0");
  EXPECT_EQ(c.done_low_reason(),
            "DONE stayed low: CRC check failed at byte 20: stream 0xFFFF, computed 0xFCC1 "
            "(CRC-16 over 4-bit addresses)");
}

// The bytes are read in runs: a word split between two runs, a long payload
// ending anywhere in one, and the word after it, are read whole and in
// place, whatever the bytes before the sync word.
TEST(SimCard, FpgaReadsWordsWhereverTheRunsOfBytesEnd) {
  for (std::uint32_t count : {1u, 2u, 63u, 64u, 255u, 256u, 0x10000u}) {
    for (unsigned before : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(std::to_string(count) + " frame words, " + std::to_string(before) + " bytes before the sync word");
      for (bool damaged_after : {false, true}) {
        SimCard c = card_in(SimMode::Fpga);
        c.control(kCtrlStartKxload);
        for (unsigned i = 0; i < before; ++i) c.data(0x00);
        feed_words(c, {kSync, kFdri0, 0x50000000 | count});
        feed_words(c, frames(count, kNoop));
        EXPECT_TRUE(c.reads_data());
        // (A read packet: a word there that is no header would be the frames' check word.)
        feed_words(c, {damaged_after ? 0x2800E001 : kNoop, kCmd1, kStart});
        EXPECT_EQ(c.reads_data(), !damaged_after);
        c.control(kCtrlEnd);
        EXPECT_EQ(done_reads(c, 1), damaged_after ? "0" : "1");
      }
    }
  }
}

// The verdict and the reason do not depend on where the runs of bytes the
// card reads at a time end: the project's streams of each form, whole, cut
// and with a bit flipped, read as they come and one byte at a time.
TEST(SimCard, FpgaSameVerdictInRunsAndByteByByte) {
  struct Form {
    CrcForm crc;
    bool check_words;
  } forms[] = {{CrcForm::Crc32c, false}, {CrcForm::Crc16Addr5, true}, {CrcForm::Crc16Addr4, false}};
  for (const auto& f : forms) {
    StreamOptions options;
    options.crc = f.crc;
    options.check_words = f.check_words;
    options.frame_words = 300;
    const Bytes stream = reverse_bits(make_config_stream(options).bytes);
    std::vector<Bytes> variants = {stream};
    for (std::size_t at = 0; at < stream.size(); at += 29)
      variants.push_back(Bytes(stream.begin(), stream.begin() + static_cast<long>(at)));
    for (std::size_t at = 0; at < stream.size(); at += 97) {
      Bytes flipped = stream;
      flipped[at] ^= 0x20;
      variants.push_back(flipped);
    }
    for (const Bytes& v : variants) {
      SCOPED_TRACE(std::to_string(static_cast<int>(f.crc)) + ", " + std::to_string(v.size()) + " bytes");
      SimCard in_runs = card_in(SimMode::Fpga), one_by_one = card_in(SimMode::Fpga);
      in_runs.control(kCtrlStartKxload);
      one_by_one.control(kCtrlStartKxload);
      for (std::uint8_t b : v) {
        in_runs.data(b);
        one_by_one.data(b);
        one_by_one.reads_data();
      }
      in_runs.control(kCtrlEnd);
      one_by_one.control(kCtrlEnd);
      EXPECT_EQ(done_reads(in_runs, 1), done_reads(one_by_one, 1));
      EXPECT_EQ(in_runs.done_low_reason(), one_by_one.done_low_reason());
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
  EXPECT_EQ(c.done_low_reason(), "DONE stayed low: no sync word came (AA 99 55 66)");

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
    SimCard c = card_in(quiet, 1000);
    c.control(kCtrlStartKxload);
    EXPECT_FALSE(c.reads_data()) << "a mode that ignores the data does not read them";
    feed(c, {0x12, 0x34});
    c.control(kCtrlEnd);
    EXPECT_EQ(c.done_low_reason(), "") << "DONE follows the mode, and the card gives no reason";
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
