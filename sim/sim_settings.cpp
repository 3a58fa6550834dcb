// Reading and checking the simulated card's KX20_SIM_* settings.
#include "sim_settings.h"

#include <cstring>

#include "visible_text.h"

namespace {

// Turns the environment block into a checked SimSettings. load_sim_settings walks the entries
// once, passes over those without this prefix, and stops at the first bad name or value with a
// message that quotes it. The parsers write to their output arguments only on success.
constexpr char kPrefix[] = "KX20_SIM_";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_decimal_count(const char* text, unsigned& out) {
  constexpr unsigned kMax = 1000000000;
  if (*text == '\0') return false;
  unsigned value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    unsigned digit = static_cast<unsigned>(*p - '0');
    // Checked before the step, which could otherwise wrap past 2^32 and
    // land back in range (4294967297 would count as 1).
    if (value > (kMax - digit) / 10) return false;
    // The check above keeps this at or below kMax: 100000000 followed by 0 gives exactly
    // 1000000000, while followed by 1 it is refused, since (kMax - 1) / 10 is 99999999.
    value = value * 10 + digit;
  }
  // SimCard::status counts reads from 1, so a count of 0 would name no read.
  if (value == 0) return false;
  out = value;
  return true;
}

// "NAME=value" → value when the entry is NAME, else nullptr.
const char* value_of(const char* entry, const char* name) {
  std::size_t n = std::strlen(name);
  // The '=' must follow at once, or a longer name such as KX20_SIM_BASEX would pass for
  // KX20_SIM_BASE.
  if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return entry + n + 1;
  return nullptr;
}

}  // namespace

bool parse_sim_hex(const char* text, unsigned max, unsigned& out) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  // Also refuses a bare "0x", whose prefix has just been skipped.
  if (*text == '\0') return false;
  unsigned value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    int d = hex_digit(*p);
    if (d < 0) return false;
    value = value * 16 + static_cast<unsigned>(d);
    // Tested after each digit, so the next multiplication starts from at most `max` and cannot
    // wrap for the small limits used here; leading zeros do no harm.
    if (value > max) return false;
  }
  out = value;
  return true;
}

bool parse_sim_card(const char* text, SimMode& mode, unsigned& count) {
  static constexpr struct {
    const char* name;
    SimMode mode;
  } kPlain[] = {{"fpga", SimMode::Fpga}, {"sync", SimMode::Sync}, {"busy", SimMode::Busy},
                {"never", SimMode::Never}, {"deny", SimMode::Deny}};
  for (const auto& m : kPlain) {
    if (std::strcmp(text, m.name) == 0) {
      mode = m.mode;
      count = 0;
      return true;
    }
  }
  // With late:3, DONE reads 1 from the third status read after the end code; with drop:3, it reads
  // 0 at the third only.
  if (std::strncmp(text, "late:", 5) == 0 && parse_decimal_count(text + 5, count)) {
    mode = SimMode::Late;
    return true;
  }
  if (std::strncmp(text, "drop:", 5) == 0 && parse_decimal_count(text + 5, count)) {
    mode = SimMode::Drop;
    return true;
  }
  return false;
}

std::string load_sim_settings(char* const* env, SimSettings& out) {
  // Starts from the defaults; after a failure, `out` may still hold values from earlier entries.
  out = SimSettings{};
  for (char* const* e = env; e != nullptr && *e != nullptr; ++e) {
    const char* entry = *e;
    if (std::strncmp(entry, kPrefix, sizeof kPrefix - 1) != 0) continue;
    const char* v;
    if ((v = value_of(entry, "KX20_SIM_BASE")) != nullptr) {
      unsigned base = 0;
      if (*v == '\0') continue;
      // The card needs two ports, so FFFF cannot be a base.
      if (!parse_sim_hex(v, 0xFFFE, base))
        return "KX20_SIM_BASE: '" + visible_text(v) +
               "' is not a hexadecimal port address from 0 to FFFE";
      out.base = static_cast<std::uint16_t>(base);
    } else if ((v = value_of(entry, "KX20_SIM_CARD")) != nullptr) {
      if (*v == '\0') continue;
      if (!parse_sim_card(v, out.mode, out.mode_count))
        return "KX20_SIM_CARD: unknown card mode '" + visible_text(v) +
               "' (one of fpga, sync, busy, never, late:N, drop:K, deny; N and K from 1 to 1000000000)";
    } else if ((v = value_of(entry, "KX20_SIM_STATUS_BITS")) != nullptr) {
      unsigned bits = 0;
      if (*v == '\0') continue;
      if (!parse_sim_hex(v, 0xFF, bits))
        return "KX20_SIM_STATUS_BITS: '" + visible_text(v) +
               "' is not a hexadecimal byte from 00 to FF";
      // status() ORs these bits into its answer, so bit 0 must not come from here: 0x41 is kept as
      // 0x40.
      out.status_bits = static_cast<std::uint8_t>(bits & ~1u);
    } else if ((v = value_of(entry, "KX20_SIM_TRACE")) != nullptr) {
      // Needs no test for an empty value, as an empty path already means none.
      out.trace_path = v;
    } else if ((v = value_of(entry, "KX20_SIM_DATA")) != nullptr) {
      out.data_path = v;
    } else {
      const char* eq = std::strchr(entry, '=');
      std::string name = eq ? std::string(entry, eq) : std::string(entry);
      return visible_text(name) +
             ": unknown variable (known: KX20_SIM_BASE, KX20_SIM_CARD, "
             "KX20_SIM_STATUS_BITS, KX20_SIM_TRACE, KX20_SIM_DATA)";
    }
  }
  return {};
}
