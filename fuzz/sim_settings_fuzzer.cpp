// libFuzzer target: the simulated card's settings parser on environment blocks of NAME=value lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim_settings.h"

namespace {

// The count of late:N or drop:K, worked out apart from the parser: 0 when
// the text is no such mode, else the number (held at 2^63 when larger).
std::uint64_t count_in(const std::string& value) {
  if (value.rfind("late:", 0) != 0 && value.rfind("drop:", 0) != 0) return 0;
  const std::string digits = value.substr(5);
  if (digits.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n > (std::uint64_t{1} << 59) ? std::uint64_t{1} << 63 : n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One entry per line, as an environment block holds them; a NUL ends an
  // entry early, as it would in the real block.
  std::vector<std::string> entries;
  std::string line;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\n') {
      entries.push_back(line.c_str());
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  std::vector<char*> env;
  for (auto& e : entries) env.push_back(e.data());
  env.push_back(nullptr);

  SimSettings s;
  const std::string error = load_sim_settings(env.data(), s);
  if (!error.empty()) {
    // One line, naming a variable of the simulator, with nothing a terminal would act on.
    if (error.rfind("KX20_SIM_", 0) != 0) std::abort();
    for (char c : error)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    return 0;
  }
  if (s.base > 0xFFFE || (s.status_bits & 1) != 0) std::abort();
  // The mode comes from the last KX20_SIM_CARD with a value.
  std::string card;
  for (const auto& e : entries)
    if (e.rfind("KX20_SIM_CARD=", 0) == 0 && e.size() > 14) card = e.substr(14);
  if (s.mode == SimMode::Late || s.mode == SimMode::Drop) {
    const std::uint64_t n = count_in(card);
    if (n < 1 || n > 1000000000 || s.mode_count != n) std::abort();
  } else if (count_in(card) != 0) {
    std::abort();  // a late: or drop: mode accepted as something else
  }
  return 0;
}
