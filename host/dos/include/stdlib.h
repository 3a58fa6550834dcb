// Program end, memory and number conversion of the DOS runtime.
#pragma once
#include <stddef.h>
#include "_kx_c.h"

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

KX_BEGIN_C
// Runs the atexit functions, flushes and closes the streams, then ends the
// program through int 21h function 4Ch with the low byte of `code`.
void exit(int code) KX_NOEXCEPT __attribute__((noreturn));
// Ends the program at once: no atexit functions, no stream flushed.
void _Exit(int code) KX_NOEXCEPT __attribute__((noreturn));
// "Abnormal program termination" on standard error, then _Exit(3).
void abort(void) KX_NOEXCEPT __attribute__((noreturn));
int atexit(void (*function)(void)) KX_NOEXCEPT;

// The heap lies between the program's data and its stack, in its 64 KiB.
void* malloc(size_t size) KX_NOEXCEPT;
void free(void* block) KX_NOEXCEPT;

unsigned long strtoul(const char* text, char** end, int base) KX_NOEXCEPT;
unsigned long long strtoull(const char* text, char** end, int base) KX_NOEXCEPT;
KX_END_C
