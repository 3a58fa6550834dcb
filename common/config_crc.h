// The configuration CRC the FPGA keeps over its register writes: its three forms, defined bit by bit.
#pragma once

#include <cstdint>

// Every word written to a configuration register enters the CRC as its 32
// bits, least significant first, followed by the register's address, least
// significant bit first. The CRC is 0 after the sync word and after the
// command RCRC. A write to the CRC register is the check: the value written
// must equal the CRC computed so far, which then starts again from 0. So
// does the check word some families take after a frame-data write.
//
// The families differ in the CRC's width and in the address bits that enter
// it, and a stream does not name its family; these are the forms the real
// files show.
enum class CrcForm : std::uint8_t {
  Crc32c,       // Virtex-4 and later: CRC-32C, 5-bit addresses, the whole word compared
  Crc16Addr5,   // Virtex-II, Virtex-II Pro, Spartan-3, Spartan-3E: 16 bits, 5-bit addresses
  Crc16Addr4,   // Spartan-II: 16 bits, 4-bit addresses
};
inline constexpr unsigned kCrcForms = 3;

// The polynomials, least significant bit first: CRC-32C (0x1EDC6F41) and
// x^16 + x^15 + x^2 + 1.
inline constexpr std::uint32_t kCrc32cReflected = 0x82F63B78;
inline constexpr std::uint32_t kCrc16Reflected = 0xA001;

constexpr bool crc_is_wide(CrcForm form) { return form == CrcForm::Crc32c; }
constexpr unsigned crc_address_bits(CrcForm form) { return form == CrcForm::Crc16Addr4 ? 4 : 5; }

// The part of a written word that a check compares with the CRC.
constexpr std::uint32_t crc_checked_bits(CrcForm form) { return crc_is_wide(form) ? 0xFFFFFFFF : 0xFFFF; }

// `bits` bits of `value`, least significant first, into `crc`.
constexpr std::uint32_t crc_bits(CrcForm form, std::uint32_t crc, std::uint32_t value, unsigned bits) {
  const std::uint32_t polynomial = crc_is_wide(form) ? kCrc32cReflected : kCrc16Reflected;
  for (unsigned i = 0; i < bits; ++i) {
    const bool feedback = ((crc ^ (value >> i)) & 1) != 0;
    crc >>= 1;
    if (feedback) crc ^= polynomial;
  }
  return crc;
}

// One word written to register `reg`.
constexpr std::uint32_t crc_register_write(CrcForm form, std::uint32_t crc, std::uint32_t reg, std::uint32_t word) {
  return crc_bits(form, crc_bits(form, crc, word, 32), reg, crc_address_bits(form));
}
