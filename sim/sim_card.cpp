// The simulated KX20's modes (fpga, sync, busy, never, late:N, drop:K; deny is the host's refusal, not the card's) and the FPGA's reading of the stream, its CRC checks included.
#include "sim_card.h"

#include <cstdio>
#include <cstring>

#include "card_port.h"
#include "config_format.h"
#include "config_stream.h"
#include "stream_crc.h"

namespace {

// The sync word as received (stream_crc.h): its card-order bytes, the first one lowest.
constexpr std::uint32_t kSyncReceived =
    std::uint32_t{kSyncWordCardOrder[0]} | std::uint32_t{kSyncWordCardOrder[1]} << 8 |
    std::uint32_t{kSyncWordCardOrder[2]} << 16 | std::uint32_t{kSyncWordCardOrder[3]} << 24;

constexpr std::uint8_t form_bit(CrcForm form) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(form)); }

// The forms in the order a check with no other evidence prefers them.
constexpr CrcForm kForms[kCrcForms] = {CrcForm::Crc32c, CrcForm::Crc16Addr5, CrcForm::Crc16Addr4};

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

const char* form_name(CrcForm form) {
  switch (form) {
    case CrcForm::Crc32c:
      return "CRC-32C";
    case CrcForm::Crc16Addr5:
      return "CRC-16 over 5-bit addresses";
    case CrcForm::Crc16Addr4:
      return "CRC-16 over 4-bit addresses";
  }
  return "";
}

std::string register_name(std::uint32_t reg) {
  switch (reg) {
    case kRegisterCrc:
      return "the CRC register";
    case kRegisterCommand:
      return "the command register";
  }
  char name[24];
  std::snprintf(name, sizeof name, "register %u", static_cast<unsigned>(reg));
  return name;
}

}  // namespace

StreamReader::Held& StreamReader::Held::operator=(const Held& other) {
  std::memcpy(bytes, other.bytes, sizeof bytes);
  next = bytes + (other.next - other.bytes);
  room = other.room;
  return *this;
}

void StreamReader::read_held() {
  const std::uint8_t* const start = held_.bytes;
  const std::uint8_t* p = start;
  const std::uint8_t* const end = held_.next;
  held_.next = held_.bytes;
  held_.room = kHeld;
  const std::uint64_t first = received_;
  received_ += static_cast<std::uint64_t>(end - p);
  while (p != end) {
    switch (phase_) {
      case Phase::Stopped:
        return;
      case Phase::Hunting:
        word_ = (word_ >> 8) | std::uint32_t{*p++} << 24;
        if (word_ != kSyncReceived) break;
        sync_seen_ = true;
        if (depth_ == Depth::SyncWord) {
          phase_ = Phase::Stopped;
          return;
        }
        begin_packets();
        break;
      case Phase::Packets:
        if (skip_bytes_ > 0) {
          const auto n = static_cast<std::uint32_t>(
              skip_bytes_ < static_cast<std::size_t>(end - p) ? skip_bytes_ : end - p);
          p += n;
          skip_bytes_ -= n;
        } else if (frame_words_ > 0 && word_bytes_ == 0 && end - p >= static_cast<long>(kStreamWordSize)) {
          p = read_frames(p, end);
        } else {
          word_ = (word_ >> 8) | std::uint32_t{*p++} << 24;
          if (++word_bytes_ < kStreamWordSize) break;
          word_bytes_ = 0;
          if (frame_words_ > 0) {
            // A frame word split between two runs of held bytes.
            --frame_words_;
            auto& crc = crc_[static_cast<unsigned>(frame_form_)];
            crc = crc_word(frame_form_, crc, word_, kRegisterFrameData);
          } else {
            packet_word(first + static_cast<std::uint64_t>(p - start) - kStreamWordSize);
          }
        }
        break;
    }
  }
}

// As many whole frame-data words as are held, in one call.
const std::uint8_t* StreamReader::read_frames(const std::uint8_t* p, const std::uint8_t* end) {
  const std::size_t held_words = static_cast<std::size_t>(end - p) / kStreamWordSize;
  const std::size_t n = frame_words_ < held_words ? frame_words_ : held_words;
  auto& crc = crc_[static_cast<unsigned>(frame_form_)];
  crc = crc_frame_words(frame_form_, crc, p, n);
  frame_words_ -= static_cast<std::uint32_t>(n);
  return p + n * kStreamWordSize;
}

void StreamReader::begin_packets() {
  // A stream of its own: the CRC starts from 0, and what the evidence has
  // shown of the family so far still holds.
  phase_ = Phase::Packets;
  started_ = false;
  type1_before_ = false;
  after_frames_ = false;
  word_bytes_ = 0;
  frame_words_ = write_words_ = skip_bytes_ = 0;
  payload_ = Payload::None;
  for (auto& c : crc_) c = 0;
}

void StreamReader::end_packets() {
  phase_ = Phase::Hunting;
  write_words_ = 0;
  // The word that ended the packets may itself be the next sync word.
  if (word_ == kSyncReceived) begin_packets();
}

// A whole word, not frame data, that began at byte `at`.
void StreamReader::packet_word(std::uint64_t at) {
  const std::uint32_t w = fpga_word(word_);
  if (write_words_ > 0) {
    --write_words_;
    return register_word(at, w);
  }
  if (after_frames_) {
    after_frames_ = false;
    // Some families take one more word after a frame-data write's payload,
    // the frames' check word, not counted in the header; a header there is
    // a header all the same.
    const std::uint32_t type = w >> kHeaderTypeShift;
    if (type != kHeaderType1 && type != kHeaderType2) return check(at, w);
  }
  header(at, w);
}

void StreamReader::header(std::uint64_t at, std::uint32_t w) {
  const std::uint32_t type = w >> kHeaderTypeShift;
  const std::uint32_t opcode = (w >> kOpcodeShift) & kOpcodeMask;
  Fault fault = Fault::None;
  if (w == kSyncWord)
    fault = Fault::SecondSync;
  else if (type != kHeaderType1 && type != kHeaderType2)
    fault = Fault::HeaderType;
  else if (opcode == kOpcodeRead)
    fault = Fault::ReadOpcode;
  else if (opcode != kOpcodeNoop && opcode != kOpcodeWrite)
    fault = Fault::Opcode;
  else if (type == kHeaderType2 && !type1_before_)
    fault = Fault::Type2Alone;  // it writes to the register of the Type 1 header just before it
  if (fault != Fault::None) {
    // After START the FPGA reads no more packets: a word that is none ends
    // them, and the reader looks for the next sync word.
    if (started_) return end_packets();
    return fail(at, fault, w);
  }

  std::uint32_t count;
  if (type == kHeaderType1) {
    register_ = (w >> kType1RegisterShift) & kType1RegisterMask;
    type1_before_ = true;
    count = w & kType1CountMask;
  } else {
    type1_before_ = false;
    count = w & kType2CountMask;
  }
  payload_words_ = count;
  if (opcode == kOpcodeNoop || count == 0) {
    // A no-op's payload passes unread: at most 2^27 - 1 words, so its bytes fit.
    payload_ = Payload::Noop;
    skip_bytes_ = count * kStreamWordSize;
    return;
  }
  wrote_device_id_ = wrote_device_id_ || register_ == kRegisterDeviceId;
  wrote_device_id_crc16_ = wrote_device_id_crc16_ || register_ == kRegisterDeviceIdCrc16;
  wrote_high_register_ = wrote_high_register_ || register_ >= kRegistersOf4BitAddresses;
  if (register_ != kRegisterFrameData) {
    payload_ = Payload::Write;
    write_words_ = count;
    return;
  }
  // Frame data: from here on the CRC is kept in one form only, the one the
  // evidence so far points to.
  frame_form_ = likeliest_form();
  forms_ = form_bit(frame_form_);
  payload_ = Payload::Frames;
  frame_words_ = count;
  after_frames_ = true;
}

// A stream does not name its family. The checks that held so far narrow
// the forms down; then a write to the device ID register tells CRC-32C
// (register 12) from a 16-bit CRC over 5-bit addresses (register 14); a
// stream with neither, and no register beyond 4-bit addresses, is taken for
// a 16-bit CRC over 4-bit addresses, as Spartan-II writes it.
CrcForm StreamReader::likeliest_form() const {
  auto possible = [&](CrcForm f) { return (forms_ & form_bit(f)) != 0; };
  if (wrote_device_id_ && possible(CrcForm::Crc32c)) return CrcForm::Crc32c;
  if (wrote_device_id_crc16_ && possible(CrcForm::Crc16Addr5)) return CrcForm::Crc16Addr5;
  if (!wrote_device_id_ && !wrote_device_id_crc16_ && !wrote_high_register_ && possible(CrcForm::Crc16Addr4))
    return CrcForm::Crc16Addr4;
  for (CrcForm f : kForms)
    if (possible(f)) return f;
  return CrcForm::Crc32c;
}

void StreamReader::register_word(std::uint64_t at, std::uint32_t w) {
  if (register_ == kRegisterCrc) return check(at, w);
  for (CrcForm f : kForms) {
    auto& crc = crc_[static_cast<unsigned>(f)];
    if (forms_ & form_bit(f)) crc = crc_word(f, crc, word_, register_);
  }
  if (register_ != kRegisterCommand) return;
  switch (w & kCommandMask) {
    case kCommandResetCrc:
      for (auto& c : crc_) c = 0;
      break;
    case kCommandStart:
      start_written_ = true;
      started_ = true;
      break;
    case kCommandDesync:
      // The packet stream ends here; whatever follows is ignored until the
      // next sync word.
      end_packets();
      break;
  }
}

// A write to the CRC register, or the frames' check word: each form still
// possible that it matches stays possible, and the CRC starts again.
void StreamReader::check(std::uint64_t at, std::uint32_t w) {
  std::uint8_t held = 0;
  for (CrcForm f : kForms)
    if ((forms_ & form_bit(f)) && crc_matches(f, crc_[static_cast<unsigned>(f)], word_)) held |= form_bit(f);
  if (held == 0) {
    fault_form_ = likeliest_form();
    fault_computed_ = crc_as_written(fault_form_, crc_[static_cast<unsigned>(fault_form_)]);
    return fail(at, Fault::Crc, w);
  }
  forms_ = held;
  for (auto& c : crc_) c = 0;
}

void StreamReader::fail(std::uint64_t at, Fault fault, std::uint32_t w) {
  fault_ = fault;
  fault_at_ = at;
  fault_word_ = w;
  phase_ = Phase::Stopped;
}

bool StreamReader::complete() const { return sync_seen_ && fault_ == Fault::None && start_written_; }

std::string StreamReader::why_incomplete() const {
  if (complete()) return {};
  char text[160];
  const auto at = static_cast<unsigned long long>(fault_at_);
  switch (fault_) {
    case Fault::None:
      break;
    case Fault::Crc: {
      const int digits = crc_is_wide(fault_form_) ? 8 : 4;
      std::snprintf(text, sizeof text, "CRC check failed at byte %llu: stream 0x%0*X, computed 0x%0*X (%s)", at,
                    digits, static_cast<unsigned>(fault_word_ & crc_checked_bits(fault_form_)), digits,
                    static_cast<unsigned>(fault_computed_), form_name(fault_form_));
      return text;
    }
    default: {
      char what[40];
      switch (fault_) {
        case Fault::HeaderType:
          std::snprintf(what, sizeof what, "type %u", static_cast<unsigned>(fault_word_ >> kHeaderTypeShift));
          break;
        case Fault::ReadOpcode:
          std::snprintf(what, sizeof what, "a read");
          break;
        case Fault::Opcode:
          std::snprintf(what, sizeof what, "opcode 3");
          break;
        case Fault::Type2Alone:
          std::snprintf(what, sizeof what, "a Type 2 with no Type 1 before it");
          break;
        default:
          std::snprintf(what, sizeof what, "a second sync word");
          break;
      }
      std::snprintf(text, sizeof text, "a bad packet header at byte %llu: 0x%08X (%s)", at,
                    static_cast<unsigned>(fault_word_), what);
      return text;
    }
  }
  if (!sync_seen_) return received_ == 0 ? "the card received no data" : "no sync word came (AA 99 55 66)";
  if (phase_ == Phase::Packets) {
    std::uint32_t outstanding = 0;
    std::string where;
    if (frame_words_ > 0) {
      outstanding = frame_words_;
      where = "the frame data";
    } else if (write_words_ > 0) {
      outstanding = write_words_;
      where = "a write to " + register_name(register_);
    } else if (skip_bytes_ > 0) {
      outstanding = (skip_bytes_ + kStreamWordSize - 1) / kStreamWordSize;
      where = "a no-op packet";
    } else if (word_bytes_ > 0) {
      return "the stream ended inside a packet header";
    }
    if (outstanding > 0) {
      std::snprintf(text, sizeof text, "the stream ended inside %s (word %u of %u)", where.c_str(),
                    static_cast<unsigned>(payload_words_ - outstanding + 1), static_cast<unsigned>(payload_words_));
      return text;
    }
  }
  return "the stream ended without a START command";
}

void SimCard::control(std::uint8_t code) {
  if (code == kCtrlStartKxload || code == kCtrlStartBitpump) {
    // A start code clears DONE and forgets all data seen.
    end_seen = false;
    reads_since_end = 0;
    started_up = false;
    stream = StreamReader(depth_of(mode));
  } else if (code == kCtrlEnd) {
    end_seen = true;
    reads_since_end = 0;
  }
}

std::uint8_t SimCard::status() {
  stream.settle();
  bool done = false;
  switch (mode) {
    case SimMode::Busy:
      return 0xFF;  // an empty address, or another device answering there
    case SimMode::Fpga:
      started_up = started_up || (end_seen && stream.complete());
      done = started_up;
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

std::string SimCard::done_low_reason() {
  // In the other modes DONE follows the setting, not the data.
  if (!end_seen || (mode != SimMode::Fpga && mode != SimMode::Sync)) return {};
  stream.settle();
  if (mode == SimMode::Fpga ? started_up || stream.complete() : stream.sync_seen()) return {};
  return "DONE stayed low: " + stream.why_incomplete();
}
