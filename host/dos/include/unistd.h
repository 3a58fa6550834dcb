// POSIX-style calls on DOS handles: read, write, lseek, close, isatty, _exit.
#pragma once
#include <sys/types.h>
#include "_kx_c.h"

#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2

#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

KX_BEGIN_C
ssize_t read(int fd, void* buffer, size_t count) KX_NOEXCEPT;
// On handles 0 to 2 (text), each LF goes out as CR LF; the count returned is
// of the caller's bytes. A write the device or disk takes only in part
// returns the part; one that it takes none of fails with EIO (101).
ssize_t write(int fd, const void* buffer, size_t count) KX_NOEXCEPT;
off_t lseek(int fd, off_t offset, int whence) KX_NOEXCEPT;
int close(int fd) KX_NOEXCEPT;
// A character device other than NUL: the console, or a terminal on a serial port.
int isatty(int fd) KX_NOEXCEPT;
// Cuts (or extends) the file to `length` bytes; its position stays.
int ftruncate(int fd, off_t length) KX_NOEXCEPT;
void _exit(int code) KX_NOEXCEPT __attribute__((noreturn));
KX_END_C
