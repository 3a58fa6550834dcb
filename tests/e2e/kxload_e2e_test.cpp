// End-to-end tests of kxload-sim: standard output, standard error, exit code, port trace and the bytes the card received.
#include <gtest/gtest.h>

#include <sys/io.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "config_image.h"
#include "run_program.h"
#include "trace_builder.h"

namespace {

const std::string kSim = KXLOAD_SIM;
// Empty where the host has no x86 port access; the last test looks for that before it runs the
// program.
const std::string kHardware = KXLOAD_HW;

// The expected texts here are compared byte for byte, so their line breaks, double spaces and
// missing closing newlines all count. A changed wording in the program must be matched here.
const std::string kBanner = "\nKXLOAD version 1.1\nCorvane Electronics KX20 configuration utility.\n";
const std::string kUsage =
    "\nKXLOAD program usage:\nKXLOAD filename.ext port\nWhere:"
    "\nfilename.ext specifies the name of the configuration file to be loaded."
    "\nport is the 3-digit hexadecimal I/O location of the card."
    "\nPurpose: KX20 configuration upload.\n";
const std::string kProgramming = "\nProgramming...\n";
const std::string kComplete = "\n\nFunction complete.\n";
const std::string kEndOfFile = "File I/O error.  Unexpected end of file?";
// Unlike kNotCompleted, this text has no "Error: " in front. Both break the line inside the last
// sentence, with two spaces before "conflict?".
const std::string kBusyAtStart =
    "<DONE> status bit indicates busy at start of programming.  I/O address\n  conflict?";
const std::string kNotCompleted =
    "Error: <DONE> status bit not set; programming not completed. I/O address\n  conflict?";

// The whole of standard error for a failed run: two newlines, a bell, the program's name, then the
// message. The last newline is added here, so a message must not bring its own.
std::string fatal(const std::string& message) { return "\n\n\aKXLOAD:\n" + message + "\n"; }

// Header fields shared by bit_file and bit_report, so that a file and the report expected for it
// agree. The cut made in RefusalsLeaveTheCardUntouched also depends on the length of kTime.
const std::string kDesign = "top.ncd", kPart = "2s50pq208", kDate = "2026/12/01", kTime = "09:30:00";

// The data must be given in BIT order, which is card order with the bits of each byte reversed.
// `declared` puts another length in the header than the data have; with nullptr the two agree.
Bytes bit_file(const Bytes& bit_order_data, const std::uint32_t* declared = nullptr) {
  return make_bit_file(nul_ended(kDesign), nul_ended(kPart), nul_ended(kDate), nul_ended(kTime),
                       bit_order_data, declared);
}

// `length` is the length the header declares, which is what the program reports even when the data
// are longer or shorter.
std::string bit_report(std::uint32_t length, const std::string& design = kDesign) {
  return "\nLooks like a .BIT file:\nDesign name:          " + design +
         "\nPart I.D.:            " + kPart + "\nDesign date:          " + kDate +
         "\nDesign time:          " + kTime + "\nConfiguration length: " + std::to_string(length) +
         " bytes\n";
}

// Takes the length as text so that a file of 4 GiB or more can be described; prom_report holds no
// more than 32 bits.
std::string prom_report_text(const std::string& length) {
  return "\nLooks like a PROM file:\nConfiguration length: " + length + " bytes\n";
}

std::string prom_report(std::uint32_t length) { return prom_report_text(std::to_string(length)); }

// The countdowns of a load of 200 and of 160 bytes, one block each: the
// count before the block, then 0, each left-aligned in six columns.
const std::string kCountdown200 = "200   \r0     ";
// Both strings fit a load of at most 8192 bytes. Longer loads show one count per block and spell
// out their countdown in the test.
const std::string kCountdown160 = "160   \r0     ";

// `sent` is the number of bytes taken from the file, not the declared length and not counting the
// trailer written after DONE.
std::string success_text(std::size_t sent) {
  return "\nSuccessfully programmed " + std::to_string(sent) + " bytes." + kComplete;
}

// The whole port sequence of a load at 0x300 that the card accepts; DONE
// shows on poll `done_poll` and holds.
std::string loaded_trace(const Bytes& card_bytes, std::uint8_t bits = 0, unsigned done_poll = 1) {
  // The order is the contract with the card: 05 and one status read, 0A and 1000 reads, the data,
  // 0F twice, the polls, then 07 and 24 bytes of FF. The 101 reads with DONE set are the poll that
  // finds it and 100 that confirm it. With done_poll 2, one read without DONE comes first.
  // done_poll must be at least 1, as 0 would wrap round in the unsigned subtraction.
  TraceBuilder t;
  t.out(0x301, 0x05).in(0x301, bits).out(0x301, 0x0A).in(0x301, bits, 1000);
  t.data(0x300, card_bytes);
  t.out(0x301, 0x0F, 2).in(0x301, bits, done_poll - 1).in(0x301, bits | 1, 101);
  t.out(0x301, 0x07).out(0x300, 0xFF, 24);
  return t.str();
}

// Compares everything a run leaves behind. It is for runs that keep the trace and data files,
// because it requires the trace to exist even when it should be empty; tests that set
// trace_and_data to false check their results themselves. EXPECT rather than ASSERT lets one
// failing case show all its differences at once.
void expect_run(const RunResult& r, int code, const std::string& out, const std::string& err,
                const std::string& trace, const Bytes& data) {
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, code);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_TRUE(r.trace_exists);
  EXPECT_EQ(r.trace, trace);
  EXPECT_EQ(r.data, data) << "the card received " << r.data.size() << " bytes";
}

}  // namespace

TEST(Kxload, WrongArgumentCountShowsUsage) {
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(256));
  // The single name "missing.bit" belongs to no file, yet usage and code 100 are expected: the
  // arguments are counted before any file is opened.
  const std::vector<std::vector<std::string>> argument_lists = {
      {}, {file}, {file, "300", "extra"}, {"missing.bit"}};
  for (const auto& args : argument_lists) {
    SCOPED_TRACE(args.size());
    expect_run(run_program(kSim, args), 100, kBanner + kUsage, "", "", {});
  }
}

// Refusals of the file, the header and the port: each ends with its message
// and code, and the card is never touched.
TEST(Kxload, RefusalsLeaveTheCardUntouched) {
  TempDir dir;
  // Reversed into BIT order, as bit_file needs.
  const Bytes data = reverse_bits(make_card_image(160));
  const std::string bit = dir.write("good.bit", bit_file(data));
  // A directory exists under its name but cannot be loaded; the program must report it as a file
  // not found.
  mkdir(dir.file("folder.bit").c_str(), 0755);

  const Bytes whole = bit_file(data);
  Bytes unknown = whole;
  // One changed byte, at offset 13, is enough for the file to be neither form. The "13 bytes" case
  // stops just before this byte and is therefore an unexpected end instead.
  unknown[13] = 'b';
  // With no data the file ends in its four-byte length, so dropping two bytes leaves half of the
  // length.
  Bytes no_length = bit_file({});
  no_length.resize(no_length.size() - 2);
  // The explicit size 6 keeps the inner NUL; built from the bare literal, the string would end at
  // "ab". The program prints "ab" and then refuses the field, because the NUL is not its last
  // byte.
  Bytes nul_inside = make_bit_file(std::string("ab\0cd\0", 6), nul_ended(kPart), nul_ended(kDate),
                                   nul_ended(kTime), data);
  Bytes past_end = bit_file(data);
  // Taken off from the end: the data, the four-byte length, the one byte before it, then ":00" and
  // the NUL of the time field. The field still declares its full size, so reading it runs past the
  // end after "09:30" has been shown.
  past_end.resize(past_end.size() - data.size() - 4 - 1 - 4);  // time field: "09:30" left
  Bytes prom_no_sync = make_card_image(256);
  // Spoils the last byte of the sync word AA 99 55 66, which fills bytes 4 to 7. The check must
  // cover the whole word for this file to be refused.
  prom_no_sync[7] = 0x67;

  // The port cases expect this whole report before their message: the file is opened and its
  // header shown before the port is judged. For the same reason a missing file with a bad port
  // reports the file.
  const std::string report = bit_report(static_cast<std::uint32_t>(data.size()));
  // Stops after the label of the fourth field, so that each case can add as much of the time as
  // the program manages to print.
  const std::string fields_then = "\nLooks like a .BIT file:\nDesign name:          " + kDesign +
                                  "\nPart I.D.:            " + kPart +
                                  "\nDesign date:          " + kDate + "\nDesign time:          ";
  struct Case {
    const char* name;
    std::string file;
    std::string port;
    int code;
    // What standard output holds after the banner at the moment of refusal; it may end in the
    // middle of a line.
    std::string out_after_banner;
    std::string message;
  } cases[] = {
      {"missing file", dir.file("none.bit"), "300", 101, "", "File not found: " + dir.file("none.bit")},
      {"missing file, bad port too", dir.file("none.bit"), "XYZ", 101, "",
       "File not found: " + dir.file("none.bit")},
      {"a directory", dir.file("folder.bit"), "300", 101, "", "File not found: " + dir.file("folder.bit")},
      {"name with a format directive", dir.file("%s%n.bit"), "300", 101, "",
       "File not found: " + dir.file("%s%n.bit")},
      {"empty file", dir.write("empty.bit", {}), "300", 103, "", kEndOfFile},
      {"13 bytes", dir.write("short.bit", Bytes(whole.begin(), whole.begin() + 13)), "300", 103, "",
       kEndOfFile},
      {"neither form", dir.write("unknown.bin", unknown), "300", 103, "", "Unknown file type."},
      {"PROM without sync word", dir.write("nosync.prom", prom_no_sync), "300", 103, "",
       "Unknown file type."},
      {"NUL before a field's last byte", dir.write("nul.bit", nul_inside), "300", 103,
       "\nLooks like a .BIT file:\nDesign name:          ab", kEndOfFile},
      {"fourth field runs past the end", dir.write("cut.bit", past_end), "300", 103,
       fields_then + "09:30", kEndOfFile},
      {"length cut short", dir.write("nolength.bit", no_length), "300", 103,
       fields_then + kTime, kEndOfFile},
      {"port not hexadecimal", bit, "XYZ", 101, report, "Invalid hexadecimal port address: XYZ"},
      {"port odd", bit, "3FF", 101, report, "Invalid hexadecimal port address: 3FF"},
      {"port above range", bit, "400", 101, report, "Invalid hexadecimal port address: 400"},
      {"port below range", bit, "FF", 101, report, "Invalid hexadecimal port address: FF"},
      {"port negative", bit, "-300", 101, report, "Invalid hexadecimal port address: -300"},
      {"port empty", bit, "", 101, report, "Invalid hexadecimal port address: "},
      {"port 2^32", bit, "100000300", 101, report, "Invalid hexadecimal port address: 100000300"},
      {"port with a format directive", bit, "%s%s%n", 101, report,
       "Invalid hexadecimal port address: %s%s%n"},
  };
  // The empty trace and empty data prove that no refusal reached a port. The "port 2^32" case
  // would pass if the number were cut to 32 bits, since 100000300 would become 300.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run_program(kSim, {c.file, c.port}), c.code, kBanner + c.out_after_banner,
               fatal(c.message), "", {});
  }
}

// With both streams in one pipe or file (`2>&1`), what the program printed
// before a failure comes before its report, as on a terminal: standard
// output, held back in a pipe or a file, goes out before the report does.
TEST(Kxload, ReportFollowsWhatWasPrintedBeforeItInOneStream) {
  TempDir dir;
  Bytes unknown = make_card_image(160);
  // Byte 0 is compared, so this PROM image is no longer recognised, while its bytes 1 to 3 could
  // change freely.
  unknown[0] = 0x00;
  const Bytes no_length = bit_file({});
  struct Case {
    const char* name;
    std::string file;
    int code;
    std::string output;
  } cases[] = {
      {"file not found", dir.file("none.bit"), 101,
       kBanner + "\n\n\aKXLOAD:\nFile not found: " + dir.file("none.bit") + "\n"},
      {"neither form", dir.write("unknown.bin", unknown), 103,
       kBanner + "\n\n\aKXLOAD:\nUnknown file type.\n"},
      {"length cut short", dir.write("cut.bit", Bytes(no_length.begin(), no_length.end() - 2)), 103,
       kBanner + "\nLooks like a .BIT file:\nDesign name:          top.ncd\nPart I.D.:            2s50pq208"
                 "\nDesign date:          2026/12/01\nDesign time:          09:30:00"
                 "\n\n\aKXLOAD:\nFile I/O error.  Unexpected end of file?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.trace_and_data = false;
    // The shell joins the two streams and then replaces itself with the program, $0 being the
    // program and $@ the file and port. The exit code and any signal are therefore the program's
    // own.
    RunResult r = run_program("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", kSim, c.file, "300"}, o);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, c.output);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Kxload, UnreadableFileIsNotFound) {
  uid_t uid;
  gid_t gid;
  // Root reads a file whatever its mode, so the refusal can only be shown under another account,
  // and only root can switch to one. uid and gid are filled in by the call here and are not read
  // if the test skips.
  if (geteuid() != 0 || !unprivileged_account(uid, gid))
    GTEST_SKIP() << "needs root and an unprivileged account to run kxload-sim as";
  TempDir dir;
  const std::string file = dir.write("secret.prom", make_card_image(256));
  chmod(file.c_str(), 0600);  // root's only
  RunOptions as_user;
  as_user.run_as_uid = uid;
  as_user.run_as_gid = gid;
  RunResult r = run_program(kSim, {file, "300"}, as_user);
  SKIP_IF_NOT_STARTED(r);
  expect_run(r, 101, kBanner, fatal("File not found: " + file), "", {});
}

TEST(Kxload, LoadsBitAndPromFiles) {
  TempDir dir;
  // PROM files hold the bytes in card order and are sent as they are; BIT data are reversed on the
  // way. Starting from one image, both must bring the same bytes to the card.
  const Bytes image = make_card_image(200, 7);  // card order
  const Bytes bit_data = reverse_bits(image);
  // The changed bytes are still sent: the case expects odd_prom itself at the card, not a repaired
  // pad.
  Bytes odd_prom = image;  // bytes 1-3 are not compared
  odd_prom[1] = odd_prom[2] = odd_prom[3] = 0x00;
  // A field with no NUL at all is shown whole, unlike one with a NUL before its last byte, which
  // is refused.
  const Bytes no_nul = make_bit_file("top", nul_ended(kPart), nul_ended(kDate), nul_ended(kTime), bit_data);
  const Bytes empty_name = make_bit_file("", nul_ended(kPart), nul_ended(kDate), nul_ended(kTime), bit_data);
  // Bytes 2 to 10 of the header may hold anything; changing them must alter neither the report nor
  // the load.
  Bytes any_middle = bit_file(bit_data);
  for (int i = 2; i <= 10; ++i) any_middle[i] = static_cast<std::uint8_t>(0xA0 + i);

  struct Case {
    const char* name;
    Bytes file;
    // All the spellings tried mean port 300. Five digits keep their low 16 bits, so 10300 becomes
    // 300, and -FD00 is 10000 less FD00 in hexadecimal, again 300. By the same rule -300 becomes
    // FD00, which the refusal test expects to be out of range.
    std::string port;
    std::string report;
    Bytes card_bytes;  // what the data register must receive before the trailer
  } cases[] = {
      {"BIT", bit_file(bit_data), "300", bit_report(200), image},
      {"BIT, field without NUL", no_nul, "300", bit_report(200, "top"), image},
      {"BIT, empty field", empty_name, "300", bit_report(200, ""), image},
      {"BIT, unexamined bytes changed", any_middle, "300", bit_report(200), image},
      {"PROM", image, "300", prom_report(200), image},
      {"PROM, bytes 1-3 not FF", odd_prom, "300", prom_report(200), odd_prom},
      {"port with 0x", image, "0x300", prom_report(200), image},
      {"port with trailing text", image, "300h", prom_report(200), image},
      {"port -FD00", image, "-FD00", prom_report(200), image},
      {"port of five digits", image, "10300", prom_report(200), image},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write("f", c.file);
    expect_run(run_program(kSim, {file, c.port}), 0,
               kBanner + c.report + kProgramming + kCountdown200 + success_text(200), "",
               loaded_trace(c.card_bytes), with_trailer(c.card_bytes));
  }
}

TEST(Kxload, CountdownOverBlocksAndDeclaredLengthThatDiffers) {
  TempDir dir;
  const Bytes image = make_card_image(20480, 3);  // two and a half blocks
  const Bytes bit_data = reverse_bits(image);
  // The countdown starts from the declared length and drops by 8192 per block, whereas the number
  // of blocks follows the data. With 30000 declared it shows 30000, 21808 and 13616, then the
  // closing 0. With 10000 declared, the third count would be below zero and is shown as 0.
  const std::uint32_t longer = 30000, shorter = 10000;
  // Three blocks: 8192, 8192 and 4096 bytes.
  struct Case {
    const char* name;
    Bytes file;
    std::string report;
    std::string countdown;
  } cases[] = {
      {"PROM, two and a half blocks", image, prom_report(20480), "20480 \r12288 \r4096  \r0     "},
      {"BIT, data end before the declared length", bit_file(bit_data, &longer), bit_report(longer),
       "30000 \r21808 \r13616 \r0     "},
      // the count stops at 0 rather than passing below it
      {"BIT, more data than declared", bit_file(bit_data, &shorter), bit_report(shorter),
       "10000 \r1808  \r0     \r0     "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_program(kSim, {dir.write("f", c.file), "300"});
    EXPECT_EQ(r.exit_code, 0);
    // The closing message names the bytes sent, 20480, in all three cases; a declared length that
    // differs does not make the load fail.
    EXPECT_EQ(r.out, kBanner + c.report + kProgramming + c.countdown + success_text(image.size()));
    EXPECT_EQ(r.data, with_trailer(image));
    EXPECT_EQ(r.trace, loaded_trace(image));
  }
}

// Every count of a load is as wide as its first, so on the one rewritten line
// each covers the one before; the closing 0 too.
TEST(Kxload, CountdownKeepsOneWidthPerLoad) {
  TempDir dir;
  // 1100000 bytes are 134 full blocks and 2272 bytes, hence the last count of 2272. Seven digits
  // in the first count make every later one seven columns wide.
  const Bytes big = make_card_image(1100000, 11);
  const Bytes small = make_card_image(20480, 12);
  const std::uint32_t million = 1000000, six_digits = 999999;
  struct Case {
    const char* name;
    Bytes file;
    std::size_t sent;
    std::string report;
    std::string starts;  // the countdown's first counts
    std::string ends;    // its last count and the closing 0
  } cases[] = {
      {"PROM of 1 100 000 bytes", big, big.size(), prom_report(1100000), "1100000\r1091808\r1083616\r",
       "\r2272   \r0      "},
      {"BIT declaring 1 000 000 bytes", bit_file(reverse_bits(small), &million), small.size(),
       bit_report(million), "1000000\r991808 \r983616 \r", "\r983616 \r0      "},
      {"BIT declaring 999 999 bytes: six columns, as ever", bit_file(reverse_bits(small), &six_digits),
       small.size(), bit_report(six_digits), "999999\r991807\r983615\r", "\r983615\r0     "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t sent = c.sent;
    RunOptions o;
    o.trace_and_data = false;
    RunResult r = run_program(kSim, {dir.write("f", c.file), "300"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string head = kBanner + c.report + kProgramming;
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    // What lies between the known head and the success text is the countdown. If the output is too
    // short for both, the subtraction wraps, substr takes all that is left, and the last
    // comparison of the loop fails.
    const std::string counts = r.out.substr(head.size(), r.out.size() - head.size() - success_text(sent).size());
    EXPECT_EQ(counts.substr(0, c.starts.size()), c.starts);
    // Must stop the test on failure, as the position computed on the next line would otherwise
    // wrap and substr would throw.
    ASSERT_GE(counts.size(), c.ends.size());
    EXPECT_EQ(counts.substr(counts.size() - c.ends.size()), c.ends);
    EXPECT_EQ(r.out.substr(head.size() + counts.size()), success_text(sent));
  }
}

// A PROM file of 4 GiB and 16 bytes: its length and the count of bytes sent
// are shown whole, not cut to 32 bits (16). The file is sparse: its holes
// cost no disk, and the card, told to show DONE, takes the zeros unwatched.
TEST(Kxload, PromFileOf4GiBOrMoreIsCountedWhole) {
  TempDir dir;
  // 4294967312 bytes: 524288 full blocks and one of 16 bytes. That is why the last count before
  // the closing 0 is 16, which a length cut to 32 bits would show as the first.
  const std::uint64_t size = (std::uint64_t{1} << 32) + 16;
  const std::string file = dir.file("huge.prom");
  {
    // A PROM file's first 16 bytes: the pad, the sync word and what follows.
    Bytes lead = make_card_image(kMinCardImage);
    lead.resize(16);
    ASSERT_TRUE(write_file(file, lead));
    // Growing the file this way leaves a hole that reads as zeros, so only the 16 bytes at its
    // start are written.
    ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(size)), 0) << std::strerror(errno);
  }
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // st_blocks counts units of 512 bytes whatever the file system's own block size. More than 1 MiB
  // in use means that the hole was filled.
  if (static_cast<std::uint64_t>(st.st_blocks) * 512 > (std::uint64_t{1} << 20))
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no sparse files; 4 GiB would be written";
  RunOptions o;
  // A trace and a copy of the data would grow with every one of the 4 GiB sent.
  o.trace_and_data = false;
  o.env = {"KX20_SIM_CARD=late:1"};
  o.timeout_seconds = 280;
  RunResult r = run_program(kSim, {file, "300"}, o);
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // All counts are ten columns wide, like the first. Only the beginning and the end of the output
  // are compared, as there are more than half a million counts between them.
  const std::string head = kBanner + prom_report_text("4294967312") + kProgramming + "4294967312\r4294959120\r";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  const std::string tail = "\r16        \r0         \nSuccessfully programmed 4294967312 bytes." + kComplete;
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(Kxload, DonePaths) {
  TempDir dir;
  const Bytes image = make_card_image(160, 5);
  const std::string file = dir.write("a.prom", image);
  const std::string report = prom_report(160);
  const std::string loaded = report + kProgramming + kCountdown160 + success_text(160);
  const std::string started = report + kProgramming + kCountdown160;

  // Everything up to and including the two end codes.
  auto until_end = [&](std::uint8_t bits) {
    TraceBuilder t;
    t.out(0x301, 0x05).in(0x301, bits).out(0x301, 0x0A).in(0x301, bits, 1000);
    t.data(0x300, image).out(0x301, 0x0F, 2);
    return t;
  };
  struct Case {
    const char* name;
    std::vector<std::string> env;
    int code;
    std::string out_after_banner;
    std::string err;
    std::string trace;
    // A failed load expects the image alone: the trailer of FF bytes is sent only after DONE has
    // been confirmed.
    Bytes data;
  } cases[] = {
      {"busy at start", {"KX20_SIM_CARD=busy"}, 102, report + kProgramming, fatal(kBusyAtStart),
       TraceBuilder().out(0x301, 0x05).in(0x301, 0xFF).out(0x301, 0x07).str(), {}},
      {"card at another address", {"KX20_SIM_BASE=280"}, 102, report + kProgramming,
       fatal(kBusyAtStart), TraceBuilder().out(0x301, 0x05).in(0x301, 0xFF).out(0x301, 0x07).str(), {}},
      {"never done", {"KX20_SIM_CARD=never"}, 102, started, fatal(kNotCompleted),
       until_end(0).in(0x301, 0x00, 20000).out(0x301, 0x07).str(), image},
      {"done on the 20000th poll", {"KX20_SIM_CARD=late:20000"}, 0, loaded, "",
       loaded_trace(image, 0, 20000), with_trailer(image)},
      {"done one poll too late", {"KX20_SIM_CARD=late:20001"}, 102, started, fatal(kNotCompleted),
       until_end(0).in(0x301, 0x00, 20000).out(0x301, 0x07).str(), image},
      {"dropped on the first poll, then held", {"KX20_SIM_CARD=drop:1"}, 0, loaded, "",
       loaded_trace(image, 0, 2), with_trailer(image)},
      {"dropped on the first confirming read", {"KX20_SIM_CARD=drop:2"}, 102, started,
       fatal(kNotCompleted), until_end(0).in(0x301, 0x01).in(0x301, 0x00).out(0x301, 0x07).str(), image},
      {"dropped on the last confirming read", {"KX20_SIM_CARD=drop:101"}, 102, started,
       fatal(kNotCompleted),
       until_end(0).in(0x301, 0x01, 100).in(0x301, 0x00).out(0x301, 0x07).str(), image},
      {"dropped after the confirming reads", {"KX20_SIM_CARD=drop:102"}, 0, loaded, "",
       loaded_trace(image), with_trailer(image)},
      {"status bits other than DONE do not count", {"KX20_SIM_STATUS_BITS=FE"}, 0, loaded, "",
       loaded_trace(image, 0xFE), with_trailer(image)},
      {"never done, status bits set", {"KX20_SIM_CARD=never", "KX20_SIM_STATUS_BITS=FE"}, 102, started,
       fatal(kNotCompleted), until_end(0xFE).in(0x301, 0xFE, 20000).out(0x301, 0x07).str(), image},
  };
  // The program polls at most 20000 times, so DONE on poll 20000 loads and on 20001 fails. The
  // number after "drop:" counts the reads after the end codes: read 1 is the first poll, 2 to 101
  // confirm it. A drop at 1 only delays DONE by a poll, one at 2 or 101 fails the load, and 102 is
  // never read. An absent card reads as FF, which has the DONE bit set and so looks busy.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.env = c.env;
    expect_run(run_program(kSim, {file, "300"}, o), c.code, kBanner + c.out_after_banner, c.err,
               c.trace, c.data);
  }
}

// KXLOAD does not check its console writes. With standard output a pipe
// whose reader has gone, every write fails (EPIPE), as every write fails on
// /dev/full (ENOSPC): each run must end as it does there, by itself and
// not by SIGPIPE, the load complete or its failure reported, the card
// released.
TEST(Kxload, ReaderGoneEndsAsOnAFullDevice) {
  TempDir dir;
  // Three full blocks and one of 100 bytes, so that console writes fail between blocks and not
  // just before the load.
  const Bytes image = make_card_image(3 * 8192 + 100, 6);
  const std::string file = dir.write("a.prom", image);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
  } cases[] = {
      {"usage", {}, {}, 100},
      {"port refused", {file, "3F1"}, {}, 101},
      {"load over four blocks", {file, "300"}, {}, 0},
      {"DONE never set", {file, "300"}, {"KX20_SIM_CARD=never"}, 102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions full;
    full.env = c.env;
    full.stdout_path = "/dev/full";
    const RunResult reference = run_program(kSim, c.args, full);
    // The reference must itself end with the expected code; otherwise two runs that were wrong in
    // the same way would compare as equal.
    ASSERT_EQ(reference.exit_code, c.code) << reference.err;
    RunOptions gone;
    gone.env = c.env;
    gone.stdout_reader_gone = true;
    const RunResult r = run_program(kSim, c.args, gone);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, reference.err);
    EXPECT_EQ(r.trace, reference.trace);
    EXPECT_EQ(r.data, reference.data);
  }
}

// An argument echoed in a refusal shows its control characters on a
// terminal, so the message stays whole and nothing acts on the terminal;
// into a file its bytes go as typed.
TEST(Kxload, RefusedArgumentShowsItsControlsOnATerminal) {
  PseudoTerminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
  TempDir dir;
  const std::string prom = dir.write("a.prom", make_card_image(160));
  const std::string name = dir.file("x\ny\x1b]2;owned\x07.bit");
  // The expected form of `name`: newline and bell become backslash and three octal digits, and the
  // escape character becomes ^[. The bell and newlines that fatal adds are the program's own and
  // stay as they are.
  const std::string name_shown = dir.file("x\\012y^[]2;owned\\007.bit");
  struct Case {
    const char* name;
    std::string file, port;
    bool on_terminal;
    std::string err;
  } cases[] = {
      {"file, terminal", name, "300", true, fatal("File not found: " + name_shown)},
      {"file, into a file", name, "300", false, fatal("File not found: " + name)},
      {"port, terminal", prom, "3\r\x1b[2J", true, fatal("Invalid hexadecimal port address: 3\\015^[[2J")},
      {"port, into a file", prom, "3\r\x1b[2J", false, fatal("Invalid hexadecimal port address: 3\r\x1b[2J")},
      {"port, tab and DEL, terminal", prom, "\tXYZ\x7f", true,
       fatal("Invalid hexadecimal port address: \\011XYZ\\177")},
      {"port, 8-bit CSI and its UTF-8 form, terminal", prom, "3\x9b" "2J\xc2\x9b" "2J", true,
       fatal("Invalid hexadecimal port address: 3\\2332J\\302\\2332J")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    // Only standard error moves to the terminal; standard output is still captured. The form of
    // the message must follow the stream it is written to.
    if (c.on_terminal) o.stderr_path = terminal.path();
    RunResult r = run_program(kSim, {c.file, c.port}, o);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(c.on_terminal ? terminal.drain() : r.err, c.err);
    EXPECT_EQ(r.trace, "");
  }
}

TEST(Kxload, BitFileSentWithoutReversalIsNotAccepted) {
  // A BIT file whose data are already in card order: the card never sees
  // its sync word, so DONE stays low.
  TempDir dir;
  const Bytes image = make_card_image(160, 9);
  const std::string file = dir.write("wrong.bit", bit_file(image));
  RunResult r = run_program(kSim, {file, "300"});
  EXPECT_EQ(r.exit_code, 102);
  // The second line comes from the simulated card, not from the program, and follows the program's
  // own report.
  EXPECT_EQ(r.err, fatal(kNotCompleted) + "simulated card: DONE stayed low: no sync word came (AA 99 55 66)\n");
  // The program reverses each byte of a BIT file, so data already in card order arrive reversed.
  // There is no trailer, as DONE never came.
  EXPECT_EQ(r.data, reverse_bits(image));
}

TEST(Kxload, HostRefusesThePorts) {
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(160));
  // The advice depends on the user the tests run as: root already has the privilege, so telling it
  // to run as root would not help, and the kernel's own restrictions are named instead.
  const std::string advice =
      geteuid() == 0
          ? "The kernel forbids I/O port access (lockdown under Secure Boot, or a security "
            "policy); see the kernel log."
          : "Run it as root, or give the program the CAP_SYS_RAWIO capability (setcap "
            "cap_sys_rawio+ep).";
  RunOptions o;
  o.env = {"KX20_SIM_CARD=deny"};
  // 3FE is accepted as a port, its pair ending at 3FF, so the run gets as far as asking for
  // access. The refusal comes after the file report and before "Programming...", with no port
  // touched.
  expect_run(run_program(kSim, {file, "3FE"}, o), 105, kBanner + prom_report(160),
             fatal("Cannot access I/O ports 3FE-3FF: Permission denied\n" + advice), "", {});
}

TEST(Kxload, HardwareProgramOnAHostWithoutPortAccess) {
  if (kHardware.empty()) GTEST_SKIP() << "this host has no x86 port access; kxload is not built";
  // Never drive real ports from a test: where the kernel would grant them, skip.
  if (ioperm(0x300, 2, 1) == 0) {
    // Gives the granted ports back at once, so that the test process does not keep them.
    ioperm(0x300, 2, 0);
    GTEST_SKIP() << "this host grants access to ports 300-301; the refusal cannot be shown here";
  }
  // Saved before anything else runs, since later calls may overwrite errno. The program, asking
  // for the same two ports, should meet the same error.
  const int expected = errno;
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(160));
  RunOptions o;
  o.trace_and_data = false;
  o.env = {"KX20_SIM_CARD=bogus"};  // the simulator would refuse this; the hardware program never reads it
  RunResult r = run_program(kHardware, {file, "300"}, o);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 105);
  EXPECT_EQ(r.out, kBanner + prom_report(160));
  const std::string head = fatal("Cannot access I/O ports 300-301: " + std::string(std::strerror(expected)));
  // Compares the report up to the error text, without the newline that fatal adds. The advice
  // after it depends on the error and the user, and is checked in full only for ENOSYS below.
  EXPECT_EQ(r.err.substr(0, head.size() - 1), head.substr(0, head.size() - 1));
  if (expected == ENOSYS) {
    EXPECT_EQ(r.err, fatal("Cannot access I/O ports 300-301: Function not implemented\n"
                           "This kernel was built without ioperm support."));
  }
}
