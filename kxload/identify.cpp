// KXLOAD's file identification: positioned reads of the signature and header fields, and the header report.
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kxload.h"
#include "visible_text.h"

namespace kxload {

namespace {

constexpr char kUnexpectedEnd[] = "File I/O error.  Unexpected end of file?";

// Captions padded to the width of "Configuration length: " so the values line up.
constexpr const char* kFieldLabels[kBitTextFields] = {
    "\nDesign name:          ",
    "\nPart I.D.:            ",
    "\nDesign date:          ",
    "\nDesign time:          ",
};

// Positions go through fseeko and ftello, whose off_t is 64 bits on every
// Linux host (_FILE_OFFSET_BITS=64, set by the build): a long is 32 bits on
// i386, where fseek and ftell would fail on a file of 2 GiB or more. DOS
// keeps its own 32-bit off_t.

// Reads up to `count` bytes at `offset`; a failed positioning reads nothing.
std::size_t read_at(std::FILE* file, std::uint32_t offset, std::size_t count, std::uint8_t* buffer) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, count, file);
}

// A header that ends before its last part, or cannot be read on: one report.
[[noreturn]] void header_cut_short() { fatal(kExitBadFile, "%s", kUnexpectedEnd); }

// Reads all `count` bytes at `offset` from the configuration file, or ends
// the program: fewer is a header cut short.
void read_exactly_at(std::uint32_t offset, std::size_t count, std::uint8_t* buffer) {
  if (read_at(config_file, offset, count, buffer) < count) header_cut_short();
}

// Set once the report starts: on a terminal the header texts show their
// control characters instead of sending them (a design name holding ESC
// sequences could retitle or clear it); into a file or a pipe they go as
// they are, so what a script reads is the file's own bytes.
bool show_controls = false;

// Prints the text at `offset`, at most `max` bytes of it, and returns how many
// bytes it took. The end of the file (or a read error) stops it uncounted; a
// NUL stops it counted and unprinted, since a field's text normally ends with
// its NUL as the last of its bytes. For a terminal the text is gathered and
// shown whole, since whether a byte is a control can depend on the bytes
// around it (C2 9B is one, the 9B of E2 9B 84 is not).
std::uint32_t echo_at(std::FILE* file, std::uint32_t offset, std::uint32_t max) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  std::uint32_t consumed = 0;
  std::string gathered;
  while (consumed < max) {
    int c = std::getc(file);
    if (c == EOF) break;
    ++consumed;
    if (c == 0) break;
    if (show_controls)
      gathered.push_back(static_cast<char>(c));
    else
      std::putchar(c);
  }
  if (show_controls) {
    const std::string shown = visible_text(gathered);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
  }
  return consumed;
}

// A header field: two length bytes, L bytes of text, the next field's key
// byte. A field cut short or holding a NUL before its last byte is refused.
void read_header_field(std::uint32_t& offset) {
  std::uint8_t length_bytes[kBitFieldLengthSize];
  read_exactly_at(offset, sizeof length_bytes, length_bytes);
  std::uint32_t length = big_endian_from(length_bytes, sizeof length_bytes);
  if (echo_at(config_file, offset + kBitFieldLengthSize, length) != length) header_cut_short();
  offset += kBitFieldLengthSize + length + kBitKeySize;
}

// The file's length, leaving the position where it was; -1 when any step fails.
off_t file_length(std::FILE* file) {
  off_t here = ftello(file);
  if (here < 0) return -1;
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(file);
  if (fseeko(file, here, SEEK_SET) != 0) return -1;
  return end < 0 ? -1 : end;
}

bool is_bit_signature(const std::uint8_t s[kBitSignatureSize]) {
  return s[kBitLeadLengthHi] == kBitLeadLengthHiValue && s[kBitLeadLengthLo] == kBitLeadLengthLoValue &&
         s[kBitCountHi] == kBitCountHiValue && s[kBitCountLo] == kBitCountLoValue &&
         s[kBitFirstKey] == kBitFirstKeyValue;
}

// Only byte 0 of the FF padding is compared, then the whole sync word.
bool is_prom_signature(const std::uint8_t s[kBitSignatureSize]) {
  if (s[kPromPadStart] != kPromPadValue) return false;
  for (std::size_t i = 0; i < kSyncWordSize; ++i)
    if (s[kPromSyncStart + i] != kSyncWordCardOrder[i]) return false;
  return true;
}

void identify_bit() {
  show_controls = isatty(fileno(stdout)) != 0;
  std::printf("\nLooks like a .BIT file:");
  std::uint32_t offset = kBitFirstField;
  for (const char* label : kFieldLabels) {
    std::printf("%s", label);
    read_header_field(offset);
  }
  // The key byte step of the last field leaves the offset on the length.
  std::uint8_t length_bytes[kBitConfigLengthSize];
  read_exactly_at(offset, sizeof length_bytes, length_bytes);
  config_length = config_length_from(length_bytes);
  std::printf("\nConfiguration length: %llu bytes", static_cast<unsigned long long>(config_length));
  send_byte = send_reversed;
  // The file now stands at the first configuration byte.
}

void identify_prom() {
  std::printf("\nLooks like a PROM file:");
  send_byte = send_direct;
  off_t length = file_length(config_file);
  if (length < 0) fatal(kExitFileIo, "File seek error.");
  // The whole length: a file of 4 GiB or more is sent whole, so its report
  // must not show the length cut to 32 bits.
  config_length = static_cast<std::uint64_t>(length);
  std::printf("\nConfiguration length: %llu bytes", static_cast<unsigned long long>(config_length));
  if (fseeko(config_file, 0, SEEK_SET) != 0) fatal(kExitFileIo, "File seek error.");
}

}  // namespace

void identify() {
  std::uint8_t signature[kBitSignatureSize];
  read_exactly_at(0, sizeof signature, signature);
  if (is_bit_signature(signature))
    identify_bit();
  else if (is_prom_signature(signature))
    identify_prom();
  else
    fatal(kExitBadFile, "Unknown file type.");
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace kxload
