// Builders for BIT and PROM configuration files, used by the sample generator and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A plausible card-order configuration image of `size` bytes: FF padding, the
// sync word, then deterministic pseudo-random frames from `seed`.
Bytes make_card_image(std::size_t size, std::uint32_t seed = 1);

// Each byte's bits in reverse order: card order to BIT order and back.
Bytes reverse_bits(const Bytes& bytes);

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
