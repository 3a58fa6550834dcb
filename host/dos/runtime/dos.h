// The DOS services the runtime is built on: int 21h calls, far memory of the program's own PSP and environment.
#pragma once
#include <stdint.h>

namespace dos {

// One int 21h call. On failure (carry set) ax holds the DOS error code.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};
bool call(Registers& r);  // true when DOS reported success (carry clear)

// The handful of calls the runtime makes; each returns the DOS error code or 0.
int open(const char* name, uint8_t access, uint16_t& handle);
int create(const char* name, uint16_t& handle);
int close(uint16_t handle);
int read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);
int write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);
int seek(uint16_t handle, uint32_t offset, uint8_t whence, uint32_t& position);
int device_info(uint16_t handle, uint16_t& info);
// A write of no bytes: the file ends at the handle's position.
int cut_at_position(uint16_t handle);
// The full name DOS resolves `path` to (function 60h), into 128 bytes.
inline constexpr int kFullNameSize = 128;
int full_name(const char* path, char out[kFullNameSize]);
[[noreturn]] void terminate(uint8_t code);

// Bits of device_info.
inline constexpr uint16_t kIsDevice = 0x0080;
inline constexpr uint16_t kIsNulDevice = 0x0004;

// Interrupt vectors (functions 35h and 25h), as segment and offset.
struct FarPointer {
  uint16_t offset, segment;
};
FarPointer get_vector(uint8_t number);
void set_vector(uint8_t number, FarPointer handler);

// A byte of memory outside the program's own segment.
uint8_t peek(uint16_t segment, uint16_t offset);
// The program's own segment (CS = DS = ES = SS in a .COM program).
uint16_t own_segment();

}  // namespace dos
