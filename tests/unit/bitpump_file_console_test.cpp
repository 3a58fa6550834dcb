// BITPUMP's configuration file operations and checked console: the open test, block reading, and how failures end the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitpump.h"
#include "config_image.h"
#include "host.h"
#include "run_program.h"

namespace {

std::string report(int error, unsigned unit, unsigned operation) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\n", error, unit, operation);
  return line;
}

// For a death test: standard output to `path` (or opened with `flags`), then `body`.
void with_output_to(const std::string& path, int flags, const std::function<void()>& body) {
  int fd = open(path.c_str(), flags, 0644);
  dup2(fd, STDOUT_FILENO);
  body();
}

constexpr int kToFile = O_WRONLY | O_CREAT | O_TRUNC;

TEST(BitpumpConfigFile, OpenTestAsksOnlyToRead) {
  TempDir dir;
  const std::string read_only = dir.write("ro.prom", make_card_image(kMinCardImage));
  chmod(read_only.c_str(), 0444);
  mkdir(dir.file("folder").c_str(), 0755);
  struct Case {
    const char* name;
    std::string path;
    bool opens;
  } cases[] = {
      {"regular file", dir.write("a.prom", make_card_image(kMinCardImage)), true},
      {"read-only file", read_only, true},
      {"empty file", dir.write("empty", {}), true},
      {"directory", dir.file("folder"), false},
      {"missing file", dir.file("none"), false},
      {"empty name", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bitpump::open_test(c.path.c_str()), c.opens);
  }
}

// The end comes where the position reaches the size: a file of exactly one
// block is read in one block, an empty one in none.
TEST(BitpumpConfigFile, ReadsWholeBlocksUntilThePositionReachesTheSize) {
  TempDir dir;
  struct Case {
    std::size_t size;
    std::vector<std::uint16_t> blocks;
  } cases[] = {
      {0, {}},          {1, {1}},          {8191, {8191}}, {8192, {8192}},
      {8193, {8192, 1}}, {16384, {8192, 8192}}, {20000, {8192, 8192, 3616}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes image = pseudo_random_bytes(c.size, 9);
    const std::string path = dir.write("f", image);
    bitpump::file_name = path.c_str();
    bitpump::open_config_file();
    std::vector<std::uint16_t> blocks;
    Bytes got;
    while (!bitpump::at_end_of_file() && blocks.size() <= c.blocks.size()) {
      bitpump::read_block();
      blocks.push_back(bitpump::block_size);
      got.insert(got.end(), bitpump::block_buffer, bitpump::block_buffer + bitpump::block_size);
    }
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(got, image);
    close(bitpump::config_fd);
    bitpump::config_fd = -1;
  }
}

// A file of 4 GiB and 3 bytes opens (on i386 too, where 32-bit offsets
// refuse it), and its end comes after the last 3 bytes, not at 3 bytes, its
// size cut to 32 bits. The file is sparse; the test reads only its end.
TEST(BitpumpConfigFile, FileOf4GiBOrMoreOpensAndEndsAtItsSize) {
  TempDir dir;
  const std::string path = dir.file("huge.prom");
  const std::uint64_t size = (std::uint64_t{1} << 32) + 3;
  ASSERT_TRUE(write_file(path, make_card_image(kMinCardImage)));
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << std::strerror(errno);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  if (static_cast<std::uint64_t>(st.st_blocks) * 512 > (std::uint64_t{1} << 20))
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no sparse files; 4 GiB would be written";
  EXPECT_TRUE(bitpump::open_test(path.c_str()));
  bitpump::file_name = path.c_str();
  bitpump::open_config_file();
  ASSERT_EQ(lseek(bitpump::config_fd, static_cast<off_t>(size - 8195), SEEK_SET), static_cast<off_t>(size - 8195));
  std::vector<std::uint16_t> blocks;
  while (!bitpump::at_end_of_file() && blocks.size() < 3) {
    bitpump::read_block();
    blocks.push_back(bitpump::block_size);
  }
  EXPECT_EQ(blocks, (std::vector<std::uint16_t>{8192, 3}));
  close(bitpump::config_fd);
  bitpump::config_fd = -1;
}

TEST(BitpumpRuntimeErrorDeathTest, FailedFileOperationsReportWhereTheyFailed) {
  TempDir dir;
  const std::string out = dir.file("stdout");
  const std::string missing = dir.file("gone.prom");
  const std::string plain = dir.write("a.prom", make_card_image(kMinCardImage));
  struct Case {
    const char* name;
    std::function<void()> body;
    int error;
    unsigned operation;
  } cases[] = {
      {"open", [&] { bitpump::file_name = missing.c_str(); bitpump::open_config_file(); }, ENOENT,
       bitpump::kConfigFileOpen},
      {"end test on a pipe",
       [] {
         int fds[2];
         if (pipe(fds) != 0) return;
         bitpump::config_fd = fds[0];
         bitpump::at_end_of_file();
       },
       ESPIPE, bitpump::kConfigFileEndTest},
      {"end test, file not open", [] { bitpump::config_fd = -1; bitpump::at_end_of_file(); }, EBADF,
       bitpump::kConfigFileEndTest},
      {"read, file open for writing only",
       [&] { bitpump::config_fd = open(plain.c_str(), O_WRONLY); bitpump::read_block(); }, EBADF,
       bitpump::kConfigFileRead},
      {"read of a directory",
       [&] { bitpump::config_fd = open(dir.path().c_str(), O_RDONLY); bitpump::read_block(); }, EISDIR,
       bitpump::kConfigFileRead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The report is on standard output, which still works, after the text before it.
    EXPECT_EXIT(with_output_to(out, kToFile, c.body), testing::ExitedWithCode(c.error), testing::Eq(""));
    EXPECT_EQ(read_text(out), report(c.error, bitpump::kUnitConfigFile, c.operation));
  }
}

// Standard output is a file here, so text is held back; it must come out in
// order, before a report, and at every end of the program.
TEST(BitpumpConsoleDeathTest, HeldBackTextComesOutInOrder) {
  TempDir dir;
  const std::string out = dir.file("stdout");
  const std::string big(5000, 'b');  // larger than the held-back buffer
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "* ";
  struct Case {
    const char* name;
    std::function<void()> body;
    int code;
    std::string text;
  } cases[] = {
      {"end of program",
       [] {
         bitpump::console_write("ab");
         bitpump::console_line("c");
         bitpump::end_program(bitpump::kExitLoaded);
       },
       0, "abc\n"},
      {"refusal", [] { bitpump::console_write("\n"); bitpump::refuse("Problem"); }, 2, "\nProblem\n"},
      {"text larger than the buffer",
       [&] {
         bitpump::console_write("a");
         bitpump::console_write(big.c_str());
         bitpump::console_write("c");
         bitpump::end_program(bitpump::kExitLoaded);
       },
       0, "a" + big + "c"},
      {"the buffer filling many times",
       [] {
         for (int i = 0; i < 1000; ++i) bitpump::console_write("* ");
         bitpump::end_program(bitpump::kExitLoaded);
       },
       0, many},
      {"held text before a run-time error report",
       [] {
         bitpump::console_line("");
         bitpump::console_write("Looks");
         bitpump::runtime_error(EIO, bitpump::kUnitConfigFile, bitpump::kConfigFileRead);
       },
       EIO, "\nLooks" + report(EIO, 2, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(with_output_to(out, kToFile,
                               [&] {
                                 bitpump::console_start();
                                 c.body();
                               }),
                testing::ExitedWithCode(c.code), "");
    EXPECT_EQ(read_text(out), c.text);
  }
}

// A console write that fails ends the program with its error number, wherever
// the text was held: at a write, an explicit flush or the end of the program.
// Its report goes to standard error: standard output is what failed.
TEST(BitpumpConsoleDeathTest, FailedWritesEndWithTheErrorNumber) {
  TempDir dir;
  const std::string text = dir.write("text", {'x'});
  const std::string big(5000, 'b');
  // Standard output on a pipe whose reader has gone; with the host's
  // console_failures_as_errors, which the program's entry calls (and the
  // end-to-end test holds it to), the write fails with EPIPE.
  auto closed_pipe = [] {
    int fds[2];
    if (pipe(fds) != 0) std::_Exit(90);
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    console_failures_as_errors();
  };
  auto to_path = [](const char* path, int flags) {
    return [=] {
      int fd = open(path, flags, 0644);
      dup2(fd, STDOUT_FILENO);
    };
  };
  struct Case {
    const char* name;
    std::function<void()> output;
    std::function<void()> body;
    int error;
    unsigned operation;
  } cases[] = {
      {"flush at the end, full device", to_path("/dev/full", O_WRONLY),
       [] {
         bitpump::console_write("x");
         bitpump::end_program(bitpump::kExitLoaded);
       },
       ENOSPC, bitpump::kConsoleFlushAtExit},
      {"flush at a refusal, full device", to_path("/dev/full", O_WRONLY), [] { bitpump::refuse("Problem"); },
       ENOSPC, bitpump::kConsoleFlushAtExit},
      {"explicit flush, full device", to_path("/dev/full", O_WRONLY),
       [] {
         bitpump::console_write("* ");
         bitpump::console_flush();
         std::exit(0);
       },
       ENOSPC, bitpump::kConsoleFlush},
      {"write past the buffer, full device", to_path("/dev/full", O_WRONLY),
       [&] {
         bitpump::console_write(big.c_str());
         std::exit(0);
       },
       ENOSPC, bitpump::kConsoleWrite},
      {"output open for reading only", to_path(text.c_str(), O_RDONLY),
       [] {
         bitpump::console_line("x");
         bitpump::end_program(bitpump::kExitLoaded);
       },
       EBADF, bitpump::kConsoleFlushAtExit},
      {"reader gone", closed_pipe,
       [] {
         bitpump::console_line("x");
         bitpump::end_program(bitpump::kExitLoaded);
       },
       EPIPE, bitpump::kConsoleFlushAtExit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          c.output();
          bitpump::console_start();
          c.body();
        },
        testing::ExitedWithCode(c.error), testing::Eq(report(c.error, bitpump::kUnitConsole, c.operation)));
  }
}

}  // namespace
