// CardPort: the KX20's two registers (data at B, control/status at B+1) and its control codes.
#pragma once

#include <cstdint>

#include "port_access.h"

// Values written to the control register.
inline constexpr std::uint8_t kCtrlStartKxload = 0x05;   // KXLOAD's first write of an upload
inline constexpr std::uint8_t kCtrlStartBitpump = 0x0D;  // BITPUMP's first write of an upload
inline constexpr std::uint8_t kCtrlLoad = 0x0A;          // after the DONE-clear check, before data
inline constexpr std::uint8_t kCtrlEnd = 0x0F;           // after the last data byte
inline constexpr std::uint8_t kCtrlRelease = 0x07;       // after the final DONE check

// Status bit 0; no other status bit has a meaning.
inline constexpr std::uint8_t kStatusDone = 0x01;

// After a successful load the card is given this many 0xFF data bytes.
inline constexpr int kTrailerLength = 24;
inline constexpr std::uint8_t kTrailerByte = 0xFF;

// Each operation is exactly one bus access, made at once and in program order.
struct CardPort {
  std::uint16_t base;

  std::uint16_t data_port() const { return base; }
  std::uint16_t control_port() const { return static_cast<std::uint16_t>(base + 1); }

  // Access to B and B+1 only; 0 or the operating system's error number.
  int request_access() const { return port_access_request(base, 2); }

  void write_data(std::uint8_t value) const { port_write(data_port(), value); }
  void write_control(std::uint8_t code) const { port_write(control_port(), code); }
  std::uint8_t read_status() const { return port_read(control_port()); }
  bool done() const { return (read_status() & kStatusDone) != 0; }
};
