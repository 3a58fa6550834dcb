// The DOS programs in one DOSBox session against the Linux programs: the same files, settings and arguments give the same output, exit code, trace and data.
//
// Every case runs on DOS through the test runner KXRUN.COM (standard output
// and standard error in files, the exit code from function 4Dh) and on Linux
// through run_program. The simulated-card programs KXLOADS.COM and
// BITPUMPS.COM are compared with kxload-sim and bitpump-sim; the hardware
// programs KXLOAD.COM and BITPUMP.COM meet DOSBox's empty bus, where every
// port reads FF, and are compared with the -sim programs on a busy card.
// DOS writes CR LF where Linux writes LF; beyond that the output must be
// the same byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config_image.h"
#include "run_program.h"

namespace {

const std::string kKxloadSim = KXLOAD_SIM;
const std::string kBitpumpSim = BITPUMP_SIM;
const std::string kDosDir = KX20_DOS_DIR;  // empty when the DOS programs are not built

// StdioCheck is STDIOCHK.COM, the runtime's stream calls on a failing
// stream (stdio_check.cpp), which has no Linux counterpart.
enum Program { Kxload, Bitpump, StdioCheck };
enum Dos { Simulated, Hardware };

struct Case {
  const char* name;
  Program program;
  Dos dos;
  std::vector<std::string> args;
  std::vector<std::string> settings;  // KX20_SIM_*=value on both hosts (the simulated programs only)
  // Where the hosts differ on purpose, what DOS must give instead of what
  // Linux gives: exit code, standard error, and how the program ended (function 4Dh: 0 by itself, 1 by Ctrl-C).
  int dos_exit = -1;
  const char* dos_err = nullptr;
  unsigned dos_type = 0;
  // A break request at the program's n-th write call (KXRUN /BREAK:n).
  unsigned dos_break = 0;
  const char* dos_out = "";
  // Standard output on a floppy disk with room for one 512-byte cluster.
  bool full_disk = false;
  // The settings on Linux, where it names a thing otherwise (NUL is /dev/null); empty: `settings`.
  std::vector<std::string> linux_settings = {};
};

constexpr std::size_t kFullDiskRoom = 512;

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // KXLOAD: usage, loads, refusals, the forms of its port argument, card modes.
      {"KxloadNoArguments", Kxload, Simulated, {}, {}},
      {"KxloadOneArgument", Kxload, Simulated, {"S.BIT"}, {}},
      {"KxloadThreeArguments", Kxload, Simulated, {"S.BIT", "300", "X"}, {}},
      {"KxloadBit", Kxload, Simulated, {"S.BIT", "300"}, {}},
      {"KxloadProm", Kxload, Simulated, {"S.PRM", "300"}, {}},
      {"KxloadBitOver1MiB", Kxload, Simulated, {"BIG.BIT", "300"}, {}},
      {"KxloadPromOver1MiB", Kxload, Simulated, {"BIG.PRM", "300"}, {}},
      {"KxloadOneBlockBit", Kxload, Simulated, {"EXACT.BIT", "300"}, {}},
      {"KxloadLengthAbove2G", Kxload, Simulated, {"NEG.BIT", "300"}, {}},
      {"KxloadLongField", Kxload, Simulated, {"LONG.BIT", "300"}, {}},
      {"KxloadPromUnexaminedBytes", Kxload, Simulated, {"ODD.PRM", "300"}, {}},
      {"KxloadMissingFile", Kxload, Simulated, {"NOFILE.BIT", "300"}, {}},
      {"KxloadMissingFileBadPort", Kxload, Simulated, {"NOFILE.BIT", "XYZ"}, {}},
      {"KxloadDirectory", Kxload, Simulated, {"SUBDIR", "300"}, {}},
      {"KxloadTruncatedHeader", Kxload, Simulated, {"SHORT.BIT", "300"}, {}},
      {"KxloadFieldPastEnd", Kxload, Simulated, {"HEADER.BIT", "300"}, {}},
      {"KxloadLengthCutShort", Kxload, Simulated, {"LENCUT.BIT", "300"}, {}},
      {"KxloadNulInsideField", Kxload, Simulated, {"NULFLD.BIT", "300"}, {}},
      {"KxloadUnknownFile", Kxload, Simulated, {"UNKNOWN.BIN", "300"}, {}},
      {"KxloadBitLeadOnly", Kxload, Simulated, {"BADHDR.BIT", "300"}, {}},
      {"KxloadNoSyncWord", Kxload, Simulated, {"FF00.PRM", "300"}, {}},
      {"KxloadEmptyFile", Kxload, Simulated, {"EMPTY.PRM", "300"}, {}},
      {"KxloadPortNotHex", Kxload, Simulated, {"S.BIT", "XYZ"}, {}},
      {"KxloadPortAbove3FF", Kxload, Simulated, {"S.BIT", "400"}, {}},
      {"KxloadPortBelow100", Kxload, Simulated, {"S.BIT", "FF"}, {}},
      {"KxloadPortOdd", Kxload, Simulated, {"S.BIT", "3FF"}, {}},
      {"KxloadPortNegative", Kxload, Simulated, {"S.BIT", "-300"}, {}},
      {"KxloadPortEmpty", Kxload, Simulated, {"S.BIT", ""}, {}},
      {"KxloadPortPrefixOnly", Kxload, Simulated, {"S.BIT", "0x"}, {}},
      {"KxloadPortFrom2To32", Kxload, Simulated, {"S.BIT", "FFFFFFFFF"}, {}},
      {"KxloadPortPrefixed", Kxload, Simulated, {"S.PRM", "0x300"}, {}},
      {"KxloadPortPrefixedUpper", Kxload, Simulated, {"S.PRM", "0X300"}, {}},
      {"KxloadPortTrailingText", Kxload, Simulated, {"S.PRM", "300h"}, {}},
      {"KxloadPortLeadingBlank", Kxload, Simulated, {"S.PRM", " 300"}, {}},
      {"KxloadPortPlus", Kxload, Simulated, {"S.PRM", "+300"}, {}},
      {"KxloadPortNegativeWraps", Kxload, Simulated, {"S.PRM", "-FD00"}, {}},
      {"KxloadPortFiveDigits", Kxload, Simulated, {"S.PRM", "10300"}, {}},
      {"KxloadPort100", Kxload, Simulated, {"S.PRM", "100"}, {"KX20_SIM_BASE=100"}},
      {"KxloadPort3FE", Kxload, Simulated, {"S.PRM", "3fe"}, {"KX20_SIM_BASE=3FE"}},
      // A stream cut before its START: the FPGA (mode fpga) does not finish,
      // the old rule of mode sync (the sync word seen) lets it pass.
      {"KxloadCutStream", Kxload, Simulated, {"CUT.PRM", "300"}, {}},
      {"KxloadCardSync", Kxload, Simulated, {"S.BIT", "300"}, {"KX20_SIM_CARD=sync"}},
      {"KxloadCutStreamSync", Kxload, Simulated, {"CUT.PRM", "300"}, {"KX20_SIM_CARD=sync"}},
      {"KxloadCardBusy", Kxload, Simulated, {"S.BIT", "300"}, {"KX20_SIM_CARD=busy"}},
      {"KxloadCardNever", Kxload, Simulated, {"S.BIT", "300"}, {"KX20_SIM_CARD=never"}},
      {"KxloadCardLate", Kxload, Simulated, {"S.PRM", "300"}, {"KX20_SIM_CARD=late:5"}},
      {"KxloadCardTooLate", Kxload, Simulated, {"S.PRM", "300"}, {"KX20_SIM_CARD=late:20001"}},
      {"KxloadCardDropsInConfirm", Kxload, Simulated, {"S.PRM", "300"}, {"KX20_SIM_CARD=drop:50"}},
      {"KxloadCardDropsAfter", Kxload, Simulated, {"S.PRM", "300"}, {"KX20_SIM_CARD=drop:150"}},
      {"KxloadStatusBits", Kxload, Simulated, {"S.BIT", "300"}, {"KX20_SIM_STATUS_BITS=FE"}},
      {"KxloadCardElsewhere", Kxload, Simulated, {"S.BIT", "300"}, {"KX20_SIM_BASE=2A0"}},
      {"KxloadSimUnknownVariable", Kxload, Simulated, {"S.BIT", "300"}, {"KX20_SIM_COLOR=1"}},
      // Trace or data named by the case itself: neither may be the file to
      // load, nor may both be one file; nothing is emptied then.
      {"KxloadTraceIsTheConfigFile", Kxload, Simulated, {"S.BIT", "300"}, {"KX20_SIM_TRACE=S.BIT"}},
      {"BitpumpDataIsTheConfigFile", Bitpump, Simulated, {"S.BIT", "300"}, {"KX20_SIM_DATA=S.BIT"}},
      {"KxloadDataIsTheTrace", Kxload, Simulated, {"S.PRM", "300"},
       {"KX20_SIM_TRACE=T.TXT", "KX20_SIM_DATA=T.TXT"}},
      // DOS knows a file by its full name: another name for it is found out.
      {"BitpumpTraceIsTheConfigFileByFullName", Bitpump, Simulated, {"S.BIT", "300"},
       {"KX20_SIM_TRACE=C:\\F\\S.BIT"}, 125,
       "kx20-sim: KX20_SIM_TRACE: 'C:\\F\\S.BIT' is the configuration file to be loaded\n"},
      // The null device keeps nothing: it may take both files.
      {"KxloadTraceAndDataOnNul", Kxload, Simulated, {"S.PRM", "300"},
       {"KX20_SIM_TRACE=NUL", "KX20_SIM_DATA=NUL"}, -1, nullptr, 0, 0, "", false,
       {"KX20_SIM_TRACE=/dev/null", "KX20_SIM_DATA=/dev/null"}},
      {"BitpumpTraceAndDataOnNul", Bitpump, Simulated, {"S.PRM", "300"},
       {"KX20_SIM_TRACE=NUL", "KX20_SIM_DATA=NUL"}, -1, nullptr, 0, 0, "", false,
       {"KX20_SIM_TRACE=/dev/null", "KX20_SIM_DATA=/dev/null"}},
      {"KxloadSimBadCardMode", Kxload, Simulated, {"S.BIT", "300"}, {"KX20_SIM_CARD=sometimes"}},
      // DOS gives every program every port: there is no refusal to simulate,
      // and KXLOAD on DOS has no exit code 105.
      {"KxloadSimDenyIsNotDos", Kxload, Simulated, {"S.BIT", "300"}, {"KX20_SIM_CARD=deny"},
       125, "kx20-sim: KX20_SIM_CARD: deny: this host never refuses a program its ports\n"},

      // BITPUMP: usage, loads, refusals, its own port reader, card modes.
      {"BitpumpNoArguments", Bitpump, Simulated, {}, {}},
      {"BitpumpOneArgument", Bitpump, Simulated, {"S.BIT"}, {}},
      {"BitpumpExtraArguments", Bitpump, Simulated, {"S.BIT", "300", "X", "Y"}, {}},
      {"BitpumpBit", Bitpump, Simulated, {"S.BIT", "300"}, {}},
      {"BitpumpProm", Bitpump, Simulated, {"S.PRM", "300"}, {}},
      {"BitpumpBitOver1MiB", Bitpump, Simulated, {"BIG.BIT", "300"}, {}},
      {"BitpumpPromOver1MiB", Bitpump, Simulated, {"BIG.PRM", "300"}, {}},
      {"BitpumpOneBlockBit", Bitpump, Simulated, {"EXACT.BIT", "300"}, {}},
      {"BitpumpNegativeLength", Bitpump, Simulated, {"NEG.BIT", "300"}, {}},
      {"BitpumpLongField", Bitpump, Simulated, {"LONG.BIT", "300"}, {}},
      {"BitpumpEmptyFile", Bitpump, Simulated, {"EMPTY.PRM", "300"}, {}},
      {"BitpumpMissingFile", Bitpump, Simulated, {"NOFILE.BIT", "300"}, {}},
      {"BitpumpDirectory", Bitpump, Simulated, {"SUBDIR", "300"}, {}},
      {"BitpumpTruncatedHeader", Bitpump, Simulated, {"SHORT.BIT", "300"}, {}},
      {"BitpumpBitLeadOnly", Bitpump, Simulated, {"BADHDR.BIT", "300"}, {}},
      {"BitpumpNoSyncWord", Bitpump, Simulated, {"FF4.PRM", "300"}, {}},
      {"BitpumpNoPadding", Bitpump, Simulated, {"FF00.PRM", "300"}, {}},
      {"BitpumpPromUnexaminedBytes", Bitpump, Simulated, {"ODD.PRM", "300"}, {}},
      {"BitpumpUnknownFile", Bitpump, Simulated, {"UNKNOWN.BIN", "300"}, {}},
      {"BitpumpPortPrefixed", Bitpump, Simulated, {"S.BIT", "0x300"}, {}},
      {"BitpumpPortDollar", Bitpump, Simulated, {"S.BIT", "$300"}, {}},
      {"BitpumpPortAbove3F0", Bitpump, Simulated, {"S.BIT", "3F1"}, {}},
      {"BitpumpPortBelow100", Bitpump, Simulated, {"S.BIT", "FF"}, {}},
      {"BitpumpPortFiveDigitsHigh", Bitpump, Simulated, {"S.BIT", "1FFFF"}, {}},
      {"BitpumpPortEmpty", Bitpump, Simulated, {"S.BIT", ""}, {}},
      {"BitpumpPortLowerCase", Bitpump, Simulated, {"S.PRM", "3f0"}, {"KX20_SIM_BASE=3F0"}},
      {"BitpumpPortOdd", Bitpump, Simulated, {"S.PRM", "301"}, {"KX20_SIM_BASE=301"}},
      {"BitpumpPort100", Bitpump, Simulated, {"S.PRM", "100"}, {"KX20_SIM_BASE=100"}},
      {"BitpumpPortFiveDigits", Bitpump, Simulated, {"S.PRM", "10300"}, {}},
      {"BitpumpCutStream", Bitpump, Simulated, {"CUT.PRM", "300"}, {}},
      {"BitpumpCardSync", Bitpump, Simulated, {"S.BIT", "300"}, {"KX20_SIM_CARD=sync"}},
      {"BitpumpCutStreamSync", Bitpump, Simulated, {"CUT.PRM", "300"}, {"KX20_SIM_CARD=sync"}},
      {"BitpumpCardBusy", Bitpump, Simulated, {"S.BIT", "300"}, {"KX20_SIM_CARD=busy"}},
      {"BitpumpCardNever", Bitpump, Simulated, {"S.BIT", "300"}, {"KX20_SIM_CARD=never"}},
      {"BitpumpCardLate", Bitpump, Simulated, {"S.PRM", "300"}, {"KX20_SIM_CARD=late:11"}},
      {"BitpumpCardTooLate", Bitpump, Simulated, {"S.PRM", "300"}, {"KX20_SIM_CARD=late:12"}},
      {"BitpumpCardDropsAtTest", Bitpump, Simulated, {"S.PRM", "300"}, {"KX20_SIM_CARD=drop:11"}},
      {"BitpumpCardDropsBefore", Bitpump, Simulated, {"S.PRM", "300"}, {"KX20_SIM_CARD=drop:5"}},
      {"BitpumpStatusBits", Bitpump, Simulated, {"S.BIT", "300"}, {"KX20_SIM_STATUS_BITS=FE"}},
      {"BitpumpCardElsewhere", Bitpump, Simulated, {"S.BIT", "300"}, {"KX20_SIM_BASE=2A0"}},
      {"BitpumpSimDenyIsNotDos", Bitpump, Simulated, {"S.BIT", "300"}, {"KX20_SIM_CARD=deny"},
       125, "kx20-sim: KX20_SIM_CARD: deny: this host never refuses a program its ports\n"},
      // Ctrl-C, as DOS raises it during the first write (the marks before the
      // first block): BITPUMP ends at once with 255 and no message, and the
      // text it held back is dropped.
      {"BitpumpBreakEndsAt255", Bitpump, Simulated, {"S.BIT", "300"}, {}, 255, "", 0, 1},
      // KXLOAD sets no break handler; DOS's own would end it with
      // errorlevel 0, which a batch file takes for success: it ends with
      // 255 and no message, here before its first write (the header report,
      // held back until then).
      {"KxloadBreakIsNoSuccess", Kxload, Simulated, {"S.BIT", "300"}, {}, 255, "", 0, 1},
      // During the second write: the text of the first (the marks before the
      // first block, held back until then) is out, nothing after it.
      {"BitpumpBreakLaterInTheLoad", Bitpump, Simulated, {"BIG.PRM", "300"}, {}, 255, "", 0, 2,
       "\nLooks like a PROM file\n* "},

      // Standard output on a disk that takes only the first 512 bytes of
      // the report. BITPUMP's flush before the first block is cut short:
      // run-time error 101, the disk write error, which is also its exit
      // code, reported on standard error. KXLOAD, as on Linux, does not
      // check its output and ends as it would have.
      {"BitpumpStdoutOnFullDisk", Bitpump, Simulated, {"LONG4.BIT", "300"}, {}, 101,
       "Runtime error 101 at 0001:0002.\n", 0, 0, "", true},
      {"KxloadStdoutOnFullDisk", Kxload, Simulated, {"LONG4.BIT", "300"}, {}, -1, nullptr, 0, 0, "", true},

      // The hardware programs on DOSBox's empty bus.
      {"KxloadHardwareNoArguments", Kxload, Hardware, {}, {}},
      {"KxloadHardwareEmptyBusBit", Kxload, Hardware, {"S.BIT", "300"}, {}},
      {"KxloadHardwareEmptyBusProm", Kxload, Hardware, {"S.PRM", "2A0"}, {}},
      {"KxloadHardwareBadPort", Kxload, Hardware, {"S.BIT", "3FF"}, {}},
      {"KxloadHardwareMissingFile", Kxload, Hardware, {"NOFILE.BIT", "300"}, {}},
      {"KxloadHardwareUnknownFile", Kxload, Hardware, {"UNKNOWN.BIN", "300"}, {}},
      {"BitpumpHardwareNoArguments", Bitpump, Hardware, {}, {}},
      {"BitpumpHardwareEmptyBus", Bitpump, Hardware, {"S.BIT", "300"}, {}},
      {"BitpumpHardwareBadPort", Bitpump, Hardware, {"S.BIT", "3F1"}, {}},
      {"BitpumpHardwareNotHex", Bitpump, Hardware, {"S.BIT", "0x300"}, {}},
      {"BitpumpHardwareMissingFile", Bitpump, Hardware, {"NOFILE.BIT", "300"}, {}},

      // The runtime: a call whose write fails reports it, also on a stream
      // that had failed before; the text of the failed calls is dropped.
      {"RuntimeStreamCallsReportTheirOwnFailure", StdioCheck, Hardware, {}, {}, 0, "", 0, 0,
       "fprintf, unbuffered: -1 -1 3 abc\n"
       "fputs, unbuffered: -1 -1 0 abc\n"
       "fputc, unbuffered: -1 -1 120 x\n"
       "fwrite, unbuffered: 0 0 3 abc\n"
       "fprintf past the buffer: -1 -1 20 0123456789ABCDEFGHIJ\n"},
  };
  return all;
}

// The cases that load the card from start to end.
const std::string kLoads[] = {
    "KxloadBit", "KxloadProm", "KxloadBitOver1MiB", "KxloadPromOver1MiB", "KxloadOneBlockBit",
    "KxloadLengthAbove2G", "KxloadLongField", "KxloadPromUnexaminedBytes", "KxloadPortPrefixed",
    "KxloadPortPrefixedUpper", "KxloadPortTrailingText", "KxloadPortLeadingBlank", "KxloadPortPlus",
    "KxloadPortNegativeWraps", "KxloadPortFiveDigits", "KxloadPort100", "KxloadPort3FE",
    "KxloadCardLate", "KxloadCardDropsAfter", "KxloadStatusBits", "KxloadCardSync",
    "KxloadCutStreamSync", "KxloadTraceAndDataOnNul",
    "BitpumpTraceAndDataOnNul", "BitpumpExtraArguments", "BitpumpBit", "BitpumpProm", "BitpumpBitOver1MiB",
    "BitpumpPromOver1MiB", "BitpumpOneBlockBit", "BitpumpNegativeLength", "BitpumpPortLowerCase",
    "BitpumpPortOdd", "BitpumpPort100", "BitpumpPortFiveDigits", "BitpumpCardLate",
    "BitpumpCardDropsBefore", "BitpumpStatusBits", "BitpumpCardSync", "BitpumpCutStreamSync",
};

// The input files, in the folder that is the current directory on both hosts.
void write_inputs(const std::string& dir) {
  auto put = [&](const char* name, const Bytes& bytes) { ASSERT_TRUE(write_file(dir + "/" + name, bytes)) << name; };
  auto bit = [](const Bytes& card_order, const std::string& design = "kx20_io_top.ncd",
                const std::uint32_t* declared = nullptr) {
    return make_bit_file(nul_ended(design), nul_ended("2s50pq208"), nul_ended("2026/12/01"),
                         nul_ended("09:30:00"), reverse_bits(card_order), declared);
  };
  const Bytes image = sample_image();
  // Over 1 MiB: a whole stream, then the zeros that follow its DESYNC, which
  // the FPGA passes over (they keep the trace, one line per run, small).
  Bytes big = make_card_image(6000, 7);
  big.resize(1048576 + 5000, 0x00);

  const Bytes s_bit = sample_bit_file();
  put("S.BIT", s_bit);
  put("S.PRM", image);
  put("CUT.PRM", Bytes(image.begin(), image.begin() + image.size() / 2));
  put("BIG.BIT", bit(big));
  put("BIG.PRM", big);
  Bytes exact = bit(make_card_image(8192 - (s_bit.size() - image.size()), 3));
  put("EXACT.BIT", exact);
  const std::uint32_t negative = 0x80000010u;
  put("NEG.BIT", bit(make_card_image(3000, 4), "kx20_io_top.ncd", &negative));
  put("LONG.BIT", bit(make_card_image(3000, 5), std::string(299, 'L')));
  put("SHORT.BIT", Bytes(s_bit.begin(), s_bit.begin() + 13));
  // Cut inside the fourth field's text: its first four characters are shown.
  put("HEADER.BIT", Bytes(s_bit.begin(), s_bit.begin() + 14 + 19 + 13 + 14 + 2 + 4));
  put("LENCUT.BIT", Bytes(s_bit.begin(), s_bit.begin() + (s_bit.size() - image.size()) - 2));
  put("NULFLD.BIT", bit(image, std::string("ab\0cd", 5)));
  put("UNKNOWN.BIN", Bytes{'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26});
  put("BADHDR.BIT", Bytes{0x00, 0x09, 0x00});
  put("FF4.PRM", Bytes{0xFF, 0xFF, 0xFF, 0xFF});
  Bytes ff00 = image;
  ff00[1] = 0x00;
  ff00[4] = 0x12;
  put("FF00.PRM", ff00);
  Bytes odd = image;
  odd[1] = odd[2] = odd[3] = 0x00;
  put("ODD.PRM", odd);
  put("EMPTY.PRM", Bytes{});
  put("LONG4.BIT", make_bit_file(nul_ended(std::string(250, 'D')), nul_ended(std::string(250, 'P')),
                                 nul_ended(std::string(250, 'T')), nul_ended(std::string(250, 'M')),
                                 reverse_bits(make_card_image(kMinCardImage, 6))));
  std::filesystem::create_directory(dir + "/SUBDIR");
}

// A 160 KiB FAT12 floppy image whose one file, FILL.BIN, takes every
// cluster but `free_clusters` (512 bytes each).
Bytes nearly_full_floppy(unsigned free_clusters) {
  constexpr unsigned kSector = 512, kSectors = 320, kReserved = 1, kFats = 2, kFatSectors = 1,
                     kRootEntries = 64;
  constexpr unsigned kDataStart = kReserved + kFats * kFatSectors + kRootEntries * 32 / kSector;
  constexpr unsigned kClusters = kSectors - kDataStart;
  Bytes image(kSectors * kSector, 0);
  auto put16 = [&](std::size_t at, unsigned v) {
    image[at] = static_cast<std::uint8_t>(v);
    image[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, unsigned v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  const std::uint8_t jump[] = {0xEB, 0x3C, 0x90};
  std::memcpy(&image[0], jump, sizeof jump);
  std::memcpy(&image[3], "KX20TEST", 8);
  put16(11, kSector);
  image[13] = 1;  // sectors per cluster
  put16(14, kReserved);
  image[16] = kFats;
  put16(17, kRootEntries);
  put16(19, kSectors);
  image[21] = 0xFE;  // media: 160 KiB, single-sided, 8 sectors per track
  put16(22, kFatSectors);
  put16(24, 8);  // sectors per track
  put16(26, 1);  // heads
  image[510] = 0x55;
  image[511] = 0xAA;
  // FAT12: twelve bits per cluster; FILL.BIN is the chain 2, 3, ... to its end.
  Bytes fat(kFatSectors * kSector, 0);
  auto set_fat = [&](unsigned cluster, unsigned value) {
    std::size_t at = cluster * 3 / 2;
    if (cluster & 1) {
      fat[at] = static_cast<std::uint8_t>((fat[at] & 0x0F) | ((value << 4) & 0xF0));
      fat[at + 1] = static_cast<std::uint8_t>(value >> 4);
    } else {
      fat[at] = static_cast<std::uint8_t>(value);
      fat[at + 1] = static_cast<std::uint8_t>((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
  };
  set_fat(0, 0xFFE);
  set_fat(1, 0xFFF);
  const unsigned used = kClusters - free_clusters;
  for (unsigned i = 0; i < used; ++i) set_fat(2 + i, i + 1 == used ? 0xFFF : 3 + i);
  for (unsigned f = 0; f < kFats; ++f)
    std::memcpy(&image[(kReserved + f * kFatSectors) * kSector], fat.data(), fat.size());
  const std::size_t entry = (kReserved + kFats * kFatSectors) * kSector;
  std::memcpy(&image[entry], "FILL    BIN", 11);
  image[entry + 11] = 0x20;  // archive
  put16(entry + 26, 2);
  put32(entry + 28, used * kSector);
  return image;
}

std::string case_id(std::size_t index) {
  char id[24];
  std::snprintf(id, sizeof id, "C%03zu", index + 1);
  return id;
}

const char* dos_program(const Case& c) {
  if (c.program == StdioCheck) return "STDIOCHK.COM";
  if (c.program == Kxload) return c.dos == Simulated ? "KXLOADS.COM" : "KXLOAD.COM";
  return c.dos == Simulated ? "BITPUMPS.COM" : "BITPUMP.COM";
}

// An argument as a DOS command line carries it: in quotes when empty or blank.
std::string dos_argument(const std::string& a) {
  return a.empty() || a.find(' ') != std::string::npos ? "\"" + a + "\"" : a;
}

std::string variable_name(const std::string& setting) { return setting.substr(0, setting.find('=')); }

// A case that names the trace or data file itself gets no files of the test's.
bool names_own_files(const Case& c) {
  for (const std::string& s : c.settings)
    if (variable_name(s) == "KX20_SIM_TRACE" || variable_name(s) == "KX20_SIM_DATA") return true;
  return false;
}

// The batch file DOSBox runs: for each case, every KX20_SIM_ variable of the
// table set or cleared, then the runner.
std::string batch_file() {
  std::vector<std::string> names = {"KX20_SIM_TRACE", "KX20_SIM_DATA"};
  for (const Case& c : cases())
    for (const std::string& s : c.settings)
      if (std::find(names.begin(), names.end(), variable_name(s)) == names.end()) names.push_back(variable_name(s));
  std::string bat = "@ECHO OFF\r\nC:\r\nCD \\F\r\n";
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const Case& c = cases()[i];
    const std::string id = case_id(i);
    std::vector<std::string> values;
    for (const std::string& name : names) {
      std::string value;
      for (const std::string& s : c.settings)
        if (variable_name(s) == name) value = s.substr(name.size() + 1);
      if (c.dos == Simulated && !names_own_files(c) && name == "KX20_SIM_TRACE") value = "C:\\O\\" + id + ".TRC";
      if (c.dos == Simulated && !names_own_files(c) && name == "KX20_SIM_DATA") value = "C:\\O\\" + id + ".DAT";
      bat += "SET " + name + "=" + value + "\r\n";
    }
    bat += "C:\\KXRUN.COM ";
    if (c.dos_break != 0) bat += "/BREAK:" + std::to_string(c.dos_break) + " ";
    const std::string out = (c.full_disk ? "A:\\" : "C:\\O\\") + id + ".OUT";
    bat += out + " C:\\O\\" + id + ".ERR C:\\O\\" + id + ".RC C:\\" +
           dos_program(c);
    for (const std::string& a : c.args) bat += " " + dos_argument(a);
    bat += "\r\n";
    // What the disk took comes to C:, and the disk is as full as before for the next case.
    if (c.full_disk) bat += "COPY " + out + " C:\\O\\ >NUL\r\nDEL " + out + "\r\n";
  }
  return bat;
}

std::string find_dosbox() {
  // KX20_DOSBOX names another build of it; otherwise the one on the PATH.
  if (const char* explicit_path = std::getenv("KX20_DOSBOX"); explicit_path != nullptr && *explicit_path)
    return access(explicit_path, X_OK) == 0 ? explicit_path : "";
  return find_in_path("dosbox");
}

// CR LF on the DOS console reads as LF; a lone LF would be a line DOS did not end as DOS does.
std::string dos_text_as_linux(const std::string& text, bool& lone_lf) {
  std::string out;
  lone_lf = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lone_lf = true;
    out += text[i];
  }
  return out;
}

class DosPrograms : public ::testing::TestWithParam<std::size_t> {
 public:
  static void SetUpTestSuite() {
    // Said once for the whole suite, whose cases all skip with it.
    if (kDosDir.empty()) {
      skip_reason_ = NO_DOS_REASON;
      GTEST_SKIP() << skip_reason_;
    }
    dosbox_ = find_dosbox();
    if (dosbox_.empty()) {
      skip_reason_ = missing_tool("dosbox", "dosbox");
      GTEST_SKIP() << skip_reason_;
    }
    dir_ = new TempDir;
    const std::string c = dir_->file("C");
    std::filesystem::create_directories(c + "/F");
    std::filesystem::create_directories(c + "/O");
    write_inputs(c + "/F");
    for (const char* com : {"KXLOAD.COM", "KXLOADS.COM", "BITPUMP.COM", "BITPUMPS.COM", "KXRUN.COM", "STDIOCHK.COM"}) {
      std::error_code ec;
      std::filesystem::copy_file(kDosDir + "/" + com, c + "/" + com, ec);
      if (ec) {
        setup_error_ = "cannot copy " + kDosDir + "/" + com + ": " + ec.message();
        return;
      }
    }
    write_file(dir_->file("A.IMG"), nearly_full_floppy(kFullDiskRoom / 512));
    write_file(c + "/RUNALL.BAT", [] {
      std::string b = batch_file();
      return Bytes(b.begin(), b.end());
    }());
    const std::string conf = dir_->file("dosbox.conf");
    const std::string text =
        // A 386, the oldest processor the programs are for: an instruction
        // it lacks stops the program there.
        "[sdl]\nnosound=true\n[dosbox]\nmemsize=16\n[cpu]\ncore=dynamic\ncputype=386\ncycles=max\n"
        "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\nmount c \"" + c +
        "\"\nimgmount a \"" + dir_->file("A.IMG") + "\" -t floppy\nc:\ncall c:\\runall.bat\nexit\n";
    write_file(conf, Bytes(text.begin(), text.end()));
    RunOptions o;
    o.trace_and_data = false;
    o.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + dir_->path()};
    o.timeout_seconds = 120;
    RunResult r = run_program(dosbox_, {"-conf", conf, "-noconsole"}, o);
    if (!r.exited) setup_error_ = "dosbox did not end within 120 s:\n" + r.err;
  }

  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

 protected:
  static std::string dos_file(const std::string& id, const char* extension) {
    return dir_->file("C/O/" + id + extension);
  }

  static inline std::string skip_reason_, setup_error_, dosbox_;
  static inline TempDir* dir_ = nullptr;
};

TEST_P(DosPrograms, SameAsOnLinux) {
  if (!skip_reason_.empty()) GTEST_SKIP();
  ASSERT_EQ(setup_error_, "");
  const Case& c = cases()[GetParam()];
  const std::string id = case_id(GetParam());

  // DOS.
  const std::string rc = read_text(dos_file(id, ".RC"));
  unsigned dos_exit = 0, type = 0;
  ASSERT_EQ(std::sscanf(rc.c_str(), "EXIT %u TYPE %u", &dos_exit, &type), 2)
      << "the runner recorded no end for " << id << ": '" << rc << "'";
  EXPECT_EQ(type, c.dos_type) << "how it ended (0: by itself, 1: Ctrl-C, 2: critical error)";
  bool lone_out = false, lone_err = false;
  const std::string dos_out = dos_text_as_linux(read_text(dos_file(id, ".OUT")), lone_out);
  const std::string dos_err = dos_text_as_linux(read_text(dos_file(id, ".ERR")), lone_err);
  EXPECT_FALSE(lone_out) << "a line on standard output ends with LF alone, not CR LF";
  EXPECT_FALSE(lone_err) << "a line on standard error ends with LF alone, not CR LF";

  // The file to load stays whole whatever a case did with it.
  if (names_own_files(c)) {
    EXPECT_TRUE(read_bytes(dir_->file("C/F/S.BIT")) == sample_bit_file()) << "S.BIT was changed";
  }

  if (c.dos_exit >= 0 && !c.full_disk) {
    EXPECT_EQ(static_cast<int>(dos_exit), c.dos_exit);
    EXPECT_EQ(dos_err, c.dos_err);
    EXPECT_EQ(dos_out, c.dos_out);
    // A simulator that refused its settings has created no file.
    if (c.dos_exit == 125) {
      EXPECT_FALSE(std::filesystem::exists(dos_file(id, ".TRC")));
    }
    return;
  }

  // Linux, in a folder with the same files; a hardware case meets a busy card.
  RunOptions o;
  const std::string folder = dir_->file("C/F");
  o.cwd = folder.c_str();
  o.env = c.linux_settings.empty() ? c.settings : c.linux_settings;
  o.trace_and_data = !names_own_files(c);
  if (c.dos == Hardware) {
    o.env = {"KX20_SIM_CARD=busy"};
    o.trace_and_data = false;
  }
  RunResult linux_run = run_program(c.program == Kxload ? kKxloadSim : kBitpumpSim, c.args, o);
  ASSERT_TRUE(linux_run.exited);

  if (c.full_disk) {
    // The disk holds what fitted of the DOS text, that is of the Linux
    // text with each LF as CR LF.
    std::string dos_text;
    for (char ch : linux_run.out) dos_text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    ASSERT_GT(dos_text.size(), kFullDiskRoom) << "the case must fill the disk";
    EXPECT_EQ(read_text(dos_file(id, ".OUT")), dos_text.substr(0, kFullDiskRoom));
    EXPECT_EQ(static_cast<int>(dos_exit), c.dos_exit >= 0 ? c.dos_exit : linux_run.exit_code);
    EXPECT_EQ(dos_err, c.dos_err != nullptr ? std::string(c.dos_err) : linux_run.err);
    return;
  }
  // Equal results are not enough where the case is there to show a load.
  if (std::find(std::begin(kLoads), std::end(kLoads), std::string(c.name)) != std::end(kLoads)) {
    EXPECT_EQ(linux_run.exit_code, 0) << "the case no longer loads the card";
  }
  EXPECT_EQ(static_cast<int>(dos_exit), linux_run.exit_code);
  EXPECT_EQ(dos_out, linux_run.out);
  EXPECT_EQ(dos_err, linux_run.err);
  if (c.dos == Simulated) {
    EXPECT_EQ(std::filesystem::exists(dos_file(id, ".TRC")), linux_run.trace_exists);
    // Compared whole, not with EXPECT_EQ's listing of a megabyte apart.
    const std::string dos_trace = read_text(dos_file(id, ".TRC"));
    EXPECT_TRUE(dos_trace == linux_run.trace)
        << "trace differs: DOS " << dos_trace.size() << " bytes, Linux " << linux_run.trace.size();
    const Bytes dos_data = read_bytes(dos_file(id, ".DAT"));
    EXPECT_TRUE(dos_data == linux_run.data)
        << "data differ: DOS " << dos_data.size() << " bytes, Linux " << linux_run.data.size();
  }
}

// Every name in the list of loads is a case: a misspelt one would drop its check.
TEST(DosCases, EveryLoadNamedIsACase) {
  for (const std::string& name : kLoads) {
    bool found = false;
    for (const auto& c : cases()) found = found || name == c.name;
    EXPECT_TRUE(found) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DosPrograms, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(cases()[info.param].name);
                         });

}  // namespace
