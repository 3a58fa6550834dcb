// The simulated KX20's behaviour: what its status register answers after the codes and data it was given.
#pragma once

#include <cstdint>

#include "sim_settings.h"

// What the card's FPGA makes of the data bytes since the last start code. It
// ignores everything before the sync word, then reads 32-bit words as packet
// headers and their payload, until a DESYNC command sends it back to hunting
// for the next sync word.
//
// Most bytes of a load are payload words of a long frame-data write, whose
// values mean nothing to the check. So the reader does not look at every
// byte: it counts them down, and reads only the byte on which the count runs
// out. Feeding a payload byte costs a decrement.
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
  explicit StreamReader(Depth depth);

  // One card-order data byte. False once no further byte can change what the
  // stream has come to.
  bool byte(std::uint8_t value) { return passes() || read(value); }

  // byte() in its two halves, for a data path that keeps the first inline:
  // true while the count passes the byte unread; otherwise the byte must go
  // to read(), which answers as byte() does.
  bool passes() { return --countdown_ != 0; }
  bool read(std::uint8_t value);

  // Whether the bytes still matter: false once byte() has said so.
  bool listening() const { return listening_; }

  bool sync_seen() const { return sync_seen_; }

  // The sync word came, every header after it was valid, a START command was
  // written, and the stream stands at a packet boundary (no payload word or
  // part of a word outstanding) or a DESYNC was written.
  bool complete() const;

 private:
  bool word(std::uint32_t w);
  bool header(std::uint32_t w);
  bool payload(std::uint32_t opcode, std::uint32_t count);
  bool command(std::uint32_t w);
  bool stop(bool damaged);

  // The byte on which this reaches zero is read; the ones before it pass.
  std::uint32_t countdown_ = 1;
  Depth depth_;
  bool listening_ = true;
  bool sync_seen_ = false;
  bool damaged_ = false;
  bool start_written_ = false;
  bool desync_written_ = false;

  bool in_packets_ = false;           // after a sync word, before DESYNC
  std::uint32_t window_ = 0;          // hunting: the last four bytes, newest in the low byte
  std::uint32_t word_ = 0;            // in packets: the word being assembled, in the FPGA's order
  unsigned word_bytes_ = 0;           // its bytes so far, 0 to 3
  std::uint32_t register_ = 0;        // of the last Type 1 header
  bool type1_before_ = false;         // the last header was a Type 1 (a Type 2 may follow)
  std::uint32_t command_words_ = 0;   // payload words outstanding of a command register write
  bool check_word_may_follow_ = false;  // a frame-data write's payload just ended
};

struct SimCard {
  SimMode mode = SimMode::Fpga;
  unsigned mode_count = 0;
  std::uint8_t status_bits = 0;   // bit 0 always clear

  bool end_seen = false;          // an end code since the last start code
  unsigned reads_since_end = 0;   // status reads since the most recent end code
  StreamReader stream;

  void control(std::uint8_t code);
  // False once the card will look at no further data until the next start code.
  bool data(std::uint8_t value) { return stream.byte(value); }
  bool reads_data() const { return stream.listening(); }
  std::uint8_t status();
};
