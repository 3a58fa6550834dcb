// The simulated KX20's behaviour: what its status register answers after the codes and data it was given, and why DONE stayed low.
#pragma once

#include <cstdint>
#include <string>

#include "config_crc.h"
#include "sim_settings.h"

// What the card's FPGA makes of the data bytes since the last start code. It
// ignores everything before the sync word, then reads 32-bit words as packet
// headers and their payload, and keeps the configuration CRC over every
// register write, checking it wherever the stream asks. DESYNC sends it back
// to hunting for the next sync word; so does, once START has been written in
// the stream, a word that is no packet header: the FPGA then runs its
// start-up sequence, and what follows (the padding some families end with)
// fails nothing.
//
// The bytes are held as they come and read kHeld at a time, or whenever the
// card is looked at (settle): a data byte costs its caller a store and a
// count, and the frame data, most of any load, are read in one tight loop,
// a table step per word for the CRC.
class StreamReader {
 public:
  enum class Depth : std::uint8_t {
    None,      // the card's mode looks at no data
    SyncWord,  // only whether the sync word came
    Packets,   // the whole stream
  };

  // As after a start code: nothing seen yet. The default reads the whole
  // stream, and is made at compile time, so a card that is a global object
  // is ready before any start-up code runs.
  constexpr StreamReader() : depth_(Depth::Packets) {}
  explicit StreamReader(Depth depth) : depth_(depth) {
    if (depth == Depth::None) phase_ = Phase::Stopped;
  }

  // One card-order data byte.
  void byte(std::uint8_t value) {
    *held_.next++ = value;
    if (--held_.room == 0) read_held();
  }

  // Reads the bytes held; the questions below are answered as of the last
  // settle.
  void settle() {
    if (held_.next != held_.bytes) read_held();
  }

  // Whether the bytes still matter: false once nothing that follows can
  // change what the stream has come to, until the next start code.
  bool listening() const { return phase_ != Phase::Stopped; }

  bool sync_seen() const { return sync_seen_; }

  // The sync word came, every packet header before START was valid, every
  // CRC check held, and a START command was written.
  bool complete() const;

  // Why complete() is false, in the card's words ("" when it is true), for
  // example "the stream ended inside the frame data (word 2465 of 4964)".
  std::string why_incomplete() const;

 private:
  static constexpr unsigned kHeld = 256;
  enum class Phase : std::uint8_t { Hunting, Packets, Stopped };
  enum class Fault : std::uint8_t { None, HeaderType, ReadOpcode, Opcode, Type2Alone, SecondSync, Crc };
  enum class Payload : std::uint8_t { None, Frames, Write, Noop };

  void read_held();
  const std::uint8_t* read_frames(const std::uint8_t* p, const std::uint8_t* end);
  void begin_packets();
  void end_packets();
  void packet_word(std::uint64_t at);
  void header(std::uint64_t at, std::uint32_t w);
  void register_word(std::uint64_t at, std::uint32_t w);
  void check(std::uint64_t at, std::uint32_t w);
  void fail(std::uint64_t at, Fault fault, std::uint32_t w);
  CrcForm likeliest_form() const;

  // The bytes not read yet, where the next one goes, and the room left.
  struct Held {
    constexpr Held() = default;
    Held(const Held& other) { *this = other; }
    Held& operator=(const Held& other);  // a copy holds its own bytes

    std::uint8_t bytes[kHeld] = {};
    std::uint8_t* next = bytes;
    unsigned room = kHeld;
  } held_;
  std::uint64_t received_ = 0;   // bytes read since the start code

  Depth depth_;
  Phase phase_ = Phase::Hunting;
  bool sync_seen_ = false;
  bool start_written_ = false;   // in any stream since the start code
  bool started_ = false;         // in the stream being read

  // The word being assembled, as received (the first byte lowest): while
  // hunting, the last four bytes.
  std::uint32_t word_ = 0;
  unsigned word_bytes_ = 0;           // in packets: its bytes so far, 0 to 3

  // Packets.
  std::uint32_t register_ = 0;        // of the last Type 1 header
  bool type1_before_ = false;         // the last header was a Type 1 (a Type 2 may follow)
  bool after_frames_ = false;         // a frame-data payload is being read, or has just been
  std::uint32_t frame_words_ = 0;     // frame-data words outstanding
  std::uint32_t write_words_ = 0;     // payload words outstanding of another register's write
  std::uint32_t skip_bytes_ = 0;      // payload bytes outstanding of a no-op, passed unread
  Payload payload_ = Payload::None;   // the last packet's payload, and its words
  std::uint32_t payload_words_ = 0;

  // The CRC in each form still possible (bit i for CrcForm i), as
  // stream_crc.h keeps it; frame data enter only the form decided on before
  // them. The evidence of the family: the device ID registers written, and
  // any register beyond 4-bit addresses.
  std::uint8_t forms_ = (1u << kCrcForms) - 1;
  CrcForm frame_form_ = CrcForm::Crc32c;
  std::uint32_t crc_[kCrcForms] = {};
  bool wrote_device_id_ = false, wrote_device_id_crc16_ = false, wrote_high_register_ = false;

  // The first fault: where its word began, the word (as the FPGA reads it),
  // and for a CRC check the form and the CRC computed.
  Fault fault_ = Fault::None;
  std::uint64_t fault_at_ = 0;
  std::uint32_t fault_word_ = 0;
  std::uint32_t fault_computed_ = 0;
  CrcForm fault_form_ = CrcForm::Crc32c;
};

struct SimCard {
  SimMode mode = SimMode::Fpga;
  unsigned mode_count = 0;
  std::uint8_t status_bits = 0;   // bit 0 always clear

  bool end_seen = false;          // an end code since the last start code
  unsigned reads_since_end = 0;   // status reads since the most recent end code
  // In mode fpga, DONE has read 1 since the last start code: the FPGA has
  // started up, and what the card is given after it (the trailer) changes
  // nothing.
  bool started_up = false;
  StreamReader stream;

  void control(std::uint8_t code);
  void data(std::uint8_t value) { stream.byte(value); }
  // False once the card will look at no further data until the next start code.
  bool reads_data() {
    stream.settle();
    return stream.listening();
  }
  std::uint8_t status();

  // Where the card's data decide DONE (modes fpga and sync) and it reads 0
  // after an end code: "DONE stayed low: " and why. Otherwise "".
  std::string done_low_reason();
};
