// The C++ start of a .COM program: argv from the PSP's command tail, argv[0] and environ from the environment block, static constructors, main, exit.
#include <stdlib.h>
#include <string.h>

#include "dos.h"
#include "runtime.h"

extern "C" int kx_main(int argc, char** argv) __asm__("main");

extern "C" {
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
}

char** environ = nullptr;

namespace kx {

char** environment = nullptr;

namespace {

// Offsets in the program segment prefix.
constexpr uint16_t kEnvironmentSegment = 0x2C;
constexpr uint16_t kTailLength = 0x80;
constexpr uint16_t kTail = 0x81;
constexpr int kMaxArguments = 64;  // a command tail holds at most 127 characters

uint8_t psp_byte(uint16_t offset) { return *reinterpret_cast<volatile uint8_t*>(offset); }

uint16_t psp_word(uint16_t offset) {
  return static_cast<uint16_t>(psp_byte(offset) | psp_byte(offset + 1) << 8);
}

void* must_allocate(size_t size) {
  void* p = malloc(size);
  if (p == nullptr) out_of_memory();
  return p;
}

// The environment block: "NAME=value" strings, each NUL-ended, an empty one
// after the last; then (DOS 3 and later) a word count and the program's path.
const char* copy_environment() {
  uint16_t segment = psp_word(kEnvironmentSegment);
  if (segment == 0) {
    environment = static_cast<char**>(must_allocate(sizeof(char*)));
    environment[0] = nullptr;
    return "";
  }
  uint16_t end = 0;
  int count = 0;
  while (dos::peek(segment, end) != 0) {
    while (dos::peek(segment, end) != 0) ++end;
    ++end;
    ++count;
  }
  uint16_t strings_size = static_cast<uint16_t>(end + 1);
  uint16_t path_start = static_cast<uint16_t>(end + 1 + 2);
  bool has_path = (dos::peek(segment, end + 1) | dos::peek(segment, end + 2) << 8) != 0;
  uint16_t path_end = path_start;
  if (has_path)
    while (dos::peek(segment, path_end) != 0) ++path_end;
  uint16_t total = static_cast<uint16_t>(has_path ? path_end + 1 : strings_size);

  char* copy = static_cast<char*>(must_allocate(total));
  for (uint16_t i = 0; i < total; ++i) copy[i] = static_cast<char>(dos::peek(segment, i));
  environment = static_cast<char**>(must_allocate((count + 1) * sizeof(char*)));
  char* p = copy;
  for (int i = 0; i < count; ++i) {
    environment[i] = p;
    p += strlen(p) + 1;
  }
  environment[count] = nullptr;
  return has_path ? copy + path_start : "";
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Blanks separate arguments; a double quote starts or ends a part in which
// blanks are kept, and "" is an empty argument. A backslash is a path
// separator on DOS and escapes nothing.
int split_tail(char* argv[kMaxArguments + 1]) {
  uint8_t length = psp_byte(kTailLength);
  if (length > 127) length = 127;
  // Each argument is at most as long as the tail, so the copy fits in place.
  char* text = static_cast<char*>(must_allocate(length + 1u));
  int argc = 1;
  uint16_t i = 0;
  char* out = text;
  while (argc < kMaxArguments) {
    while (i < length && is_blank(static_cast<char>(psp_byte(kTail + i)))) ++i;
    if (i >= length || psp_byte(kTail + i) == '\r') break;
    argv[argc++] = out;
    bool quoted = false;
    for (; i < length; ++i) {
      char c = static_cast<char>(psp_byte(kTail + i));
      if (c == '\r') break;
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (!quoted && is_blank(c)) break;
      *out++ = c;
    }
    *out++ = '\0';
  }
  argv[argc] = nullptr;
  return argc;
}

}  // namespace

}  // namespace kx

extern "C" [[noreturn]] void kx_runtime_start() {
  using namespace kx;
  heap_start();
  stdio_start();
  const char* program_path = copy_environment();
  environ = environment;
  static char* argv[kMaxArguments + 1];
  argv[0] = const_cast<char*>(program_path);
  int argc = split_tail(argv);
  for (void (**ctor)() = __init_array_start; ctor != __init_array_end; ++ctor) (*ctor)();
  exit(kx_main(argc, argv));
}
