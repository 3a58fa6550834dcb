// KXLOAD's entry: banner, argument checks, and the order of identification, port check and upload.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host.h"
#include "kxload.h"
#include "visible_text.h"

namespace {

// An argument echoed in a refusal. On a terminal its control characters show
// instead of acting (a newline would split the message, an ESC reach the
// terminal); into a file or a pipe it goes as typed, byte for byte.
std::string echoed(const char* argument) {
  if (isatty(STDERR_FILENO) == 0) return argument;
  return visible_text(argument, std::strlen(argument));
}

void print_usage() {
  using kxload::kProgramName;
  std::printf("\n%s program usage:\n%s filename.ext port", kProgramName, kProgramName);
  std::printf("\nWhere:");
  std::printf("%s", "\nfilename.ext specifies the name of the configuration file to be loaded.");
  std::printf("%s", "\nport is the 3-digit hexadecimal I/O location of the card.");
  std::printf("%s", "\nPurpose: KX20 configuration upload.");
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kxload;
  host_start(argc, argv);
  // Ctrl-C is left to the host, unless the host would end the program with a
  // status that reads as success (DOS's errorlevel 0): an AUTOEXEC.BAT would
  // then take a load broken off for a loaded card.
  if (break_ends_in_success()) end_on_break(kExitBreak);
  // KXLOAD does not check its console writes, so one that fails (a reader
  // that went away, a file past its size limit) changes nothing: the load
  // goes on, instead of ending by a signal with the card left loading.
  console_failures_as_errors();
  std::printf("%s", "\nKXLOAD version 1.1\n");
  std::printf("Corvane Electronics KX20 configuration utility.\n");

  if (argc != 3) {
    print_usage();
    return kExitUsage;
  }
  const char* file_name = argv[1];
  const char* port_text = argv[2];

  config_file = std::fopen(file_name, "rb");
  if (config_file != nullptr && is_directory(fileno(config_file))) {
    std::fclose(config_file);
    config_file = nullptr;
  }
  if (config_file == nullptr) fatal(kExitBadArgument, "File not found: %s", echoed(file_name).c_str());

  // The header report comes before the port is looked at.
  identify();

  std::uint16_t base = 0;
  if (!convert_port_argument(port_text, base) || !port_in_range(base))
    fatal(kExitBadArgument, "Invalid hexadecimal port address: %s", echoed(port_text).c_str());
  card.base = base;

  request_port_access();
  upload();

  std::printf("\n\nFunction complete.\n");
  return kExitLoaded;
}
