// BITPUMP's entry: break and broken-pipe handling, usage banner, argument checks, the request for the ports, and the main sequence.
#include <cstring>

#include "bitpump.h"
#include "host.h"

namespace {

using namespace bitpump;

constexpr int kFileArgument = 1;
constexpr int kPortArgument = 2;

constexpr const char* kUsage[] = {
    "",
    " BITPUMP - Writes config data to KX20/KX22/KX26/KX27",
    "",
    " USAGE - BITPUMP file port ",
    " Where file is a FPGA configuration file",
    " and port is a 16 bit hex port address",
    "",
};

// Ctrl-C ends the program where it stands, in whatever call it is blocked,
// with no message; held-back text is dropped with it (a run started with
// Ctrl-C ignored keeps it ignored). A reader that goes away
// (`bitpump ... | head -1`), or standard output past the file-size limit,
// is a failed console write like any other: reported and ended with its
// number, not a silent death by signal.
void catch_break() {
  end_on_break(kExitBreak);
  console_failures_as_errors();
}

void check_arguments(int argc, char** argv) {
  // More than two arguments are accepted; the extra ones are ignored.
  if (argc <= kPortArgument) {
    for (const char* line : kUsage) console_line(line);
    end_program(kExitRefused);
  }
  file_name = argv[kFileArgument];
  if (!open_test(file_name)) refuse("Can't open configuration file");

  const char* port_text = argv[kPortArgument];
  std::uint16_t port = 0;
  if (!read_hex(port_text, port)) {
    refusal_start();
    console_write_visible(port_text);
    refusal_end(" is not a hexadecimal port address");
  }
  if (port > kHighestPort || port < kLowestPort) {
    console_line("");
    refusal_start();
    write_hex(port, hex_digits_for(port, kPortDigits));
    refusal_end(" is an invalid KX20 port address");
  }
  card.base = port;
}

// Asked once, for the two ports only, before the card is touched.
void request_port_access() {
  int error = card.request_access();
  if (error == 0) return;
  refusal_start();
  console_write("Can't access I/O ports ");
  write_hex(card.data_port(), kPortDigits);
  console_write("-");
  write_hex(card.control_port(), kPortDigits);
  console_write(": ");
  refusal_end(std::strerror(error));
}

}  // namespace

int main(int argc, char** argv) {
  host_start(argc, argv);
  catch_break();
  console_start();
  check_arguments(argc, argv);
  request_port_access();
  upload();
  console_line("Configuration complete!");
  end_program(kExitLoaded);
}
