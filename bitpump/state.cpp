// BITPUMP's program-wide state, one instance of each.
#include "bitpump.h"

namespace bitpump {

const char* file_name = nullptr;
int config_fd = -1;
CardPort card{0};
// Zero-filled at program start, and never cleared afterwards: a first block
// shorter than a header shows zeros past its end to the header checks, so a
// short file fails them the same way on every run.
std::uint8_t block_buffer[kTransferBlockSize] = {};
std::uint16_t block_size = 0;
bool is_bit = false;

}  // namespace bitpump
