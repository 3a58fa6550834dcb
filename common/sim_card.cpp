// The simulated KX20's modes: fpga, busy, never, late:N, drop:K (deny is the host's refusal, not the card's).
#include "sim_card.h"

#include "card_port.h"

void SimCard::control(std::uint8_t code) {
  if (code == kCtrlStartKxload || code == kCtrlStartBitpump) {
    // A start code clears DONE and forgets all data seen.
    end_seen = false;
    sync_seen = false;
    window = 0;
    reads_since_end = 0;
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
      done = end_seen && sync_seen;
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
