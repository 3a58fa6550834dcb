// int 21h calls of the runtime. Every pointer is an offset in the program's one segment (DS).
#include "dos.h"

namespace dos {

namespace {

// Wraps DOS functions so that a result of 0 means success and any other value is the error code
// DOS left in AX; output references are set only on success. Most wrappers fill a Registers and go
// through call(), while those needing SI, DI or a segment register carry their own asm. Each
// function number sits in the high byte, leaving the low byte for an argument: kOpen with access 2
// gives 0x3D02.
constexpr uint16_t kCreate = 0x3C00, kOpen = 0x3D00, kClose = 0x3E00, kRead = 0x3F00,
                   kWrite = 0x4000, kSeek = 0x4200, kDeviceInfo = 0x4400,
                   kTerminate = 0x4C00, kGetVector = 0x3500, kSetVector = 0x2500, kFullName = 0x6000;

uint16_t near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// DOS sets the carry flag on failure. The memory clobber makes the compiler store buffers before
// the interrupt and reload them after it, since DOS reaches them through bare offsets.
bool call(Registers& r) {
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
               :
               : "memory");
  return !carry;
}

int open(const char* name, uint8_t access, uint16_t& handle) {
  Registers r;
  r.ax = kOpen | access;
  r.dx = near(name);
  if (!call(r)) return r.ax;
  handle = r.ax;
  return 0;
}

// An existing file of that name is cut to length 0.
int create(const char* name, uint16_t& handle) {
  Registers r;
  r.ax = kCreate;
  r.cx = 0;  // normal attributes
  r.dx = near(name);
  if (!call(r)) return r.ax;
  handle = r.ax;
  return 0;
}

int close(uint16_t handle) {
  Registers r;
  r.ax = kClose;
  r.bx = handle;
  return call(r) ? 0 : r.ax;
}

// Success can still give fewer bytes than asked for; `done` is 0 at the end of a file.
int read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  Registers r;
  r.ax = kRead;
  r.bx = handle;
  r.cx = count;
  r.dx = near(buffer);
  if (!call(r)) return r.ax;
  done = r.ax;
  return 0;
}

// A full disk shows only as `done` below `count` with result 0, so callers must compare the two.
int write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  // A count of 0 would cut the file at the current position.
  if (count == 0) {
    done = 0;
    return 0;
  }
  Registers r;
  r.ax = kWrite;
  r.bx = handle;
  r.cx = count;
  r.dx = near(buffer);
  if (!call(r)) return r.ax;
  done = r.ax;
  return 0;
}

int seek(uint16_t handle, uint32_t offset, uint8_t whence, uint32_t& position) {
  Registers r;
  r.ax = kSeek | whence;
  r.bx = handle;
  // The offset travels as CX:DX and the new position returns as DX:AX: 0x00012345 goes out as CX
  // 1, DX 0x2345.
  r.cx = static_cast<uint16_t>(offset >> 16);
  r.dx = static_cast<uint16_t>(offset);
  if (!call(r)) return r.ax;
  position = (uint32_t{r.dx} << 16) | r.ax;
  return 0;
}

int device_info(uint16_t handle, uint16_t& info) {
  Registers r;
  r.ax = kDeviceInfo;
  r.bx = handle;
  if (!call(r)) return r.ax;
  info = r.dx;
  return 0;
}

// Issues the zero-length write that write() holds back, so the file must first be positioned at
// its new end.
int cut_at_position(uint16_t handle) {
  Registers r;
  r.ax = kWrite;
  r.bx = handle;
  r.cx = 0;
  return call(r) ? 0 : r.ax;
}

int full_name(const char* path, char out[kFullNameSize]) {
  // Function 60h takes the path in DS:SI and the buffer in ES:DI.
  bool carry;
  uint16_t ax = kFullName;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(ax)
               : "S"(static_cast<uint32_t>(near(path))), "D"(static_cast<uint32_t>(near(out)))
               : "memory");
  return carry ? ax : 0;
}

void terminate(uint8_t code) {
  Registers r;
  r.ax = kTerminate | code;
  call(r);
  __builtin_unreachable();
}

FarPointer get_vector(uint8_t number) {
  // Function 35h answers in ES:BX; ES is the program's segment everywhere else.
  uint16_t offset, segment;
  // DX carries the segment out before the pop restores ES, which compiled code relies on.
  asm volatile(
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "movw %%es, %%dx\n\t"
      "popw %%es"
      : "=b"(offset), "=d"(segment)
      : "a"(static_cast<uint16_t>(kGetVector | number))
      : "memory");
  return {offset, segment};
}

void set_vector(uint8_t number, FarPointer handler) {
  // DS holds the handler's segment only across the interrupt; the values come in registers, as no
  // variable can be read through DS meanwhile.
  asm volatile(
      "pushw %%ds\n\t"
      "movw %%cx, %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      :
      : "a"(static_cast<uint16_t>(kSetVector | number)), "d"(handler.offset), "c"(handler.segment)
      : "memory");
}

uint8_t peek(uint16_t segment, uint16_t offset) {
  uint8_t value;
  // ES is borrowed to reach memory outside the program's segment, then restored.
  asm volatile(
      "pushw %%es\n\t"
      "movw %%cx, %%es\n\t"
      "movb %%es:(%%bx), %%al\n\t"
      "popw %%es"
      : "=a"(value)
      : "c"(segment), "b"(offset)
      : "memory");
  return value;
}

uint16_t own_segment() {
  uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

}  // namespace dos
