// The simulated KX20's behaviour: what its status register answers after the codes and data it was given.
#pragma once

#include <cstdint>

#include "sim_settings.h"

struct SimCard {
  SimMode mode = SimMode::Fpga;
  unsigned mode_count = 0;
  std::uint8_t status_bits = 0;   // bit 0 always clear

  bool end_seen = false;          // an end code since the last start code
  bool sync_seen = false;         // the card-order sync word since the last start code
  std::uint32_t window = 0;       // the last four data bytes, newest in the low byte
  unsigned reads_since_end = 0;   // status reads since the most recent end code

  void control(std::uint8_t code);
  void data(std::uint8_t value) {
    // Kept to a shift and a compare: this runs for every byte of a load.
    window = (window << 8) | value;
    if (window == kSyncWord) sync_seen = true;
  }
  std::uint8_t status();

  static constexpr std::uint32_t kSyncWord = 0x5599AA66;  // 55 99 AA 66, card order
};
