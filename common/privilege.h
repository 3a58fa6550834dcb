// Least privilege: a program installed setuid works with its user's own rights, and uses the extra ones only to ask for the ports.
#pragma once

#include <cstdint>

// Called once, before the program does anything else: where the effective
// user differs from the real one (a setuid install), the effective user
// becomes the real one, and the extra rights are kept aside, unused; a
// setgid install gives its group up for good, since no group is needed.
void start_with_user_rights();

// Calls `request` for the port range with the rights kept aside, then gives them up for good
// (the user becomes the real user in all three ids) and drops every
// capability the process holds, since nothing after the port request needs
// one. Returns what `request` returned, or the error of restoring the rights.
int with_port_privilege(int (*request)(std::uint16_t first, unsigned count), std::uint16_t first,
                        unsigned count);
