// Fencing the traced program off from the host: its user namespace, as root its read-only mounts without devices or /sys, and the filter of the watched calls.
#include "fence.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "watched_calls.h"

namespace {

struct Capabilities {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
};

std::uint64_t joined(std::uint32_t low, std::uint32_t high) { return low | std::uint64_t{high} << 32; }

// Device nodes a program may open whatever it is: none reaches hardware,
// but for /dev/tty the terminal it was started from.
struct HarmlessDevice {
  const char* path;
  unsigned major, minor;
};
constexpr HarmlessDevice kHarmlessDevices[] = {
    {"/dev/null", 1, 3}, {"/dev/zero", 1, 5}, {"/dev/full", 1, 7},
    {"/dev/random", 1, 8}, {"/dev/urandom", 1, 9}, {"/dev/tty", 5, 0},
};

// Kernel file systems whose files reach hardware for root, by reading them
// too: sysfs (the PCI devices' port and memory files), debugfs (drivers'
// own files, some of which read their registers).
constexpr const char* kHiddenFileSystems[] = {"sysfs", "debugfs"};

[[noreturn]] void refuse(const char* step, int failure_code) {
  std::fprintf(stderr,
               "trap-emulate: %s: %s; without it the program could reach real ports or a process "
               "outside the runner's watch, so it is not run\n",
               step, std::strerror(errno));
  _exit(failure_code);
}

// A mount point as /proc/self/mountinfo writes it: blanks, tabs, newlines
// and backslashes as three octal digits.
std::string unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Every mount of a hidden file system goes, with whatever is mounted below it.
void hide_kernel_file_systems(int failure_code) {
  std::ifstream mounts("/proc/self/mountinfo");
  if (!mounts) refuse("cannot read /proc/self/mountinfo", failure_code);
  std::vector<std::string> points;
  for (std::string line; std::getline(mounts, line);) {
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE ...
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field;
    fields >> id >> parent >> device >> root >> point;
    while (fields >> field && field != "-") {
    }
    std::string type;
    fields >> type;
    for (const char* hidden : kHiddenFileSystems)
      if (type == hidden) points.push_back(unescaped(point));
  }
  for (const auto& point : points) {
    // One below another that has gone is gone with it.
    if (umount2(point.c_str(), MNT_DETACH) != 0 && errno != EINVAL && errno != ENOENT)
      refuse(("cannot unmount " + point).c_str(), failure_code);
  }
}

// Read-only mounts without devices, in a mount namespace of the program's
// own that its user namespace cannot change: made before that exists.
void fence_off_the_files(int failure_code) {
  if (unshare(CLONE_NEWNS) != 0) refuse("unshare(CLONE_NEWNS)", failure_code);
  // Nothing done here may reach the host's own mounts.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    refuse("cannot make the mounts private", failure_code);
  hide_kernel_file_systems(failure_code);
  std::vector<const char*> kept;
  for (const auto& d : kHarmlessDevices) {
    struct stat st;
    if (stat(d.path, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != makedev(d.major, d.minor)) continue;
    // A mount of its own, so that it alone can keep its device.
    if (mount(d.path, d.path, nullptr, MS_BIND, nullptr) != 0)
      refuse((std::string("cannot keep ") + d.path).c_str(), failure_code);
    kept.push_back(d.path);
  }
  mount_attr fenced = {};
  fenced.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NODEV;
  if (mount_setattr(AT_FDCWD, "/", AT_RECURSIVE, &fenced, sizeof fenced) != 0)
    refuse("cannot make the mounts read-only and without devices (mount_setattr)", failure_code);
  mount_attr device = {};
  device.attr_clr = MOUNT_ATTR_NODEV;
  for (const char* path : kept)
    if (mount_setattr(AT_FDCWD, path, 0, &device, sizeof device) != 0)
      refuse((std::string("cannot keep ") + path).c_str(), failure_code);
}

// The runner's capability sets and securebits, in the program's user
// namespace, where it starts with every capability (those of a user's
// program go at its exec, as they would).
void take_the_runners_capabilities(const Fence& fence, int failure_code) {
  for (int cap = 0; cap <= fence.last_capability; ++cap)
    if ((fence.bounding >> cap & 1) == 0 && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
      refuse("cannot narrow the capability bounding set", failure_code);
  Capabilities c;
  if (syscall(SYS_capget, &c.header, c.sets) != 0) refuse("capget", failure_code);
  c.sets[0].inheritable = static_cast<std::uint32_t>(fence.inheritable);
  c.sets[1].inheritable = static_cast<std::uint32_t>(fence.inheritable >> 32);
  if (syscall(SYS_capset, &c.header, c.sets) != 0) refuse("capset", failure_code);
  for (int cap = 0; cap <= fence.last_capability; ++cap)
    if ((fence.ambient >> cap & 1) != 0 && prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, cap, 0, 0) != 0)
      refuse("cannot raise an ambient capability", failure_code);
  if (fence.securebits != 0 && prctl(PR_SET_SECUREBITS, fence.securebits, 0, 0, 0) != 0)
    refuse("cannot set the securebits", failure_code);
}

bool write_file(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A map is taken whole, from a single write.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int error = errno;
  close(fd);
  errno = error;
  return ok;
}

// The same ids as the runner's own: each range of its user namespace to itself.
std::string identity_map(const char* own) {
  std::ifstream in(own);
  std::string map;
  for (unsigned long long inside, outside, count; in >> inside >> outside >> count;)
    map += std::to_string(inside) + " " + std::to_string(inside) + " " + std::to_string(count) + "\n";
  return map;
}

}  // namespace

std::string prepare_fence(Fence& fence) {
  Capabilities c;
  if (syscall(SYS_capget, &c.header, c.sets) != 0) return std::string("capget: ") + std::strerror(errno);
  const std::uint64_t permitted = joined(c.sets[0].permitted, c.sets[1].permitted);
  fence.inheritable = joined(c.sets[0].inheritable, c.sets[1].inheritable);
  fence.last_capability = 0;
  fence.bounding = 0;
  fence.ambient = 0;
  for (int cap = 0; cap < 64; ++cap) {
    int in_bounding = prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
    if (in_bounding < 0) break;
    fence.last_capability = cap;
    if (in_bounding == 1) fence.bounding |= std::uint64_t{1} << cap;
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, cap, 0, 0) == 1) fence.ambient |= std::uint64_t{1} << cap;
  }
  fence.securebits = prctl(PR_GET_SECUREBITS, 0, 0, 0, 0);
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  getresuid(&ruid, &euid, &suid);
  getresgid(&rgid, &egid, &sgid);
  fence.uid = euid;
  fence.privileged = ruid == 0 || euid == 0 || suid == 0 || permitted != 0 || fence.ambient != 0;
  if (fence.privileged) {
    fence.uid_map = identity_map("/proc/self/uid_map");
    fence.gid_map = identity_map("/proc/self/gid_map");
    if (fence.uid_map.empty() || fence.gid_map.empty()) return "cannot read the runner's own id maps in /proc";
    // A descriptor of a folder would reach the host's own files past the
    // fenced mounts, with root's access: the runner's own above 2 are
    // closed in the program's process, but 0 to 2 are the program's.
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat st;
      if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        return "descriptor " + std::to_string(fd) +
               " is a folder, through which a program run as root would reach the host's files";
    }
  } else {
    // Without a right to map other ids, only the runner's own.
    fence.uid_map = std::to_string(euid) + " " + std::to_string(euid) + " 1\n";
    fence.gid_map = std::to_string(egid) + " " + std::to_string(egid) + " 1\n";
    fence.setgroups = "deny";
  }
  return {};
}

void enter_fence(const Fence& fence, int failure_code) {
  // The runner, which writes this process's id maps, may do so only while
  // it is dumpable (the runner itself is not).
  if (prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) refuse("cannot make the process dumpable", failure_code);
  if (fence.privileged) {
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) refuse("cannot close the runner's descriptors", failure_code);
    fence_off_the_files(failure_code);
  }
  if (unshare(CLONE_NEWUSER) != 0) refuse("unshare(CLONE_NEWUSER)", failure_code);
  raise(SIGSTOP);
  if (geteuid() != fence.uid) {
    errno = EPERM;
    refuse("the user namespace got no id map", failure_code);
  }
  take_the_runners_capabilities(fence, failure_code);
  std::vector<sock_filter> code = watch_filter();
  sock_fprog filter = {static_cast<unsigned short>(code.size()), code.data()};
  // Its own user namespace gives it the right to set a filter.
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0)
    refuse("cannot set the system call filter (seccomp)", failure_code);
}

bool write_id_maps(const Fence& fence, pid_t program) {
  const std::string proc = "/proc/" + std::to_string(program);
  if (!fence.setgroups.empty() && !write_file(proc + "/setgroups", fence.setgroups)) return false;
  return write_file(proc + "/gid_map", fence.gid_map) && write_file(proc + "/uid_map", fence.uid_map);
}
