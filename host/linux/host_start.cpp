// Start-up on Linux: the program's own rights first, then the port backend's start; a file of its own, so that only a program's main links it.
#include "host.h"
#include "port_access.h"

void host_start(int argc, char** argv) {
  // Before the backend: the simulated card's files are created with the
  // user's own rights, and cannot take a closed standard descriptor's number.
  start_with_user_rights();
  port_access_start(argc, argv);
}
