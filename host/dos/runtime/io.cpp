// open, read, write, lseek, close, isatty, fstat, stat, and ftruncate on DOS handles; LF written as CR LF on the text handles 0 to 2.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos.h"
#include "runtime.h"

int errno = 0;

namespace {

// Standard input, output and error are text; every handle the program opens is binary.
bool text_mode[kx::kMaxHandles] = {true, true, true};

constexpr uint16_t kMaxTransfer = 0xFFF0;  // one DOS read or write moves at most this many bytes

int fail(int error) {
  errno = error;
  return -1;
}

// The files' identities (st_ino): each full name met is kept once, and its
// place in the table is its number. A name that cannot be resolved, or one
// met when the table is full, gets a number of its own that matches nothing.
constexpr int kMaxNames = 8;
char names[kMaxNames][dos::kFullNameSize];
int name_count = 0;
ino_t unmatched = 1000;
ino_t handle_identity[kx::kMaxHandles];

ino_t identity_of(const char* path) {
  char full[dos::kFullNameSize];
  if (dos::full_name(path, full) != 0) return ++unmatched;
  for (int i = 0; i < name_count; ++i)
    if (strcmp(names[i], full) == 0) return static_cast<ino_t>(i + 1);
  if (name_count == kMaxNames) return ++unmatched;
  strcpy(names[name_count], full);
  return static_cast<ino_t>(++name_count);
}

bool is_text(int fd) { return fd >= 0 && fd < kx::kMaxHandles && text_mode[fd]; }

ssize_t write_binary(int fd, const char* bytes, size_t count) {
  size_t written = 0;
  while (written < count) {
    size_t part = count - written > kMaxTransfer ? kMaxTransfer : count - written;
    uint16_t done = 0;
    int error = dos::write(static_cast<uint16_t>(fd), bytes + written, static_cast<uint16_t>(part), done);
    if (error != 0) return written != 0 ? static_cast<ssize_t>(written) : fail(error);
    written += done;
    if (done < part) break;  // the disk is full: a short count, and no DOS error
  }
  if (written == 0 && count != 0) return fail(EIO);
  return static_cast<ssize_t>(written);
}

// Each LF becomes CR LF. The count returned is of the caller's bytes that
// went out whole: a CR that reached the disk without its LF is not counted.
ssize_t write_text(int fd, const char* text, size_t count) {
  constexpr size_t kChunk = 128;
  char out[2 * kChunk];
  size_t taken = 0;
  while (taken < count) {
    size_t n = 0, used = 0;
    for (; used < kChunk && taken + used < count; ++used) {
      if (text[taken + used] == '\n') out[n++] = '\r';
      out[n++] = text[taken + used];
    }
    uint16_t done = 0;
    int error = dos::write(static_cast<uint16_t>(fd), out, static_cast<uint16_t>(n), done);
    if (error != 0) return taken != 0 ? static_cast<ssize_t>(taken) : fail(error);
    if (done == n) {
      taken += used;
      continue;
    }
    // Count the caller's bytes whose whole translation was written.
    size_t produced = 0;
    for (size_t i = 0; i < used; ++i) {
      produced += text[taken + i] == '\n' ? 2 : 1;
      if (produced > done) break;
      ++taken;
    }
    break;
  }
  if (taken == 0 && count != 0) return fail(EIO);
  return static_cast<ssize_t>(taken);
}

}  // namespace

namespace kx {

void set_text_mode(int fd, bool text) {
  if (fd >= 0 && fd < kMaxHandles) text_mode[fd] = text;
}

}  // namespace kx

extern "C" {

// The mode argument of O_CREAT is taken and ignored: DOS keeps no rights.
int open(const char* name, int flags, ...) noexcept {
  uint16_t handle = 0;
  uint8_t access = static_cast<uint8_t>(flags & (O_ACCMODE | O_CLOEXEC));
  int error;
  if (flags & O_CREAT) {
    error = dos::open(name, static_cast<uint8_t>(O_RDONLY), handle);
    if (error == 0) {
      dos::close(handle);
      if (flags & O_EXCL) return fail(EEXIST);
    }
    if (error == 0 && !(flags & O_TRUNC)) {
      error = dos::open(name, access, handle);
    } else {
      // Function 3Ch creates the file, or empties one that is there; its
      // handle is always inherited, so one that must not be is opened anew.
      error = dos::create(name, handle);
      if (error == 0 && (flags & O_CLOEXEC)) {
        dos::close(handle);
        error = dos::open(name, access, handle);
      }
    }
  } else {
    error = dos::open(name, access, handle);
  }
  if (error != 0) return fail(error);
  kx::set_text_mode(handle, false);
  if (handle < kx::kMaxHandles) handle_identity[handle] = identity_of(name);
  return handle;
}

int close(int fd) noexcept {
  int error = dos::close(static_cast<uint16_t>(fd));
  return error != 0 ? fail(error) : 0;
}

ssize_t read(int fd, void* buffer, size_t count) noexcept {
  if (count > kMaxTransfer) count = kMaxTransfer;
  uint16_t done = 0;
  int error = dos::read(static_cast<uint16_t>(fd), buffer, static_cast<uint16_t>(count), done);
  if (error != 0) return fail(error);
  return done;
}

ssize_t write(int fd, const void* buffer, size_t count) noexcept {
  if (count == 0) return 0;
  const char* bytes = static_cast<const char*>(buffer);
  return is_text(fd) ? write_text(fd, bytes, count) : write_binary(fd, bytes, count);
}

off_t lseek(int fd, off_t offset, int whence) noexcept {
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return fail(EINVAL);
  uint32_t position = 0;
  int error = dos::seek(static_cast<uint16_t>(fd), static_cast<uint32_t>(offset),
                        static_cast<uint8_t>(whence), position);
  if (error != 0) return fail(error);
  return static_cast<off_t>(position);
}

int isatty(int fd) noexcept {
  uint16_t info = 0;
  if (dos::device_info(static_cast<uint16_t>(fd), info) != 0) return 0;
  return (info & dos::kIsDevice) != 0 && (info & dos::kIsNulDevice) == 0;
}

int fstat(int fd, struct stat* st) noexcept {
  uint16_t info = 0;
  int error = dos::device_info(static_cast<uint16_t>(fd), info);
  if (error != 0) return fail(error);
  st->st_dev = 0;
  st->st_ino = fd >= 0 && fd < kx::kMaxHandles && handle_identity[fd] != 0 ? handle_identity[fd] : ++unmatched;
  if (info & dos::kIsDevice) {
    st->st_mode = S_IFCHR;
    st->st_size = 0;
    return 0;
  }
  // DOS keeps no size apart from the position: move to the end and back.
  uint32_t here = 0, end = 0, back = 0;
  uint16_t h = static_cast<uint16_t>(fd);
  if ((error = dos::seek(h, 0, SEEK_CUR, here)) != 0 ||
      (error = dos::seek(h, 0, SEEK_END, end)) != 0 ||
      (error = dos::seek(h, here, SEEK_SET, back)) != 0)
    return fail(error);
  st->st_mode = S_IFREG;
  st->st_size = static_cast<off_t>(end);
  return 0;
}

int stat(const char* name, struct stat* st) noexcept {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return -1;
  int result = fstat(fd, st);
  close(fd);
  return result;
}

int ftruncate(int fd, off_t length) noexcept {
  if (length < 0) return fail(EINVAL);
  uint16_t h = static_cast<uint16_t>(fd);
  uint32_t here = 0, at = 0;
  int error;
  if ((error = dos::seek(h, 0, SEEK_CUR, here)) != 0 ||
      (error = dos::seek(h, static_cast<uint32_t>(length), SEEK_SET, at)) != 0 ||
      (error = dos::cut_at_position(h)) != 0 || (error = dos::seek(h, here, SEEK_SET, at)) != 0)
    return fail(error);
  return 0;
}

}  // extern "C"
