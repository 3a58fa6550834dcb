// Unit tests of the project's stream builders: the streams are what they claim, and the simulated card accepts them.
#include <gtest/gtest.h>

#include <string>

#include "card_port.h"
#include "config_image.h"
#include "sim_card.h"

namespace {

// DONE after a load of these card-order bytes into a card in fpga mode.
bool card_accepts(const Bytes& card_order) {
  // The order matters: the start code makes the card forget earlier data, and DONE cannot read 1
  // before the end code. The status is read once, so a card whose DONE rose on a later read would
  // count as refusing.
  SimCard card;
  card.control(kCtrlStartKxload);
  for (auto b : card_order) card.data(b);
  card.control(kCtrlEnd);
  return (card.status() & kStatusDone) != 0;
}

// Reads four bytes, most significant first. Widening each of the upper three before its shift
// keeps a byte such as 0xAA out of the sign bit of an int, and at() throws on a stream that is too
// short instead of reading past it.
std::uint32_t word_at(const Bytes& b, std::size_t offset) {
  return (std::uint32_t{b.at(offset)} << 24) | (std::uint32_t{b.at(offset + 1)} << 16) |
         (std::uint32_t{b.at(offset + 2)} << 8) | b.at(offset + 3);
}

}  // namespace

TEST(CardImage, EverySizeFromTheSmallestIsExactAndAccepted) {
  std::vector<std::size_t> sizes;
  // Forty sizes in a row meet each remainder modulo 4 ten times, so images that do not end on a
  // whole word are covered too.
  for (std::size_t s = kMinCardImage; s < kMinCardImage + 40; ++s) sizes.push_back(s);
  // These sizes lie on and around 8192, between its multiples, and past 2^16: a length kept in 16
  // bits would turn 65539 into 3.
  for (std::size_t s : {8191, 8192, 8193, 20000, 20480, 65539}) sizes.push_back(s);
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const Bytes image = make_card_image(size, static_cast<std::uint32_t>(size));
    // This must stop the test on a mismatch, because the next check takes eight bytes from the
    // image without asking whether they are there.
    ASSERT_EQ(image.size(), size);
    // A PROM file's first eight bytes, in card order.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99, 0xAA, 0x66}));
    EXPECT_TRUE(card_accepts(image));
  }
  EXPECT_NE(make_card_image(1000, 1), make_card_image(1000, 2)) << "the seed makes the frames";
}

TEST(CardImageDeathTest, BelowTheSmallestSizeFailsLoudly) {
  EXPECT_DEATH(make_card_image(kMinCardImage - 1), "below the smallest image");
  EXPECT_DEATH(make_card_image(0), "below the smallest image");
}

TEST(ConfigStream, PacketsInOrderAndWordsAsWritten) {
  // The other options keep their defaults, which give a stream with no device ID packet and with
  // the CRC values that the next test lists for Crc16Addr4.
  StreamOptions options;
  options.frame_words = 10;
  const ConfigStream s = make_config_stream(options);
  const Bytes& b = s.bytes;
  EXPECT_EQ(word_at(b, 0), 0xFFFFFFFFu);
  // The builder's stream has the sync word as AA 99 55 66. Reversing the bits of each byte gives
  // the 55 99 AA 66 that the card image above begins with.
  EXPECT_EQ(word_at(b, 4), 0xAA995566u);
  const std::vector<std::string> names = {
      "no-op", "RCRC", "frame length", "options", "mask", "WCFG", "frame address", "frame data",
      "frame data, Type 2", "LFRM", "last frame", "CRC", "START", "control", "final CRC", "DESYNC",
      "padding", "padding"};
  ASSERT_EQ(s.packets.size(), names.size());
  // The dummy word and the sync word fill bytes 0 to 7 and are not listed as packets. From here
  // each packet must start where the one before ended, and the last must end with the stream, so
  // no byte is left unaccounted for.
  std::size_t at = 8;
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(s.packets[i].name, names[i]);
    EXPECT_EQ(s.packets[i].offset, at) << "packets follow one another";
    at = s.packets[i].end();
  }
  EXPECT_EQ(at, b.size());
  // Headers and command values, spelled out.
  const struct {
    const char* packet;
    std::uint32_t header, value;
  } words[] = {
      {"no-op", 0x20000000, 0},      {"RCRC", 0x30008001, 7},        {"WCFG", 0x30008001, 1},
      {"frame address", 0x30002001, 0}, {"LFRM", 0x30008001, 3},    {"START", 0x30008001, 5},
      {"DESYNC", 0x30008001, 0x0D}, {"padding", 0x20000000, 0},
      // A 16-bit CRC over 4-bit addresses, as worked out apart from the builder.
      {"CRC", 0x30000001, 0x00007BDA}, {"final CRC", 0x30000001, 0x0000ACCE},
  };
  for (const auto& w : words) {
    SCOPED_TRACE(w.packet);
    const StreamPacket& p = s.packet(w.packet);
    EXPECT_EQ(word_at(b, p.offset), w.header);
    // A packet that is just a header has no word to compare; the table's 0 then goes unused.
    if (p.size > 4) {
      EXPECT_EQ(word_at(b, p.offset + 4), w.value);
    }
  }
  // The Type 1 header names register 2 (2 << 13 = 0x4000) with a count of 0; the Type 2 packet
  // after it carries the count, here 0x0A for the ten frame words.
  EXPECT_EQ(word_at(b, s.packet("frame data").offset), 0x30004000u);
  EXPECT_EQ(s.packet("frame data").size, 4u);
  EXPECT_EQ(word_at(b, s.packet("frame data, Type 2").offset), 0x5000000Au);
  EXPECT_EQ(s.packet("frame data, Type 2").size, 4u + 40u);
  EXPECT_EQ(word_at(b, s.packet("last frame").offset), 0x30004004u);
  EXPECT_EQ(s.packet("last frame").size, 4u + 16u);
  EXPECT_EQ(type1_header(1, 7, 1), 0x2800E001u);
  // The largest 27-bit count fills its field without spilling into the opcode bits above it.
  EXPECT_EQ(type2_header(2, 0x7FFFFFF), 0x57FFFFFFu);
}

// Each family's stream: its device ID write, and the CRC values, worked out
// apart from the builder.
TEST(ConfigStream, EachFamilysDeviceIdAndCrcWrites) {
  const struct {
    CrcForm form;
    bool has_id;
    std::uint32_t id_header, crc, final_crc;
  } forms[] = {
      {CrcForm::Crc32c, true, 0x30018001, 0x79767E36, 0x5B44DA67},
      {CrcForm::Crc16Addr5, true, 0x3001C001, 0x0000ACF7, 0x00009A32},
      {CrcForm::Crc16Addr4, false, 0, 0x00007BDA, 0x0000ACCE},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(static_cast<int>(f.form));
    StreamOptions options;
    options.frame_words = 10;
    options.crc = f.form;
    const ConfigStream s = make_config_stream(options);
    bool found = false;
    // The packet may rightly be absent, so the list is searched first, and the lookup by name is
    // left to the forms that have it.
    for (const auto& p : s.packets) found = found || p.name == "device ID";
    EXPECT_EQ(found, f.has_id);
    if (f.has_id) {
      EXPECT_EQ(word_at(s.bytes, s.packet("device ID").offset), f.id_header);
      EXPECT_EQ(s.packet("device ID").offset, s.packet("options").end()) << "before the mask";
    }
    EXPECT_EQ(word_at(s.bytes, s.packet("CRC").offset + 4), f.crc);
    EXPECT_EQ(word_at(s.bytes, s.packet("final CRC").offset + 4), f.final_crc);
    // With the checks off the packet keeps its name and place but becomes a write to the command
    // register, which restarts the CRC instead of comparing it.
    options.crc_checks = false;
    const ConfigStream off = make_config_stream(options);
    EXPECT_EQ(word_at(off.bytes, off.packet("CRC").offset), 0x30008001u) << "a command";
    EXPECT_EQ(word_at(off.bytes, off.packet("CRC").offset + 4), 7u) << "RCRC";
  }
}

TEST(ConfigStream, EveryKindTheBuilderMakesIsAccepted) {
  // Five pairs of form and check words remain after the skip, each with 36 settings of the other
  // options: 180 streams.
  for (CrcForm form : {CrcForm::Crc32c, CrcForm::Crc16Addr5, CrcForm::Crc16Addr4})
    for (bool check_words : {false, true})
      for (bool checks : {false, true})
        for (bool desync : {false, true})
          for (std::size_t padding : {0, 1, 5})
            for (std::size_t frames : {0, 1, 3000}) {
              if (check_words && form == CrcForm::Crc32c) continue;
              SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)) + " check words " +
                           std::to_string(check_words) + " CRC writes " + std::to_string(checks) + " DESYNC " +
                           std::to_string(desync) + " padding " + std::to_string(padding) + " frames " +
                           std::to_string(frames));
              StreamOptions options;
              options.crc = form;
              options.check_words = check_words;
              options.crc_checks = checks;
              options.desync = desync;
              options.padding_words = padding;
              options.frame_words = frames;
              const ConfigStream s = make_config_stream(options);
              // The check word counts as one more word, and goes out only if there are frames:
              // 3000 frames with it make 4 * 3002 = 12008 bytes, while no frames leave the 4-byte
              // header.
              EXPECT_EQ(s.packet("frame data, Type 2").size, 4 * (1 + frames + (check_words && frames > 0)));
              EXPECT_EQ(s.packet("last frame").size, 4 * (1 + 4 + check_words));
              // The builder writes BIT order and the card takes each byte with its bits reversed,
              // so the stream is turned round first; make_card_image's bytes need no such step.
              EXPECT_TRUE(card_accepts(reverse_bits(s.bytes)));
            }
}

// The checks are real: one bit flipped in a frame word, anywhere, fails the
// check that covers it; with the CRC writes turned off the card cannot tell.
TEST(ConfigStream, AFlippedFrameBitFailsTheCheck) {
  for (CrcForm form : {CrcForm::Crc32c, CrcForm::Crc16Addr5, CrcForm::Crc16Addr4})
    for (bool check_words : {false, true})
      for (bool checks : {false, true}) {
        if (check_words && form == CrcForm::Crc32c) continue;
        StreamOptions options;
        options.crc = form;
        options.check_words = check_words;
        options.crc_checks = checks;
        options.frame_words = 700;
        const ConfigStream s = make_config_stream(options);
        const StreamPacket& frames = s.packet("frame data, Type 2");
        // The first, second, a middle and the last frame word, each with a bit from each of its
        // four bytes.
        for (std::size_t word : {0, 1, 349, 699})
          for (unsigned bit : {0, 7, 16, 31}) {
            SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)) + " check words " +
                         std::to_string(check_words) + " CRC writes " + std::to_string(checks) + " word " +
                         std::to_string(word) + " bit " + std::to_string(bit));
            Bytes flipped = s.bytes;
            // Skips the 4-byte header, then counts bytes from the word's low end, which comes
            // last. Word 349, bit 16 is byte 4 + 1396 + 3 - 2 = 1401 of the packet, mask 0x01.
            flipped.at(frames.offset + 4 + 4 * word + 3 - bit / 8) ^= static_cast<std::uint8_t>(1u << (bit % 8));
            // Either guard alone must catch the flip; the damaged stream passes just where both
            // are off.
            EXPECT_EQ(card_accepts(reverse_bits(flipped)), !checks && !check_words);
          }
      }
}

TEST(StreamWords, PutAndInsertInBitOrder) {
  Bytes b = {1, 2, 3, 4, 5, 6, 7, 8};
  put_word(b, 4, 0xAABBCCDD);
  EXPECT_EQ(b, (Bytes{1, 2, 3, 4, 0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_EQ(insert_words(b, 4, {0x11223344}),
            (Bytes{1, 2, 3, 4, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD}));
  // The size of 12 is the 8 bytes from before plus this word, which also shows that insert_words
  // returned a new stream and left b as it was.
  append_words(b, {0x01020304});
  EXPECT_EQ(b.size(), 12u);
  EXPECT_EQ(b.back(), 4);
}
