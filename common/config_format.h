// The two configuration file forms (BIT and PROM), their layout, and the bit-order table.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ConfigFormat { BIT, PROM };

// Entry i is i with its eight bits reversed. A BIT file holds configuration
// bytes with bit 0 first; the card takes bit 7 first, so every BIT-order byte
// goes through this table on its way to the data register. A PROM file is
// already in card order and is sent unchanged.
extern const std::uint8_t BitReverseTable[256];

// BIT file: a fixed 14-byte signature, then four length-prefixed text fields
// (design name, part, date, time), then the 32-bit configuration length and
// the data. Numbers are big-endian.
inline constexpr std::size_t kBitSignatureSize = 14;
inline constexpr std::size_t kBitLeadLengthHi = 0;  // bytes 0-1: the number 9
inline constexpr std::size_t kBitLeadLengthLo = 1;
inline constexpr std::uint8_t kBitLeadLengthHiValue = 0x00;
inline constexpr std::uint8_t kBitLeadLengthLoValue = 0x09;
inline constexpr std::size_t kBitCountHi = 11;      // bytes 11-12: the number 1
inline constexpr std::size_t kBitCountLo = 12;
inline constexpr std::uint8_t kBitCountHiValue = 0x00;
inline constexpr std::uint8_t kBitCountLoValue = 0x01;
inline constexpr std::size_t kBitFirstKey = 13;     // key byte 'a' of the design name
inline constexpr std::uint8_t kBitFirstKeyValue = 0x61;
inline constexpr std::size_t kBitFirstField = 14;   // length bytes of the design name
inline constexpr int kBitTextFields = 4;
inline constexpr std::size_t kBitFieldLengthSize = 2;
inline constexpr std::size_t kBitKeySize = 1;
inline constexpr std::size_t kBitConfigLengthSize = 4;

// PROM file: bytes 0-3 are FF, bytes 4-7 the synchronisation word in card order.
inline constexpr std::size_t kPromPadStart = 0;
inline constexpr std::size_t kPromPadSize = 4;
inline constexpr std::uint8_t kPromPadValue = 0xFF;
inline constexpr std::size_t kPromSyncStart = 4;
inline constexpr std::size_t kSyncWordSize = 4;
inline constexpr std::uint8_t kSyncWordCardOrder[kSyncWordSize] = {0x55, 0x99, 0xAA, 0x66};
inline constexpr std::uint8_t kSyncWordBitOrder[kSyncWordSize] = {0xAA, 0x99, 0x55, 0x66};

// Both programs read the file in blocks of this size.
inline constexpr std::size_t kTransferBlockSize = 8192;

// A big-endian number of `size` bytes (at most four), most significant
// first. The bytes are read one by one, as volatile: otherwise the compiler
// merges the reads into one wide read and a byte swap, an instruction the
// 386 of a DOS machine does not have (numbers are read once per header, so
// nothing is lost).
inline std::uint32_t big_endian_from(const std::uint8_t* bytes, std::size_t size) {
  const volatile std::uint8_t* each = bytes;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value * 256 + each[i];
  return value;
}

// Configuration length: four bytes in file order, most significant first.
inline std::uint32_t config_length_from(const std::uint8_t b[4]) {
  return big_endian_from(b, kBitConfigLengthSize);
}
