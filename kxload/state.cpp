// KXLOAD's program-wide state, one instance of each.
#include "kxload.h"

namespace kxload {

std::FILE* config_file = nullptr;
CardPort card{0};
std::uint64_t config_length = 0;
void (*send_byte)(std::uint8_t value) = nullptr;
std::uint8_t transfer_buffer[kTransferBlockSize];

}  // namespace kxload
