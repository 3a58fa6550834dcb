// A port backend for unit tests: a card that shows DONE once it has had an end code, and a hook that sees every control code.
#pragma once

#include <cstdint>

// Called for every write to the control register (the base the program
// asked for, plus 1), before the card takes the code.
extern void (*watched_control_write)(std::uint8_t code);
