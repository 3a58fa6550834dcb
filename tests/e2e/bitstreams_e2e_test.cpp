// Both -sim programs on public BIT files of real FPGA families (../shared/bitstreams beside the project): whole, cut and with a bit flipped, the card loads only what the FPGA would, and says why it did not.
//
// The files are test data kept outside the project (MANIFEST.txt there names
// their sources); where the folder is absent, the tests skip, saying so. The
// card's reasons below were worked out apart from it, from the files' bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <ostream>
#include <string>

#include "config_image.h"
#include "card_verdict.h"
#include "run_program.h"

namespace {

const std::string kFolder = KX20_BITSTREAMS;

// BITPUMP sends a BIT file's four length bytes before its data: the card
// counts them, KXLOAD's card does not.
constexpr std::size_t kBitpumpAhead = 4;

struct RealFile {
  const char* name;
  const char* family;
  std::size_t size;
  // The reason a whole file is refused ("" where it loads), and for the
  // modelled families the reasons where it is cut to 50 % and 90 % of its
  // size, and where bit 0 of its middle byte (in its frame data) is flipped.
  // "{at}" is the byte `at`, as the card counts what KXLOAD sends it.
  const char* whole;
  const char* half;
  const char* nine_tenths;
  const char* flipped;
  std::size_t at;
};

// GoogleTest names a case's file by this.
void PrintTo(const RealFile& f, std::ostream* os) { *os << f.name; }

// The families the card models.
const RealFile kModelled[] = {
    {"pci_crt.bit", "Spartan-II", 130085, "",
     "the stream ended inside the frame data (word 16225 of 30384)",
     "the stream ended inside the frame data (word 29233 of 30384)",
     "CRC check failed at byte {at}: stream 0x2217, computed 0x9568 (CRC-16 over 4-bit addresses)", 129892},
    {"zpu_ic300.bit", "Spartan-3", 212463, "",
     "the stream ended inside the frame data (word 26521 of 52992)",
     "the stream ended inside the frame data (word 47767 of 52992)",
     "CRC check failed at byte {at}: stream 0x1A5D, computed 0x398A (CRC-16 over 5-bit addresses)", 212048},
    {"ml405_download.bit", "Virtex-4 FX", 905401, "",
     "the stream ended inside the frame data (word 111975 of 225008)",
     "the stream ended inside the frame data (word 202515 of 225008)",
     "CRC check failed at byte {at}: stream 0x44E795F8, computed 0xBDA15EB1 (CRC-32C)", 904764},
    {"bscan_spi_xc7a35t.bit", "Artix-7, compressed", 261513, "",
     "the stream ended inside the frame data (word 260 of 303)", "the stream ended without a START command",
     "CRC check failed at byte {at}: stream 0xA5B58936, computed 0x4DD98070 (CRC-32C)", 259292},
};

// Families the card does not model, refused whole: 16-bit words (Spartan-3AN,
// no 32-bit sync word), 16-bit packets after the same sync word, misread
// until a word of type 0 (Spartan-6), and an older stream form altogether
// (Spartan-XL).
const RealFile kUnmodelled[] = {
    {"bscan_spi_xc3s50an.bit", "Spartan-3AN", 27138, "no sync word came (AA 99 55 66)", nullptr, nullptr, nullptr, 0},
    {"bscan_spi_xc6slx9.bit", "Spartan-6", 132880, "a bad packet header at byte {at}: 0x00143364 (type 0)", nullptr,
     nullptr, nullptr, 3712},
    {"573in1_fpga.bit", "Spartan-XL", 41407, "no sync word came (AA 99 55 66)", nullptr, nullptr, nullptr, 0},
};

bool folder_is_there() {
  struct stat st;
  return stat(kFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

#define SKIP_WITHOUT_THE_FILES()                                                         \
  do {                                                                                   \
    if (!folder_is_there())                                                              \
      GTEST_SKIP() << "the public BIT files are not here: no folder " << kFolder          \
                   << " (../shared/bitstreams beside the project's root)";                \
  } while (0)

// Both programs on `path`: a load where `why` is empty, otherwise each
// one's own failure for DONE staying low, then the card's reason. Where
// `kxload_data` is given, the simulator's files are on and KXLOAD's card
// must have received those bytes.
void expect_verdict(const std::string& path, const std::string& why, std::size_t at,
                    const Bytes* kxload_data = nullptr) {
  RunOptions o;
  o.trace_and_data = kxload_data != nullptr;
  o.timeout_seconds = 120;
  RunResult k = run_program(KXLOAD_SIM, {path, "300"}, o);
  EXPECT_TRUE(k.exited) << "kxload-sim: signal " << k.signal;
  RunResult b = run_program(BITPUMP_SIM, {path, "300"}, o);
  EXPECT_TRUE(b.exited) << "bitpump-sim: signal " << b.signal;
  if (why.empty()) {
    EXPECT_EQ(k.exit_code, 0) << "kxload-sim:\n" << k.err;
    EXPECT_EQ(k.err, "");
    EXPECT_TRUE(ends_with(k.out, kKxloadDone)) << k.out;
    EXPECT_EQ(b.exit_code, 0) << "bitpump-sim:\n" << b.out << b.err;
    EXPECT_EQ(b.err, "");
    EXPECT_TRUE(ends_with(b.out, kBitpumpDone)) << b.out;
  } else {
    EXPECT_EQ(k.exit_code, 102);
    EXPECT_EQ(k.err, kKxloadNotCompleted + card_reason(why, at));
    EXPECT_EQ(b.exit_code, 2);
    EXPECT_TRUE(ends_with(b.out, kBitpumpNotHigh)) << b.out;
    EXPECT_EQ(b.err, card_reason(why, at + kBitpumpAhead));
  }
  if (kxload_data != nullptr) {
    EXPECT_TRUE(k.data == *kxload_data) << "the card received " << k.data.size() << " bytes";
  }
}

class RealBitstreams : public ::testing::TestWithParam<RealFile> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_THE_FILES();
    path_ = kFolder + "/" + GetParam().name;
    file_ = read_bytes(path_);
    // The reasons are those of these very files.
    ASSERT_EQ(file_.size(), GetParam().size) << path_ << " is not the file of MANIFEST.txt";
  }

  std::string path_;
  Bytes file_;
  TempDir dir_;
};

using ModelledBitstreams = RealBitstreams;

std::string file_test_name(const ::testing::TestParamInfo<RealFile>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '.'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

}  // namespace

TEST_P(RealBitstreams, WholeFileAsTheFamilyIsModelled) {
  const RealFile& f = GetParam();
  SCOPED_TRACE(std::string(f.name) + ", " + f.family);
  expect_verdict(path_, f.whole, f.at);
}

TEST_P(ModelledBitstreams, CutOrWithABitFlippedIsRefused) {
  const RealFile& f = GetParam();
  SCOPED_TRACE(std::string(f.name) + ", " + f.family);
  Bytes flipped = file_;
  flipped[f.size / 2] ^= 0x01;
  const struct {
    const char* what;
    Bytes file;
    const char* why;
  } damaged[] = {
      {"cut to 50 %", Bytes(file_.begin(), file_.begin() + static_cast<long>(f.size * 50 / 100)), f.half},
      {"cut to 90 %", Bytes(file_.begin(), file_.begin() + static_cast<long>(f.size * 90 / 100)), f.nine_tenths},
      {"a bit flipped in the middle", flipped, f.flipped},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    expect_verdict(dir_.write(f.name, d.file), d.why, f.at);
  }
}

// The Spartan-II file once more with the simulator's files on (the other
// data path): the card receives exactly its 130012 configuration bytes,
// bit-reversed, and the trailer.
TEST(RealBitstreamsData, TheCardReceivesTheBitReversedData) {
  SKIP_WITHOUT_THE_FILES();
  const std::string path = kFolder + "/pci_crt.bit";
  const Bytes file = read_bytes(path);
  ASSERT_EQ(file.size(), 130085u);
  const Bytes data = with_trailer(reverse_bits(Bytes(file.end() - 130012, file.end())));
  expect_verdict(path, "", 0, &data);
}

INSTANTIATE_TEST_SUITE_P(Modelled, RealBitstreams, ::testing::ValuesIn(kModelled), file_test_name);
INSTANTIATE_TEST_SUITE_P(Unmodelled, RealBitstreams, ::testing::ValuesIn(kUnmodelled), file_test_name);
INSTANTIATE_TEST_SUITE_P(Modelled, ModelledBitstreams, ::testing::ValuesIn(kModelled), file_test_name);
