// SIGINT through DOS's break interrupt (int 23h), called on Ctrl-C and Ctrl-Break.
#pragma once
#include "_kx_c.h"

typedef int sig_atomic_t;
typedef void (*kx_signal_handler)(int);

#define SIGINT 2
#define SIG_DFL ((kx_signal_handler)0)
#define SIG_IGN ((kx_signal_handler)1)
#define SIG_ERR ((kx_signal_handler)-1)

KX_BEGIN_C
// Only SIGINT: SIG_DFL restores DOS's own handler (which ends the program),
// SIG_IGN makes a break do nothing, and a function is called on each break
// request, from within the DOS call during which it was seen.
kx_signal_handler signal(int sig, kx_signal_handler handler) KX_NOEXCEPT;
KX_END_C
