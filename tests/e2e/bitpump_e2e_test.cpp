// End-to-end tests of bitpump-sim (and bitpump's port refusal): standard output, exit code, port trace and the bytes the card received.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<sys/io.h>)
#include <sys/io.h>
#define BITPUMP_TEST_HAS_IOPERM 1
#endif

#include "config_image.h"
#include "run_program.h"
#include "trace_builder.h"

namespace {

const std::string kSim = BITPUMP_SIM;
const std::string kHardware = BITPUMP_HW;

const std::string kUsage =
    "\n BITPUMP - Writes config data to KX20/KX22/KX26/KX27\n\n USAGE - BITPUMP file port \n"
    " Where file is a FPGA configuration file\n and port is a 16 bit hex port address\n\n";
const std::string kCantOpen = "Can't open configuration file\n";
const std::string kComplete = "Configuration complete!\n";
const std::string kPromReport = "Looks like a PROM file\n";
const std::string kBitLooks = "Looks like a BIT file\n";
const std::string kBadBitHeader = kBitLooks + "Invalid bitfile header!\n";
const std::string kNoPads = "Invalid PROM file: no FF FF FF FF\n";
const std::string kNoSync = "Invalid PROM file: No sync\n";
const std::string kNotLow = "Problem: done not low at beginning...\n";
const std::string kNotHigh = "Problem: done not high at end...\n";

constexpr std::uint16_t kBase = 0x300;
constexpr std::size_t kBlock = 8192;

const std::string kDesign = "top.ncd", kPart = "2s50pq208", kDate = "2026/12/01", kTime = "09:30:00";

Bytes bit_file(const Bytes& bit_order_data, const std::uint32_t* declared = nullptr,
               const std::string& design = nul_ended(kDesign)) {
  return make_bit_file(design, nul_ended(kPart), nul_ended(kDate), nul_ended(kTime), bit_order_data,
                       declared);
}

std::string bit_report(const std::string& length, const std::string& design = kDesign) {
  return kBitLooks + "Design name: " + design + "\nPart name: " + kPart + "\nDesign date: " + kDate +
         "\nDesign time: " + kTime + "\nConfig Length: " + length + "\n";
}

// What the data register gets from a BIT file made by make_bit_file: the four
// length bytes first, then the data, each reversed.
Bytes card_bytes_of_bit(const Bytes& file, std::size_t data_size) {
  return reverse_bits(Bytes(file.end() - static_cast<std::ptrdiff_t>(data_size + 4), file.end()));
}

std::string marks(std::size_t blocks) {
  std::string s;
  for (std::size_t i = 0; i < blocks; ++i) s += "* ";
  return s + "\n";
}

std::string loaded_out(const std::string& report, std::size_t blocks) {
  return "\n" + report + marks(blocks) + kComplete;
}

std::size_t blocks_of(std::size_t size) { return (size + kBlock - 1) / kBlock; }

// Start code, DONE test, load code.
TraceBuilder started(std::uint16_t base = kBase, std::uint8_t bits = 0) {
  TraceBuilder t;
  t.out(base + 1, 0x0D).in(base + 1, bits).out(base + 1, 0x0A);
  return t;
}

TraceBuilder& released(TraceBuilder& t, std::uint16_t base = kBase) {
  return t.out(base + 1, 0x07).out(base, 0xFF, 24).out(base + 1, 0x07);
}

// A whole load the card accepts, DONE showing on every read after the end code.
std::string loaded_trace(const Bytes& card_bytes, std::uint16_t base = kBase, std::uint8_t bits = 0) {
  TraceBuilder t = started(base, bits);
  t.data(base, card_bytes).out(base + 1, 0x0F).in(base + 1, bits | 1, 11);
  return released(t, base).str();
}

void expect_run(const RunResult& r, int code, const std::string& out, const std::string& trace,
                const Bytes& data, const std::string& err = "") {
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, code);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_TRUE(r.trace_exists);
  EXPECT_EQ(r.trace, trace);
  EXPECT_EQ(r.data, data) << "the card received " << r.data.size() << " bytes";
}

// A load held in the middle: the card's data go to a FIFO that is open for
// reading but never read, so once the pipe and the simulator's buffer are
// full the program waits in a write. Keep it while the run lasts.
struct HeldLoad {
  explicit HeldLoad(const TempDir& dir)
      : image(dir.write("big.prom", make_card_image(1 << 20))), fifo(dir.fifo("data")),
        reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~HeldLoad() {
    if (reader >= 0) close(reader);
  }
  HeldLoad(const HeldLoad&) = delete;
  HeldLoad& operator=(const HeldLoad&) = delete;

  RunOptions options() const {
    RunOptions o;
    o.env = {"KX20_SIM_DATA=" + fifo};
    o.trace_and_data = false;
    o.timeout_seconds = 10;
    return o;
  }

  const std::string image, fifo;
  const int reader;
};

// The output of a held load that was ended where it stood: the marks of the
// blocks sent, flushed before each, and nothing after them.
void expect_cut_mid_load(const std::string& out) {
  EXPECT_EQ(out.rfind("\n" + kPromReport + "* ", 0), 0u) << out;
  EXPECT_EQ(out.find('\n', 1 + kPromReport.size()), std::string::npos) << out;
}

// Not yet ended (a process that has ended but not been waited for is a zombie).
bool still_running(pid_t pid) {
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// ---------------------------------------------------------------------------
// Command flow and port argument

TEST(Bitpump, FewerThanTwoArgumentsShowTheUsage) {
  TempDir dir;
  // Opening a FIFO waits for a writer: a program that opened its one
  // argument would hang here instead of showing the usage.
  const std::string fifo = dir.fifo("pipe");
  RunOptions quick;
  quick.timeout_seconds = 10;
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {fifo}}) {
    SCOPED_TRACE(args.size());
    expect_run(run_program(kSim, args, quick), 2, kUsage, "", {});
  }
}

TEST(Bitpump, ExtraArgumentsAreIgnored) {
  TempDir dir;
  const Bytes image = make_card_image(160);
  const std::string file = dir.write("a.prom", image);
  expect_run(run_program(kSim, {file, "300", "3F1", "extra"}), 0, loaded_out(kPromReport, 1),
             loaded_trace(image), with_trailer(image));
}

// Refusals of the file, the port argument and the ports themselves come
// before the card is touched: the trace stays empty.
TEST(Bitpump, RefusalsBeforeTheCardLeaveItUntouched) {
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(160));
  const std::string missing = dir.file("none.prom");
  mkdir(dir.file("folder").c_str(), 0755);
  const std::string denied = std::strerror(EACCES);
  const std::vector<std::string> deny = {"KX20_SIM_CARD=deny"};
  struct Case {
    const char* name;
    std::string file;
    std::string port;
    std::vector<std::string> env;
    std::string out;
  } cases[] = {
      {"missing file", missing, "300", {}, kCantOpen},
      {"missing file, port not hexadecimal too", missing, "0x300", {}, kCantOpen},
      {"a directory", dir.file("folder"), "300", {}, kCantOpen},
      {"empty file name", "", "300", {}, kCantOpen},
      {"port 0x300", file, "0x300", {}, "0x300 is not a hexadecimal port address\n"},
      {"port $300", file, "$300", {}, "$300 is not a hexadecimal port address\n"},
      {"port with a leading blank", file, " 300", {}, " 300 is not a hexadecimal port address\n"},
      {"port with a sign", file, "-300", {}, "-300 is not a hexadecimal port address\n"},
      {"port with trailing text", file, "300h", {}, "300h is not a hexadecimal port address\n"},
      // Control characters in the echo show visibly, so the refusal stays one line.
      {"port with a line end", file, "xyz\n300", {}, "xyz\\012300 is not a hexadecimal port address\n"},
      {"port with an escape sequence", file, "\x1b[2J300", {},
       "^[[2J300 is not a hexadecimal port address\n"},
      {"port with a carriage return and DEL", file, "300\r\x7f", {},
       "300\\015\\177 is not a hexadecimal port address\n"},
      {"port with an 8-bit CSI and its UTF-8 form", file, "\x9b" "2J\xc2\x9b" "2J", {},
       "\\2332J\\302\\2332J is not a hexadecimal port address\n"},
      {"port 3F1", file, "3F1", {}, "\n3F1 is an invalid KX20 port address\n"},
      {"port 400", file, "400", {}, "\n400 is an invalid KX20 port address\n"},
      {"port FF", file, "FF", {}, "\n0FF is an invalid KX20 port address\n"},
      // The whole value, in as many digits as it needs: never a valid
      // address it was not (5300 as 300), nor one not typed (FFFF as FFF).
      {"port 5300", file, "5300", {}, "\n5300 is an invalid KX20 port address\n"},
      {"port FFFF", file, "FFFF", {}, "\nFFFF is an invalid KX20 port address\n"},
      {"port 1000", file, "1000", {}, "\n1000 is an invalid KX20 port address\n"},
      {"port 1FFFF", file, "1FFFF", {}, "\nFFFF is an invalid KX20 port address\n"},
      {"port 10000, its fifth digit lost", file, "10000", {}, "\n000 is an invalid KX20 port address\n"},
      {"empty port", file, "", {}, "\n000 is an invalid KX20 port address\n"},
      {"ports refused by the host", file, "300", deny,
       "Can't access I/O ports 300-301: " + denied + "\n"},
      {"ports refused by the host, odd base", file, "3EF", deny,
       "Can't access I/O ports 3EF-3F0: " + denied + "\n"},
      {"ports refused, but the file is checked first", missing, "300", deny, kCantOpen},
      {"ports refused, but the port is checked first", file, "3F1", deny,
       "\n3F1 is an invalid KX20 port address\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.env = c.env;
    expect_run(run_program(kSim, {c.file, c.port}, o), 2, c.out, "", {});
  }
}

TEST(Bitpump, PortArgumentSelectsTheCard) {
  TempDir dir;
  const Bytes image = make_card_image(160, 4);
  const std::string file = dir.write("a.prom", image);
  struct Case {
    std::string port;
    std::uint16_t base;
  } cases[] = {
      {"300", 0x300}, {"3F0", 0x3F0}, {"3f0", 0x3F0}, {"100", 0x100},
      {"301", 0x301},  // odd addresses pass
      {"10300", 0x300}, {"0000300", 0x300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    RunOptions o;
    char base[16];
    std::snprintf(base, sizeof base, "%X", c.base);
    o.env = {std::string("KX20_SIM_BASE=") + base};
    expect_run(run_program(kSim, {file, c.port}, o), 0, loaded_out(kPromReport, 1),
               loaded_trace(image, c.base), with_trailer(image));
  }
}

// The whole argument is the file name: a long one is not cut short, which
// could open another file than the one named.
TEST(Bitpump, UsesTheWholeFileName) {
  TempDir dir;
  const std::string sub = dir.file(std::string(200, 'd'));
  mkdir(sub.c_str(), 0755);
  const Bytes image = make_card_image(176, 6);
  for (std::size_t cut : {79, 255}) {
    SCOPED_TRACE(cut);
    const std::string name = (cut < 200 ? dir.path() : sub) + "/" + std::string(100, 'f') + ".prom";
    ASSERT_GT(name.size(), cut);
    write_file(name, image);
    // What the name cut at `cut` characters would open holds no configuration.
    write_file(name.substr(0, cut), Bytes(16, 0x12));
    expect_run(run_program(kSim, {name, "300"}), 0, loaded_out(kPromReport, 1), loaded_trace(image),
               with_trailer(image));
  }
}

// ---------------------------------------------------------------------------
// Files and blocks

TEST(Bitpump, SmallLoadsPortByPort) {
  TempDir dir;
  // The shortest stream the card accepts: the sync word and a START command
  // (30008001 00000005), in card order.
  const Bytes prom = {0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99, 0xAA, 0x66,
                      0x0C, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0xA0};
  const std::string prom_trace =
      "OUT 0301 0D\nIN 0301 00\nOUT 0301 0A\n"
      "OUT 0300 FF x4\nOUT 0300 55\nOUT 0300 99\nOUT 0300 AA\nOUT 0300 66\n"
      "OUT 0300 0C\nOUT 0300 00\nOUT 0300 01\nOUT 0300 80\nOUT 0300 00 x3\nOUT 0300 A0\n"
      "OUT 0301 0F\nIN 0301 01 x11\nOUT 0301 07\nOUT 0300 FF x24\nOUT 0301 07\n";
  expect_run(run_program(kSim, {dir.write("a.prom", prom), "300"}), 0, loaded_out(kPromReport, 1),
             prom_trace, with_trailer(prom));

  // The same in BIT order, after its length 12: the length bytes go to the
  // card first, reversed (00 00 00 0C becomes 00 00 00 30).
  const Bytes bit = make_bit_file(nul_ended("x"), nul_ended("p"), "", "",
                                  {0xAA, 0x99, 0x55, 0x66, 0x30, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x05});
  const std::string bit_trace =
      "OUT 0301 0D\nIN 0301 00\nOUT 0301 0A\n"
      "OUT 0300 00 x3\nOUT 0300 30\nOUT 0300 55\nOUT 0300 99\nOUT 0300 AA\nOUT 0300 66\n"
      "OUT 0300 0C\nOUT 0300 00\nOUT 0300 01\nOUT 0300 80\nOUT 0300 00 x3\nOUT 0300 A0\n"
      "OUT 0301 0F\nIN 0301 01 x11\nOUT 0301 07\nOUT 0300 FF x24\nOUT 0301 07\n";
  expect_run(run_program(kSim, {dir.write("a.bit", bit), "300"}), 0,
             loaded_out(kBitLooks + "Design name: x\nPart name: p\nDesign date: \nDesign time: \n"
                                    "Config Length: 12\n",
                        1),
             bit_trace,
             with_trailer({0x00, 0x00, 0x00, 0x30, 0x55, 0x99, 0xAA, 0x66, 0x0C, 0x00, 0x01, 0x80, 0x00,
                           0x00, 0x00, 0xA0}));
}

// A design name declaring 300 bytes: 255 are shown, and the part, date and
// time fields and the length are then read from inside it, starting 258
// bytes after its start.
Bytes long_field_file(const Bytes& bit_order_data, std::string& shown) {
  constexpr std::size_t kDeclared = 300, kShown = 255;
  Bytes file = bit_signature();
  file.push_back(kDeclared >> 8);
  file.push_back(kDeclared & 0xFF);
  Bytes text(kDeclared, 'z');
  shown.clear();
  for (std::size_t i = 0; i < kShown; ++i) shown += text[i] = static_cast<std::uint8_t>('A' + i % 26);
  text[kShown] = 'b';  // taken for the key byte
  const Bytes inside = {0x00, 0x03, 'p', '1', 0x00, 'c', 0x00, 0x00, 'd', 0x00, 0x00, 'e',
                        0x00, 0x00, 0x00, 0x05};
  std::copy(inside.begin(), inside.end(), text.begin() + kShown + 1);
  file.insert(file.end(), text.begin(), text.end());
  file.push_back('b');  // the declared field's own key byte, never looked at
  file.insert(file.end(), bit_order_data.begin(), bit_order_data.end());
  return file;
}

TEST(Bitpump, LoadsBitAndPromFiles) {
  TempDir dir;
  const Bytes image = make_card_image(200, 7);  // card order
  const Bytes data = reverse_bits(image);
  const std::uint32_t negative = 0x80000000, minus_one = 0xFFFFFFFF, longer = 30000, shorter = 10;
  Bytes any_middle = bit_file(data);
  for (int i = 2; i <= 10; ++i) any_middle[i] = static_cast<std::uint8_t>(0xA0 + i);
  std::string long_shown;
  const Bytes long_field = long_field_file(data, long_shown);
  // Sent from the length read inside the long field (file byte 284) to the end.
  const Bytes long_field_sent = reverse_bits(Bytes(long_field.begin() + 284, long_field.end()));

  struct Case {
    const char* name;
    Bytes file;
    std::string report;
    Bytes card_bytes;  // what the data register must get before the trailer
  } cases[] = {
      {"PROM", image, kPromReport, image},
      {"BIT", bit_file(data), bit_report("200"), card_bytes_of_bit(bit_file(data), 200)},
      {"BIT, design name x", bit_file(data, nullptr, nul_ended("x")), bit_report("200", "x"),
       card_bytes_of_bit(bit_file(data), 200)},
      {"BIT, NUL bytes left out of a field", bit_file(data, nullptr, std::string("a\0b\0c", 5)),
       bit_report("200", "abc"), card_bytes_of_bit(bit_file(data), 200)},
      {"BIT, field without NUL", bit_file(data, nullptr, "top"), bit_report("200", "top"),
       card_bytes_of_bit(bit_file(data), 200)},
      {"BIT, empty field", bit_file(data, nullptr, ""), bit_report("200", ""),
       card_bytes_of_bit(bit_file(data), 200)},
      {"BIT, bytes 2-10 anything", any_middle, bit_report("200"), card_bytes_of_bit(any_middle, 200)},
      {"BIT, length 0x80000000 shows negative", bit_file(data, &negative), bit_report("-2147483648"),
       card_bytes_of_bit(bit_file(data, &negative), 200)},
      {"BIT, length 0xFFFFFFFF", bit_file(data, &minus_one), bit_report("-1"),
       card_bytes_of_bit(bit_file(data, &minus_one), 200)},
      {"BIT, declared longer than the data", bit_file(data, &longer), bit_report("30000"),
       card_bytes_of_bit(bit_file(data, &longer), 200)},
      {"BIT, declared shorter than the data", bit_file(data, &shorter), bit_report("10"),
       card_bytes_of_bit(bit_file(data, &shorter), 200)},
      {"BIT, field longer than 255", long_field,
       kBitLooks + "Design name: " + long_shown +
           "\nPart name: p1\nDesign date: \nDesign time: \nConfig Length: 5\n",
       long_field_sent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run_program(kSim, {dir.write("f", c.file), "300"}), 0, loaded_out(c.report, 1),
               loaded_trace(c.card_bytes), with_trailer(c.card_bytes));
  }
}

// One "* " per block of 8192 bytes; the end of the file is where the position
// reaches its size, so a file of exactly one block has one mark.
TEST(Bitpump, OneMarkPerBlock) {
  TempDir dir;
  const std::size_t bit_header = bit_file({}).size();
  struct Case {
    const char* name;
    Bytes file;
    std::string report;
    Bytes card_bytes;
  };
  std::vector<Case> cases;
  for (std::size_t size : {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, std::size_t{20000}}) {
    const Bytes image = make_card_image(size, static_cast<std::uint32_t>(size));
    cases.push_back({"PROM", image, kPromReport, image});
    const std::size_t data_size = size - bit_header;
    const Bytes bit = bit_file(reverse_bits(make_card_image(data_size, 3)));
    cases.push_back({"BIT", bit, bit_report(std::to_string(data_size)), card_bytes_of_bit(bit, data_size)});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.file.size()) + " bytes");
    expect_run(run_program(kSim, {dir.write("f", c.file), "300"}), 0,
               loaded_out(c.report, blocks_of(c.file.size())), loaded_trace(c.card_bytes),
               with_trailer(c.card_bytes));
  }
}

// Files that leave nothing to send: an empty one (nothing identified, no
// mark), and a BIT header cut short, whose first position to send lies past
// the bytes read. The finish runs all the same, and the card decides.
TEST(Bitpump, NothingToSend) {
  TempDir dir;
  Bytes cut = bit_signature();
  for (std::uint8_t b : Bytes{0x00, 0x05, 'a', 'b'}) cut.push_back(b);
  struct Case {
    const char* name;
    Bytes file;
    std::string out;  // up to the finish
  } cases[] = {
      {"empty file", {}, "\n\n"},
      {"BIT header cut short", cut,
       "\n" + kBitLooks +
           "Design name: ab\nPart name: \nDesign date: \nDesign time: \nConfig Length: 0\n" + marks(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write("f", c.file);
    // No data reached the card, so it does not show DONE, and says why.
    const std::string why = "simulated card: DONE stayed low: the card received no data";
    TraceBuilder never = started();
    never.out(0x301, 0x0F).in(0x301, 0x00, 11).comment(why);
    expect_run(run_program(kSim, {file, "300"}), 2, c.out + kNotHigh, never.str(), {}, why + "\n");

    TraceBuilder late = started();
    late.out(0x301, 0x0F).in(0x301, 0x01, 11);
    RunOptions o;
    o.env = {"KX20_SIM_CARD=late:1"};
    expect_run(run_program(kSim, {file, "300"}, o), 0, c.out + kComplete, released(late).str(),
               with_trailer({}));
  }
}

// A refused header leaves the card loading: no code after 0x0A, no data.
TEST(Bitpump, DamagedHeadersAreRefused) {
  TempDir dir;
  Bytes bad_key = bit_file(reverse_bits(make_card_image(160)));
  bad_key[13] = 'b';
  Bytes bad_count = bad_key;
  bad_count[13] = 'a';
  bad_count[11] = 0x01;
  Bytes bit_order_sync = make_card_image(160);
  std::copy_n(reverse_bits({0x55, 0x99, 0xAA, 0x66}).begin(), 4, bit_order_sync.begin() + 4);
  Bytes three_pads = make_card_image(160);
  three_pads[3] = 0x00;
  struct Case {
    const char* name;
    Bytes file;
    std::string out;
  } cases[] = {
      // positions 12 to 14 read as the zeros of program start
      {"00 09 00", {0x00, 0x09, 0x00}, kBadBitHeader},
      {"BIT, key byte not a", bad_key, kBadBitHeader},
      {"BIT, count not 1", bad_count, kBadBitHeader},
      {"FF FF FF FF", {0xFF, 0xFF, 0xFF, 0xFF}, kNoSync},
      {"FF FF FF FF 55 99 AA", {0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99, 0xAA}, kNoSync},
      {"PROM with the sync word in BIT order", bit_order_sync, kNoSync},
      {"FF 00", {0xFF, 0x00}, kNoPads},
      {"12 34", {0x12, 0x34}, kNoPads},
      {"one byte 00", {0x00}, kNoPads},
      {"PROM, fourth FF missing", three_pads, kNoPads},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run_program(kSim, {dir.write("f", c.file), "300"}), 2, "\n" + c.out, started().str(),
               {});
  }
}

// ---------------------------------------------------------------------------
// DONE

TEST(Bitpump, DonePaths) {
  TempDir dir;
  const Bytes image = make_card_image(160, 5);
  const std::string file = dir.write("a.prom", image);
  const std::string loaded = loaded_out(kPromReport, 1);
  const std::string not_high = "\n" + kPromReport + marks(1) + kNotHigh;

  // Everything up to the end code; `reads` are the eleven status reads after it.
  auto until_end = [&](std::uint8_t bits = 0) {
    TraceBuilder t = started(kBase, bits);
    t.data(kBase, image).out(0x301, 0x0F);
    return t;
  };
  auto accepted = [&](TraceBuilder t) { return released(t).str(); };
  struct Case {
    const char* name;
    std::vector<std::string> env;
    int code;
    std::string out;
    std::string trace;
    Bytes data;
  } cases[] = {
      {"busy at start", {"KX20_SIM_CARD=busy"}, 2, kNotLow,
       TraceBuilder().out(0x301, 0x0D).in(0x301, 0xFF).str(), {}},
      {"card at another address", {"KX20_SIM_BASE=280"}, 2, kNotLow,
       TraceBuilder().out(0x301, 0x0D).in(0x301, 0xFF).str(), {}},
      {"never done", {"KX20_SIM_CARD=never"}, 2, not_high, until_end().in(0x301, 0x00, 11).str(), image},
      {"done on the first read", {"KX20_SIM_CARD=late:1"}, 0, loaded,
       accepted(until_end().in(0x301, 0x01, 11)), with_trailer(image)},
      {"done on the tested read", {"KX20_SIM_CARD=late:11"}, 0, loaded,
       accepted(until_end().in(0x301, 0x00, 10).in(0x301, 0x01)), with_trailer(image)},
      {"done one read too late", {"KX20_SIM_CARD=late:12"}, 2, not_high,
       until_end().in(0x301, 0x00, 11).str(), image},
      {"dropped on the last discarded read", {"KX20_SIM_CARD=drop:10"}, 0, loaded,
       accepted(until_end().in(0x301, 0x01, 9).in(0x301, 0x00).in(0x301, 0x01)), with_trailer(image)},
      {"dropped on the tested read", {"KX20_SIM_CARD=drop:11"}, 2, not_high,
       until_end().in(0x301, 0x01, 10).in(0x301, 0x00).str(), image},
      {"dropped after the tested read", {"KX20_SIM_CARD=drop:12"}, 0, loaded,
       accepted(until_end().in(0x301, 0x01, 11)), with_trailer(image)},
      // Only bit 0 is DONE: FE is clear at the start, FF set at the end.
      {"other status bits set", {"KX20_SIM_STATUS_BITS=FE"}, 0, loaded, loaded_trace(image, kBase, 0xFE),
       with_trailer(image)},
      {"other status bits set, never done", {"KX20_SIM_STATUS_BITS=FE", "KX20_SIM_CARD=never"}, 2,
       not_high, until_end(0xFE).in(0x301, 0xFE, 11).str(), image},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.env = c.env;
    expect_run(run_program(kSim, {file, "300"}, o), c.code, c.out, c.trace, c.data);
  }
}

// ---------------------------------------------------------------------------
// Files the host restricts

TEST(Bitpump, ReadOnlyFileLoads) {
  uid_t uid;
  gid_t gid;
  if (geteuid() != 0 || !unprivileged_account(uid, gid))
    GTEST_SKIP() << "needs root and an unprivileged account: root may write any file, so a "
                    "read-only file proves nothing when the program runs as root";
  TempDir dir;
  const Bytes image = make_card_image(160, 8);
  const std::string read_only = dir.write("ro.prom", image);
  chmod(read_only.c_str(), 0444);
  const std::string unreadable = dir.write("secret.prom", image);
  chmod(unreadable.c_str(), 0200);
  RunOptions as_user;
  as_user.run_as_uid = uid;
  as_user.run_as_gid = gid;
  RunResult read_only_run = run_program(kSim, {read_only, "300"}, as_user);
  SKIP_IF_NOT_STARTED(read_only_run);
  expect_run(read_only_run, 0, loaded_out(kPromReport, 1), loaded_trace(image), with_trailer(image));
  // The same user is refused a file it may not read: the run above was not root's.
  RunResult unreadable_run = run_program(kSim, {unreadable, "300"}, as_user);
  SKIP_IF_NOT_STARTED(unreadable_run);
  expect_run(unreadable_run, 2, kCantOpen, "", {});
}

// ---------------------------------------------------------------------------
// Console, break and run-time errors

// Standard output that takes nothing: the held-back text fails when it is
// written out, on every path, and the program ends with ENOSPC at once. The
// report goes to standard error, since standard output is what failed.
TEST(Bitpump, FullStandardOutputEndsWithItsErrorNumber) {
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(160));
  char at_exit[64], at_mark[64];
  std::snprintf(at_exit, sizeof at_exit, "Runtime error %03d at 0001:0003.\n", ENOSPC);
  std::snprintf(at_mark, sizeof at_mark, "Runtime error %03d at 0001:0002.\n", ENOSPC);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string trace;
    std::string err;
  } cases[] = {
      {"usage", {}, {}, "", at_exit},
      {"file refused", {dir.file("none"), "300"}, {}, "", at_exit},
      {"port refused", {file, "3F1"}, {}, "", at_exit},
      {"ports refused by the host", {file, "300"}, {"KX20_SIM_CARD=deny"}, "", at_exit},
      {"DONE set at the start", {file, "300"}, {"KX20_SIM_CARD=busy"},
       TraceBuilder().out(0x301, 0x0D).in(0x301, 0xFF).str(), at_exit},
      // The first mark's flush fails before any byte reaches the card.
      {"load", {file, "300"}, {}, started().str(), at_mark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.env = c.env;
    o.stdout_path = "/dev/full";
    RunResult r = run_program(kSim, c.args, o);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, ENOSPC);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.trace, c.trace);
    EXPECT_TRUE(r.data.empty());
  }
}

// A reader that has gone (`bitpump-sim ... | head -0`): the first write to
// the pipe fails with EPIPE, reported and ended with its number like any
// failed console write, not a silent death by SIGPIPE.
TEST(Bitpump, PipeWhoseReaderHasGoneEndsWithItsErrorNumber) {
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(160));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string trace;
    std::string err;
  } cases[] = {
      {"usage", {}, "", "Runtime error 032 at 0001:0003.\n"},
      // The first mark's flush fails before any byte reaches the card.
      {"load", {file, "300"}, "OUT 0301 0D\nIN 0301 00\nOUT 0301 0A\n", "Runtime error 032 at 0001:0002.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.stdout_reader_gone = true;
    RunResult r = run_program(kSim, c.args, o);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, 32);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.trace, c.trace);
    EXPECT_TRUE(r.data.empty());
  }
}

// Started with Ctrl-C ignored (a background job of a script), BITPUMP keeps
// it ignored; otherwise Ctrl-C ends it at once with 255. The load is held
// in the middle meanwhile.
TEST(Bitpump, BreakIgnoredOnEntryStaysIgnored) {
  struct Case {
    const char* name;
    bool ignored_on_entry;
    bool running_after_break;
  } cases[] = {
      {"ignored on entry", true, true},
      {"caught as usual", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    HeldLoad held(dir);
    ASSERT_GE(held.reader, 0);
    bool running = false;
    RunOptions o = held.options();
    o.ignore_break = c.ignored_on_entry;
    o.while_running = [&](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(pid, SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      running = still_running(pid);
      kill(pid, SIGTERM);
    };
    RunResult r = run_program(kSim, {held.image, "300"}, o);
    EXPECT_EQ(running, c.running_after_break);
    if (c.running_after_break) {
      EXPECT_EQ(r.signal, SIGTERM);
    } else {
      EXPECT_TRUE(r.exited) << "signal " << r.signal;
      EXPECT_EQ(r.exit_code, 255);
    }
    expect_cut_mid_load(r.out);
  }
}

// The load is held in the middle until Ctrl-C ends it, with no message.
TEST(Bitpump, BreakEndsTheProgramAtOnce) {
  TempDir dir;
  HeldLoad held(dir);
  ASSERT_GE(held.reader, 0);
  bool was_waiting = false;
  RunOptions o = held.options();
  o.while_running = [&](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    was_waiting = still_running(pid);
    kill(pid, SIGINT);
  };
  RunResult r = run_program(kSim, {held.image, "300"}, o);
  EXPECT_TRUE(was_waiting);
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, 255);
  expect_cut_mid_load(r.out);
  EXPECT_EQ(r.err, "");
}

// On a terminal text shows at once, also the "* " marks that end no line:
// with the load held in the middle, the terminal already shows the empty
// line, the identification and the marks of the blocks sent so far. Ctrl-C
// ends the wait.
TEST(Bitpump, TerminalGetsTextAtOnce) {
  PseudoTerminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
  TempDir dir;
  HeldLoad held(dir);
  ASSERT_GE(held.reader, 0);
  std::string shown;
  bool waiting_after_it = false;
  RunOptions o = held.options();
  o.stdout_path = terminal.path();
  o.while_running = [&](pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (shown.find("* ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      shown += terminal.drain();
    waiting_after_it = still_running(pid);
    kill(pid, SIGINT);
  };
  RunResult r = run_program(kSim, {held.image, "300"}, o);
  expect_cut_mid_load(shown);
  EXPECT_TRUE(waiting_after_it);
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, 255);
}

// Neither open of the file waits for a FIFO's writer: a file that is only
// tested must not hold the program, and the open for reading comes with the
// card loading. The end-of-file test, which asks for the position, then
// fails; the report follows the text before it.
TEST(Bitpump, FifoWithNoWriterIsNotWaitedFor) {
  TempDir dir;
  const std::string fifo = dir.fifo("pipe");
  RunOptions o;
  o.timeout_seconds = 10;
  RunResult r = run_program(kSim, {fifo, "300"}, o);
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at 0002:0002.\n", ESPIPE);
  expect_run(r, ESPIPE, std::string("\n") + report, started().str(), {});
}

#ifdef BITPUMP_TEST_HAS_IOPERM
// What the host answers `uid` asking for ports 300-301: 0 or the error number.
int port_request_error_as(uid_t uid, gid_t gid) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(gid) != 0 || setuid(uid) != 0) _exit(255);
    _exit(ioperm(0x300, 2, 1) == 0 ? 0 : errno);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}
#endif

// The hardware program, run as a user the host gives no port access to.
TEST(Bitpump, HardwareProgramReportsRefusedPorts) {
#ifdef BITPUMP_TEST_HAS_IOPERM
  if (kHardware.empty()) GTEST_SKIP() << "this host has no x86 port access; bitpump is not built";
  uid_t uid;
  gid_t gid;
  if (geteuid() != 0 || !unprivileged_account(uid, gid))
    GTEST_SKIP() << "needs root and an unprivileged account to run bitpump as";
  // Never drive real ports from a test: go on only where that user is refused.
  const int expected = port_request_error_as(uid, gid);
  if (expected == 0 || expected == 255) GTEST_SKIP() << "the unprivileged user is not refused the ports here";
  TempDir dir;
  const std::string file = dir.write("a.prom", make_card_image(160));
  RunOptions o;
  o.trace_and_data = false;
  o.run_as_uid = uid;
  o.run_as_gid = gid;
  RunResult r = run_program(kHardware, {file, "300"}, o);
  SKIP_IF_NOT_STARTED(r);
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "Can't access I/O ports 300-301: " + std::string(std::strerror(expected)) + "\n");
  EXPECT_EQ(r.err, "");
#else
  GTEST_SKIP() << "this host has no x86 port access; bitpump is not built";
#endif
}

}  // namespace
