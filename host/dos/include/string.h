// String and memory functions of the DOS runtime.
#pragma once
#include <stddef.h>
#include "_kx_c.h"

KX_BEGIN_C
void* memcpy(void* dst, const void* src, size_t n) KX_NOEXCEPT;
void* memmove(void* dst, const void* src, size_t n) KX_NOEXCEPT;
void* memset(void* dst, int c, size_t n) KX_NOEXCEPT;
int memcmp(const void* a, const void* b, size_t n) KX_NOEXCEPT;
size_t strlen(const char* s) KX_NOEXCEPT;
int strcmp(const char* a, const char* b) KX_NOEXCEPT;
int strncmp(const char* a, const char* b, size_t n) KX_NOEXCEPT;
char* strcpy(char* dst, const char* src) KX_NOEXCEPT;
char* strncpy(char* dst, const char* src, size_t n) KX_NOEXCEPT;
char* strcat(char* dst, const char* src) KX_NOEXCEPT;
size_t strspn(const char* s, const char* accept) KX_NOEXCEPT;
size_t strcspn(const char* s, const char* reject) KX_NOEXCEPT;
char* strerror(int error) KX_NOEXCEPT;
#ifdef __cplusplus
}
// C++ gives the searching functions const-correct overloads.
const void* memchr(const void* s, int c, size_t n) noexcept;
void* memchr(void* s, int c, size_t n) noexcept;
const char* strchr(const char* s, int c) noexcept;
char* strchr(char* s, int c) noexcept;
const char* strrchr(const char* s, int c) noexcept;
char* strrchr(char* s, int c) noexcept;
const char* strstr(const char* s, const char* part) noexcept;
char* strstr(char* s, const char* part) noexcept;
#else
void* memchr(const void* s, int c, size_t n);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strstr(const char* s, const char* part);
KX_END_C
#endif
