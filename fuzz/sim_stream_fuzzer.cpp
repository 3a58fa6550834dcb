// libFuzzer target: the simulated card's reading of the configuration stream (mode fpga) on any card-order bytes, read in runs and one byte at a time.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "card_port.h"
#include "sim_card.h"

// The same bytes give the same verdict and the same reason whether the card
// reads them as they come or one at a time (every word split between runs);
// and DONE is low exactly where the card gives a reason.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SimCard in_runs, one_by_one;
  in_runs.control(kCtrlStartKxload);
  one_by_one.control(kCtrlStartKxload);
  for (std::size_t i = 0; i < size; ++i) {
    in_runs.data(data[i]);
    one_by_one.data(data[i]);
    one_by_one.reads_data();  // reads the byte held
  }
  in_runs.control(kCtrlEnd);
  one_by_one.control(kCtrlEnd);
  const bool done = (in_runs.status() & kStatusDone) != 0;
  if (done != ((one_by_one.status() & kStatusDone) != 0)) std::abort();
  const std::string why = in_runs.done_low_reason();
  if (why != one_by_one.done_low_reason()) std::abort();
  if (done != why.empty()) std::abort();
  return 0;
}
