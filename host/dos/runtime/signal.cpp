// SIGINT on DOS: the break interrupt 23h, which DOS raises when it sees Ctrl-C or Ctrl-Break during a call.
#include <signal.h>

#include "dos.h"

extern "C" void kx_break_entry();  // start.S: saves the registers and calls kx_on_break

namespace {

constexpr uint8_t kBreakInterrupt = 0x23;
kx_signal_handler current = SIG_DFL;
dos::FarPointer dos_handler{};  // DOS's own, put back for SIG_DFL
bool replaced = false;

}  // namespace

extern "C" void kx_on_break() {
  kx_signal_handler handler = current;
  if (handler != SIG_IGN && handler != SIG_DFL) handler(SIGINT);
}

extern "C" kx_signal_handler signal(int sig, kx_signal_handler handler) noexcept {
  if (sig != SIGINT) return SIG_ERR;
  kx_signal_handler previous = current;
  if (handler == SIG_DFL) {
    if (replaced) dos::set_vector(kBreakInterrupt, dos_handler);
    replaced = false;
  } else if (!replaced) {
    dos_handler = dos::get_vector(kBreakInterrupt);
    dos::set_vector(kBreakInterrupt,
                    {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&kx_break_entry)), dos::own_segment()});
    replaced = true;
  }
  current = handler;
  return previous;
}
