// Declarations for C linkage in the DOS runtime's headers, usable from C and C++.
#pragma once
#ifdef __cplusplus
#define KX_BEGIN_C extern "C" {
#define KX_END_C }
#define KX_NOEXCEPT noexcept
#else
#define KX_BEGIN_C
#define KX_END_C
#define KX_NOEXCEPT
#endif
