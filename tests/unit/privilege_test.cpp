// The privilege steps' refusals, checked without root: the id calls are replaced, for this program, by ones that report success and change nothing, as a kernel policy could.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

#include <csignal>
#include <cstdint>
#include <string>

#include "privilege.h"

namespace {

// While set, the ids read back are raised (effective and saved: another
// id than the real one), and a call to give them up passes but changes
// nothing; or the process reads back as dumpable, though marking it
// non-dumpable passed.
bool user_stuck = false, group_stuck = false, dumpable_stuck = false;
constexpr uid_t kRaisedUser = 4242;
constexpr gid_t kRaisedGroup = 4243;

int grant(std::uint16_t, unsigned) { return 0; }

}  // namespace

extern "C" int getresuid(uid_t* real, uid_t* effective, uid_t* saved) noexcept {
  if (!user_stuck) return static_cast<int>(syscall(SYS_getresuid, real, effective, saved));
  *real = getuid();
  *effective = *saved = kRaisedUser;
  return 0;
}

extern "C" int setresuid(uid_t real, uid_t effective, uid_t saved) noexcept {
  return user_stuck ? 0 : static_cast<int>(syscall(SYS_setresuid, real, effective, saved));
}

extern "C" int getresgid(gid_t* real, gid_t* effective, gid_t* saved) noexcept {
  if (!group_stuck) return static_cast<int>(syscall(SYS_getresgid, real, effective, saved));
  *real = getgid();
  *effective = *saved = kRaisedGroup;
  return 0;
}

extern "C" int setresgid(gid_t real, gid_t effective, gid_t saved) noexcept {
  return group_stuck ? 0 : static_cast<int>(syscall(SYS_setresgid, real, effective, saved));
}

extern "C" int prctl(int option, ...) noexcept {
  va_list args;
  va_start(args, option);
  unsigned long a[4];
  for (auto& each : a) each = va_arg(args, unsigned long);
  va_end(args);
  if (dumpable_stuck && option == PR_GET_DUMPABLE) return 1;
  if (dumpable_stuck && option == PR_SET_DUMPABLE) return 0;
  return static_cast<int>(syscall(SYS_prctl, option, a[0], a[1], a[2], a[3]));
}

// An id left raised, or the process left dumpable, though the call to change
// it passed: the program stops, and its line names a refusal, not "Success".
TEST(PrivilegeDeathTest, RaisedIdsThatStayAreARefusal) {
  const struct {
    const char* name;
    bool* stuck;
    void (*steps)();
    const char* line_end;  // the line's end, after the program name
  } cases[] = {
      {"dumpable at start", &dumpable_stuck, [] { start_with_user_rights(); },
       ": cannot mark the process non-dumpable: Operation not permitted\n"},
      {"setgid group at start", &group_stuck, [] { start_with_user_rights(); },
       ": cannot give up the setgid group: Operation not permitted\n"},
      {"setuid user after the request", &user_stuck, [] { with_port_privilege(grant, 0x300, 2); },
       ": cannot give up the setuid user: Operation not permitted\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          *c.stuck = true;
          c.steps();
        },
        testing::KilledBySignal(SIGABRT), std::string(c.line_end) + "$");
  }
}
