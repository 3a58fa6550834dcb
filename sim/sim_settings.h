// Settings of the simulated KX20 card, read from KX20_SIM_* environment variables.
#pragma once

#include <cstdint>
#include <string>

enum class SimMode { Fpga, Sync, Busy, Never, Late, Drop, Deny };

struct SimSettings {
  std::uint16_t base = 0x300;     // KX20_SIM_BASE: the card answers at base and base+1
  SimMode mode = SimMode::Fpga;   // KX20_SIM_CARD
  unsigned mode_count = 0;        // N of late:N, K of drop:K
  std::uint8_t status_bits = 0;   // KX20_SIM_STATUS_BITS, bit 0 cleared
  std::string trace_path;         // KX20_SIM_TRACE, empty for none
  std::string data_path;          // KX20_SIM_DATA, empty for none
};

// A simulator that cannot start as asked ends the program with this code,
// before the program itself has done anything.
inline constexpr int kSimSetupFailed = 125;

// Fills `out` from the environment block `env` (NULL-terminated "NAME=value"
// strings). An empty value counts as unset. Returns an empty string on
// success, otherwise a one-line message naming the variable at fault (what
// it quotes from the value shows its control characters visibly); a
// variable starting KX20_SIM_ that is none of the five is refused too, so that
// a misspelt name cannot silently leave the trace off.
std::string load_sim_settings(char* const* env, SimSettings& out);

// The value parsers, each false on a malformed value.
bool parse_sim_hex(const char* text, unsigned max, unsigned& out);
bool parse_sim_card(const char* text, SimMode& mode, unsigned& count);
