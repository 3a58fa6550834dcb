// Types of the POSIX-style file calls of the DOS runtime.
#pragma once
#include <stddef.h>
typedef int ssize_t;
typedef long off_t;
typedef unsigned short mode_t;
typedef unsigned short dev_t;
typedef unsigned long ino_t;
