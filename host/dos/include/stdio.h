// FILE streams over DOS handles; standard output and standard error are text (LF written as CR LF), files are binary.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>
#include "_kx_c.h"

typedef struct kx_file FILE;
typedef long fpos_t;

#define EOF (-1)
#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif
#define BUFSIZ 512
#define FOPEN_MAX 8
#define FILENAME_MAX 80
#define _IOFBF 0
#define _IOLBF 1
#define _IONBF 2

KX_BEGIN_C
extern FILE* const stdin;
extern FILE* const stdout;
extern FILE* const stderr;

FILE* fopen(const char* name, const char* mode) KX_NOEXCEPT;
int fclose(FILE* f) KX_NOEXCEPT;
int fflush(FILE* f) KX_NOEXCEPT;
int setvbuf(FILE* f, char* buffer, int mode, size_t size) KX_NOEXCEPT;
size_t fread(void* buffer, size_t size, size_t count, FILE* f) KX_NOEXCEPT;
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* f) KX_NOEXCEPT;
// Positions in DOS's own 32 bits (off_t is a long): a file of 2 GiB or more
// cannot be positioned.
int fseeko(FILE* f, off_t offset, int whence) KX_NOEXCEPT;
off_t ftello(FILE* f) KX_NOEXCEPT;
int feof(FILE* f) KX_NOEXCEPT;
int ferror(FILE* f) KX_NOEXCEPT;
void clearerr(FILE* f) KX_NOEXCEPT;
int fileno(FILE* f) KX_NOEXCEPT;
int fgetc(FILE* f) KX_NOEXCEPT;
int getc(FILE* f) KX_NOEXCEPT;
int fputc(int c, FILE* f) KX_NOEXCEPT;
int putc(int c, FILE* f) KX_NOEXCEPT;
int putchar(int c) KX_NOEXCEPT;
int fputs(const char* text, FILE* f) KX_NOEXCEPT;
int puts(const char* text) KX_NOEXCEPT;

int printf(const char* format, ...) KX_NOEXCEPT __attribute__((format(printf, 1, 2)));
int fprintf(FILE* f, const char* format, ...) KX_NOEXCEPT __attribute__((format(printf, 2, 3)));
int snprintf(char* out, size_t size, const char* format, ...) KX_NOEXCEPT
    __attribute__((format(printf, 3, 4)));
int vprintf(const char* format, va_list args) KX_NOEXCEPT;
int vfprintf(FILE* f, const char* format, va_list args) KX_NOEXCEPT;
int vsnprintf(char* out, size_t size, const char* format, va_list args) KX_NOEXCEPT;
KX_END_C

// A single-threaded runtime: the unlocked forms are the same calls.
#define getc_unlocked getc
#define putc_unlocked putc
#define fwrite_unlocked fwrite
