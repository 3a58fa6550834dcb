// End-to-end runs of both -sim programs on configuration streams, whole, cut and damaged: the card in fpga mode loads only what the FPGA would, and says why it did not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_image.h"
#include "config_stream.h"
#include "card_verdict.h"
#include "run_program.h"

namespace {

Bytes bit_file_of(const Bytes& bit_order) {
  return make_bit_file(nul_ended("top.ncd"), nul_ended("2s50pq208"), nul_ended("2026/12/01"),
                       nul_ended("09:30:00"), bit_order);
}

// A BIT file holds the stream in BIT order; KXLOAD sends it reversed, BITPUMP
// its four length bytes first. A PROM file holds it in card order, sent as it is.
struct Form {
  const char* name;
  Bytes file;
  Bytes kxload_sends;
  Bytes bitpump_sends;
  std::size_t bitpump_ahead;  // bytes BITPUMP sends before the stream's first
};

Form bit_form(const Bytes& bit_order) {
  const Bytes file = bit_file_of(bit_order);
  return {"BIT file", file, reverse_bits(bit_order),
          reverse_bits(Bytes(file.end() - static_cast<long>(bit_order.size() + 4), file.end())), 4};
}

Form prom_form(const Bytes& bit_order) {
  const Bytes card_order = reverse_bits(bit_order);
  return {"PROM file", card_order, card_order, card_order, 0};
}

// Runs both programs on the file at 0x300, with the simulator's files on or
// off (the data path differs), and checks each one's verdict: a load (`why`
// empty), or its own failure for DONE staying low followed by the card's
// reason, on standard error and as the trace's last line.
void expect_verdict(const TempDir& dir, const Form& form, const std::string& why, std::size_t at, bool recording,
                    const std::vector<std::string>& env = {}, const std::string* bitpump_why = nullptr) {
  const std::string path = dir.write(form.name, form.file);
  const bool loads = why.empty();
  RunOptions o;
  o.trace_and_data = recording;
  o.env = env;

  RunResult k = run_program(KXLOAD_SIM, {path, "300"}, o);
  EXPECT_TRUE(k.exited) << "kxload-sim: signal " << k.signal;
  if (loads) {
    EXPECT_EQ(k.exit_code, 0) << "kxload-sim:\n" << k.err;
    EXPECT_TRUE(ends_with(k.out, kKxloadDone)) << k.out;
    EXPECT_EQ(k.err, "");
  } else {
    const std::string said = card_reason(why, at);
    EXPECT_EQ(k.exit_code, 102) << "kxload-sim";
    EXPECT_EQ(k.err, kKxloadNotCompleted + said);
    if (recording) {
      EXPECT_TRUE(ends_with(k.trace, "\n# " + said)) << k.trace.substr(k.trace.size() - 200);
    }
  }
  if (recording) {
    EXPECT_EQ(k.data, loads ? with_trailer(form.kxload_sends) : form.kxload_sends) << "kxload-sim";
  }

  RunResult b = run_program(BITPUMP_SIM, {path, "300"}, o);
  EXPECT_TRUE(b.exited) << "bitpump-sim: signal " << b.signal;
  EXPECT_EQ(b.exit_code, loads ? 0 : 2) << "bitpump-sim:\n" << b.out;
  EXPECT_TRUE(ends_with(b.out, loads ? kBitpumpDone : kBitpumpNotHigh)) << b.out;
  EXPECT_EQ(b.err, loads ? "" : card_reason(bitpump_why ? *bitpump_why : why, at + form.bitpump_ahead));
  if (recording) {
    EXPECT_EQ(b.data, loads ? with_trailer(form.bitpump_sends) : form.bitpump_sends) << "bitpump-sim";
  }
}

Bytes cut(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(StreamCheck, WholeCutAndDamagedStreamsThroughBothPrograms) {
  const ConfigStream s = make_config_stream();
  const Bytes& whole = s.bytes;
  StreamOptions no_desync_options;
  no_desync_options.desync = false;
  const Bytes without_desync = make_config_stream(no_desync_options).bytes;
  StreamOptions check_words_options;
  check_words_options.check_words = true;
  const Bytes with_check_words = make_config_stream(check_words_options).bytes;
  StreamOptions no_checks_options;
  no_checks_options.crc_checks = false;
  const ConfigStream no_checks = make_config_stream(no_checks_options);

  // The default stream: 16-bit CRC over 4-bit addresses, 64 frame words from
  // byte 68, its CRC write at 352, START at 360, control at 368, the final
  // CRC write at 376, DESYNC at 384, 400 bytes.
  ASSERT_EQ(whole.size(), 400u);
  const StreamPacket& frames = s.packet("frame data, Type 2");
  const StreamPacket& start = s.packet("START");
  Bytes type_011 = whole;
  put_word(type_011, s.packet("mask").offset, 0x60000000 | (kRegisterMask << kType1RegisterShift) | 1);
  Bytes no_start = no_checks.bytes;
  put_word(no_start, no_checks.packet("START").offset, kNoopWord);
  put_word(no_start, no_checks.packet("START").offset + 4, kNoopWord);
  Bytes no_sync = whole;
  put_word(no_sync, 4, kDummyWord);
  // A family with 16-bit words: AA99 alone, then its packets.
  Bytes sync_16_bit = concat({0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99}, Bytes(whole.begin() + 8, whole.end()));
  // Garbage after DESYNC: headers of no valid type, a read packet, random
  // bytes and part of a word.
  Bytes garbage = whole;
  append_words(garbage, {0xE0000000, 0x60000000, type1_header(kOpcodeRead, 7, 1), kDummyWord});
  garbage = concat(garbage, pseudo_random_bytes(37, 5));
  // Spartan-II's end: no DESYNC, zero words after the last CRC write.
  Bytes zero_padding = without_desync;
  append_words(zero_padding, {0, 0, 0, 0});
  // One bit flipped in the middle of the frame data (BIT order byte 194,
  // bit 4), and one in the control word after START.
  Bytes frame_bit = whole;
  frame_bit.at(frames.offset + frames.size / 2) ^= 0x10;
  Bytes control_bit = whole;
  control_bit.at(s.packet("control").end() - 1) ^= 0x10;

  struct Case {
    const char* name;
    Bytes stream;     // BIT order
    const char* why;  // "" where it loads; "{at}" is byte `at` of the stream
    std::size_t at;
    bool prom_too;  // a PROM file of it is one: FF FF FF FF and the sync word lead
  } cases[] = {
      {"whole stream", whole, "", 0, true},
      {"whole stream without DESYNC", without_desync, "", 0, true},
      {"whole stream with the frames' check words", with_check_words, "", 0, true},
      {"whole stream with its CRC check turned off", no_checks.bytes, "", 0, true},
      {"garbage after DESYNC", garbage, "", 0, true},
      {"zero words after the last packet, as Spartan-II ends", zero_padding, "", 0, true},
      {"cut inside the frame data", cut(whole, frames.offset + frames.size / 2),
       "the stream ended inside the frame data (word 32 of 64)", 0, true},
      {"cut just before START", cut(whole, start.offset), "the stream ended without a START command", 0, true},
      // After START the FPGA starts up, whatever follows.
      {"cut right after START", cut(whole, start.end()), "", 0, true},
      {"cut inside a header after START", cut(whole, s.packet("control").offset + 2), "", 0, true},
      {"cut inside the padding of a stream without DESYNC", cut(without_desync, without_desync.size() - 1), "", 0,
       true},
      {"header of type 011", type_011, "a bad packet header at byte {at}: 0x6000C001 (type 3)", 36, true},
      {"read packet before START", insert_words(whole, start.offset, {type1_header(kOpcodeRead, 7, 1)}),
       "a bad packet header at byte {at}: 0x2800E001 (a read)", 360, true},
      {"Type 2 without a Type 1 before it", insert_words(whole, 8, {type2_header(kOpcodeWrite, 1), 0}),
       "a bad packet header at byte {at}: 0x50000001 (a Type 2 with no Type 1 before it)", 8, true},
      {"START command missing", no_start, "the stream ended without a START command", 0, true},
      {"sync word missing", no_sync, "no sync word came (AA 99 55 66)", 0, false},
      {"16-bit sync word only", sync_16_bit, "no sync word came (AA 99 55 66)", 0, false},
      // The CRC values were worked out apart from the card.
      {"a bit flipped in the frame data", frame_bit,
       "CRC check failed at byte {at}: stream 0xF965, computed 0x2785 (CRC-16 over 4-bit addresses)", 356, true},
      {"a bit flipped in the control word after START", control_bit,
       "CRC check failed at byte {at}: stream 0xACCE, computed 0x50CF (CRC-16 over 4-bit addresses)", 380, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    for (bool recording : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (recording ? ", trace and data on" : ", trace and data off"));
      {
        SCOPED_TRACE("BIT file");
        expect_verdict(dir, bit_form(c.stream), c.why, c.at, recording);
      }
      if (c.prom_too) {
        SCOPED_TRACE("PROM file");
        expect_verdict(dir, prom_form(c.stream), c.why, c.at, recording);
      }
    }
  }
}

// A BIT file whose data are already in card order: reversed on the way, the
// card never sees its sync word.
TEST(StreamCheck, BitFileSentWithoutReversalIsRefusedByBoth) {
  TempDir dir;
  const Bytes card_order = make_card_image(1000, 3);
  const Bytes file = bit_file_of(card_order);
  Form f{"unreversed.bit", file, reverse_bits(card_order),
         reverse_bits(Bytes(file.end() - static_cast<long>(card_order.size() + 4), file.end())), 4};
  expect_verdict(dir, f, "no sync word came (AA 99 55 66)", 0, true);
}

// Both programs refuse a stream cut at every packet boundary before its START
// command, and cut inside its first packet and its frame data, each with the
// card's reason; cut inside the packets after START, or whole, it loads. BIT
// files run with the simulator's files on, PROM files with them off, so both
// data paths are in it.
TEST(StreamCheck, RefusedWhenCutBeforeStart) {
  const std::string kNoStart = "the stream ended without a START command";
  const std::string kInHeader = "the stream ended inside a packet header";
  for (bool desync : {true, false}) {
    SCOPED_TRACE(desync ? "stream with DESYNC" : "stream without DESYNC");
    StreamOptions options;
    options.desync = desync;
    const ConfigStream s = make_config_stream(options);
    const StreamPacket& start = s.packet("START");
    // The last packet of the stream proper: the padding after it is no-ops.
    const StreamPacket& last = s.packet(desync ? "DESYNC" : "final CRC");
    const StreamPacket& first = s.packets.front();
    const StreamPacket& frames = s.packet("frame data, Type 2");

    struct Cut {
      std::string name;
      std::size_t at;
      std::string why;  // "" where it loads
    };
    // (An empty BIT file's data: BITPUMP still sends its four length bytes.)
    const std::string kNoSync = "no sync word came (AA 99 55 66)";
    TempDir dir;
    expect_verdict(dir, bit_form({}), "the card received no data", 0, true, {}, &kNoSync);
    std::vector<Cut> cuts = {{"after the dummy word", 4, kNoSync}};
    for (const auto& p : s.packets) {
      cuts.push_back({"before " + p.name, p.offset, kNoStart});
      if (p.offset == start.offset) break;
    }
    cuts.push_back({"inside the first packet", first.offset + 1, kInHeader});
    cuts.push_back({"inside the first packet, a byte short", first.end() - 1, kInHeader});
    cuts.push_back({"inside the frame data's header", frames.offset + 2, kInHeader});
    cuts.push_back({"after the frame data's header", frames.offset + 4,
                    "the stream ended inside the frame data (word 1 of 64)"});
    cuts.push_back({"inside the frame data", frames.offset + frames.size / 2,
                    "the stream ended inside the frame data (word 32 of 64)"});
    cuts.push_back({"inside the frame data, a byte short", frames.end() - 1,
                    "the stream ended inside the frame data (word 64 of 64)"});
    cuts.push_back({"inside the last packet's header", last.offset + 3, ""});
    cuts.push_back({"after the last packet's header", last.offset + 4, ""});
    cuts.push_back({"inside the last packet, a byte short", last.end() - 1, ""});

    for (const auto& c : cuts) {
      SCOPED_TRACE("cut " + c.name + " (" + std::to_string(c.at) + " bytes)");
      ASSERT_LT(c.at, s.bytes.size());
      const Bytes part = cut(s.bytes, c.at);
      expect_verdict(dir, bit_form(part), c.why, 0, true);
      // Shorter, and one program or the other refuses it as no PROM file.
      if (c.at >= 14) expect_verdict(dir, prom_form(part), c.why, 0, false);
    }
    SCOPED_TRACE("whole");
    expect_verdict(dir, bit_form(s.bytes), "", 0, true);
    expect_verdict(dir, prom_form(s.bytes), "", 0, false);
  }
}

// The sync mode keeps the old rule: the sync word is enough, so a stream cut
// before START, or with a bit flipped, loads; one without the sync word still
// does not, and the card says why.
TEST(StreamCheck, SyncModeNeedsOnlyTheSyncWord) {
  const ConfigStream s = make_config_stream();
  const Bytes before_start = cut(s.bytes, s.packet("START").offset);
  Bytes flipped = s.bytes;
  flipped.at(s.packet("frame data, Type 2").offset + 100) ^= 0x01;
  Bytes no_sync = s.bytes;
  put_word(no_sync, 4, kDummyWord);
  TempDir dir;
  for (bool recording : {true, false}) {
    SCOPED_TRACE(recording ? "trace and data on" : "trace and data off");
    expect_verdict(dir, bit_form(before_start), "", 0, recording, {"KX20_SIM_CARD=sync"});
    expect_verdict(dir, prom_form(before_start), "", 0, recording, {"KX20_SIM_CARD=sync"});
    expect_verdict(dir, bit_form(flipped), "", 0, recording, {"KX20_SIM_CARD=sync"});
    expect_verdict(dir, bit_form(no_sync), "no sync word came (AA 99 55 66)", 0, recording, {"KX20_SIM_CARD=sync"});
  }
}

// Where both streams reach one reader, as on a terminal, the card's line
// comes after the program's own text: after KXLOAD's fatal report on
// standard error, and after BITPUMP's refusal on standard output.
TEST(StreamCheck, TheReasonComesAfterTheProgramsOwnText) {
  const ConfigStream s = make_config_stream();
  const StreamPacket& frames = s.packet("frame data, Type 2");
  TempDir dir;
  const std::string path = dir.write("cut.bit", bit_file_of(cut(s.bytes, frames.offset + frames.size / 2)));
  const std::string said = card_reason("the stream ended inside the frame data (word 32 of 64)", 0);
  RunOptions o;
  o.trace_and_data = false;
  const struct {
    const char* program;
    std::string ends;
  } programs[] = {{KXLOAD_SIM, kKxloadNotCompleted + said}, {BITPUMP_SIM, kBitpumpNotHigh + said}};
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    RunResult r = run_program("/bin/sh", {"-c", "exec \"$0\" \"$1\" 300 2>&1", p.program, path}, o);
    EXPECT_TRUE(ends_with(r.out, p.ends)) << r.out;
    EXPECT_EQ(r.err, "");
  }
}
