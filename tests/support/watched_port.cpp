// A port backend for unit tests: grants any range, shows DONE after an end code, and lets a test look on at each control code.
#include "watched_port.h"

#include "card_port.h"
#include "port_access.h"

void (*watched_control_write)(std::uint8_t code) = nullptr;

namespace {

std::uint16_t granted_base = 0;
bool ended = false;

}  // namespace

void port_access_start(int, char**) {}

int port_access_request(std::uint16_t first, unsigned) {
  granted_base = first;
  return 0;
}

void port_write(std::uint16_t port, std::uint8_t value) {
  if (port != granted_base + 1) return;
  if (watched_control_write != nullptr) watched_control_write(value);
  if (value == kCtrlEnd) ended = true;
  if (value == kCtrlStartKxload || value == kCtrlStartBitpump) ended = false;
}

std::uint8_t port_read(std::uint16_t port) {
  return port == granted_base + 1 && ended ? kStatusDone : 0;
}
