// Builders for BIT and PROM configuration files.
#include "config_image.h"

#include <cstdio>

// Returns exactly `size` bytes; a size below 8 cuts the lead short, so the sync word may be
// partial or absent.
Bytes make_card_image(std::size_t size, std::uint32_t seed) {
  static const std::uint8_t kLead[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99, 0xAA, 0x66};
  Bytes out;
  out.reserve(size);
  for (std::size_t i = 0; i < size && i < sizeof kLead; ++i) out.push_back(kLead[i]);
  // Xorshift never leaves 0, so seed 0 is replaced and gives the same image as seed 1.
  std::uint32_t x = seed ? seed : 1;
  while (out.size() < size) {
    x ^= x << 13;  // xorshift32: the same bytes on every host
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  return out;
}

// Bit i moves to bit 7 - i, so 55 99 AA 66 becomes AA 99 55 66, and a second call restores the
// input.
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

namespace {

// One BIT header text field: two length bytes and the text as given,
// followed by the next field's key byte.
Bytes bit_field(const std::string& text, char next_key) {
  // The length, high byte first, counts the text and any NUL in it but not the key: nine
  // characters and a NUL give 00 0A.
  Bytes out(2 + text.size() + 1);
  out[0] = static_cast<std::uint8_t>(text.size() >> 8);
  out[1] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[2 + i] = static_cast<std::uint8_t>(text[i]);
  out.back() = static_cast<std::uint8_t>(next_key);
  return out;
}

void append_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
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
  // The signature already ends in 'a', the first field's key, so each field carries the key of
  // what follows; 'e' leads into the data length.
  for (auto [text, key] : {std::pair{&design, 'b'}, {&part, 'c'}, {&date, 'd'}, {&time, 'e'}}) {
    Bytes field = bit_field(*text, key);
    out.insert(out.end(), field.begin(), field.end());
  }
  // `declared` changes only this number; the data is still appended whole.
  append_be32(out, declared ? *declared : static_cast<std::uint32_t>(bit_order_data.size()));
  out.insert(out.end(), bit_order_data.begin(), bit_order_data.end());
  return out;
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so the file is closed even after a short write; it also reports errors in
  // flushing buffered bytes.
  return std::fclose(f) == 0 && ok;
}
