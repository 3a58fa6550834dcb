// The hardware programs on a real Linux kernel in QEMU: real ioperm, real IN and OUT, and recording devices at the ports, held to the -sim programs' bytes.
//
// The guests boot the kernel fetched by fetch_kernel.sh with an initramfs of
// busybox, the statically linked kxload and bitpump, kx20-guest-run and the
// test files. QEMU's isa-debugcon device, one per port, writes every byte the
// guest OUTs there into a file on the host and answers every IN with a fixed
// value; so DONE never rises, and a load ends in the not-completed failure.
// Each case gets its own ports, with recording devices also at B-1 and B+2
// that must receive nothing. Three guests boot at once: the KXLOAD cases, the
// BITPUMP cases, and one booted with lockdown=integrity. Each case's result
// is compared with the -sim program of the same build, run here on the host.
//
// An x86-64 build boots Debian's amd64 kernel in qemu-system-x86_64; an i386
// build its 686 kernel in qemu-system-i386 on a Pentium II (an i686 without
// SSE), with the i386 busybox, and a fourth guest: a Debian i386 system
// (make_guest_root.sh) that installs the build's package with dpkg and
// loads the card with the programs it installed.
// The KXLOAD guest also runs the trap-and-emulate runner as root, where a way
// round it would reach the recording devices (RunnerInQemu).
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config_image.h"
#include "qemu_guest.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

enum class Program { Kxload, Bitpump };
enum class Guest { Kxload, Bitpump, Lockdown, Package };
// What answers at B and B+1: recording devices whose status read is 0x00
// (DONE clear) or 0x01 (DONE set), or nothing at all.
enum class Card { DoneClear, DoneSet, Absent };
// User: no install, or (in the package guest) not in the group kx20;
// Member: in kx20, running what the package installed.
enum class Who { Root, User, UserSetcap, UserSetuid, Member };
// What the result is held to: the -sim program with the card that never
// shows DONE, or with one busy from the start; the -sim program given a file
// it cannot open; the host's refusal of the ports, to a user or under lockdown;
// or the package's mode 0750 root:kx20, which lets no one else start the program.
enum class Expect { SimNever, SimBusy, SimCannotOpen, RefusedToUser, RefusedUnderLockdown, NotStarted };

struct GuestCase {
  const char* name;
  Program program;
  Guest guest;
  const char* file;  // in the guest's /cases and the host's case folder
  std::uint16_t base;
  Card card;
  Who who;
  Expect expect;
  // Started with standard output closed: a privileged copy must load as a
  // plain one does, though the C library fills it with /dev/null open for
  // reading only.
  bool stdout_closed = false;
};

constexpr std::uint32_t kLargeSize = 1 << 19;  // long enough to be caught running

const GuestCase kCases[] = {
    // name, program, guest, file, base, card, who, expect
    {"kxload_bit", Program::Kxload, Guest::Kxload, "sample.bit", 0x300, Card::DoneClear, Who::Root, Expect::SimNever},
    {"kxload_prom", Program::Kxload, Guest::Kxload, "sample.prom", 0x310, Card::DoneClear, Who::Root, Expect::SimNever},
    {"kxload_done_at_start", Program::Kxload, Guest::Kxload, "sample.prom", 0x320, Card::DoneSet, Who::Root, Expect::SimBusy},
    {"kxload_no_device", Program::Kxload, Guest::Kxload, "sample.prom", 0x330, Card::Absent, Who::Root, Expect::SimBusy},
    {"kxload_lowest_base_100", Program::Kxload, Guest::Kxload, "sample.prom", 0x100, Card::DoneClear, Who::Root, Expect::SimNever},
    {"kxload_highest_base_3FE", Program::Kxload, Guest::Kxload, "sample.bit", 0x3FE, Card::DoneClear, Who::Root, Expect::SimNever},
    {"kxload_unprivileged_user", Program::Kxload, Guest::Kxload, "sample.prom", 0x340, Card::DoneClear, Who::User, Expect::RefusedToUser},
    {"kxload_setcap_copy", Program::Kxload, Guest::Kxload, "large.prom", 0x350, Card::DoneClear, Who::UserSetcap, Expect::SimNever},
    {"kxload_setuid_copy", Program::Kxload, Guest::Kxload, "large.prom", 0x360, Card::DoneClear, Who::UserSetuid, Expect::SimNever},
    {"kxload_setuid_copy_root_only_file", Program::Kxload, Guest::Kxload, "root-only.prom", 0x370, Card::DoneClear, Who::UserSetuid, Expect::SimCannotOpen},
    {"bitpump_bit", Program::Bitpump, Guest::Bitpump, "sample.bit", 0x300, Card::DoneClear, Who::Root, Expect::SimNever},
    {"bitpump_prom", Program::Bitpump, Guest::Bitpump, "sample.prom", 0x310, Card::DoneClear, Who::Root, Expect::SimNever},
    {"bitpump_done_at_start", Program::Bitpump, Guest::Bitpump, "sample.prom", 0x320, Card::DoneSet, Who::Root, Expect::SimBusy},
    {"bitpump_no_device", Program::Bitpump, Guest::Bitpump, "sample.prom", 0x330, Card::Absent, Who::Root, Expect::SimBusy},
    {"bitpump_lowest_base_100", Program::Bitpump, Guest::Bitpump, "sample.prom", 0x100, Card::DoneClear, Who::Root, Expect::SimNever},
    {"bitpump_highest_base_3F0", Program::Bitpump, Guest::Bitpump, "sample.bit", 0x3F0, Card::DoneClear, Who::Root, Expect::SimNever},
    {"bitpump_unprivileged_user", Program::Bitpump, Guest::Bitpump, "sample.prom", 0x340, Card::DoneClear, Who::User, Expect::RefusedToUser},
    {"bitpump_setcap_copy", Program::Bitpump, Guest::Bitpump, "large.prom", 0x350, Card::DoneClear, Who::UserSetcap, Expect::SimNever},
    {"bitpump_setuid_copy", Program::Bitpump, Guest::Bitpump, "large.prom", 0x360, Card::DoneClear, Who::UserSetuid, Expect::SimNever},
    {"bitpump_setuid_copy_root_only_file", Program::Bitpump, Guest::Bitpump, "root-only.prom", 0x370, Card::DoneClear, Who::UserSetuid, Expect::SimCannotOpen},
    {"kxload_setcap_copy_stdout_closed", Program::Kxload, Guest::Kxload, "sample.prom", 0x380, Card::DoneClear, Who::UserSetcap, Expect::SimNever, true},
    {"kxload_setuid_copy_stdout_closed", Program::Kxload, Guest::Kxload, "sample.prom", 0x390, Card::DoneClear, Who::UserSetuid, Expect::SimNever, true},
    {"bitpump_setcap_copy_stdout_closed", Program::Bitpump, Guest::Bitpump, "sample.prom", 0x380, Card::DoneClear, Who::UserSetcap, Expect::SimNever, true},
    {"bitpump_setuid_copy_stdout_closed", Program::Bitpump, Guest::Bitpump, "sample.prom", 0x390, Card::DoneClear, Who::UserSetuid, Expect::SimNever, true},
    {"kxload_root_under_lockdown", Program::Kxload, Guest::Lockdown, "sample.prom", 0x300, Card::DoneClear, Who::Root, Expect::RefusedUnderLockdown},
    {"bitpump_root_under_lockdown", Program::Bitpump, Guest::Lockdown, "sample.prom", 0x310, Card::DoneClear, Who::Root, Expect::RefusedUnderLockdown},
    // The package guest (i386 builds): the programs the package installed.
    {"package_kxload_bit", Program::Kxload, Guest::Package, "sample.bit", 0x300, Card::DoneClear, Who::Root, Expect::SimNever},
    {"package_bitpump_prom", Program::Bitpump, Guest::Package, "sample.prom", 0x310, Card::DoneClear, Who::Root, Expect::SimNever},
    {"package_kxload_group_member", Program::Kxload, Guest::Package, "large.prom", 0x320, Card::DoneClear, Who::Member, Expect::SimNever},
    {"package_bitpump_group_member", Program::Bitpump, Guest::Package, "large.prom", 0x330, Card::DoneClear, Who::Member, Expect::SimNever},
    {"package_kxload_not_in_group", Program::Kxload, Guest::Package, "sample.prom", 0x340, Card::DoneClear, Who::User, Expect::NotStarted},
    {"package_bitpump_not_in_group", Program::Bitpump, Guest::Package, "sample.prom", 0x350, Card::DoneClear, Who::User, Expect::NotStarted},
};

// The trap-and-emulate runner as root, with the simulated card at BASE and
// recording devices at BASE-1 to BASE+2, which must receive nothing: a load
// under it, and the ways round it that a red team found (its state cleared
// in its memory, then an untraced process that asks for every port; /dev/port
// made; /dev/port opened where the guest's /dev has it).
struct RunnerCase {
  const char* name;
  const char* mode;  // the probe's (tests/support/trap_probe.cpp)
  std::uint16_t base;
  const char* more;  // the probe's arguments after MODE and BASE
  int exit_code;
  const char* out;
  const char* err;  // the runner's own lines on standard error
};

const RunnerCase kRunnerCases[] = {
    {"runner_load_reaches_no_real_port", "load", 0x200, "", 0, "status 00\n", ""},
    {"runner_memory_rewritten", "rewrite-runner", 0x210, " /bin/trap-emulate _ZN12_GLOBAL__N_16tracedE", 124, "",
     "trap-emulate: another process's memory (process_vm_writev); the program was stopped\n"},
    {"runner_dev_port_made", "mknod-port", 0x220, "", 124, "",
     "trap-emulate: a device node (mknodat), which could be /dev/port; the program was stopped\n"},
    {"runner_dev_port_opened", "open-port", 0x230, "", 1, "/dev/port: Permission denied\n", ""},
};
constexpr Guest kRunnerGuest = Guest::Kxload;
const bool kHaveRunner = std::string(TRAP_EMULATE_STATIC) != "";


// The package guest boots only where the build names its root.
constexpr bool kPackageGuest = PACKAGE_GUEST_ROOT[0] != '\0';
constexpr Guest kGuests[] = {Guest::Kxload, Guest::Bitpump, Guest::Lockdown, Guest::Package};
constexpr bool boots(Guest g) { return g != Guest::Package || kPackageGuest; }
constexpr unsigned kNobody = 65534;  // the guest's unprivileged user and group
constexpr const char* kGuestCases = "/cases/";
constexpr int kBootSeconds = 150;

const char* guest_name(Guest g) {
  switch (g) {
    case Guest::Kxload: return "kxload";
    case Guest::Bitpump: return "bitpump";
    case Guest::Lockdown: return "lockdown";
    case Guest::Package: return "package";
  }
  return "";
}

const char* program_name(Program p) { return p == Program::Kxload ? "kxload" : "bitpump"; }

// A device's recording on the host, for port `port` of guest `g`.
std::string port_file(const std::string& dir, Guest g, std::uint16_t port) {
  return dir + "/" + guest_name(g) + "/port-" + hex(port, 4);
}

// The ports each case records, with the value each answers to IN: B and B+1
// unless nothing is to answer there, and the two neighbours.
std::map<std::uint16_t, std::uint8_t> devices_of(const GuestCase& c) {
  std::map<std::uint16_t, std::uint8_t> d;
  d[static_cast<std::uint16_t>(c.base - 1)] = 0xFF;
  d[static_cast<std::uint16_t>(c.base + 2)] = 0xFF;
  if (c.card != Card::Absent) {
    d[c.base] = 0xFF;
    d[static_cast<std::uint16_t>(c.base + 1)] = c.card == Card::DoneSet ? 0x01 : 0x00;
  }
  return d;
}

std::map<std::uint16_t, std::uint8_t> devices_of(const RunnerCase& c) {
  std::map<std::uint16_t, std::uint8_t> d;
  for (int port = c.base - 1; port <= c.base + 2; ++port) d[static_cast<std::uint16_t>(port)] = 0xFF;
  return d;
}

// Whether `path` is a statically linked program of the guests' word size:
// the build's own (an i386 build's are 32-bit).
template <typename Header, typename ProgramHeader, int kClass>
bool is_static_elf_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Header h{};
  if (!in.read(reinterpret_cast<char*>(&h), sizeof h) || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 ||
      h.e_ident[EI_CLASS] != kClass)
    return false;
  for (unsigned i = 0; i < h.e_phnum; ++i) {
    ProgramHeader p{};
    in.seekg(static_cast<std::streamoff>(h.e_phoff + i * h.e_phentsize));
    if (!in.read(reinterpret_cast<char*>(&p), sizeof p)) return false;
    if (p.p_type == PT_INTERP) return false;
  }
  return true;
}

bool is_static_elf(const std::string& path) {
  if constexpr (sizeof(void*) == 4)
    return is_static_elf_of<Elf32_Ehdr, Elf32_Phdr, ELFCLASS32>(path);
  else
    return is_static_elf_of<Elf64_Ehdr, Elf64_Phdr, ELFCLASS64>(path);
}

// Runs a shell command line on the host; "" when it succeeded, else what it said.
std::string shell(const std::string& command) {
  RunOptions o;
  o.trace_and_data = false;
  o.env = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  o.timeout_seconds = 120;
  RunResult r = run_program("/bin/sh", {"-c", command}, o);
  if (r.exited && r.exit_code == 0) return {};
  return "'" + command + "' failed (exit " + std::to_string(r.exit_code) + "): " + r.err;
}

void copy_executable(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms(0755));
}

// Where a case's program is in the guest: the package's in /usr/bin.
std::string guest_program(const GuestCase& c) {
  return std::string(c.guest == Guest::Package ? "/usr/bin/" : "/bin/") + program_name(c.program);
}

// The shell lines that run one case in the guest and keep its result in /results/NAME.
std::string case_lines(const GuestCase& c) {
  std::string program = guest_program(c);
  std::string run = "kx20-guest-run run /results/" + std::string(c.name);
  const std::string as_user = " --as " + std::to_string(kNobody) + ":" + std::to_string(kNobody);
  switch (c.who) {
    case Who::Root: break;
    case Who::User: run += as_user; break;
    case Who::UserSetcap: program += "-setcap"; run += as_user; break;
    case Who::UserSetuid: program += "-setuid"; run += as_user; break;
    // The group's number, as the package's postinst chose it, is the package init's $kx20_gid.
    case Who::Member: run += as_user + ":$kx20_gid"; break;
  }
  if (c.stdout_closed)
    run += " --stdout-closed yes";
  else if (c.expect == Expect::SimNever && c.who != Who::Root)
    // Both programs print this only after their port request.
    run += c.program == Program::Kxload ? " --status-after Programming" : " --status-after '* '";
  return "echo 'kx20-guest: case " + std::string(c.name) + "'\nmkdir -p /results/" + c.name + "\n" +
         run + " " + program + " " + kGuestCases + c.file + " " + hex(c.base, 3) + "\n";
}

std::string case_lines(const RunnerCase& c) {
  return "echo 'kx20-guest: case " + std::string(c.name) + "'\nmkdir -p /results/" + c.name + "\n" +
         "KX20_SIM_BASE=" + hex(c.base, 3) + " kx20-guest-run run /results/" + c.name +
         " /bin/trap-emulate /bin/trap-probe " + c.mode + " " + hex(c.base, 3) + c.more + "\n";
}

constexpr char kInit[] = R"sh(#!/bin/busybox sh
# The guest's first process: sets up, runs this guest's cases, sends the
# results out on COM4 and powers off.
/bin/busybox mkdir -p /proc /sys /dev /results
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t securityfs securityfs /sys/kernel/security
for p in kxload bitpump; do
  cp /bin/$p /bin/$p-setcap && kx20-guest-run grant-rawio /bin/$p-setcap
  cp /bin/$p /bin/$p-setuid && chown 0:0 /bin/$p-setuid && chmod 4755 /bin/$p-setuid
done
chmod 0600 /cases/root-only.prom
echo "kx20-guest: $kx20_guest on $(uname -r), lockdown: $(cat /sys/kernel/security/lockdown 2>/dev/null || echo unknown)"
. /guest/$kx20_guest.sh
stty -F /dev/ttyS3 raw -echo
tar -C /results -c . | base64 >/dev/ttyS3
echo 'kx20-guest: results sent'
poweroff -f
)sh";

// The package guest's first process, in a Debian system that has no init of
// its own: installs the package, keeps what the install set up in
// /results/install, runs the guest's cases, and sends the results as the
// other guests do.
constexpr char kPackageInit[] = R"sh(#!/bin/sh
export PATH=/kx20:/usr/sbin:/usr/bin:/sbin:/bin
mkdir -p /results/install
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
echo "kx20-guest: package on $(uname -r), $(grep -m1 'model name' /proc/cpuinfo)"
cd /results/install
dpkg --install /kx20/kx20-loaders.deb >dpkg.log 2>&1; echo "exit $?" >exit
dpkg-query -W -f '${Status} ${Architecture}
' kx20-loaders >status
getent group kx20 >group
stat -c '%n %U %G %a' /usr/bin/kxload /usr/bin/bitpump /usr/bin/kxload-sim /usr/bin/bitpump-sim >modes
getcap /usr/bin/kxload /usr/bin/bitpump /usr/bin/kxload-sim /usr/bin/bitpump-sim >capabilities
dpkg-query -L kx20-loaders | grep -e '^/lib/systemd/system/kx20-load.service$' -e '^/etc/default/kx20-load$' | sort >boot
dpkg-query -W -f '${Conffiles}\n' kx20-loaders | awk 'NF { print $1 }' >conffiles
cd /
kx20_gid=$(getent group kx20 | cut -d: -f3)
. /guest/package.sh
stty -F /dev/ttyS3 raw -echo
tar -C /results -c . | base64 >/dev/ttyS3
echo 'kx20-guest: results sent'
/kx20/busybox poweroff -f
)sh";

struct Started {
  pid_t pid = -1;
  Guest guest;
};

// What the guests produced, shared by every case.
struct GuestRuns {
  std::string dir = HWTEST_DIR;                      // the run's folder in the build tree
  std::string host_files = dir + "/files";  // the case files, as the host's -sim programs read them
  std::string package;                      // the build's package, for the package guest
};

// Where the Boot test notes why the package guest did not boot (each case
// runs in a process of its own); absent when it booted.
const std::string kPackageSkipped = std::string(HWTEST_DIR) + "/package-skipped";

GuestRuns& runs() {
  static GuestRuns r;
  return r;
}

// Writes `text` to `path` as an executable script.
void write_script(const std::string& path, const char* text) {
  {
    std::ofstream out(path);
    out << text;
  }
  fs::permissions(path, fs::perms(0755));
}

// Packs the folder `root` as the gzipped cpio archive `archive`; "" when it worked.
std::string pack(const std::string& root, const std::string& archive) {
  return shell("cd '" + root + "' && find . | cpio -o -H newc --quiet | gzip -1 >'" + archive + "'");
}

// The package guest's initramfs: the Debian root as make_guest_root.sh packed
// it, then (the kernel unpacks one archive after the other) a second archive
// with its init, the package, the runner, the case files and its cases.
std::string make_package_initramfs(const GuestRuns& r, const std::string& initramfs) {
  const std::string top = r.dir + "/package-initramfs";
  fs::create_directories(top + "/kx20");
  fs::create_directories(top + "/cases");
  fs::create_directories(top + "/guest");
  fs::copy_file(r.package, top + "/kx20/kx20-loaders.deb");
  copy_executable(GUEST_BUSYBOX, top + "/kx20/busybox");
  copy_executable(GUEST_RUN, top + "/kx20/kx20-guest-run");
  for (const char* f : {"sample.bit", "sample.prom", "large.prom"})
    fs::copy_file(r.host_files + "/" + f, top + "/cases/" + f);
  write_script(top + "/init", kPackageInit);
  {
    std::ofstream script(top + "/guest/package.sh");
    for (const auto& c : kCases)
      if (c.guest == Guest::Package) script << case_lines(c);
  }
  const std::string overlay = r.dir + "/package-overlay.cpio.gz";
  if (std::string e = pack(top, overlay); !e.empty()) return e;
  return shell("cat '" PACKAGE_GUEST_ROOT "' '" + overlay + "' >'" + initramfs + "'");
}

// Why the package guest cannot boot here (the note of kPackageSkipped); ""
// when it can, with the build's package in r.package. A package that fails
// to build for any other reason than a missing tool is a failure, in `error`.
std::string package_guest_unavailable(GuestRuns& r, std::string& error) {
  if (!kPackageGuest) return "this build has no package guest";
  if (access(PACKAGE_GUEST_ROOT, R_OK) != 0)
    return std::string("no guest root at ") + PACKAGE_GUEST_ROOT +
           "; `make hwtest` makes it (tests/hwtest/make_guest_root.sh, as root)";
  RunOptions o;
  o.trace_and_data = false;
  o.env = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  o.timeout_seconds = 120;
  RunResult built = run_program(BUILD_PACKAGE, {PROJECT_BUILD_DIR, r.dir + "/deb"}, o);
  if (built.exited && built.exit_code == 77) return "the package cannot be built here: " + built.err;
  if (!built.exited || built.exit_code != 0) {
    error = "packaging/build_package.sh failed: " + built.err;
    return error;
  }
  r.package = built.out.substr(0, built.out.find('\n'));
  return {};
}

std::string boot_guests(GuestRuns& r, const std::string& qemu) {
  const std::string root = r.dir + "/initramfs";
  fs::create_directories(root + "/bin");
  fs::create_directories(root + "/cases");
  fs::create_directories(root + "/guest");
  copy_executable(GUEST_BUSYBOX, root + "/bin/busybox");
  copy_executable(KXLOAD_STATIC, root + "/bin/kxload");
  copy_executable(BITPUMP_STATIC, root + "/bin/bitpump");
  copy_executable(GUEST_RUN, root + "/bin/kx20-guest-run");
  if (kHaveRunner) {
    copy_executable(TRAP_EMULATE_STATIC, root + "/bin/trap-emulate");
    copy_executable(TRAP_PROBE_STATIC, root + "/bin/trap-probe");
  }
  for (const char* f : {"sample.bit", "sample.prom", "large.prom", "root-only.prom"})
    fs::copy_file(r.host_files + "/" + f, root + "/cases/" + f);
  write_script(root + "/init", kInit);
  for (Guest g : kGuests) {
    std::ofstream script(root + "/guest/" + guest_name(g) + ".sh");
    for (const auto& c : kCases)
      if (c.guest == g) script << case_lines(c);
    if (g == kRunnerGuest && kHaveRunner)
      for (const auto& c : kRunnerCases) script << case_lines(c);
  }
  const std::string initramfs = r.dir + "/initramfs.cpio.gz";
  if (std::string e = pack(root, initramfs); !e.empty()) return e;

  std::string package_error;
  const std::string package_skip = package_guest_unavailable(r, package_error);
  if (!package_error.empty()) return package_error;
  const std::string package_initramfs = r.dir + "/package-initramfs.cpio.gz";
  if (package_skip.empty()) {
    if (std::string e = make_package_initramfs(r, package_initramfs); !e.empty()) return e;
  } else {
    write_file(kPackageSkipped, Bytes(package_skip.begin(), package_skip.end()));
  }

  std::vector<Started> started;
  for (Guest g : kGuests) {
    if (!boots(g) || (g == Guest::Package && !package_skip.empty())) continue;
    const std::string gdir = r.dir + "/" + guest_name(g);
    fs::create_directories(gdir);
    std::string append = "console=ttyS1 quiet panic=-1 kx20_guest=" + std::string(guest_name(g));
    if (g == Guest::Lockdown) append += " lockdown=integrity";
    // The Debian system of the package guest is unpacked into memory.
    const bool package = g == Guest::Package;
    std::vector<std::string> args = {
        qemu, "-M", "q35", "-accel", "tcg", "-nodefaults", "-display", "none", "-monitor", "none",
        "-no-reboot", "-m", package ? "768" : "256", "-kernel", KERNEL_IMAGE,
        "-initrd", package ? package_initramfs : initramfs, "-append", append,
        // The console on COM2 and the results on COM4; nothing at COM1,
        // whose ports 3F8-3FF hold KXLOAD's highest base.
        "-chardev", "file,id=console,path=" + gdir + "/console.log",
        "-device", "isa-serial,index=1,chardev=console",
        "-chardev", "file,id=results,path=" + gdir + "/results.b64",
        "-device", "isa-serial,index=3,chardev=results"};
    if (QEMU_CPU[0] != '\0') args.insert(args.end(), {"-cpu", QEMU_CPU});
    std::map<std::uint16_t, std::uint8_t> devices;
    const auto record = [&](const std::map<std::uint16_t, std::uint8_t>& ports) {
      for (auto [port, readback] : ports)
        if (!devices.emplace(port, readback).second) return false;
      return true;
    };
    bool apart = true;
    for (const auto& c : kCases)
      if (c.guest == g) apart = record(devices_of(c)) && apart;
    if (g == kRunnerGuest)
      for (const auto& c : kRunnerCases) apart = record(devices_of(c)) && apart;
    if (!apart) return "two cases of guest " + std::string(guest_name(g)) + " record the same port";
    for (auto [port, readback] : devices) {
      const std::string id = "p" + hex(port, 4);
      args.insert(args.end(), {"-chardev", "file,id=" + id + ",path=" + port_file(r.dir, g, port),
                               "-device", "isa-debugcon,iobase=0x" + hex(port, 4) + ",chardev=" + id +
                                              ",readback=0x" + hex(readback, 2)});
    }
    const pid_t pid = start_guest(args, gdir + "/qemu.log");
    if (pid < 0) return "fork failed";
    started.push_back({pid, g});
  }

  std::string problems;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBootSeconds);
  for (auto& s : started) {
    const std::string failure = wait_for_guest(s.pid, deadline);
    const std::string gdir = r.dir + "/" + guest_name(s.guest);
    std::istringstream console(read_text(gdir + "/console.log"));
    for (std::string line; std::getline(console, line);)
      std::printf("[  GUEST   ] %s: %s\n", guest_name(s.guest), line.c_str());
    if (!failure.empty()) {
      problems += std::string("guest ") + guest_name(s.guest) + ": " + failure + " (within " +
                  std::to_string(kBootSeconds) + " s): " + read_text(gdir + "/qemu.log") + "; ";
      continue;
    }
    fs::create_directories(gdir + "/results");
    if (std::string e = shell("base64 -d -i <'" + gdir + "/results.b64' | tar -x -C '" + gdir + "/results'");
        !e.empty())
      problems += std::string("guest ") + guest_name(s.guest) + " sent no readable results: " + e + "; ";
  }
  return problems;
}

// Why the guests cannot boot here; empty when they can.
std::string skip_reason(std::string& qemu) {
  qemu = find_in_path(QEMU_SYSTEM);
  if (std::string(KXLOAD_STATIC).empty()) return NO_STATIC_REASON;
  if (qemu.empty()) return missing_tool(QEMU_SYSTEM, "qemu-system-x86");
  if (access(KERNEL_IMAGE, R_OK) != 0)
    return std::string("no kernel image at ") + KERNEL_IMAGE + "; `make test` and `make hwtest` fetch it";
  if (!is_static_elf(GUEST_BUSYBOX))
    return GUEST_BUSYBOX_FETCHED ? std::string("no statically linked busybox at ") + GUEST_BUSYBOX +
                                       "; `make test` and `make hwtest` fetch it (tests/hwtest/fetch_kernel.sh)"
                                 : missing_tool(GUEST_BUSYBOX, "busybox-static");
  if (find_in_path("cpio").empty()) return missing_tool("cpio", "cpio");
  return {};
}

const std::string kBooted = std::string(HWTEST_DIR) + "/booted";

}  // namespace

// Boots the guests and collects every case's result; the cases below then
// compare. Run first: `make hwtest` runs the whole program, CTest this test
// as the cases' fixture.
TEST(QemuGuests, Boot) {
  GuestRuns& r = runs();
  std::string qemu;
  if (std::string reason = skip_reason(qemu); !reason.empty()) GTEST_SKIP() << reason;
  fs::remove_all(r.dir);
  fs::create_directories(r.host_files);
  write_file(r.host_files + "/sample.prom", sample_image());
  write_file(r.host_files + "/sample.bit", sample_bit_file());
  write_file(r.host_files + "/large.prom", make_card_image(kLargeSize, 0x4C415247));
  write_file(r.host_files + "/root-only.prom", make_card_image(kMinCardImage));
  auto t0 = std::chrono::steady_clock::now();
  const std::string failure = boot_guests(r, qemu);
  std::printf("[  GUEST   ] the guests ran in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  ASSERT_EQ(failure, "") << "see " << r.dir;
  write_file(kBooted, {});
}

namespace {

std::string kxload_refusal(const std::string& ports, const std::string& advice) {
  return "\n\n\aKXLOAD:\nCannot access I/O ports " + ports + ": " + std::strerror(EPERM) + "\n" + advice + "\n";
}

// A case a guest ran, registered under its own name: it needs the guests booted.
template <typename Case>
class GuestCaseTest : public testing::Test {
 public:
  explicit GuestCaseTest(const Case& c) : case_(c) {}

 protected:
  void SetUp() override {
    std::string qemu;
    if (std::string reason = skip_reason(qemu); !reason.empty()) GTEST_SKIP() << reason;
    ASSERT_TRUE(fs::exists(kBooted)) << "the guests have not booted: QemuGuests.Boot failed or did not run";
  }
  const Case& case_;
};

// One case of kCases (HardwareInQemu.NAME).
class HardwareInQemu : public GuestCaseTest<GuestCase> {
 public:
  using GuestCaseTest::GuestCaseTest;
  void TestBody() override;
};

// Skips a case of `g` that cannot run here, saying why; the guest's results
// folder when it can.
#define GUEST_RESULTS_OR_SKIP(g, results)                                                                   \
  do {                                                                                                    \
    std::string qemu;                                                                                     \
    if (std::string reason = skip_reason(qemu); !reason.empty()) GTEST_SKIP() << reason;                   \
    ASSERT_TRUE(fs::exists(kBooted)) << "the guests have not booted: QemuGuests.Boot failed or did not run"; \
    if ((g) == Guest::Package && fs::exists(kPackageSkipped)) GTEST_SKIP() << read_text(kPackageSkipped);  \
    results = runs().dir + "/" + guest_name(g) + "/results/";                                             \
  } while (0)

void HardwareInQemu::TestBody() {
  const GuestRuns& r = runs();
  const GuestCase& c = case_;
  std::string results;
  GUEST_RESULTS_OR_SKIP(c.guest, results);
  const std::string got = results + c.name;
  ASSERT_TRUE(fs::exists(got + "/exit")) << "the guest did not run the case; see " << r.dir << "/"
                                         << guest_name(c.guest) << "/console.log";
  const std::string exit_line = read_text(got + "/exit");
  const std::string out = read_text(got + "/stdout"), err = read_text(got + "/stderr");

  // The expected run: the -sim program of this build on the host.
  const std::string sim = c.program == Program::Kxload ? KXLOAD_SIM : BITPUMP_SIM;
  const std::string port_text = hex(c.base, 3);
  RunOptions o;
  o.env = {"KX20_SIM_BASE=" + hex(c.base, 3)};
  std::string file = r.host_files + "/" + c.file;
  switch (c.expect) {
    case Expect::SimNever: o.env.push_back("KX20_SIM_CARD=never"); break;
    case Expect::SimBusy: o.env.push_back("KX20_SIM_CARD=busy"); break;
    case Expect::SimCannotOpen:
      // The guest's path, which names no file here: the -sim program cannot open it either.
      file = std::string(kGuestCases) + c.file;
      ASSERT_FALSE(fs::exists(file));
      break;
    case Expect::RefusedToUser:
    case Expect::RefusedUnderLockdown: o.env.push_back("KX20_SIM_CARD=deny"); break;
    case Expect::NotStarted: break;
  }
  RunResult want;
  if (c.expect == Expect::NotStarted) {
    // The exec is refused: the runner's own report of it, and nothing at any port.
    want.exit_code = 1;
    want.err = "kx20-guest-run: exec " + guest_program(c) + ": " + std::strerror(EACCES) + "\n";
  } else {
    want = run_program(sim, {file, port_text}, o);
    ASSERT_TRUE(want.exited);
  }

  const std::string ports = port_text + "-" + hex(c.base + 1u, 3);
  const bool refused = c.expect == Expect::RefusedToUser || c.expect == Expect::RefusedUnderLockdown;
  if (refused) {
    // The kernel's refusal is EPERM where the simulator's is EACCES, and the
    // advice fits who asked: so the refusal is spelt out here.
    want.trace.clear();
    want.data.clear();
    if (c.program == Program::Kxload) {
      want.err = kxload_refusal(
          ports, c.expect == Expect::RefusedToUser
                     ? "Run it as root, or give the program the CAP_SYS_RAWIO capability (setcap cap_sys_rawio+ep)."
                     : "The kernel forbids I/O port access (lockdown under Secure Boot, or a security policy); see the kernel log.");
    } else {
      want.out = "Can't access I/O ports " + ports + ": " + std::strerror(EPERM) + "\n";
    }
  }
  if (c.stdout_closed) want.out.clear();
  EXPECT_EQ(exit_line, "exit " + std::to_string(want.exit_code) + "\n");
  EXPECT_EQ(out, want.out);
  EXPECT_EQ(err, want.err);

  // The bytes at each port: the data register got the -sim data file, the
  // control register the control codes of the -sim trace, the neighbours nothing.
  for (auto [port, readback] : devices_of(c)) {
    SCOPED_TRACE("port " + hex(port, 4));
    Bytes expected;
    if (port == c.base) expected = want.data;
    if (port == c.base + 1) expected = written_to(want.trace, port);
    const Bytes recorded = read_bytes(port_file(r.dir, c.guest, port));
    EXPECT_EQ(recorded.size(), expected.size());
    EXPECT_TRUE(recorded == expected) << "the bytes differ";
  }

  if (c.expect == Expect::SimNever && c.who != Who::Root && !c.stdout_closed) {
    // Caught after the port request, mid-load: every id the user's and no capability left.
    const std::string status = read_text(got + "/status");
    SCOPED_TRACE(status);
    const std::string id = "\t" + std::to_string(kNobody);
    const std::string ids = id + id + id + id + "\n";
    EXPECT_NE(status.find("\nUid:" + ids), std::string::npos);
    EXPECT_NE(status.find("\nGid:" + ids), std::string::npos);
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
      EXPECT_NE(status.find(std::string("\n") + set + ":\t0000000000000000\n"), std::string::npos) << set;
  }
}

// What the package's install set up in the package guest: dpkg's own word,
// the group, the owners, modes and capabilities, the boot unit and settings.
class PackageInstallInQemu : public testing::Test {
 public:
  void TestBody() override;
};

void PackageInstallInQemu::TestBody() {
  std::string results;
  GUEST_RESULTS_OR_SKIP(Guest::Package, results);
  const std::string got = results + "install/";
  ASSERT_TRUE(fs::exists(got + "exit")) << "the guest did not install the package; see " << runs().dir
                                        << "/package/console.log";
  EXPECT_EQ(read_text(got + "exit"), "exit 0\n") << read_text(got + "dpkg.log");
  EXPECT_EQ(read_text(got + "status"), "install ok installed i386\n");
  // A system group: its number below 1000.
  const std::string group = read_text(got + "group");
  unsigned gid = 0;
  EXPECT_EQ(std::sscanf(group.c_str(), "kx20:x:%u:", &gid), 1) << group;
  EXPECT_LT(gid, 1000u) << group;
  EXPECT_EQ(read_text(got + "modes"),
            "/usr/bin/kxload root kx20 750\n/usr/bin/bitpump root kx20 750\n"
            "/usr/bin/kxload-sim root root 755\n/usr/bin/bitpump-sim root root 755\n");
  EXPECT_EQ(read_text(got + "capabilities"),
            "/usr/bin/kxload cap_sys_rawio=ep\n/usr/bin/bitpump cap_sys_rawio=ep\n");
  EXPECT_EQ(read_text(got + "boot"), "/etc/default/kx20-load\n/lib/systemd/system/kx20-load.service\n");
  EXPECT_EQ(read_text(got + "conffiles"), "/etc/default/kx20-load\n");
}

// One case of kRunnerCases (RunnerInQemu.NAME): the run ends as it must,
// and no recording device received a byte.
class RunnerInQemu : public GuestCaseTest<RunnerCase> {
 public:
  using GuestCaseTest::GuestCaseTest;
  void TestBody() override;
};

void RunnerInQemu::TestBody() {
  const GuestRuns& r = runs();
  if (!kHaveRunner) GTEST_SKIP() << "trap-emulate is built for x86-64 Linux only";
  const RunnerCase& c = case_;
  const std::string got = r.dir + "/" + guest_name(kRunnerGuest) + "/results/" + c.name;
  ASSERT_TRUE(fs::exists(got + "/exit")) << "the guest did not run the case; see " << r.dir << "/"
                                         << guest_name(kRunnerGuest) << "/console.log";
  EXPECT_EQ(read_text(got + "/exit"), "exit " + std::to_string(c.exit_code) + "\n");
  EXPECT_EQ(read_text(got + "/stdout"), c.out);
  // The runner's own lines; the simulated card's report has its own prefix.
  std::istringstream err(read_text(got + "/stderr"));
  std::string runner_lines;
  for (std::string line; std::getline(err, line);)
    if (line.rfind("trap-emulate: ", 0) == 0) runner_lines += line + "\n";
  EXPECT_EQ(runner_lines, c.err);
  for (auto [port, readback] : devices_of(c)) {
    SCOPED_TRACE("port " + hex(port, 4));
    EXPECT_EQ(read_bytes(port_file(r.dir, kRunnerGuest, port)), Bytes{}) << "a real port was reached";
  }
}

// After QemuGuests.Boot, which is defined above and so runs first. The
// package guest's checks only where it boots, the runner's where it is built.
const bool kRegistered = [] {
  for (const auto& c : kCases)
    if (boots(c.guest))
      testing::RegisterTest("HardwareInQemu", c.name, nullptr, nullptr, __FILE__, __LINE__,
                            [&c]() -> testing::Test* { return new HardwareInQemu(c); });
  if (kPackageGuest)
    testing::RegisterTest("HardwareInQemu", "package_install", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new PackageInstallInQemu; });
  if (kHaveRunner)
    for (const auto& c : kRunnerCases)
      testing::RegisterTest("RunnerInQemu", c.name, nullptr, nullptr, __FILE__, __LINE__,
                            [&c]() -> testing::Test* { return new RunnerInQemu(c); });
  return true;
}();

}  // namespace
