// Randomised end-to-end runs of both -sim programs on generated files, checking what must always hold.
//
// Reproducible: the seed is printed, and KX20_RANDOM_SEED=N repeats a run
// (KX20_RANDOM_FILES sets how many files; default 300).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config_image.h"
#include "run_program.h"

namespace {

using Rng = std::mt19937_64;

unsigned pick(Rng& rng, unsigned lo, unsigned hi) {
  return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
}
bool chance(Rng& rng, unsigned percent) { return pick(rng, 1, 100) <= percent; }

Bytes random_bytes(Rng& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(pick(rng, 0, 255));
  return b;
}

// A header field's text: usually NUL-terminated, sometimes NULs anywhere,
// sometimes none; lengths 0 to 400 cross the 255 cap of one program.
std::string random_text(Rng& rng) {
  unsigned length = pick(rng, 0, 400);
  std::string s;
  for (unsigned i = 0; i < length; ++i) s += static_cast<char>(pick(rng, 0x20, 0x7E));
  if (length > 0) {
    unsigned style = pick(rng, 1, 10);
    if (style <= 6) s.back() = '\0';
    else if (style <= 8) s[pick(rng, 0, length - 1)] = '\0';
  }
  return s;
}

struct Generated {
  std::string kind;
  Bytes bytes;
  // Whole and undamaged, so that a card that sees its data must accept it.
  bool whole_for_kxload = false;
  bool whole_for_bitpump = false;
  // Cut short before the end of its START command: never loaded in fpga mode.
  bool cut_before_start = false;
  Bytes stream{};  // of a whole file: the card-order stream it holds
};

// A stream as vendor tools write it, in card order, of random make; where its
// START command ends.
Bytes random_stream(Rng& rng, unsigned frame_bytes, std::size_t& start_end) {
  StreamOptions options;
  options.frame_words = frame_bytes / 4;
  const CrcForm forms[] = {CrcForm::Crc32c, CrcForm::Crc16Addr5, CrcForm::Crc16Addr4};
  options.crc = forms[pick(rng, 0, 2)];
  options.crc_checks = chance(rng, 90);
  options.check_words = !crc_is_wide(options.crc) && chance(rng, 30);
  options.desync = chance(rng, 70);
  options.padding_words = pick(rng, 0, 8);
  options.seed = static_cast<std::uint32_t>(rng());
  const ConfigStream stream = make_config_stream(options);
  start_end = stream.packet("START").end();
  Bytes image = reverse_bits(stream.bytes);
  // After DESYNC anything may follow, also part of a word.
  if (options.desync && chance(rng, 30)) {
    Bytes garbage = random_bytes(rng, pick(rng, 1, 64));
    image.insert(image.end(), garbage.begin(), garbage.end());
  }
  return image;
}

// KXLOAD refuses a field whose text has a NUL before its last byte.
bool kxload_reads_text(const std::string& s) {
  std::size_t nul = s.find('\0');
  return nul == std::string::npos || nul == s.size() - 1;
}

Generated generate(Rng& rng) {
  const unsigned payload = chance(rng, 10) ? pick(rng, 8192, 40000) : pick(rng, 0, 3000);
  std::size_t start_end = 0;
  Bytes image = random_stream(rng, payload, start_end);
  bool has_sync = true;
  if (chance(rng, 15)) {
    image = random_bytes(rng, payload);  // no sync word: DONE stays low
    has_sync = false;
  }
  switch (pick(rng, 0, 5)) {
    case 0:
    case 1: {  // a BIT file, its length field right or not, maybe cut short
      std::uint32_t declared = chance(rng, 70) ? static_cast<std::uint32_t>(image.size())
                                               : static_cast<std::uint32_t>(rng());
      const std::string texts[4] = {random_text(rng), random_text(rng), random_text(rng), random_text(rng)};
      Bytes b = make_bit_file(texts[0], texts[1], texts[2], texts[3], reverse_bits(image), &declared);
      if (chance(rng, 30)) {
        // Cut at a boundary of the layout (give or take a byte), or anywhere.
        std::vector<std::size_t> cuts = {0, 1, 2, 11, 13, 14};
        std::size_t at = 14;
        for (const auto& t : texts) {
          for (std::size_t c : {at, at + 1, at + 2, at + 2 + t.size() / 2, at + 2 + t.size(), at + 3 + t.size()})
            cuts.push_back(c);
          at += 3 + t.size();
        }
        for (std::size_t c : {at, at + 2, at + 4, at + 4 + image.size() / 2, at + 4 + start_end})
          cuts.push_back(c);
        std::size_t cut = chance(rng, 75) ? cuts[pick(rng, 0, static_cast<unsigned>(cuts.size()) - 1)] +
                                                pick(rng, 0, 2) - 1
                                          : pick(rng, 0, static_cast<unsigned>(b.size()));
        cut = std::min(cut, b.size());
        const std::size_t data_start = b.size() - image.size();
        b.resize(cut);
        Generated g{"bit, cut", b};
        g.cut_before_start = cut < data_start + start_end;
        return g;
      }
      bool readable = true;
      for (const auto& t : texts) readable = readable && kxload_reads_text(t);
      return {"bit", b, has_sync && readable, has_sync, false, image};
    }
    case 2: {  // a BIT file with one header byte changed
      Bytes b = make_bit_file(random_text(rng), random_text(rng), random_text(rng), random_text(rng),
                              reverse_bits(image));
      b[pick(rng, 0, std::min<unsigned>(40, static_cast<unsigned>(b.size()) - 1))] =
          static_cast<std::uint8_t>(pick(rng, 0, 255));
      return {"bit, byte changed", b};
    }
    case 3: {  // a PROM file, its padding or sync word maybe damaged
      Bytes b = image;
      bool whole = has_sync;
      if (chance(rng, 40)) {
        b[pick(rng, 0, 7)] ^= static_cast<std::uint8_t>(pick(rng, 1, 255));
        whole = false;
      }
      if (chance(rng, 10)) {
        b.resize(pick(rng, 0, 8));
        whole = false;
      }
      if (has_sync && chance(rng, 15)) {
        // Cut inside the stream, mostly next to its START command.
        const unsigned around = static_cast<unsigned>(start_end);
        b.resize(std::min<std::size_t>(b.size(), chance(rng, 50) ? pick(rng, around - 5, around + 4)
                                                                  : pick(rng, 0, static_cast<unsigned>(b.size()))));
        whole = false;
      }
      // KXLOAD reads a 14-byte signature before it looks at the form.
      Generated g{"prom", b, whole && b.size() >= 14, whole, has_sync && b.size() < start_end, image};
      return g;
    }
    case 4:
      return {"empty", {}};
    default:
      return {"random", random_bytes(rng, pick(rng, 0, 64))};
  }
}

const char* const kModes[] = {"fpga", "fpga", "fpga", "sync", "busy", "never", "late:3", "drop:2", "deny"};

std::string random_port(Rng& rng, std::uint16_t& base) {
  static const char* const kFixed[] = {"300", "3F0", "100", "2A0", "301", "FF", "400", "3FE", ""};
  std::string text = kFixed[pick(rng, 0, std::size(kFixed) - 1)];
  if (chance(rng, 30)) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%X", pick(rng, 0x80, 0x420));
    text = buf;
  }
  base = static_cast<std::uint16_t>(text.empty() ? 0 : std::stoul(text, nullptr, 16));
  return text;
}

constexpr char kReasonStart[] = "simulated card: DONE stayed low: ";

// Every access in the trace is at B or B+1; a comment can only be the last
// line, and only the card's reason, as on standard error.
void expect_trace_on(const RunResult& r, std::uint16_t base) {
  std::istringstream lines(r.trace);
  std::string dir, port;
  std::string line, last;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(last.empty() || last[0] != '#') << "a line after the comment: " << line;
    last = line;
    if (line[0] == '#') continue;
    std::istringstream fields(line);
    fields >> dir >> port;
    unsigned p = static_cast<unsigned>(std::stoul(port, nullptr, 16));
    EXPECT_TRUE(p == base || p == base + 1u) << line;
  }
  if (!last.empty() && last[0] == '#') {
    EXPECT_EQ(last.rfind(std::string("# ") + kReasonStart, 0), 0u) << last;
    const std::string said = last.substr(2) + "\n";
    EXPECT_TRUE(r.err.size() >= said.size() && r.err.compare(r.err.size() - said.size(), said.size(), said) == 0)
        << "the trace's reason is not the last line on standard error:\n" << r.err;
  }
}

// Where the card's data decide DONE (modes fpga and sync) and a run ended
// with it low after the end code, the card said why; in the other modes, and
// where it loaded, it said nothing.
void expect_reason(const RunResult& r, bool done_low_after_end, bool data_decide) {
  const bool said = r.err.find(kReasonStart) != std::string::npos;
  EXPECT_EQ(said, done_low_after_end && data_decide) << r.out << r.err;
  EXPECT_EQ(r.trace.find("\n# ") != std::string::npos, said)
      << r.trace.substr(r.trace.size() > 300 ? r.trace.size() - 300 : 0);
}

Bytes tail_from(const Bytes& file, std::size_t start, bool reversed) {
  Bytes rest(file.begin() + static_cast<long>(std::min(start, file.size())), file.end());
  return reversed ? reverse_bits(rest) : rest;
}

// The card received the whole stream the file holds, after whatever came
// before it (a BIT file's length bytes, or header bytes BITPUMP took for data).
bool ends_with_stream(const Bytes& card_bytes, const Bytes& stream) {
  return card_bytes.size() >= stream.size() &&
         std::equal(stream.begin(), stream.end(), card_bytes.end() - static_cast<long>(stream.size()));
}

// Where each program starts sending, worked out here from the bytes alone.
std::size_t field_length(const Bytes& b, std::size_t at) {
  return at + 1 < b.size() ? b[at] * 256u + b[at + 1] : 0;
}

bool kxload_takes_bit(const Bytes& b) {
  return b.size() >= 14 && b[0] == 0 && b[1] == 9 && b[11] == 0 && b[12] == 1 && b[13] == 0x61;
}

std::size_t kxload_bit_start(const Bytes& b) {
  std::size_t offset = 14;
  for (int i = 0; i < 4; ++i) offset += 2 + field_length(b, offset) + 1;
  return offset + 4;
}

bool bitpump_takes_bit(const Bytes& b) { return b.size() >= 2 && b[0] == 0 && b[1] == 9; }

// BITPUMP reads its fields in the first block (zeros past the file's end),
// capped at 255, and sends from the first length byte.
std::size_t bitpump_bit_start(const Bytes& b) {
  Bytes block(8192, 0);
  std::copy(b.begin(), b.begin() + static_cast<long>(std::min<std::size_t>(b.size(), 8192)), block.begin());
  std::size_t offset = 14;
  for (int i = 0; i < 4; ++i) offset += 2 + std::min<std::size_t>(field_length(block, offset), 255) + 1;
  return offset;
}

// What a run was given: the port, and whether the card is there and would
// accept the file.
struct Setting {
  std::uint16_t base;
  bool card_at_port;  // the card answers at the port given (elsewhere, what it receives is not the file)
  bool card_accepts;  // that, and the fpga mode
  bool fpga;          // the fpga mode, whether the card is there or not
  bool data_decide;   // the fpga or sync mode, where the card's data decide DONE
};

void check_kxload(const RunResult& r, const Generated& g, const Setting& s) {
  const Bytes& file = g.bytes;
  const std::uint16_t base = s.base;
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
  const std::vector<int> codes = {0, 101, 102, 103, 104, 105};
  EXPECT_NE(std::find(codes.begin(), codes.end(), r.exit_code), codes.end()) << r.exit_code;
  expect_trace_on(r, base);
  expect_reason(r, r.err.find("programming not completed") != std::string::npos, s.data_decide);
  if (r.exit_code == 101 || r.exit_code == 103 || r.exit_code == 104 || r.exit_code == 105) {
    EXPECT_EQ(r.trace, "") << "a refusal before the upload touched the card";
  }
  Bytes sent = kxload_takes_bit(file) ? tail_from(file, kxload_bit_start(file), true) : file;
  if (g.whole_for_kxload && s.card_accepts && base >= 0x100 && base <= 0x3FF && base % 2 == 0 &&
      ends_with_stream(sent, g.stream)) {
    EXPECT_EQ(r.exit_code, 0) << "a whole file was not loaded:\n" << r.out << r.err;
  }
  if (g.cut_before_start && s.fpga) {
    EXPECT_NE(r.exit_code, 0) << "a file cut before its START command was loaded:\n" << r.out;
  }
  if (!s.card_at_port || (r.data.empty() && r.exit_code != 0)) return;
  EXPECT_EQ(r.data, r.exit_code == 0 ? with_trailer(sent) : sent);
}

void check_bitpump(const RunResult& r, const Generated& g, const Setting& s) {
  const Bytes& file = g.bytes;
  const std::uint16_t base = s.base;
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 2) << r.exit_code;
  expect_trace_on(r, base);
  expect_reason(r, r.out.find("Problem: done not high at end...") != std::string::npos, s.data_decide);
  // Refusals of the arguments and of port access come before the card is started.
  for (const char* early : {"is not a hexadecimal port address", "is an invalid KX20 port address",
                            "Can't access I/O ports", "Can't open configuration file"}) {
    if (r.out.find(early) != std::string::npos) {
      EXPECT_EQ(r.trace, "") << early;
    }
  }
  Bytes sent = bitpump_takes_bit(file) ? tail_from(file, bitpump_bit_start(file), true) : file;
  // A header field over 255 bytes can put the start inside the stream.
  if (g.whole_for_bitpump && s.card_accepts && base >= 0x100 && base <= 0x3F0 &&
      ends_with_stream(sent, g.stream)) {
    EXPECT_EQ(r.exit_code, 0) << "a whole file was not loaded:\n" << r.out;
  }
  if (g.cut_before_start && s.fpga) {
    EXPECT_NE(r.exit_code, 0) << "a file cut before its START command was loaded:\n" << r.out;
  }
  if (!s.card_at_port || (r.data.empty() && r.exit_code != 0)) return;
  EXPECT_EQ(r.data, r.exit_code == 0 ? with_trailer(sent) : sent);
}

std::uint64_t seed_from_environment() {
  if (const char* s = std::getenv("KX20_RANDOM_SEED"); s != nullptr && *s != '\0')
    return std::strtoull(s, nullptr, 10);
  return std::random_device{}();
}

}  // namespace

TEST(RandomFiles, BothProgramsKeepTheirInvariants) {
  const std::uint64_t seed = seed_from_environment();
  const char* count_text = std::getenv("KX20_RANDOM_FILES");
  const int files = count_text ? std::atoi(count_text) : 300;
  std::printf("random files: KX20_RANDOM_SEED=%llu KX20_RANDOM_FILES=%d\n",
              static_cast<unsigned long long>(seed), files);
  RecordProperty("seed", std::to_string(seed));
  Rng rng(seed);
  TempDir dir;
  for (int i = 0; i < files; ++i) {
    Generated g = generate(rng);
    const std::string path = dir.write("f" + std::to_string(i), g.bytes);
    std::uint16_t base = 0;
    const std::string port = random_port(rng, base);
    const std::string mode = kModes[pick(rng, 0, std::size(kModes) - 1)];
    const bool card_at_port = chance(rng, 85);
    RunOptions o;
    o.env = {"KX20_SIM_CARD=" + mode};
    if (card_at_port && !port.empty()) o.env.push_back("KX20_SIM_BASE=" + port);
    const bool card_there = base == 0x300 || (card_at_port && !port.empty());
    const Setting setting{base, card_there, card_there && mode == "fpga", mode == "fpga",
                          mode == "fpga" || mode == "sync"};
    SCOPED_TRACE("seed " + std::to_string(seed) + ", file " + std::to_string(i) + " (" + g.kind + ", " +
                 std::to_string(g.bytes.size()) + " bytes), port '" + port + "', " + mode);
    check_kxload(run_program(KXLOAD_SIM, {path, port}, o), g, setting);
    check_bitpump(run_program(BITPUMP_SIM, {path, port}, o), g, setting);
    if (HasFailure()) break;  // the first failing file is the one to look at
  }
}
