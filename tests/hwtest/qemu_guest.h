// What a test that boots QEMU guests needs of its host: starting a guest with its output in a log, waiting for it to power off, and reading the bytes a -sim trace wrote to a port.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "config_image.h"

// `value` in `digits` upper-case hexadecimal digits.
std::string hex(unsigned value, int digits);

// Starts `args` (args[0] the QEMU program) with standard input from
// /dev/null and standard output and error in `log`; the child's pid, or -1.
pid_t start_guest(const std::vector<std::string>& args, const std::string& log);

// Waits for the guest to end, until `deadline`; then it is killed. Returns
// "" when it ended by itself with exit status 0, else what went wrong.
std::string wait_for_guest(pid_t pid, std::chrono::steady_clock::time_point deadline);

// The values written to `port` in a -sim trace, in order.
Bytes written_to(const std::string& trace, std::uint16_t port);
