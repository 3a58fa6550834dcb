// The simulated KX20's modes (fpga, sync, busy, never, late:N, drop:K; deny is the host's refusal, not the card's) and the FPGA's reading of the stream.
#include "sim_card.h"

#include "card_port.h"
#include "config_format.h"
#include "config_stream.h"

namespace {

// The sync word as the card receives it, newest byte lowest.
constexpr std::uint32_t kSyncCardOrderWord =
    (std::uint32_t{kSyncWordCardOrder[0]} << 24) | (std::uint32_t{kSyncWordCardOrder[1]} << 16) |
    (std::uint32_t{kSyncWordCardOrder[2]} << 8) | std::uint32_t{kSyncWordCardOrder[3]};

// A countdown that does not run out within any load.
constexpr std::uint32_t kForever = 0xFFFFFFFF;

StreamReader::Depth depth_of(SimMode mode) {
  switch (mode) {
    case SimMode::Fpga:
      return StreamReader::Depth::Packets;
    case SimMode::Sync:
      return StreamReader::Depth::SyncWord;
    default:
      return StreamReader::Depth::None;
  }
}

}  // namespace

StreamReader::StreamReader(Depth depth) : depth_(depth) {
  if (depth == Depth::None) stop(false);
}

bool StreamReader::stop(bool damaged) {
  damaged_ = damaged_ || damaged;
  listening_ = false;
  countdown_ = kForever;
  return false;
}

bool StreamReader::read(std::uint8_t value) {
  countdown_ = 1;
  if (!listening_) return stop(false);
  if (!in_packets_) {
    window_ = (window_ << 8) | value;
    if (window_ != kSyncCardOrderWord) return true;
    sync_seen_ = true;
    if (depth_ == Depth::SyncWord) return stop(false);
    // Words are counted from the sync word on.
    in_packets_ = true;
    word_bytes_ = 0;
    type1_before_ = false;
    command_words_ = 0;
    check_word_may_follow_ = false;
    return true;
  }
  // The FPGA's byte lane is wired the other way round: it sees each byte as
  // a BIT file holds it.
  word_ = (word_ << 8) | BitReverseTable[value];
  if (++word_bytes_ < kStreamWordSize) return true;
  word_bytes_ = 0;
  return word(word_);
}

bool StreamReader::word(std::uint32_t w) {
  if (command_words_ > 0) {
    --command_words_;
    return command(w);
  }
  if (check_word_may_follow_) {
    // Some families take one more word after a frame-data write's payload,
    // the frames' check word, not counted in the header; a header there is a
    // header all the same.
    check_word_may_follow_ = false;
    std::uint32_t type = w >> kHeaderTypeShift;
    if (type != kHeaderType1 && type != kHeaderType2) return true;
  }
  return header(w);
}

bool StreamReader::header(std::uint32_t w) {
  const std::uint32_t opcode = (w >> kOpcodeShift) & kOpcodeMask;
  if (opcode != kOpcodeNoop && opcode != kOpcodeWrite) return stop(true);
  switch (w >> kHeaderTypeShift) {
    case kHeaderType1:
      register_ = (w >> kType1RegisterShift) & kType1RegisterMask;
      type1_before_ = true;
      return payload(opcode, w & kType1CountMask);
    case kHeaderType2:
      // Writes to the register of the Type 1 header just before it.
      if (!type1_before_) return stop(true);
      type1_before_ = false;
      return payload(opcode, w & kType2CountMask);
    default:
      return stop(true);
  }
}

bool StreamReader::payload(std::uint32_t opcode, std::uint32_t count) {
  const bool write = opcode == kOpcodeWrite;
  if (write && register_ == kRegisterCommand) {
    command_words_ = count;  // each one read
    return true;
  }
  // The rest pass unread: at most 2^27 - 1 words, so the count fits.
  check_word_may_follow_ = write && register_ == kRegisterFrameData;
  countdown_ = count * kStreamWordSize + 1;
  return true;
}

bool StreamReader::command(std::uint32_t w) {
  switch (w & kCommandMask) {
    case kCommandStart:
      start_written_ = true;
      break;
    case kCommandDesync:
      // The packet stream ends here; whatever follows is ignored until the
      // next sync word.
      desync_written_ = true;
      in_packets_ = false;
      window_ = 0;
      command_words_ = 0;
      break;
  }
  return true;
}

bool StreamReader::complete() const {
  const bool at_boundary =
      in_packets_ && countdown_ == 1 && word_bytes_ == 0 && command_words_ == 0;
  return sync_seen_ && !damaged_ && start_written_ && (at_boundary || desync_written_);
}

void SimCard::control(std::uint8_t code) {
  if (code == kCtrlStartKxload || code == kCtrlStartBitpump) {
    // A start code clears DONE and forgets all data seen.
    end_seen = false;
    reads_since_end = 0;
    stream = StreamReader(depth_of(mode));
  } else if (code == kCtrlEnd) {
    end_seen = true;
    reads_since_end = 0;
  }
}

std::uint8_t SimCard::status() {
  bool done = false;
  switch (mode) {
    case SimMode::Busy:
      return 0xFF;  // an empty address, or another device answering there
    case SimMode::Fpga:
      done = end_seen && stream.complete();
      break;
    case SimMode::Sync:
      done = end_seen && stream.sync_seen();
      break;
    case SimMode::Late:
      if (end_seen) done = ++reads_since_end >= mode_count;
      break;
    case SimMode::Drop:
      if (end_seen) done = ++reads_since_end != mode_count;
      break;
    case SimMode::Never:
    case SimMode::Deny:
      break;
  }
  return static_cast<std::uint8_t>(status_bits | (done ? kStatusDone : 0));
}
