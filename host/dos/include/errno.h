// errno holds DOS error codes: what int 21h returned for the failed call.
#pragma once
#include "_kx_c.h"

KX_BEGIN_C
extern int errno;
KX_END_C

#define ENOSYS 1     // invalid function number
#define ENOENT 2     // file not found
#define ENOPATH 3    // path not found
#define EMFILE 4     // too many open files
#define EACCES 5     // access denied
#define EBADF 6      // invalid handle
#define ENOMEM 8     // insufficient memory
#define EINVACC 12   // invalid access code
#define ENODEV 15    // invalid drive
#define EROFS 19     // write-protected disk
#define EEXIST 80    // file exists
#define EINVAL 87    // invalid parameter
// A write that the disk could not take whole: DOS reports fewer bytes
// written and no error, so the runtime gives it this number of its own.
#define EIO 101
// Calls are never interrupted on DOS; no call fails with this number.
#define EINTR 0x7F01
#define ERANGE 0x7F02  // a number out of range (strtoul)
