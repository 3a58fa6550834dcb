// Writes a small seed corpus for the fuzz targets: BIT and PROM files of a real stream, whole, truncated and damaged, streams of the other CRC forms, and simulator settings.
#include <cstdio>
#include <string>

#include "config_image.h"

namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const Bytes image = make_card_image(300, 11);
  const Bytes bit = make_bit_file(nul_ended("top.ncd"), nul_ended("2s50pq208"),
                                  nul_ended("2026/12/01"), nul_ended("09:30:00"),
                                  reverse_bits(image));
  Bytes long_field = make_bit_file(std::string(300, 'n'), "", nul_ended("d"),
                                   nul_ended("t"), reverse_bits(image));
  Bytes nul_inside = make_bit_file(std::string("a\0b\0", 4), nul_ended("p"),
                                   nul_ended("d"), nul_ended("t"), reverse_bits(image));
  Bytes negative_length = bit;
  negative_length[bit.size() - image.size() - 4] = 0x80;
  Bytes damaged_header = bit;
  damaged_header[12] = 0x02;
  Bytes prom_odd = image;
  prom_odd[1] = 0x00;
  Bytes prom_no_sync = image;
  prom_no_sync[5] = 0x98;
  // The other families' streams, for the card's reader: CRC-32C, and a 16-bit
  // CRC over 5-bit addresses with check words after the frames.
  StreamOptions wide, check_words;
  wide.frame_words = check_words.frame_words = 20;
  wide.crc = CrcForm::Crc32c;
  check_words.crc = CrcForm::Crc16Addr5;
  check_words.check_words = true;

  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"bit", bit},
      {"bit-cut-in-header", Bytes(bit.begin(), bit.begin() + 30)},
      {"bit-cut-in-length", Bytes(bit.begin(), bit.end() - static_cast<long>(image.size()) - 2)},
      {"bit-long-field", long_field},
      {"bit-nul-inside", nul_inside},
      {"bit-negative-length", negative_length},
      {"bit-damaged-header", damaged_header},
      {"bit-signature-only", Bytes(bit.begin(), bit.begin() + 14)},
      {"prom", image},
      {"prom-bytes-1-3", prom_odd},
      {"prom-no-sync", prom_no_sync},
      {"prom-pad-only", Bytes(4, 0xFF)},
      {"prom-crc32c", reverse_bits(make_config_stream(wide).bytes)},
      {"prom-check-words", reverse_bits(make_config_stream(check_words).bytes)},
      {"thirteen-bytes", Bytes(bit.begin(), bit.begin() + 13)},
      {"three-bytes", Bytes{0x00, 0x09, 0x00}},
      // Environment blocks for the settings parser, one NAME=value a line.
      {"settings", text("KX20_SIM_BASE=2a0\nKX20_SIM_CARD=late:7\nKX20_SIM_STATUS_BITS=FE\n"
                        "KX20_SIM_TRACE=t\nKX20_SIM_DATA=d\nHOME=/root")},
      {"settings-drop", text("KX20_SIM_CARD=drop:1000000000\nKX20_SIM_BASE=0xFFFE")},
      {"settings-count-past-2-32", text("KX20_SIM_CARD=late:4294967297")},
      {"settings-unknown", text("KX20_SIM_TRAC=x")},
  };
  for (const auto& s : seeds) {
    if (!write_file(dir + "/" + s.name, s.bytes)) {
      std::fprintf(stderr, "%s: cannot write %s/%s\n", argv[0], dir.c_str(), s.name);
      return 1;
    }
  }
  return 0;
}
