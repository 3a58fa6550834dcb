// End-to-end runs of both -sim programs on real configuration streams, whole, cut and damaged: the card in fpga mode loads only what the FPGA would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_image.h"
#include "config_stream.h"
#include "run_program.h"

namespace {

const std::string kKxloadNotCompleted =
    "\n\n\aKXLOAD:\nError: <DONE> status bit not set; programming not completed. I/O address\n  conflict?\n";
const std::string kKxloadDone = "\n\nFunction complete.\n";
const std::string kBitpumpNotHigh = "Problem: done not high at end...\n";
const std::string kBitpumpDone = "Configuration complete!\n";

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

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
};

Form bit_form(const Bytes& bit_order) {
  const Bytes file = bit_file_of(bit_order);
  return {"BIT file", file, reverse_bits(bit_order),
          reverse_bits(Bytes(file.end() - static_cast<long>(bit_order.size() + 4), file.end()))};
}

Form prom_form(const Bytes& bit_order) {
  const Bytes card_order = reverse_bits(bit_order);
  return {"PROM file", card_order, card_order, card_order};
}

// Runs both programs on the file at 0x300, with the simulator's files on or
// off (the data path differs), and checks each one's verdict: a load, or its
// own failure for DONE staying low.
void expect_verdict(const TempDir& dir, const Form& form, bool loads, bool recording,
                    const std::vector<std::string>& env = {}) {
  const std::string path = dir.write(form.name, form.file);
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
    EXPECT_EQ(k.exit_code, 102) << "kxload-sim";
    EXPECT_EQ(k.err, kKxloadNotCompleted);
  }
  if (recording) {
    EXPECT_EQ(k.data, loads ? with_trailer(form.kxload_sends) : form.kxload_sends) << "kxload-sim";
  }

  RunResult b = run_program(BITPUMP_SIM, {path, "300"}, o);
  EXPECT_TRUE(b.exited) << "bitpump-sim: signal " << b.signal;
  EXPECT_EQ(b.exit_code, loads ? 0 : 2) << "bitpump-sim:\n" << b.out;
  EXPECT_TRUE(ends_with(b.out, loads ? kBitpumpDone : kBitpumpNotHigh)) << b.out;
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

  const StreamPacket& frames = s.packet("frame data, Type 2");
  const StreamPacket& start = s.packet("START");
  Bytes type_011 = whole;
  put_word(type_011, s.packet("mask").offset, 0x60000000 | (kRegisterMask << kType1RegisterShift) | 1);
  Bytes no_start = whole;
  put_word(no_start, start.offset, kNoopWord);
  put_word(no_start, start.offset + 4, kNoopWord);
  Bytes no_sync = whole;
  put_word(no_sync, 4, kDummyWord);
  // A family with 16-bit words: AA99 alone, then its packets.
  Bytes sync_16_bit = concat({0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99}, Bytes(whole.begin() + 8, whole.end()));
  // Garbage after DESYNC: headers of no valid type, a read packet, random
  // bytes and part of a word.
  Bytes garbage = whole;
  append_words(garbage, {0xE0000000, 0x60000000, type1_header(kOpcodeRead, 7, 1), kDummyWord});
  garbage = concat(garbage, pseudo_random_bytes(37, 5));

  struct Case {
    const char* name;
    Bytes stream;  // BIT order
    bool loads;
    bool prom_too;  // a PROM file of it is one: FF FF FF FF and the sync word lead
  } cases[] = {
      {"whole stream", whole, true, true},
      {"whole stream without DESYNC", without_desync, true, true},
      {"whole stream with the frames' check words", with_check_words, true, true},
      {"garbage after DESYNC", garbage, true, true},
      {"cut inside the frame data", cut(whole, frames.offset + frames.size / 2), false, true},
      {"cut just before START", cut(whole, start.offset), false, true},
      // At a packet boundary after START the rule is met: the start-up
      // sequence has begun with nothing outstanding.
      {"cut right after START", cut(whole, start.end()), true, true},
      {"cut inside a header after START", cut(whole, s.packet("control").offset + 2), false, true},
      {"cut inside the padding of a stream without DESYNC", cut(without_desync, without_desync.size() - 1),
       false, true},
      {"header of type 011", type_011, false, true},
      {"read packet before START", insert_words(whole, start.offset, {type1_header(kOpcodeRead, 7, 1)}),
       false, true},
      {"Type 2 without a Type 1 before it", insert_words(whole, 8, {type2_header(kOpcodeWrite, 1), 0}),
       false, true},
      {"START command missing", no_start, false, true},
      {"sync word missing", no_sync, false, false},
      {"16-bit sync word only", sync_16_bit, false, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    for (bool recording : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (recording ? ", trace and data on" : ", trace and data off"));
      {
        SCOPED_TRACE("BIT file");
        expect_verdict(dir, bit_form(c.stream), c.loads, recording);
      }
      if (c.prom_too) {
        SCOPED_TRACE("PROM file");
        expect_verdict(dir, prom_form(c.stream), c.loads, recording);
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
         reverse_bits(Bytes(file.end() - static_cast<long>(card_order.size() + 4), file.end()))};
  expect_verdict(dir, f, false, true);
}

// Both programs refuse a real stream cut at every packet boundary before its
// START command, and cut inside its first packet, its frame data and its
// last packet; they load the whole one. BIT files run with the simulator's
// files on, PROM files with them off, so both data paths are in it.
TEST(StreamCheck, RefusedWhenCutBeforeStartOrInsideAPacket) {
  for (bool desync : {true, false}) {
    SCOPED_TRACE(desync ? "stream with DESYNC" : "stream without DESYNC");
    StreamOptions options;
    options.desync = desync;
    const ConfigStream s = make_config_stream(options);
    const StreamPacket& start = s.packet("START");
    // The last packet of the stream proper: the padding after it is no-ops.
    const StreamPacket& last = s.packet(desync ? "DESYNC" : "CRC");
    const StreamPacket& first = s.packets.front();
    const StreamPacket& frames = s.packet("frame data, Type 2");

    std::vector<std::pair<std::string, std::size_t>> cuts = {{"empty", 0}, {"after the dummy word", 4}};
    for (const auto& p : s.packets) {
      cuts.push_back({"before " + p.name, p.offset});
      if (p.offset == start.offset) break;
    }
    cuts.push_back({"inside the first packet", first.offset + 1});
    cuts.push_back({"inside the first packet, a byte short", first.end() - 1});
    cuts.push_back({"inside the frame data's header", frames.offset + 2});
    cuts.push_back({"after the frame data's header", frames.offset + 4});
    cuts.push_back({"inside the frame data", frames.offset + frames.size / 2});
    cuts.push_back({"inside the frame data, a byte short", frames.end() - 1});
    cuts.push_back({"inside the last packet's header", last.offset + 3});
    cuts.push_back({"after the last packet's header", last.offset + 4});
    cuts.push_back({"inside the last packet, a byte short", last.end() - 1});

    TempDir dir;
    for (const auto& [name, at] : cuts) {
      SCOPED_TRACE("cut " + name + " (" + std::to_string(at) + " bytes)");
      ASSERT_LT(at, s.bytes.size());
      const Bytes part = cut(s.bytes, at);
      expect_verdict(dir, bit_form(part), false, true);
      // Shorter, and one program or the other refuses it as no PROM file.
      if (at >= 14) expect_verdict(dir, prom_form(part), false, false);
    }
    SCOPED_TRACE("whole");
    expect_verdict(dir, bit_form(s.bytes), true, true);
    expect_verdict(dir, prom_form(s.bytes), true, false);
  }
}

// The sync mode keeps the old rule: the sync word is enough, so a stream cut
// before START loads; one without the sync word still does not.
TEST(StreamCheck, SyncModeNeedsOnlyTheSyncWord) {
  const ConfigStream s = make_config_stream();
  const Bytes before_start = cut(s.bytes, s.packet("START").offset);
  Bytes no_sync = s.bytes;
  put_word(no_sync, 4, kDummyWord);
  TempDir dir;
  for (bool recording : {true, false}) {
    SCOPED_TRACE(recording ? "trace and data on" : "trace and data off");
    expect_verdict(dir, bit_form(before_start), true, recording, {"KX20_SIM_CARD=sync"});
    expect_verdict(dir, prom_form(before_start), true, recording, {"KX20_SIM_CARD=sync"});
    expect_verdict(dir, bit_form(no_sync), false, recording, {"KX20_SIM_CARD=sync"});
  }
}
