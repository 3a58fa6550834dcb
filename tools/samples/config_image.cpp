// Builders for configuration streams and the BIT and PROM files that hold them.
#include "config_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "config_stream.h"

namespace {

// Values of the registers the card does not look at: any will do.
constexpr std::uint32_t kFrameLengthValue = 0x00000015;
constexpr std::uint32_t kOptionsValue = 0x00003FE5;
constexpr std::uint32_t kMaskValue = 0x00000000;
constexpr std::uint32_t kControlValue = 0x00000000;
constexpr std::uint32_t kDeviceIdValue = 0x0140D093;
constexpr std::uint32_t kLastFrameWords = 4;

// Words in a stream without frame data: every packet but the frame words,
// with two no-ops of padding.
constexpr std::size_t kWordsWithoutFrames = kMinCardImage / kStreamWordSize - 1;

std::uint32_t xorshift(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Writes packets and keeps the CRC of the register writes as it goes, bit
// by bit as config_crc.h defines it.
class StreamWriter {
 public:
  StreamWriter(CrcForm form, std::uint32_t seed) : form_(form), random_(seed ? seed : 1) {}

  // A packet of the header and the words given.
  void packet(const std::string& name, std::initializer_list<std::uint32_t> words) {
    std::size_t offset = s_.bytes.size();
    append_words(s_.bytes, words);
    s_.packets.push_back({name, offset, s_.bytes.size() - offset});
  }
  void command(const std::string& name, std::uint32_t code) {
    packet(name, {type1_header(kOpcodeWrite, kRegisterCommand, 1), code});
    crc_ = code == kCommandResetCrc ? 0 : crc_register_write(form_, crc_, kRegisterCommand, code);
  }
  void write_register(const std::string& name, std::uint32_t reg, std::uint32_t value) {
    packet(name, {type1_header(kOpcodeWrite, reg, 1), value});
    crc_ = crc_register_write(form_, crc_, reg, value);
  }
  // The check of everything written since the last one, or, with the check
  // turned off, the command RCRC in its place.
  void check(const std::string& name, bool on) {
    if (!on) return command(name, kCommandResetCrc);
    packet(name, {type1_header(kOpcodeWrite, kRegisterCrc, 1), crc_});
    crc_ = 0;
  }
  // A frame-data packet: the header, `count` words of frames, and where
  // asked the check word after them, if there are any (a 16-bit CRC, so its
  // top bits are never those of a Type 1 or Type 2 header).
  void frames(const std::string& name, std::uint32_t header, std::size_t count, bool check_word) {
    std::size_t offset = s_.bytes.size();
    append_words(s_.bytes, {header});
    s_.bytes.reserve(s_.bytes.size() + count * kStreamWordSize + kStreamWordSize);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t w = xorshift(random_);
      append_words(s_.bytes, {w});
      crc_ = crc_register_write(form_, crc_, kRegisterFrameData, w);
    }
    if (check_word && count > 0) {
      append_words(s_.bytes, {crc_});
      crc_ = 0;
    }
    s_.packets.push_back({name, offset, s_.bytes.size() - offset});
  }
  void words(std::initializer_list<std::uint32_t> w) { append_words(s_.bytes, w); }
  ConfigStream take() { return std::move(s_); }

 private:
  ConfigStream s_;
  CrcForm form_;
  std::uint32_t crc_ = 0;  // 0 after the sync word
  std::uint32_t random_;
};

// The frame-data writes a stream of `frame_words` takes: one Type 2 header
// holds at most 2^27 - 1 words.
std::size_t frame_writes(std::size_t frame_words) {
  return frame_words == 0 ? 1 : (frame_words + kType2CountMask - 1) / kType2CountMask;
}

}  // namespace

const StreamPacket& ConfigStream::packet(const std::string& name) const {
  for (const auto& p : packets)
    if (p.name == name) return p;
  std::fprintf(stderr, "config_image: the stream has no packet '%s'\n", name.c_str());
  std::abort();
}

std::uint32_t type1_header(std::uint32_t opcode, std::uint32_t reg, std::uint32_t count) {
  return (kHeaderType1 << kHeaderTypeShift) | ((opcode & kOpcodeMask) << kOpcodeShift) |
         ((reg & kType1RegisterMask) << kType1RegisterShift) | (count & kType1CountMask);
}

std::uint32_t type2_header(std::uint32_t opcode, std::uint32_t count) {
  return (kHeaderType2 << kHeaderTypeShift) | ((opcode & kOpcodeMask) << kOpcodeShift) |
         (count & kType2CountMask);
}

ConfigStream make_config_stream(const StreamOptions& options) {
  if (options.check_words && crc_is_wide(options.crc)) {
    std::fprintf(stderr, "config_image: no family with CRC-32C takes check words after its frames\n");
    std::abort();
  }
  StreamWriter w(options.crc, options.seed);
  w.words({kDummyWord, kSyncWord});
  w.packet("no-op", {kNoopWord});
  w.command("RCRC", kCommandResetCrc);
  w.write_register("frame length", kRegisterFrameLength, kFrameLengthValue);
  w.write_register("options", kRegisterOptions, kOptionsValue);
  if (options.crc != CrcForm::Crc16Addr4)
    w.write_register("device ID", crc_is_wide(options.crc) ? kRegisterDeviceId : kRegisterDeviceIdCrc16,
                     kDeviceIdValue);
  w.write_register("mask", kRegisterMask, kMaskValue);
  w.command("WCFG", kCommandWriteConfig);
  w.write_register("frame address", kRegisterFrameAddress, 0);
  std::size_t left = options.frame_words;
  for (std::size_t i = frame_writes(options.frame_words); i > 0; --i) {
    std::size_t n = std::min<std::size_t>(left, kType2CountMask);
    w.packet("frame data", {type1_header(kOpcodeWrite, kRegisterFrameData, 0)});
    w.frames("frame data, Type 2", type2_header(kOpcodeWrite, static_cast<std::uint32_t>(n)), n,
             options.check_words);
    left -= n;
  }
  w.command("LFRM", kCommandLastFrame);
  w.frames("last frame", type1_header(kOpcodeWrite, kRegisterFrameData, kLastFrameWords),
           kLastFrameWords, options.check_words);
  w.check("CRC", options.crc_checks);
  w.command("START", kCommandStart);
  w.write_register("control", kRegisterControl, kControlValue);
  w.check("final CRC", options.crc_checks);
  if (options.desync) w.command("DESYNC", kCommandDesync);
  for (std::size_t i = 0; i < options.padding_words; ++i) w.packet("padding", {kNoopWord});
  return w.take();
}

Bytes make_card_image(std::size_t size, std::uint32_t seed) {
  if (size < kMinCardImage) {
    std::fprintf(stderr, "make_card_image: %zu bytes is below the smallest image, %zu bytes\n", size,
                 kMinCardImage);
    std::abort();
  }
  // Words left for frames; each frame-data write beyond the first takes two
  // of them for its headers.
  const std::size_t words = size / kStreamWordSize - kWordsWithoutFrames;
  std::size_t writes = 1;
  while (words - 2 * (writes - 1) > writes * kType2CountMask) ++writes;
  StreamOptions options;
  options.frame_words = words - 2 * (writes - 1);
  options.seed = seed;
  Bytes bytes = make_config_stream(options).bytes;
  // After DESYNC the FPGA ignores everything: the last bytes may be part of a word.
  static const std::uint8_t kNoopBytes[] = {kNoopWord >> 24, 0, 0};
  bytes.insert(bytes.end(), kNoopBytes, kNoopBytes + size % kStreamWordSize);
  if (bytes.size() != size) {
    std::fprintf(stderr, "make_card_image: made %zu bytes for %zu\n", bytes.size(), size);
    std::abort();
  }
  return reverse_bits(bytes);
}

Bytes reverse_bits(const Bytes& bytes) {
  Bytes out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1u << i)) r |= static_cast<std::uint8_t>(0x80u >> i);
    out.push_back(r);
  }
  return out;
}

Bytes pseudo_random_bytes(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  std::uint32_t x = seed ? seed : 1;
  for (auto& b : out) b = static_cast<std::uint8_t>(xorshift(x) >> 24);
  return out;
}

void append_words(Bytes& bit_order, std::initializer_list<std::uint32_t> words) {
  for (std::uint32_t word : words)
    for (int shift = 24; shift >= 0; shift -= 8) bit_order.push_back(static_cast<std::uint8_t>(word >> shift));
}

void put_word(Bytes& bit_order, std::size_t offset, std::uint32_t word) {
  for (unsigned i = 0; i < kStreamWordSize; ++i)
    bit_order.at(offset + i) = static_cast<std::uint8_t>(word >> (24 - 8 * i));
}

Bytes insert_words(const Bytes& bit_order, std::size_t offset, std::initializer_list<std::uint32_t> words) {
  Bytes inserted;
  append_words(inserted, words);
  Bytes out(bit_order.begin(), bit_order.begin() + static_cast<std::ptrdiff_t>(offset));
  out.insert(out.end(), inserted.begin(), inserted.end());
  out.insert(out.end(), bit_order.begin() + static_cast<std::ptrdiff_t>(offset), bit_order.end());
  return out;
}

namespace {

// One BIT header text field: two length bytes and the text as given,
// followed by the next field's key byte.
Bytes bit_field(const std::string& text, char next_key) {
  Bytes out(2 + text.size() + 1);
  out[0] = static_cast<std::uint8_t>(text.size() >> 8);
  out[1] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[2 + i] = static_cast<std::uint8_t>(text[i]);
  out.back() = static_cast<std::uint8_t>(next_key);
  return out;
}

}  // namespace

Bytes bit_signature() {
  return {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01, 0x61};
}

std::string nul_ended(const std::string& text) { return text + std::string(1, '\0'); }

Bytes with_trailer(Bytes card_bytes) {
  card_bytes.insert(card_bytes.end(), 24, 0xFF);
  return card_bytes;
}

Bytes make_bit_file(const std::string& design, const std::string& part, const std::string& date,
                    const std::string& time, const Bytes& bit_order_data, const std::uint32_t* declared) {
  Bytes out = bit_signature();
  for (auto [text, key] : {std::pair{&design, 'b'}, {&part, 'c'}, {&date, 'd'}, {&time, 'e'}}) {
    Bytes field = bit_field(*text, key);
    out.insert(out.end(), field.begin(), field.end());
  }
  append_words(out, {declared ? *declared : static_cast<std::uint32_t>(bit_order_data.size())});
  out.insert(out.end(), bit_order_data.begin(), bit_order_data.end());
  return out;
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

Bytes sample_image() { return make_card_image(20000, 0x4B583230); }

Bytes sample_bit_file(const Bytes& card_order) {
  return make_bit_file(nul_ended("kx20_io_top.ncd"), nul_ended("2s50pq208"), nul_ended("2026/12/01"),
                       nul_ended("09:30:00"), reverse_bits(card_order));
}

Bytes sample_bit_file() { return sample_bit_file(sample_image()); }
