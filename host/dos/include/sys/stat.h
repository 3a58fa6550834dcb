// fstat on DOS handles: the size of a file, or that the handle is a device.
#pragma once
#include <sys/types.h>
#include "_kx_c.h"

#define S_IFMT 0xF000
#define S_IFDIR 0x4000
#define S_IFCHR 0x2000
#define S_IFREG 0x8000
#define S_ISDIR(m) (((m) & S_IFMT) == S_IFDIR)
#define S_ISCHR(m) (((m) & S_IFMT) == S_IFCHR)
#define S_ISREG(m) (((m) & S_IFMT) == S_IFREG)

// DOS has no inode numbers. A file is known by its full name as DOS
// resolves it (function 60h: drive, folders, 8.3 name, upper case), and
// st_ino numbers those names in the order this run met them, so two names
// for one file (relative and absolute, SUBST drives) give one st_ino.
struct stat {
  dev_t st_dev;  // always 0: the full name holds the drive
  ino_t st_ino;
  mode_t st_mode;
  off_t st_size;
};

KX_BEGIN_C
// DOS opens no directories, so a handle is a file (S_IFREG, with its size)
// or a device (S_IFCHR, size 0).
int fstat(int fd, struct stat* st) KX_NOEXCEPT;
// fstat of the named file, opened for reading for the moment.
int stat(const char* name, struct stat* st) KX_NOEXCEPT;
KX_END_C
