// BITPUMP's configuration file: the open test, the open for reading, the end-of-file test and the block read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bitpump.h"
#include "host.h"

namespace bitpump {

namespace {

// The file is only ever read, so a read-only file, or one on a read-only
// medium, must load; nothing here asks for write access. Neither open waits:
// a FIFO with no writer would otherwise hold the open test for ever (and the
// second open with the card loading). O_NONBLOCK means nothing to a regular
// file, the one kind that gets read: before any read, the end-of-file test
// fails on a FIFO (it has no position) and finds a device at its end (it has
// no size).
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

}  // namespace

bool open_test(const char* name) {
  int fd = open(name, kOpenFlags);
  if (fd < 0) return false;
  bool usable = !is_directory(fd);
  close(fd);  // only a test: nothing was read, so nothing can be lost
  return usable;
}

void open_config_file() {
  config_fd = open(file_name, kOpenFlags);
  if (config_fd < 0) runtime_error(errno, kUnitConfigFile, kConfigFileOpen);
}

// The end is where the position reaches the size, not where a read returns
// nothing: a file of exactly one block is one block, with no empty one after.
bool at_end_of_file() {
  off_t position = lseek(config_fd, 0, SEEK_CUR);
  if (position < 0) runtime_error(errno, kUnitConfigFile, kConfigFileEndTest);
  struct stat st;
  if (fstat(config_fd, &st) != 0) runtime_error(errno, kUnitConfigFile, kConfigFileEndTest);
  return position >= st.st_size;
}

// One system call per block; a short read is not an error, the next end test
// decides whether more follows.
void read_block() {
  ssize_t n = read(config_fd, block_buffer, sizeof block_buffer);
  if (n < 0) runtime_error(errno, kUnitConfigFile, kConfigFileRead);
  block_size = static_cast<std::uint16_t>(n);
}

}  // namespace bitpump
