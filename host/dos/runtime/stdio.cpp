// FILE streams over DOS handles: buffered reads with seek and error state, buffered writes, the three standard streams, and the printf family.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "format.h"
#include "runtime.h"

struct kx_file {
  int fd = -1;
  // A stream to functions (kx::stream_to) has these instead of a handle.
  void* cookie = nullptr;
  ssize_t (*cookie_write)(void*, const char*, size_t) = nullptr;
  int (*cookie_close)(void*) = nullptr;
  unsigned flags = 0;
  unsigned char* buffer = nullptr;
  size_t size = 0;   // of the buffer
  size_t next = 0;   // reading: the next byte in the buffer
  size_t end = 0;    // reading: bytes in the buffer; writing: bytes waiting
};

namespace {

constexpr unsigned kOpen = 1, kReading = 2, kWriting = 4, kEof = 8, kError = 16,
                   kOwnBuffer = 32,
                   // Written out at the end of every call: the console shows
                   // each piece of text at once, also when it ends no line.
                   kEachCall = 64;

// The standard streams' buffers are static, so no output depends on the heap.
unsigned char in_buffer[128], out_buffer[512], err_buffer[128];
kx_file standard[3];
kx_file files[FOPEN_MAX];

// A buffer asked for by setvbuf without one of its own is held to this, in a 64 KiB program.
constexpr size_t kMaxBuffer = 4096;

ssize_t write_out(FILE* f, const void* bytes, size_t n) {
  if (f->cookie_write != nullptr) return f->cookie_write(f->cookie, static_cast<const char*>(bytes), n);
  return write(f->fd, bytes, n);
}

int flush_writes(FILE* f) {
  size_t done = 0;
  while (done < f->end) {
    ssize_t n = write_out(f, f->buffer + done, f->end - done);
    if (n < 0) {
      f->flags |= kError;
      // What could not be written is dropped, so the next call starts clean.
      f->end = 0;
      return EOF;
    }
    done += static_cast<size_t>(n);
  }
  f->end = 0;
  return 0;
}

// Switches a stream to writing (dropping read-ahead) or to reading (writing out what waits).
bool to_writing(FILE* f) {
  if (!(f->flags & kOpen)) return false;
  if (f->flags & kReading) {
    if (f->end > f->next) lseek(f->fd, -static_cast<off_t>(f->end - f->next), SEEK_CUR);
    f->next = f->end = 0;
    f->flags &= ~kReading;
  }
  f->flags |= kWriting;
  return true;
}

bool to_reading(FILE* f) {
  if (!(f->flags & kOpen)) return false;
  if (f->flags & kWriting) {
    if (flush_writes(f) != 0) return false;
    f->flags &= ~kWriting;
  }
  f->flags |= kReading;
  return true;
}

size_t put_bytes(FILE* f, const void* data, size_t n) {
  if (!to_writing(f)) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (f->end + n > f->size) {
    if (flush_writes(f) != 0) return 0;
    if (n >= f->size) {
      size_t done = 0;
      while (done < n) {
        ssize_t w = write_out(f, p + done, n - done);
        if (w < 0) {
          f->flags |= kError;
          return done;
        }
        done += static_cast<size_t>(w);
      }
      return n;
    }
  }
  memcpy(f->buffer + f->end, p, n);
  f->end += n;
  return n;
}

// False when the call's text could not be written out at its end: the
// call failed, though its bytes had fitted in the buffer.
bool end_call(FILE* f) {
  if ((f->flags & kEachCall) && (f->flags & kWriting) && f->end != 0) return flush_writes(f) == 0;
  return true;
}

// One read into the buffer; false at the end of the file or on an error.
bool fill(FILE* f) {
  ssize_t n = read(f->fd, f->buffer, f->size);
  f->next = 0;
  if (n <= 0) {
    f->end = 0;
    f->flags |= n == 0 ? kEof : kError;
    return false;
  }
  f->end = static_cast<size_t>(n);
  return true;
}

void open_standard(kx_file& f, int fd, unsigned char* buffer, size_t size, bool each_call) {
  f.fd = fd;
  f.flags = kOpen | (each_call ? kEachCall : 0);
  f.buffer = buffer;
  f.size = size;
}

// A free stream with a buffer of its own, not open yet; nullptr when none is free.
kx_file* new_stream() {
  for (kx_file& f : files) {
    if (f.flags & kOpen) continue;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(BUFSIZ));
    if (buffer == nullptr) return nullptr;
    f = kx_file{};
    f.flags = kOwnBuffer;
    f.buffer = buffer;
    f.size = BUFSIZ;
    return &f;
  }
  errno = EMFILE;
  return nullptr;
}

// A call's failure is its own: the stream's error flag also holds the
// failures of the calls before it.
struct StreamSink {
  kx::FormatSink base;
  FILE* file;
  bool failed;
};

void put_to_stream(kx::FormatSink* self, const char* text, size_t n) {
  StreamSink* s = reinterpret_cast<StreamSink*>(self);
  if (put_bytes(s->file, text, n) != n) {
    s->file->flags |= kError;
    s->failed = true;
  }
}

struct BufferSink {
  kx::FormatSink base;
  char* out;
  size_t room;  // bytes that may still be stored, the final NUL excluded
};

void put_to_buffer(kx::FormatSink* self, const char* text, size_t n) {
  BufferSink* s = reinterpret_cast<BufferSink*>(self);
  size_t part = n < s->room ? n : s->room;
  memcpy(s->out, text, part);
  s->out += part;
  s->room -= part;
}

}  // namespace

FILE* const stdin = &standard[0];
FILE* const stdout = &standard[1];
FILE* const stderr = &standard[2];

namespace kx {

void stdio_start() {
  open_standard(standard[0], STDIN_FILENO, in_buffer, sizeof in_buffer, false);
  // Held until a buffer fills or the program ends only when redirected to a file.
  open_standard(standard[1], STDOUT_FILENO, out_buffer, sizeof out_buffer, isatty(STDOUT_FILENO) != 0);
  open_standard(standard[2], STDERR_FILENO, err_buffer, sizeof err_buffer, true);
}

FILE* stream_to(void* cookie, ssize_t (*write)(void*, const char*, size_t), int (*close)(void*)) {
  kx_file* f = new_stream();
  if (f == nullptr) return nullptr;
  f->cookie = cookie;
  f->cookie_write = write;
  f->cookie_close = close;
  f->flags |= kOpen;
  return f;
}

void stdio_end() {
  for (kx_file& f : files)
    if (f.flags & kOpen) fclose(&f);
  fflush(stdout);
  fflush(stderr);
}

}  // namespace kx

extern "C" {

FILE* fopen(const char* name, const char* mode) noexcept {
  int flags;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT; break;
    default: errno = EINVAL; return nullptr;
  }
  // "b" and "t" change nothing: files are always binary.
  if (strchr(mode, '+') != nullptr) flags = (flags & ~O_ACCMODE) | O_RDWR;
  kx_file* f = new_stream();
  if (f == nullptr) return nullptr;
  int fd = open(name, flags);
  if (fd < 0) {
    free(f->buffer);
    *f = kx_file{};
    return nullptr;
  }
  if (mode[0] == 'a') lseek(fd, 0, SEEK_END);
  f->fd = fd;
  f->flags |= kOpen;
  return f;
}

int fflush(FILE* f) noexcept {
  if (f == nullptr) {
    int result = 0;
    for (kx_file& each : files)
      if ((each.flags & kOpen) && fflush(&each) != 0) result = EOF;
    if (fflush(stdout) != 0) result = EOF;
    return result;
  }
  if (!(f->flags & kOpen)) return EOF;
  if (f->flags & kWriting) return flush_writes(f);
  return 0;
}

int fclose(FILE* f) noexcept {
  if (!(f->flags & kOpen)) return EOF;
  int result = fflush(f);
  if (f->cookie_close != nullptr ? f->cookie_close(f->cookie) != 0 : close(f->fd) != 0) result = EOF;
  if (f->flags & kOwnBuffer) free(f->buffer);
  *f = kx_file{};
  return result;
}

int setvbuf(FILE* f, char* buffer, int mode, size_t size) noexcept {
  if (!(f->flags & kOpen) || (f->flags & (kReading | kWriting))) return -1;
  if (mode == _IONBF || mode == _IOLBF) f->flags |= kEachCall;
  if (mode == _IOFBF) f->flags &= ~kEachCall;
  if (buffer == nullptr) {
    if (size > kMaxBuffer) size = kMaxBuffer;
    if (size <= f->size) return 0;
    unsigned char* bigger = static_cast<unsigned char*>(malloc(size));
    if (bigger == nullptr) return 0;  // the stream keeps the buffer it has
    if (f->flags & kOwnBuffer) free(f->buffer);
    f->buffer = bigger;
    f->flags |= kOwnBuffer;
  } else {
    if (f->flags & kOwnBuffer) free(f->buffer);
    f->buffer = reinterpret_cast<unsigned char*>(buffer);
    f->flags &= ~kOwnBuffer;
  }
  f->size = size;
  return 0;
}

size_t fread(void* buffer, size_t size, size_t count, FILE* f) noexcept {
  size_t wanted = size * count;
  if (wanted == 0 || !to_reading(f)) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < wanted) {
    if (f->next < f->end) {
      size_t part = f->end - f->next < wanted - got ? f->end - f->next : wanted - got;
      memcpy(out + got, f->buffer + f->next, part);
      f->next += part;
      got += part;
    } else if (wanted - got >= f->size) {
      // A large read goes straight into the caller's memory.
      ssize_t n = read(f->fd, out + got, wanted - got);
      if (n <= 0) {
        f->flags |= n == 0 ? kEof : kError;
        break;
      }
      got += static_cast<size_t>(n);
    } else if (!fill(f)) {
      break;
    }
  }
  return got / size;
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* f) noexcept {
  size_t n = size * count;
  if (n == 0) return 0;
  size_t done = put_bytes(f, buffer, n);
  // What waited in the buffer is dropped when it cannot be written out.
  if (!end_call(f)) return 0;
  return done / size;
}

int fseeko(FILE* f, off_t offset, int whence) noexcept {
  if (!(f->flags & kOpen)) {
    errno = EBADF;
    return -1;
  }
  if ((f->flags & kWriting) && flush_writes(f) != 0) return -1;
  // A position relative to here counts from the caller's position, not the handle's.
  if (whence == SEEK_CUR && (f->flags & kReading)) offset -= static_cast<long>(f->end - f->next);
  f->next = f->end = 0;
  f->flags &= ~(kReading | kWriting);
  if (lseek(f->fd, offset, whence) < 0) return -1;
  f->flags &= ~kEof;
  return 0;
}

off_t ftello(FILE* f) noexcept {
  if (!(f->flags & kOpen)) {
    errno = EBADF;
    return -1;
  }
  off_t position = lseek(f->fd, 0, SEEK_CUR);
  if (position < 0) return -1;
  if (f->flags & kReading) return position - static_cast<long>(f->end - f->next);
  if (f->flags & kWriting) return position + static_cast<long>(f->end);
  return position;
}

int feof(FILE* f) noexcept { return (f->flags & kEof) != 0; }
int ferror(FILE* f) noexcept { return (f->flags & kError) != 0; }
void clearerr(FILE* f) noexcept { f->flags &= ~(kEof | kError); }
int fileno(FILE* f) noexcept { return f->fd; }

int fgetc(FILE* f) noexcept {
  if (!to_reading(f)) return EOF;
  if (f->next == f->end && !fill(f)) return EOF;
  return f->buffer[f->next++];
}

int getc(FILE* f) noexcept { return fgetc(f); }
int fputc(int c, FILE* f) noexcept {
  unsigned char byte = static_cast<unsigned char>(c);
  if (put_bytes(f, &byte, 1) != 1 || !end_call(f)) return EOF;
  return byte;
}

int putc(int c, FILE* f) noexcept { return fputc(c, f); }
int putchar(int c) noexcept { return fputc(c, stdout); }

// The compiler itself calls these for a printf or fprintf of plain text.
int fputs(const char* text, FILE* f) noexcept {
  size_t n = strlen(text);
  bool ok = put_bytes(f, text, n) == n;
  return end_call(f) && ok ? 0 : EOF;
}

int puts(const char* text) noexcept {
  size_t n = strlen(text);
  bool ok = put_bytes(stdout, text, n) == n && put_bytes(stdout, "\n", 1) == 1;
  return end_call(stdout) && ok ? 0 : EOF;
}

int vfprintf(FILE* f, const char* format, va_list args) noexcept {
  StreamSink sink{{put_to_stream}, f, false};
  int n = kx::format(&sink.base, format, args);
  return end_call(f) && !sink.failed ? n : -1;
}

int fprintf(FILE* f, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  int n = vfprintf(f, format, args);
  va_end(args);
  return n;
}

int vprintf(const char* format, va_list args) noexcept { return vfprintf(stdout, format, args); }

int printf(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  int n = vfprintf(stdout, format, args);
  va_end(args);
  return n;
}

int vsnprintf(char* out, size_t size, const char* format, va_list args) noexcept {
  BufferSink sink{{put_to_buffer}, out, size == 0 ? 0 : size - 1};
  int n = kx::format(&sink.base, format, args);
  if (size != 0) *sink.out = '\0';
  return n;
}

int snprintf(char* out, size_t size, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(out, size, format, args);
  va_end(args);
  return n;
}

}  // extern "C"
