// BITPUMP's identification of a first block in the buffer: start position, is-BIT flag, report and refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bitpump.h"
#include "config_image.h"
#include "run_program.h"

namespace {

// The first block of `file` in the buffer, the rest of it zeros as at program start.
void load_first_block(const Bytes& file) {
  std::memset(bitpump::block_buffer, 0, sizeof bitpump::block_buffer);
  std::size_t n = std::min(file.size(), sizeof bitpump::block_buffer);
  std::copy_n(file.begin(), n, bitpump::block_buffer);
  bitpump::block_size = static_cast<std::uint16_t>(n);
}

// For a death test: identification with standard output going to `path`.
void identify_with_output_to(const Bytes& file, const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, STDOUT_FILENO);
  load_first_block(file);
  bitpump::identify();
}

const Bytes kData = reverse_bits(make_card_image(160));

Bytes bit_file(const std::string& design, const std::uint32_t* declared = nullptr) {
  return make_bit_file(design, nul_ended("2s50pq208"), nul_ended("2026/12/01"), nul_ended("09:30:00"),
                       kData, declared);
}

std::string bit_report(const std::string& design, const std::string& length) {
  return "Looks like a BIT file\nDesign name: " + design +
         "\nPart name: 2s50pq208\nDesign date: 2026/12/01\nDesign time: 09:30:00\nConfig Length: " +
         length + "\n";
}

// The 1-based position of the first length byte in a file from make_bit_file.
std::uint16_t length_position(const Bytes& file) {
  return static_cast<std::uint16_t>(file.size() - kData.size() - 4 + 1);
}

TEST(BitpumpIdentify, FindsTheFormAndTheFirstPositionToSend) {
  const std::uint32_t negative = 0x80000000, minus_one = 0xFFFFFFFF, largest = 0x7FFFFFFF;
  Bytes any_middle = bit_file(nul_ended("top.ncd"));
  for (int i = 2; i <= 10; ++i) any_middle[i] = static_cast<std::uint8_t>(0xA0 + i);
  Bytes prom = make_card_image(256);
  // A header cut short: what lies past the block's end reads as zeros, so the
  // fields after the first are empty, the length is 0, and the position points
  // past the bytes the block holds.
  Bytes cut = bit_signature();
  for (std::uint8_t b : Bytes{0x00, 0x05, 'a', 'b'}) cut.push_back(b);

  struct Case {
    const char* name;
    Bytes file;
    std::uint16_t start;
    bool is_bit;
    std::string out;
  } cases[] = {
      {"PROM", prom, 1, false, "Looks like a PROM file\n"},
      {"BIT", bit_file(nul_ended("top.ncd")), length_position(bit_file(nul_ended("top.ncd"))), true,
       bit_report("top.ncd", "160")},
      {"BIT, design name x", bit_file(nul_ended("x")), length_position(bit_file(nul_ended("x"))), true,
       bit_report("x", "160")},
      {"BIT, NUL bytes left out", bit_file(std::string("a\0b\0\0c", 6)),
       length_position(bit_file(std::string("a\0b\0\0c", 6))), true, bit_report("abc", "160")},
      {"BIT, empty field", bit_file(""), length_position(bit_file("")), true, bit_report("", "160")},
      {"BIT, bytes 2-10 anything", any_middle, length_position(any_middle), true,
       bit_report("top.ncd", "160")},
      {"BIT, length 0x80000000", bit_file(nul_ended("t"), &negative),
       length_position(bit_file(nul_ended("t"))), true, bit_report("t", "-2147483648")},
      {"BIT, length 0xFFFFFFFF", bit_file(nul_ended("t"), &minus_one),
       length_position(bit_file(nul_ended("t"))), true, bit_report("t", "-1")},
      {"BIT, length 0x7FFFFFFF", bit_file(nul_ended("t"), &largest),
       length_position(bit_file(nul_ended("t"))), true, bit_report("t", "2147483647")},
      // 15 + (2 + 5 + 1) + 3 * (2 + 0 + 1)
      {"BIT, header cut short", cut, 32, true,
       "Looks like a BIT file\nDesign name: ab\nPart name: \nDesign date: \nDesign time: \n"
       "Config Length: 0\n"},
  };
  for (const auto& c : cases) {
    // The flag is set or cleared by identification whatever it was before.
    for (bool before : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (before ? ", flag set before" : ", flag clear before"));
      load_first_block(c.file);
      bitpump::is_bit = before;
      testing::internal::CaptureStdout();
      std::uint16_t start = bitpump::identify();
      EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(bitpump::is_bit, c.is_bit);
    }
  }
}

TEST(BitpumpIdentifyDeathTest, RefusesFilesOfNeitherForm) {
  Bytes bad_key = bit_file(nul_ended("top.ncd"));
  bad_key[13] = 'b';
  Bytes bad_count = bit_file(nul_ended("top.ncd"));
  bad_count[12] = 0x02;
  Bytes bit_order_sync = make_card_image(256);
  std::copy_n(reverse_bits({0x55, 0x99, 0xAA, 0x66}).begin(), 4, bit_order_sync.begin() + 4);
  Bytes three_pads = make_card_image(256);
  three_pads[3] = 0xFE;

  struct Case {
    const char* name;
    Bytes file;
    std::string out;
  } cases[] = {
      {"00 09 00", {0x00, 0x09, 0x00}, "Looks like a BIT file\nInvalid bitfile header!\n"},
      {"BIT, key byte not a", bad_key, "Looks like a BIT file\nInvalid bitfile header!\n"},
      {"BIT, count not 1", bad_count, "Looks like a BIT file\nInvalid bitfile header!\n"},
      {"FF FF FF FF", {0xFF, 0xFF, 0xFF, 0xFF}, "Invalid PROM file: No sync\n"},
      {"sync word in BIT order", bit_order_sync, "Invalid PROM file: No sync\n"},
      {"FF 00", {0xFF, 0x00}, "Invalid PROM file: no FF FF FF FF\n"},
      {"12 34", {0x12, 0x34}, "Invalid PROM file: no FF FF FF FF\n"},
      {"fourth FF missing", three_pads, "Invalid PROM file: no FF FF FF FF\n"},
      {"09 00", {0x09, 0x00}, "Invalid PROM file: no FF FF FF FF\n"},
      {"nothing in the block", {}, "Invalid PROM file: no FF FF FF FF\n"},
  };
  TempDir dir;
  const std::string out = dir.file("stdout");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(identify_with_output_to(c.file, out), testing::ExitedWithCode(2), "");
    EXPECT_EQ(read_text(out), c.out);
  }
}

}  // namespace
