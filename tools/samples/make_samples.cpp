// Writes the project's sample configuration files: one BIT and one PROM file of the same stream,
// or, with --prom BYTES FILE, one PROM file of a given size (for the measurements).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config_image.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--prom") == 0) {
    char* end = nullptr;
    unsigned long long size = std::strtoull(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || size < kMinCardImage) {
      std::fprintf(stderr, "%s: --prom takes a size of at least %zu bytes\n", argv[0], kMinCardImage);
      return 2;
    }
    if (!write_file(argv[3], make_card_image(static_cast<std::size_t>(size), 0x50524F4D))) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[3], std::strerror(errno));
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY | --prom BYTES FILE\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const Bytes image = sample_image();
  const Bytes bit = sample_bit_file(image);
  for (auto [name, bytes] : {std::pair{"kx20_sample.bit", &bit}, {"kx20_sample.prom", &image}}) {
    std::string path = dir + "/" + name;
    if (!write_file(path, *bytes)) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], path.c_str(), std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
