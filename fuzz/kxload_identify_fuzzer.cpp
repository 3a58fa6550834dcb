// libFuzzer target: KXLOAD's own identification (positioned reads, header report) on the raw bytes of a file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kxload.h"

namespace {

struct Refused {
  int code;
};

}  // namespace

// Stands in for the program's reporter at link time (fatal_error.o is then
// not linked), so a refusal comes back here instead of ending the process.
// Everything else the fuzzer runs is the program's own code.
namespace kxload {
void fatal(int code, const char*, ...) { throw Refused{code}; }
}  // namespace kxload

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The header report is printed; nobody needs to read it.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb")
                             : std::fopen("/dev/null", "rb");
  if (file == nullptr) std::abort();
  kxload::config_file = file;
  kxload::send_byte = nullptr;
  kxload::config_length = 0;
  try {
    kxload::identify();
    // Accepted: a sender is chosen and the file stands inside its data,
    // at 0 for a PROM file (whose length is the file's).
    long position = std::ftell(file);
    if (kxload::send_byte == kxload::send_direct) {
      if (position != 0 || kxload::config_length != size) std::abort();
    } else if (kxload::send_byte == kxload::send_reversed) {
      // At least the signature, four empty fields and the length.
      if (position < 14 + 4 * 3 + 4 || static_cast<std::size_t>(position) > size) std::abort();
    } else {
      std::abort();
    }
  } catch (const Refused& r) {
    if (r.code != kxload::kExitBadFile && r.code != kxload::kExitFileIo) std::abort();
  }
  std::fclose(file);
  kxload::config_file = nullptr;
  return 0;
}
