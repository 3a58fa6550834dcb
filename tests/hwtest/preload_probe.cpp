// A library that says it ran: the boot guest's settings name it in LD_PRELOAD, and no program may load it.
#include <unistd.h>

namespace {

[[gnu::constructor]] void say_it_ran() {
  constexpr char kLine[] = "kx20-preload-probe: this library ran\n";
  // Standard error is the journal in every unit of the boot load.
  (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
}

}  // namespace
