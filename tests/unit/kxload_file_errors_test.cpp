// KXLOAD's file-error paths (codes 103 and 104), shown on streams whose reads or seeks fail on purpose, against a watched card.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config_image.h"
#include "kxload.h"
#include "watched_port.h"

namespace {

// A read-only in-memory stream that can be told to fail.
struct FaultyFile {
  Bytes bytes;
  std::size_t position = 0;
  std::size_t fail_reads_from = SIZE_MAX;  // a read at or past this offset fails with EIO
  bool fail_seek_to_end = false;
};

ssize_t faulty_read(void* cookie, char* buf, size_t size) {
  auto* f = static_cast<FaultyFile*>(cookie);
  if (f->position >= f->fail_reads_from) {
    errno = EIO;
    return -1;
  }
  std::size_t n = std::min({size, f->bytes.size() - std::min(f->position, f->bytes.size()),
                            f->fail_reads_from - f->position});
  std::memcpy(buf, f->bytes.data() + f->position, n);
  f->position += n;
  return static_cast<ssize_t>(n);
}

int faulty_seek(void* cookie, off64_t* offset, int whence) {
  auto* f = static_cast<FaultyFile*>(cookie);
  off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(f->position)
                                                              : static_cast<off64_t>(f->bytes.size());
  if (whence == SEEK_END && f->fail_seek_to_end) {
    errno = ESPIPE;
    return -1;
  }
  f->position = static_cast<std::size_t>(base + *offset);
  *offset = static_cast<off64_t>(f->position);
  return 0;
}

std::FILE* open_faulty(FaultyFile& f) {
  cookie_io_functions_t io{faulty_read, nullptr, faulty_seek, nullptr};
  return fopencookie(&f, "rb", io);
}

// Each control code on standard error as it goes out, so that the report
// after it shows where it stands among them.
void show_control_code(std::uint8_t code) { std::fprintf(stderr, "control %02X\n", code); }

}  // namespace

TEST(KxloadFileErrors, PromLengthUnknownIsASeekError) {
  FaultyFile f{make_card_image(256)};
  f.fail_seek_to_end = true;
  EXPECT_EXIT(
      {
        kxload::config_file = open_faulty(f);
        kxload::identify();
      },
      testing::ExitedWithCode(kxload::kExitFileIo), "\n\n\aKXLOAD:\nFile seek error.\n$");
}

// The card, started and loading, is released (0x07) before the report.
TEST(KxloadFileErrors, ReadFailingDuringTheUploadIsAnIoErrorAndReleasesTheCard) {
  FaultyFile f{make_card_image(3 * 8192)};
  f.fail_reads_from = 8192;  // the second block
  EXPECT_EXIT(
      {
        kxload::config_file = open_faulty(f);
        kxload::identify();
        kxload::card.base = 0x300;
        kxload::request_port_access();
        watched_control_write = show_control_code;
        kxload::upload();
      },
      testing::ExitedWithCode(kxload::kExitFileIo),
      testing::Eq("control 05\ncontrol 0A\ncontrol 07\n\n\n\aKXLOAD:\nFile I/O error.\n"));
}

TEST(KxloadFileErrors, ReadFailingInTheHeaderIsAnUnexpectedEnd) {
  const Bytes bit = make_bit_file(nul_ended("top"), nul_ended("part"),
                                  nul_ended("date"), nul_ended("time"), Bytes(16, 0));
  FaultyFile f{bit};
  f.fail_reads_from = 20;  // inside the design name
  EXPECT_EXIT(
      {
        kxload::config_file = open_faulty(f);
        kxload::identify();
      },
      testing::ExitedWithCode(kxload::kExitBadFile),
      "\n\n\aKXLOAD:\nFile I/O error.  Unexpected end of file\\?\n$");
}
