// Builders for configuration streams and the BIT and PROM files that hold them, used by the sample and corpus generators and the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "config_crc.h"

using Bytes = std::vector<std::uint8_t>;

// What a configuration stream holds. The stream is written the way FPGA
// vendor tools of the card's era write one: a dummy word, the sync word, a
// no-op, the command RCRC, writes of three option registers (frame length,
// options, mask; a device ID write before the mask where the family has one),
// the command WCFG, a frame address write, the frame data (a Type 1 write to
// the frame data register with word count 0, then a Type 2 header and its
// words), the command LFRM, a last short frame-data write, a CRC register
// write, the command START, a control register write, another CRC register
// write, DESYNC where asked, and no-op padding. Every write of one word is
// one Type 1 packet. The CRC writes hold the CRC of the words written since
// the one before (config_crc.h), as the FPGA checks them.
struct StreamOptions {
  std::size_t frame_words = 64;    // words of the long frame-data write; above 2^27 - 1, several writes
  // The family's CRC; a stream of CRC-32C writes its device ID to register
  // 12, one of a 16-bit CRC over 5-bit addresses to register 14, and one
  // over 4-bit addresses (Spartan-II, as the card's sample) none.
  CrcForm crc = CrcForm::Crc16Addr4;
  bool crc_checks = true;          // false: each CRC write is an RCRC command, as with the check turned off
  bool check_words = false;        // a check word after each frame-data payload (16-bit CRCs only)
  bool desync = true;              // end the packet stream with DESYNC
  std::size_t padding_words = 2;   // no-ops at the end
  std::uint32_t seed = 1;          // of the frame data
};

// One packet of a stream: where its header begins and how many bytes it
// spans (header, payload, and a check word where the stream has one).
struct StreamPacket {
  std::string name;  // "no-op", "RCRC", "frame length", ..., "frame data", "frame data, Type 2", ..., "CRC",
                     // "START", "control", "final CRC", "DESYNC", "padding"
  std::size_t offset;
  std::size_t size;
  std::size_t end() const { return offset + size; }
};

struct ConfigStream {
  Bytes bytes;                        // BIT order: as a BIT file holds them, as the FPGA reads them
  std::vector<StreamPacket> packets;  // every packet after the sync word, in order
  // The first packet of that name; ends the program if there is none.
  const StreamPacket& packet(const std::string& name) const;
};

ConfigStream make_config_stream(const StreamOptions& options = {});

// The smallest image make_card_image makes: every packet, one frame word.
inline constexpr std::size_t kMinCardImage = 148;

// A card-order image of exactly `size` bytes that the card accepts (a PROM
// file's contents): make_config_stream with DESYNC and two no-ops of padding,
// its frame data sized to fit, and up to three bytes of one more no-op. Below
// kMinCardImage it ends the program with a message.
Bytes make_card_image(std::size_t size, std::uint32_t seed = 1);

// Each byte's bits in reverse order: card order to BIT order and back.
Bytes reverse_bits(const Bytes& bytes);

// Deterministic pseudo-random bytes from `seed`: the same on every host.
Bytes pseudo_random_bytes(std::size_t size, std::uint32_t seed);

// Stream words in BIT order, big-endian: appended, replaced at a byte offset,
// or put in before one.
void append_words(Bytes& bit_order, std::initializer_list<std::uint32_t> words);
void put_word(Bytes& bit_order, std::size_t offset, std::uint32_t word);
Bytes insert_words(const Bytes& bit_order, std::size_t offset, std::initializer_list<std::uint32_t> words);

// Packet headers: Type 1 with an opcode (see config_stream.h), a register and
// a word count; Type 2 with an opcode and a word count.
std::uint32_t type1_header(std::uint32_t opcode, std::uint32_t reg, std::uint32_t count);
std::uint32_t type2_header(std::uint32_t opcode, std::uint32_t count);

// A whole BIT file: signature, four fields (texts as given, each should end
// in its NUL), the 32-bit length (the data's size unless `declared` is set),
// then `bit_order_data`.
Bytes make_bit_file(const std::string& design, const std::string& part, const std::string& date,
                    const std::string& time, const Bytes& bit_order_data,
                    const std::uint32_t* declared = nullptr);

// The 14-byte BIT signature: 00 09, nine bytes, 00 01, 'a'.
Bytes bit_signature();

// A header field's text as files normally hold it: the text and its NUL.
std::string nul_ended(const std::string& text);

// What the card receives in a completed load: these bytes, then the 24 0xFF
// bytes of the trailer.
Bytes with_trailer(Bytes card_bytes);

bool write_file(const std::string& path, const Bytes& bytes);

// The project's sample: a card-order image of 20 000 bytes (three transfer
// blocks, so the countdown shows), and the BIT file of the same image with
// the sample's header texts, or of another image given.
Bytes sample_image();
Bytes sample_bit_file();
Bytes sample_bit_file(const Bytes& card_order);
