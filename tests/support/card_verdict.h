// What each -sim program ends with when the card loads or DONE stays low, and the simulated card's reason line, for the tests that load real and damaged streams.
#pragma once

#include <cstddef>
#include <string>

inline const std::string kKxloadNotCompleted =
    "\n\n\aKXLOAD:\nError: <DONE> status bit not set; programming not completed. I/O address\n  conflict?\n";
inline const std::string kKxloadDone = "\n\nFunction complete.\n";
inline const std::string kBitpumpNotHigh = "Problem: done not high at end...\n";
inline const std::string kBitpumpDone = "Configuration complete!\n";

inline bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The card's line on standard error: `why` with "{at}" standing for the
// byte `at`, as the card counts the bytes it received.
inline std::string card_reason(const std::string& why, std::size_t at) {
  std::string text = why;
  const std::size_t mark = text.find("{at}");
  if (mark != std::string::npos) text.replace(mark, 4, std::to_string(at));
  return "simulated card: DONE stayed low: " + text + "\n";
}
