// Expected simulator traces, written the way the simulated card writes them (runs of identical accesses merged, the card's reason as a comment).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "config_image.h"

class TraceBuilder {
 public:
  TraceBuilder& out(std::uint16_t port, std::uint8_t value, unsigned long n = 1) {
    return add("OUT", port, value, n);
  }
  TraceBuilder& in(std::uint16_t port, std::uint8_t value, unsigned long n = 1) {
    return add("IN", port, value, n);
  }
  TraceBuilder& data(std::uint16_t port, const Bytes& bytes) {
    for (auto b : bytes) out(port, b);
    return *this;
  }
  // A comment line: the simulated card's reason at the end of a trace.
  TraceBuilder& comment(const std::string& text) {
    done_ += line() + "# " + text + "\n";
    count_ = 0;
    return *this;
  }
  std::string str() const { return done_ + line(); }

 private:
  TraceBuilder& add(const char* dir, std::uint16_t port, std::uint8_t value, unsigned long n) {
    if (n == 0) return *this;
    if (count_ > 0 && dir_ == dir && port_ == port && value_ == value) {
      count_ += n;
      return *this;
    }
    done_ += line();
    dir_ = dir;
    port_ = port;
    value_ = value;
    count_ = n;
    return *this;
  }
  std::string line() const {
    if (count_ == 0) return {};
    char buf[64];
    if (count_ > 1)
      std::snprintf(buf, sizeof buf, "%s %04X %02X x%lu\n", dir_.c_str(), port_, value_, count_);
    else
      std::snprintf(buf, sizeof buf, "%s %04X %02X\n", dir_.c_str(), port_, value_);
    return buf;
  }
  std::string done_, dir_;
  std::uint16_t port_ = 0;
  std::uint8_t value_ = 0;
  unsigned long count_ = 0;
};
