// open() on DOS handles, through int 21h function 3Dh (3Ch where a file is created).
#pragma once
#include <sys/types.h>
#include "_kx_c.h"

// The low bits are DOS's own access codes.
#define O_RDONLY 0x0000
#define O_WRONLY 0x0001
#define O_RDWR 0x0002
#define O_ACCMODE 0x0003
// DOS's no-inherit bit: a program started by this one does not get the handle.
#define O_CLOEXEC 0x0080
#define O_NOINHERIT O_CLOEXEC
#define O_CREAT 0x0100
#define O_TRUNC 0x0200
#define O_EXCL 0x0400
// Every handle the runtime opens is binary; the flag is accepted for sources that ask.
#define O_BINARY 0x0000
// DOS has no FIFOs, so no open waits for another program; the flag is accepted and means nothing.
#define O_NONBLOCK 0x0000

KX_BEGIN_C
int open(const char* name, int flags, ...) KX_NOEXCEPT;
KX_END_C
