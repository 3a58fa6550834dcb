// BITPUMP's identification of the first block in memory: BIT or PROM, the header report and its refusals.
#include <charconv>

#include "bitpump.h"

namespace bitpump {

namespace {

// A header field's text is shown up to this many bytes, whatever its length says.
constexpr std::uint16_t kFieldTextCap = 255;
// The first of a field's two big-endian length bytes counts this many.
constexpr unsigned kLengthHighByte = 256;

constexpr const char* kCaptions[kBitTextFields] = {
    "Design name: ",
    "Part name: ",
    "Design date: ",
    "Design time: ",
};

// File offsets of the layout, as buffer positions.
constexpr std::uint16_t position_of(std::size_t file_offset) {
  return static_cast<std::uint16_t>(file_offset + 1);
}

bool holds(std::size_t file_offset, std::uint8_t value) {
  return at_position(position_of(file_offset)) == value;
}

bool holds_all(std::size_t file_offset, const std::uint8_t* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!holds(file_offset + i, values[i])) return false;
  return true;
}

bool holds_run(std::size_t file_offset, std::uint8_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!holds(file_offset + i, value)) return false;
  return true;
}

// Reads the field at `position` into `text` and returns its length. NUL bytes
// are left out wherever they stand. The position moves over the length bytes
// and the capped text, not the declared length, so after a longer field it
// stands inside that field.
std::size_t field_text(std::uint16_t& position, char text[kFieldTextCap]) {
  std::uint16_t length =
      static_cast<std::uint16_t>(at_position(position) * kLengthHighByte + at_position(position + 1));
  position += kBitFieldLengthSize;
  if (length > kFieldTextCap) length = kFieldTextCap;
  std::size_t kept = 0;
  for (std::uint16_t i = 0; i < length; ++i, ++position)
    if (at_position(position) != 0) text[kept++] = static_cast<char>(at_position(position));
  return kept;
}

void write_config_length(std::uint16_t position) {
  // Shown signed: a first length byte of 0x80 or more shows a negative number.
  std::int32_t length = static_cast<std::int32_t>(config_length_from(&block_buffer[position - 1]));
  char digits[16];  // room for every 32-bit number and its sign
  char* end = std::to_chars(digits, digits + sizeof digits, length).ptr;
  console_write("Config Length: ");
  console_write(digits, static_cast<std::size_t>(end - digits));
  console_line("");
}

std::uint16_t identify_bit() {
  console_line("Looks like a BIT file");
  if (!holds(kBitCountHi, kBitCountHiValue) || !holds(kBitCountLo, kBitCountLoValue) ||
      !holds(kBitFirstKey, kBitFirstKeyValue))
    refuse("Invalid bitfile header!");
  std::uint16_t position = position_of(kBitFirstField);
  for (const char* caption : kCaptions) {
    char text[kFieldTextCap];
    std::size_t length = field_text(position, text);
    console_write(caption);
    console_write_field(text, length);
    console_line("");
    position += kBitKeySize;
  }
  write_config_length(position);
  is_bit = true;
  // The result is the first length byte, not the data after it, so the four
  // length bytes go to the card first. They do no harm: the card takes
  // nothing before the sync word.
  return position;
}

std::uint16_t identify_prom() {
  if (!holds_run(kPromPadStart, kPromPadValue, kPromPadSize))
    refuse("Invalid PROM file: no FF FF FF FF");
  if (!holds_all(kPromSyncStart, kSyncWordCardOrder, kSyncWordSize)) refuse("Invalid PROM file: No sync");
  console_line("Looks like a PROM file");
  return kFirstPosition;
}

}  // namespace

std::uint16_t identify() {
  is_bit = false;
  if (holds(kBitLeadLengthLo, kBitLeadLengthLoValue) && holds(kBitLeadLengthHi, kBitLeadLengthHiValue))
    return identify_bit();
  return identify_prom();
}

}  // namespace bitpump
