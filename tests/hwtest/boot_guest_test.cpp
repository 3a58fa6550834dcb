// The boot unit as a real systemd runs it: the Debian package installed with dpkg in a Debian 12 root, booted in QEMU once per case, its journal and the bytes at the card's ports held to the -sim programs.
//
// The root is built once by build_guest_root.sh (debootstrap) and kept in the
// build tree. For a run it is copied, the package built from this tree is
// installed in it with dpkg (so the real postinst makes the group, the
// overrides and the capability) and kx20-load is enabled with systemctl; a
// small oneshot ordered after the load writes the units' states and
// `journalctl -o json` of both units to COM3 and powers off. Each case adds
// its own settings file, as a second cpio archive after the root's, and
// boots with rdinit=/lib/systemd/systemd; the guests boot at once. QEMU's
// isa-debugcon records B-1, B, B+1 and B+2 and reads back 0x00 at B+1, so
// DONE never rises and a load ends in its not-completed failure.
//
// The expected journal lines are the -sim program's, run here on the same
// file with the card that never shows DONE and with its standard output and
// error on a file that JOURNAL_STREAM names, split into lines and priorities
// as journald does it (a "<N>" at a line's start is its priority, else 6).
#include <gtest/gtest.h>

#include <sys/stat.h>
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
#include <vector>

#include "config_image.h"
#include "qemu_guest.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kBase = 0x310;  // clear of the serial ports the guest uses (3F8, 3E8)
constexpr int kBootSeconds = 240;
constexpr char kGuestFiles[] = "/srv/kx20/";
constexpr char kSettingsPath[] = "/etc/default/kx20-load";
const std::string kLoaderUnit = "kx20-load.service";
const std::string kSettingsUnit = "kx20-load-settings.service";

enum class Loader { Kxload, Bitpump, None };
// What the boot must show: the load run and failed on the card that never
// shows DONE; the load skipped; the settings refused before any loader runs.
enum class Expect { LoadFails, Skipped, Refused };

struct GuestCase {
  const char* name;
  Loader loader;      // the -sim program the load is held to
  const char* file;   // in /srv/kx20/ in the guest
  std::string settings;
  Expect expect;
};

const GuestCase kCases[] = {
    {"kxload_bit", Loader::Kxload, "my design.bit",
     "KX20_PROGRAM=kxload\nKX20_FILE=\"/srv/kx20/my design.bit\"\nKX20_PORT=310\n", Expect::LoadFails},
    {"bitpump_prom", Loader::Bitpump, "design.prom",
     "KX20_PROGRAM=bitpump\nKX20_FILE=/srv/kx20/design.prom\nKX20_PORT=310\n", Expect::LoadFails},
    {"settings_name_no_file", Loader::None, "", "", Expect::Skipped},  // the package's own settings
    {"another_program", Loader::None, "",
     "KX20_PROGRAM=sh\nKX20_FILE=/srv/kx20/design.prom\nKX20_PORT=310\n", Expect::Refused},
    {"ld_preload_in_settings", Loader::Kxload, "my design.bit",
     "LD_PRELOAD=/usr/local/lib/kx20-preload-probe.so\nKX20_PROGRAM=kxload\n"
     "KX20_FILE=\"/srv/kx20/my design.bit\"\nKX20_PORT=310\n",
     Expect::LoadFails},
};

void PrintTo(const GuestCase& c, std::ostream* os) { *os << c.name; }


// Runs a shell command line here; "" when it succeeded, else what it said.
std::string shell(const std::string& command, double timeout = 300) {
  RunOptions o;
  o.trace_and_data = false;
  o.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
  o.timeout_seconds = timeout;
  RunResult r = run_program("/bin/sh", {"-c", command}, o);
  if (r.exited && r.exit_code == 0) return {};
  return "'" + command + "' failed (exit " + std::to_string(r.exit_code) + "): " + r.out + r.err;
}

void write_text(const std::string& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

// --- What the guest reports ---------------------------------------------

// One journal entry of `journalctl -o json`: each field's value as text, and
// whether it was a JSON string (binary data is an array of numbers instead).
struct Entry {
  std::map<std::string, std::string> field;
  std::map<std::string, bool> is_string;
  std::string get(const std::string& name) const {
    auto it = field.find(name);
    return it == field.end() ? "" : it->second;
  }
};

// A flat JSON object as journalctl writes it: string values, arrays of
// numbers, numbers or null. Returns false on anything else.
bool parse_entry(const std::string& line, Entry& e) {
  std::size_t i = 0;
  auto skip = [&] { while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i; };
  auto string_at = [&](std::string& out) {
    if (i >= line.size() || line[i] != '"') return false;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\') { out += line[i]; continue; }
      if (++i >= line.size()) return false;
      switch (line[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (i + 4 >= line.size()) return false;
          unsigned code = std::stoul(line.substr(i + 1, 4), nullptr, 16);
          i += 4;
          if (code < 0x80) out += static_cast<char>(code);
          else out += "?";  // not needed here
          break;
        }
        default: out += line[i];
      }
    }
    if (i >= line.size()) return false;
    ++i;
    return true;
  };
  skip();
  if (i >= line.size() || line[i++] != '{') return false;
  for (;;) {
    skip();
    std::string key, value;
    if (!string_at(key)) return false;
    skip();
    if (i >= line.size() || line[i++] != ':') return false;
    skip();
    bool is_string = false;
    if (i < line.size() && line[i] == '"') {
      if (!string_at(value)) return false;
      is_string = true;
    } else if (i < line.size() && line[i] == '[') {
      // Binary data: its bytes as numbers.
      ++i;
      while (i < line.size() && line[i] != ']') {
        skip();
        std::size_t end = line.find_first_of(",]", i);
        if (end == std::string::npos) return false;
        value += static_cast<char>(std::stoi(line.substr(i, end - i)));
        i = end;
        if (line[i] == ',') ++i;
      }
      if (i >= line.size()) return false;
      ++i;
    } else {
      std::size_t end = line.find_first_of(",}", i);
      if (end == std::string::npos) return false;
      value = line.substr(i, end - i);
      i = end;
    }
    e.field[key] = value;
    e.is_string[key] = is_string;
    skip();
    if (i < line.size() && line[i] == ',') { ++i; continue; }
    return i < line.size() && line[i] == '}';
  }
}

struct Report {
  bool complete = false;
  std::map<std::string, std::string> property;  // "UNIT Name" -> value
  std::vector<Entry> journal;
  std::string preload_count;
  std::string problems;  // lines of the journal that did not parse
};

Report parse_report(const std::string& text) {
  Report r;
  std::istringstream lines(text);
  bool in_journal = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "kx20-report: end") { r.complete = true; break; }
    if (line == "kx20-report: journal") { in_journal = true; continue; }
    if (line == "kx20-report: journal end") { in_journal = false; continue; }
    if (in_journal) {
      Entry e;
      if (parse_entry(line, e)) r.journal.push_back(e);
      else r.problems += line + "\n";
      continue;
    }
    if (line.rfind("preload ", 0) == 0) r.preload_count = line.substr(8);
    std::size_t space = line.find(' '), eq = line.find('=');
    if (line.rfind("kx20-", 0) == 0 && space != std::string::npos && eq != std::string::npos && eq > space)
      r.property[line.substr(0, space) + " " + line.substr(space + 1, eq - space - 1)] = line.substr(eq + 1);
  }
  return r;
}

// --- What is expected ----------------------------------------------------

struct Line {
  std::string message;
  int priority;
  bool operator==(const Line& o) const { return message == o.message && priority == o.priority; }
};

std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << "<" << l.priority << ">" << testing::PrintToString(l.message);
}

// Bytes written to a journal stream, as journald stores them: a line per line
// end (and the last one without), a leading "<N>" taken as its priority, the
// blanks at its end dropped, and a line left empty not stored at all.
std::vector<Line> journal_lines(const std::string& bytes) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    std::string text = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    int priority = 6;
    if (text.size() >= 3 && text[0] == '<' && text[1] >= '0' && text[1] <= '7' && text[2] == '>') {
      priority = text[1] - '0';
      text.erase(0, 3);
    }
    text.erase(text.find_last_not_of(" \t\r") + 1);
    if (!text.empty()) lines.push_back({text, priority});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// --- The guests ----------------------------------------------------------

struct Guests {
  std::string dir = std::string(BOOT_GUEST_DIR) + "/run";
  std::string skip;     // why the guests cannot boot here
  std::string failure;  // why they did not boot
  std::map<std::string, Report> reports;
};

Guests& guests() {
  static Guests g;
  return g;
}

std::string case_dir(const Guests& g, const GuestCase& c) { return g.dir + "/" + c.name; }
std::string port_file(const Guests& g, const GuestCase& c, std::uint16_t port) {
  return case_dir(g, c) + "/port-" + hex(port, 4);
}

std::string skip_reason(std::string& qemu) {
  if (std::string(BOOT_GUEST_NOT_BUILT).size()) return BOOT_GUEST_NOT_BUILT;
  qemu = find_in_path("qemu-system-x86_64");
  if (qemu.empty()) return missing_tool("qemu-system-x86_64", "qemu-system-x86");
  if (find_in_path("debootstrap").empty() && find_in_path("/usr/sbin/debootstrap").empty() &&
      access("/usr/sbin/debootstrap", X_OK) != 0)
    return missing_tool("debootstrap", "debootstrap");
  if (find_in_path("cpio").empty()) return missing_tool("cpio", "cpio");
  if (find_in_path("dpkg-deb").empty()) return missing_tool("dpkg-deb", "dpkg");
  if (getuid() != 0) return "the guest's root is built and the package installed in it as root; run as root";
  if (access(KERNEL_IMAGE, R_OK) != 0)
    return std::string("no kernel image at ") + KERNEL_IMAGE + "; `make hwtest` fetches it (tests/hwtest/fetch_kernel.sh)";
  if (access((std::string(GUEST_ROOT) + "/.kx20-guest-root").c_str(), R_OK) != 0)
    return std::string("no guest root at ") + GUEST_ROOT + "; `make hwtest` builds it (tests/hwtest/build_guest_root.sh)";
  return {};
}

constexpr char kReporter[] = R"sh(#!/bin/sh
# Ordered after the boot load: sends the units' states and their journal to COM3, then powers off.
out=/dev/ttyS2
stty -F $out raw -echo 2>/dev/null
journalctl --sync
sleep 1
{
  echo "kx20-report: begin"
  for unit in kx20-load.service kx20-load-settings.service; do
    systemctl show -p LoadState -p ActiveState -p Result -p ExecMainStatus -p ConditionResult "$unit" | sed "s/^/$unit /"
  done
  echo "kx20-report: journal"
  journalctl -b -o json --no-pager -u kx20-load.service -u kx20-load-settings.service
  echo "kx20-report: journal end"
  echo "preload $(journalctl -b -o cat --no-pager | grep -c kx20-preload-probe)"
  echo "kx20-report: end"
} >$out 2>&1
systemctl poweroff -f
)sh";

constexpr char kReporterUnit[] = R"(# The test's reporter: after the boot load, its results to COM3.
[Unit]
Description=Report the KX20 boot load to the test
After=kx20-load.service kx20-load-settings.service
[Service]
Type=oneshot
ExecStart=/usr/local/sbin/kx20-report
[Install]
WantedBy=multi-user.target
)";

// The root with the package installed, as one cpio archive.
std::string prepare_root(const Guests& g, const std::string& files) {
  const std::string root = g.dir + "/root";
  const std::string package_dir = g.dir + "/package";
  RunOptions o;
  o.trace_and_data = false;
  o.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  o.timeout_seconds = 300;
  RunResult built = run_program(BUILD_PACKAGE, {PROJECT_BUILD_DIR, package_dir}, o);
  if (!built.exited || built.exit_code != 0) return "build_package.sh failed: " + built.err;
  std::string deb = built.out;
  while (!deb.empty() && deb.back() == '\n') deb.pop_back();
  if (std::string e = shell("cp -a '" + std::string(GUEST_ROOT) + "' '" + root + "'"); !e.empty()) return e;
  fs::copy_file(deb, root + "/tmp/kx20-loaders.deb");
  if (std::string e = shell("chroot '" + root + "' dpkg -i /tmp/kx20-loaders.deb >'" + g.dir +
                            "/dpkg.log' 2>&1 || { cat '" + g.dir + "/dpkg.log'; exit 1; }");
      !e.empty())
    return e;
  fs::remove(root + "/tmp/kx20-loaders.deb");
  write_text(root + "/usr/local/sbin/kx20-report", kReporter, fs::perms(0755));
  write_text(root + "/etc/systemd/system/kx20-report.service", kReporterUnit);
  if (std::string e = shell("chroot '" + root + "' systemctl enable kx20-load.service kx20-report.service 2>&1");
      !e.empty())
    return e;
  fs::copy_file(PRELOAD_PROBE, root + "/usr/local/lib/kx20-preload-probe.so");
  fs::permissions(root + "/usr/local/lib/kx20-preload-probe.so", fs::perms(0755));
  fs::create_directories(root + kGuestFiles);
  for (const char* f : {"my design.bit", "design.prom"}) {
    fs::copy_file(files + "/" + f, root + kGuestFiles + f);
    fs::permissions(root + kGuestFiles + f, fs::perms(0644));
  }
  const std::string archive = g.dir + "/root.cpio.gz";
  if (std::string e = shell("cd '" + root + "' && find . -xdev | cpio -o -H newc --quiet | gzip -1 >'" + archive + "'");
      !e.empty())
    return e;
  return {};
}

// Boots every case at once; the reports land in each case's folder.
std::string boot_all(Guests& g, const std::string& qemu) {
  const std::string files = g.dir + "/files";
  fs::create_directories(files);
  write_file(files + "/my design.bit", sample_bit_file());
  write_file(files + "/design.prom", sample_image());
  if (std::string e = prepare_root(g, files); !e.empty()) return e;

  struct Started {
    pid_t pid;
    const GuestCase* c;
  };
  std::vector<Started> started;
  for (const auto& c : kCases) {
    const std::string dir = case_dir(g, c);
    const std::string overlay = dir + "/overlay";
    fs::create_directories(overlay + "/etc/default");
    // The package's own settings unless the case has its own.
    if (!c.settings.empty()) write_text(overlay + kSettingsPath, c.settings);
    else fs::copy_file(g.dir + "/root" + kSettingsPath, overlay + kSettingsPath);
    const std::string initrd = dir + "/initrd.cpio.gz";
    if (std::string e = shell("cd '" + overlay + "' && find . | cpio -o -H newc --quiet | gzip -1 >'" + dir +
                              "/overlay.cpio.gz' && cat '" + g.dir + "/root.cpio.gz' '" + dir +
                              "/overlay.cpio.gz' >'" + initrd + "'");
        !e.empty())
      return e;
    std::vector<std::string> args = {
        qemu, "-M", "pc", "-accel", "tcg", "-nodefaults", "-display", "none", "-vga", "none", "-monitor", "none",
        "-no-reboot", "-m", "1024", "-kernel", KERNEL_IMAGE, "-initrd", initrd, "-append",
        "console=ttyS0 rdinit=/lib/systemd/systemd panic=-1 loglevel=3 systemd.show_status=0",
        "-chardev", "file,id=console,path=" + dir + "/console.log", "-device", "isa-serial,index=0,chardev=console",
        "-chardev", "file,id=report,path=" + dir + "/report.txt", "-device", "isa-serial,index=2,chardev=report"};
    for (int offset = -1; offset <= 2; ++offset) {
      const std::uint16_t port = static_cast<std::uint16_t>(kBase + offset);
      const std::string id = "p" + hex(port, 4);
      args.insert(args.end(), {"-chardev", "file,id=" + id + ",path=" + port_file(g, c, port), "-device",
                               "isa-debugcon,iobase=0x" + hex(port, 4) + ",chardev=" + id + ",readback=0x00"});
    }
    const pid_t pid = start_guest(args, dir + "/qemu.log");
    if (pid < 0) return "fork failed";
    started.push_back({pid, &c});
  }

  std::string problems;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBootSeconds);
  for (auto& s : started) {
    const std::string dir = case_dir(g, *s.c);
    if (std::string e = wait_for_guest(s.pid, deadline); !e.empty())
      problems += std::string("guest ") + s.c->name + ": " + e + " (see " + dir + "); ";
    g.reports[s.c->name] = parse_report(read_text(dir + "/report.txt"));
  }
  return problems;
}

// The -sim program on the same file: its journal lines and what it did.
struct SimRun {
  RunResult result;
  std::vector<Line> lines;
};

SimRun run_sim(const Guests& g, const GuestCase& c) {
  const std::string program = c.loader == Loader::Kxload ? KXLOAD_SIM : BITPUMP_SIM;
  const std::string journal = case_dir(g, c) + "/sim-journal";
  write_file(journal, {});
  struct stat st {};
  stat(journal.c_str(), &st);
  RunOptions o;
  o.env = {"KX20_SIM_CARD=never", "KX20_SIM_BASE=" + hex(kBase, 3),
           "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino),
           "KX20_JOURNAL=" + journal};
  // Standard output and standard error one stream, as systemd gives a service.
  SimRun s{run_program("/bin/sh", {"-c", "exec \"$0\" \"$@\" >>\"$KX20_JOURNAL\" 2>&1", program,
                                   g.dir + "/files/" + c.file, hex(kBase, 3)},
                       o),
           {}};
  s.lines = journal_lines(read_text(journal));
  return s;
}

class BootGuest : public testing::TestWithParam<GuestCase> {
 public:
  static void SetUpTestSuite() {
    Guests& g = guests();
    std::string qemu;
    g.skip = skip_reason(qemu);
    if (!g.skip.empty()) return;
    fs::remove_all(g.dir);
    fs::create_directories(g.dir);
    const auto t0 = std::chrono::steady_clock::now();
    g.failure = boot_all(g, qemu);
    std::printf("[  GUEST   ] %zu guests booted in %.1f s\n", std::size(kCases),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
};

std::string unit_property(const Report& r, const std::string& unit, const std::string& name) {
  auto it = r.property.find(unit + " " + name);
  return it == r.property.end() ? "(not reported)" : it->second;
}

}  // namespace

TEST_P(BootGuest, LoadsAsTheSimulatedProgramAndTellsTheJournal) {
  const Guests& g = guests();
  if (!g.skip.empty()) GTEST_SKIP() << g.skip;
  ASSERT_EQ(g.failure, "") << "see " << g.dir;
  const GuestCase& c = GetParam();
  const std::string dir = case_dir(g, c);
  const Report& r = g.reports.at(c.name);
  ASSERT_TRUE(r.complete) << "the guest sent no whole report; see " << dir << "/console.log";
  EXPECT_EQ(r.problems, "") << "journal lines that are not JSON";

  // The programs' own lines: what the loader or the settings reader wrote.
  std::vector<Line> loader_lines, settings_lines;
  for (const Entry& e : r.journal) {
    if (e.get("_TRANSPORT") != "stdout") continue;
    const std::string unit = e.get("_SYSTEMD_UNIT");
    SCOPED_TRACE(unit + ": " + testing::PrintToString(e.get("MESSAGE")));
    EXPECT_TRUE(e.is_string.count("MESSAGE") && e.is_string.at("MESSAGE"))
        << "stored as binary data, not text";
    const std::string identifier = e.get("SYSLOG_IDENTIFIER");
    EXPECT_TRUE(identifier == "kx20-load" || identifier == "kxload" || identifier == "bitpump")
        << "logged as " << identifier;
    EXPECT_NE(e.get("_UID"), "0") << "written by root";
    if (unit == kSettingsUnit && e.field.count("_CAP_EFFECTIVE")) {
      EXPECT_EQ(e.get("_CAP_EFFECTIVE"), "0") << "the settings reader holds a capability";
    }
    Line line{e.get("MESSAGE"), std::atoi(e.get("PRIORITY").c_str())};
    (unit == kLoaderUnit ? loader_lines : settings_lines).push_back(line);
  }
  EXPECT_EQ(r.preload_count, "0") << "the library LD_PRELOAD names ran";

  // Nothing ever at the card's neighbours.
  for (std::uint16_t port : {static_cast<std::uint16_t>(kBase - 1), static_cast<std::uint16_t>(kBase + 2)})
    EXPECT_EQ(read_bytes(port_file(g, c, port)).size(), 0u) << "bytes at " << hex(port, 3);

  switch (c.expect) {
    case Expect::LoadFails: {
      const SimRun sim = run_sim(g, c);
      ASSERT_TRUE(sim.result.exited);
      EXPECT_EQ(unit_property(r, kLoaderUnit, "ActiveState"), "failed");
      EXPECT_EQ(unit_property(r, kLoaderUnit, "Result"), "exit-code");
      EXPECT_EQ(unit_property(r, kLoaderUnit, "ExecMainStatus"), std::to_string(sim.result.exit_code));
      EXPECT_EQ(loader_lines, sim.lines);
      EXPECT_EQ(settings_lines, std::vector<Line>{});
      // The failure, at error priority, in the loader's own words.
      const std::vector<Line> failure =
          c.loader == Loader::Kxload
              ? std::vector<Line>{{"KXLOAD:", 3},
                                  {"Error: <DONE> status bit not set; programming not completed. I/O address", 3},
                                  {"  conflict?", 3}}
              : std::vector<Line>{{"Problem: done not high at end...", 3}};
      ASSERT_GE(loader_lines.size(), failure.size());
      EXPECT_EQ(std::vector<Line>(loader_lines.end() - static_cast<std::ptrdiff_t>(failure.size()), loader_lines.end()),
                failure);
      const Bytes data = read_bytes(port_file(g, c, kBase));
      EXPECT_EQ(data.size(), sim.result.data.size());
      EXPECT_TRUE(data == sim.result.data) << "the bytes at B differ from the -sim program's";
      EXPECT_TRUE(read_bytes(port_file(g, c, kBase + 1)) == written_to(sim.result.trace, kBase + 1))
          << "the control codes at B+1 differ from the -sim program's";
      break;
    }
    case Expect::Skipped:
      EXPECT_EQ(unit_property(r, kLoaderUnit, "ActiveState"), "inactive");
      EXPECT_EQ(unit_property(r, kLoaderUnit, "Result"), "success");
      EXPECT_EQ(unit_property(r, kLoaderUnit, "ConditionResult"), "no");
      EXPECT_EQ(unit_property(r, kSettingsUnit, "Result"), "success");
      EXPECT_EQ(loader_lines, std::vector<Line>{});
      EXPECT_EQ(settings_lines, std::vector<Line>{});
      break;
    case Expect::Refused:
      // The settings unit fails, and the loader's unit with it, unstarted.
      EXPECT_EQ(unit_property(r, kSettingsUnit, "ActiveState"), "failed");
      EXPECT_EQ(unit_property(r, kSettingsUnit, "Result"), "exit-code");
      EXPECT_EQ(unit_property(r, kSettingsUnit, "ExecMainStatus"), "2");
      EXPECT_NE(unit_property(r, kLoaderUnit, "ActiveState"), "active");
      EXPECT_EQ(unit_property(r, kLoaderUnit, "ExecMainStatus"), "0") << "the loader's unit ran something";
      EXPECT_EQ(loader_lines, std::vector<Line>{});
      EXPECT_EQ(settings_lines, (std::vector<Line>{{"/etc/default/kx20-load: KX20_PROGRAM must be kxload or bitpump", 3}}));
      break;
  }
  if (c.expect != Expect::LoadFails) {
    EXPECT_EQ(read_bytes(port_file(g, c, kBase)).size(), 0u) << "bytes at B";
    EXPECT_EQ(read_bytes(port_file(g, c, kBase + 1)).size(), 0u) << "bytes at B+1";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BootGuest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GuestCase>& info) { return std::string(info.param.name); });
