// The boot unit's settings reader, as the package holds it: what it leaves the loader's unit for each settings file, and that nothing of the settings is ever run.
//
// kx20-load-settings reads /etc/default/kx20-load as systemd reads an
// EnvironmentFile and writes, for kx20-load.service, the file name and port
// (an EnvironmentFile again) and a link to the loader. Where systemd's own
// reader of that format is installed (the environment.d generator, which
// reads the same syntax and only adds $-expansion), each settings file
// without a $ is also read by it and must give the same values. The boot
// itself, with a real systemd, is the QEMU guest test (boot_guest_test).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config_image.h"
#include "run_program.h"

namespace {

const std::string kReader = SETTINGS_READER;
const std::string kShipped = BOOT_SETTINGS;
constexpr char kGenerator[] = "/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator";

struct Read {
  int code;
  std::string err;
  bool arguments_written;
  std::string arguments;  // the arguments file
  std::string loader;     // where the loader link points; "" when there is none
};

Read read_settings(const TempDir& dir, const std::string& settings_path) {
  const std::string out = dir.file("run");
  mkdir(out.c_str(), 0755);
  RunOptions o;
  o.trace_and_data = false;
  o.env = {"PATH=/usr/bin:/bin"};
  RunResult r = run_program(kReader, {settings_path, out}, o);
  Read got{r.exit_code, r.err, access((out + "/arguments").c_str(), F_OK) == 0,
           read_text(out + "/arguments"), ""};
  char target[PATH_MAX];
  ssize_t n = readlink((out + "/loader").c_str(), target, sizeof target);
  if (n > 0) got.loader.assign(target, static_cast<std::size_t>(n));
  return got;
}

Read read_text_settings(const TempDir& dir, const std::string& text) {
  write_file(dir.file("settings"), Bytes(text.begin(), text.end()));
  return read_settings(dir, dir.file("settings"));
}

// The lines for the three settings that systemd's environment.d generator
// prints for `text`: NAME=value, the value quoted as systemd quotes it.
std::string systemd_reads(const TempDir& dir, const std::string& text) {
  const std::string config = dir.file("config");
  mkdir(config.c_str(), 0755);
  mkdir((config + "/environment.d").c_str(), 0755);
  write_file(config + "/environment.d/kx20.conf", Bytes(text.begin(), text.end()));
  RunOptions o;
  o.trace_and_data = false;
  o.env = {"XDG_CONFIG_HOME=" + config, "HOME=" + dir.path()};
  RunResult r = run_program(kGenerator, {}, o);
  std::string lines;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);)
    if (line.rfind("KX20_PROGRAM=", 0) == 0 || line.rfind("KX20_FILE=", 0) == 0 || line.rfind("KX20_PORT=", 0) == 0)
      lines += line + "\n";
  return lines;
}

}  // namespace

// The package's settings, shipped with every line commented out, name no
// file: nothing is left for the loader's unit, which is then skipped. So
// with no settings file at all.
TEST(BootSettings, ShippedSettingsNameNoFileAndTheLoadIsSkipped) {
  TempDir dir;
  for (const std::string& path : {kShipped, dir.file("no-such-settings")}) {
    SCOPED_TRACE(path);
    const Read r = read_settings(dir, path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.arguments_written);
    EXPECT_EQ(r.loader, "");
  }
}

// Each settings file read as systemd reads an EnvironmentFile: the loader's
// unit gets the loader, and the file name and port quoted for systemd; no
// other setting.
TEST(BootSettings, TheLoaderGetsTheFileAndPortTheSettingsName) {
  struct Case {
    const char* name;
    std::string settings;
    const char* loader;
    std::string arguments;
  } cases[] = {
      {"plain lines", "KX20_PROGRAM=kxload\nKX20_FILE=/srv/kx20/design.bit\nKX20_PORT=300\n", "/usr/bin/kxload",
       "KX20_FILE=\"/srv/kx20/design.bit\"\nKX20_PORT=\"300\"\n"},
      {"bitpump; no port set", "KX20_PROGRAM=bitpump\nKX20_FILE=/srv/d.prom\n", "/usr/bin/bitpump",
       "KX20_FILE=\"/srv/d.prom\"\nKX20_PORT=\"\"\n"},
      {"blanks around the = and after the value, comments of both kinds",
       "# loader\n  KX20_PROGRAM = kxload  \n; file\nKX20_FILE=  /srv/a b.bit \t\nKX20_PORT=2A0\n", "/usr/bin/kxload",
       "KX20_FILE=\"/srv/a b.bit\"\nKX20_PORT=\"2A0\"\n"},
      {"quoted values, joined with what follows",
       "KX20_PROGRAM=\"kxload\"\nKX20_FILE=\"/srv/my design\".bit\nKX20_PORT='300'\n", "/usr/bin/kxload",
       "KX20_FILE=\"/srv/my design.bit\"\nKX20_PORT=\"300\"\n"},
      {"shell syntax is text: it is quoted for systemd, never run",
       "KX20_PROGRAM=kxload\nKX20_FILE='/srv/$(touch INJECTED) `touch INJECTED`; \"x\\.bit'\nKX20_PORT=300\n",
       "/usr/bin/kxload", "KX20_FILE=\"/srv/\\$(touch INJECTED) \\`touch INJECTED\\`; \\\"x\\\\.bit\"\nKX20_PORT=\"300\"\n"},
      {"escapes: in double quotes, outside quotes, and a continued line",
       "KX20_PROGRAM=kxload\nKX20_FILE=\"/srv/a\\\"b\\n\"/c\\ d\\\ne.bit\nKX20_PORT=300\n", "/usr/bin/kxload",
       "KX20_FILE=\"/srv/a\\\"b\\\\n/c de.bit\"\nKX20_PORT=\"300\"\n"},
      {"CR LF line ends, and a last line without one",
       "KX20_PROGRAM=bitpump\r\nKX20_FILE=/srv/d.bit\r\nKX20_PORT=300", "/usr/bin/bitpump",
       "KX20_FILE=\"/srv/d.bit\"\nKX20_PORT=\"300\"\n"},
      {"the last setting of a name counts",
       "KX20_PROGRAM=sh\nKX20_PROGRAM=kxload\nKX20_FILE=/a\nKX20_FILE=/b\nKX20_PORT=300\n", "/usr/bin/kxload",
       "KX20_FILE=\"/b\"\nKX20_PORT=\"300\"\n"},
      {"other settings reach nothing",
       "LD_PRELOAD=/tmp/x.so\nLD_LIBRARY_PATH=/tmp\nPATH=/tmp\nKX20_PROGRAM=kxload\nKX20_FILE=/a\nKX20_PORT=300\n"
       "KX20_PROGRAMX=bitpump\n",
       "/usr/bin/kxload", "KX20_FILE=\"/a\"\nKX20_PORT=\"300\"\n"},
  };
  const bool have_systemd = access(kGenerator, X_OK) == 0;
  if (!have_systemd) std::printf("%s\n", missing_tool(kGenerator, "systemd").c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Read r = read_text_settings(dir, c.settings);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.arguments, c.arguments);
    EXPECT_EQ(r.loader, c.loader);
    EXPECT_FALSE(std::ifstream(dir.file("INJECTED")).good()) << "a value was run as a command";

    // Read back as an EnvironmentFile (by this reader, with a loader named),
    // the arguments give the same file again: the quoting holds.
    const Read again = read_text_settings(dir, "KX20_PROGRAM=kxload\n" + r.arguments);
    EXPECT_EQ(again.arguments, c.arguments);

    if (have_systemd && c.settings.find('$') == std::string::npos) {
      // systemd's reader of the same text gives the same values.
      const Read from_systemd = read_text_settings(dir, systemd_reads(dir, c.settings));
      EXPECT_EQ(from_systemd.arguments, c.arguments) << "systemd reads these settings otherwise";
    }
  }
}

// A file named, and KX20_PROGRAM not one of the two loaders: refused, and
// nothing left for the loader's unit. With no file named the load is skipped
// whatever KX20_PROGRAM says.
TEST(BootSettings, OnlyTheTwoLoadersCanBeNamed) {
  for (const std::string program :
       {"", "kxload-sim", "../../bin/sh", "sh", "kxload bitpump", "/usr/bin/kxload", "KXLOAD", "kxload\\"}) {
    SCOPED_TRACE("KX20_PROGRAM=" + program);
    TempDir dir;
    const Read r = read_text_settings(dir, "KX20_PROGRAM='" + program + "'\nKX20_FILE=/srv/d.prom\nKX20_PORT=300\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, dir.file("settings") + ": KX20_PROGRAM must be kxload or bitpump\n");
    EXPECT_FALSE(r.arguments_written);
    EXPECT_EQ(r.loader, "");
    const Read skipped = read_text_settings(dir, "KX20_PROGRAM='" + program + "'\nKX20_FILE=\nKX20_PORT=300\n");
    EXPECT_EQ(skipped.code, 0);
    EXPECT_FALSE(skipped.arguments_written);
  }
}

// A run leaves nothing of the run before it: a load skipped after one that
// named a loader has no loader link.
TEST(BootSettings, NothingOfAnEarlierRunIsLeft) {
  TempDir dir;
  Read r = read_text_settings(dir, "KX20_PROGRAM=kxload\nKX20_FILE=/a\nKX20_PORT=300\n");
  ASSERT_EQ(r.loader, "/usr/bin/kxload");
  r = read_text_settings(dir, "KX20_PROGRAM=kxload\n");
  EXPECT_FALSE(r.arguments_written);
  EXPECT_EQ(r.loader, "");
  read_text_settings(dir, "KX20_PROGRAM=kxload\nKX20_FILE=/a\nKX20_PORT=300\n");
  r = read_text_settings(dir, "KX20_PROGRAM=sh\nKX20_FILE=/a\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_FALSE(r.arguments_written);
  EXPECT_EQ(r.loader, "");
}
