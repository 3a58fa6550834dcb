// What the runtime's own parts offer one another (not for the programs).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

namespace kx {

// The program's environment, copied from its DOS environment block at start.
extern char** environment;

// A stream whose buffered bytes go to `write` and whose fclose calls `close`.
FILE* stream_to(void* cookie, ssize_t (*write)(void* cookie, const char* bytes, size_t size),
                int (*close)(void* cookie));

void stdio_start();  // before any static constructor: the three standard streams
void stdio_end();    // at exit: every open stream flushed and closed

// The heap's bounds, from the linker script.
void heap_start();

// Handles below this number have a text flag (handles 0 to 2 start as text).
inline constexpr int kMaxHandles = 20;
void set_text_mode(int fd, bool text);

// Ends the program with "Not enough memory" (DOS error 8) when the heap is spent
// before the program could start, or where no caller can take a failure.
[[noreturn]] void out_of_memory();

}  // namespace kx
