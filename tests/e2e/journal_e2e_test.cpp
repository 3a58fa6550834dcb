// Both programs with standard output or standard error on the systemd journal (JOURNAL_STREAM names that descriptor): line ends for the countdown's carriage returns, no bell, and the failure lines at error priority; elsewhere the bytes of a terminal.
//
// The journal's stream is stood in for by a file whose device and inode
// JOURNAL_STREAM names, as systemd names the socket it gives a service; the
// programs tell it only by that pair.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "config_image.h"
#include "run_program.h"

namespace {

// Where JOURNAL_STREAM points: at no descriptor (unset), at the one file
// both descriptors share (as under systemd), at standard output or standard
// error alone (each then a file of its own), or a value given as it is.
enum class Journal { None, Both, OutOnly, ErrOnly, Given };

struct Output {
  int code;
  std::string out, err;  // err is "" when both went to one file, out
};

// "device:inode" of a file, as systemd writes it for the journal's socket.
std::string stream_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Runs `program ARGS` with standard output in dir/out (or in `out`, which is
// then not read back) and standard error in dir/err, or appended to the
// standard output's file too when Both or Given.
Output run_with(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
             Journal journal, std::vector<std::string> env, const std::string& given = "",
             const std::string& out = "") {
  const bool one_file = journal == Journal::Both || journal == Journal::Given;
  const std::string out_path = out.empty() ? dir.file("out") : out;
  const std::string err_path = one_file ? out_path : dir.file("err");
  if (out.empty()) write_file(out_path, {});
  write_file(err_path, {});
  switch (journal) {
    case Journal::None: break;
    case Journal::Both:
    case Journal::OutOnly: env.push_back("JOURNAL_STREAM=" + stream_of(out_path)); break;
    case Journal::ErrOnly: env.push_back("JOURNAL_STREAM=" + stream_of(err_path)); break;
    case Journal::Given: env.push_back("JOURNAL_STREAM=" + given); break;
  }
  // Appending, so that two descriptors of one file keep the order of writing.
  std::vector<std::string> sh_args = {"-c", "exec \"$0\" \"$@\" >>\"$KX20_OUT\" 2>>\"$KX20_ERR\"", program};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  env.push_back("KX20_OUT=" + out_path);
  env.push_back("KX20_ERR=" + err_path);
  RunOptions o;
  o.env = env;
  o.trace_and_data = false;
  RunResult r = run_program("/bin/sh", sh_args, o);
  EXPECT_TRUE(r.exited);
  return {r.exit_code, out.empty() ? read_text(out_path) : "", one_file ? "" : read_text(err_path)};
}

const std::string kKxloadHead =
    "\nKXLOAD version 1.1\n"
    "Corvane Electronics KX20 configuration utility.\n"
    "\n"
    "Looks like a PROM file:\n"
    "Configuration length: 20000 bytes\n";
const std::string kBitpumpHead = "\nLooks like a PROM file\n";

class JournalText : public testing::Test {
 protected:
  void SetUp() override { prom_ = dir_.write("sample.prom", sample_image()); }
  TempDir dir_;
  std::string prom_;
};

}  // namespace

// On the journal every line is text, and each line of a failure report is an error.
TEST_F(JournalText, OnTheJournalTheCountIsLinesAndTheFailureIsAnError) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string out;
  } cases[] = {
      {"kxload, the card never done", KXLOAD_SIM, {prom_, "300"}, {"KX20_SIM_CARD=never"}, 102,
       kKxloadHead +
           "\nProgramming...\n20000 \n11808 \n3616  \n0     \n\n"
           "<3>KXLOAD:\n"
           "<3>Error: <DONE> status bit not set; programming not completed. I/O address\n"
           "<3>  conflict?\n"},
      {"kxload, the ports refused: the advice too", KXLOAD_SIM, {prom_, "300"}, {"KX20_SIM_CARD=deny"}, 105,
       kKxloadHead +
           "\n\n<3>KXLOAD:\n"
           "<3>Cannot access I/O ports 300-301: Permission denied\n"
           "<3>The kernel forbids I/O port access (lockdown under Secure Boot, or a security policy); "
           "see the kernel log.\n"},
      {"kxload, no such file", KXLOAD_SIM, {"/nonexistent/design.bit", "300"}, {}, 101,
       "\nKXLOAD version 1.1\nCorvane Electronics KX20 configuration utility.\n"
       "\n\n<3>KXLOAD:\n<3>File not found: /nonexistent/design.bit\n"},
      {"kxload, the card loaded: nothing is an error", KXLOAD_SIM, {prom_, "300"}, {}, 0,
       kKxloadHead +
           "\nProgramming...\n20000 \n11808 \n3616  \n0     \n"
           "Successfully programmed 20000 bytes.\n\nFunction complete.\n"},
      {"bitpump, the card never done", BITPUMP_SIM, {prom_, "300"}, {"KX20_SIM_CARD=never"}, 2,
       kBitpumpHead + "* * * \n<3>Problem: done not high at end...\n"},
      {"bitpump, the ports refused", BITPUMP_SIM, {prom_, "300"}, {"KX20_SIM_CARD=deny"}, 2,
       "<3>Can't access I/O ports 300-301: Permission denied\n"},
      {"bitpump, a port out of range", BITPUMP_SIM, {prom_, "3F1"}, {}, 2,
       "\n<3>3F1 is an invalid KX20 port address\n"},
      {"bitpump, a port that is not hexadecimal", BITPUMP_SIM, {prom_, "x\ty"}, {}, 2,
       "<3>x\\011y is not a hexadecimal port address\n"},
      {"bitpump, no such file", BITPUMP_SIM, {"/nonexistent/design.bit", "300"}, {}, 2,
       "<3>Can't open configuration file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Output r = run_with(dir_, c.program, c.args, Journal::Both, c.env);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
  }
}

// Each descriptor is asked for itself: the one JOURNAL_STREAM names gets the
// journal's form, the other the terminal's bytes.
TEST_F(JournalText, OnlyTheDescriptorThatIsTheJournalGetsItsForm) {
  const std::vector<std::string> never = {"KX20_SIM_CARD=never"};
  const std::string terminal_report =
      "\n\n\aKXLOAD:\nError: <DONE> status bit not set; programming not completed. I/O address\n  conflict?\n";
  Output r = run_with(dir_, KXLOAD_SIM, {prom_, "300"}, Journal::OutOnly, never);
  EXPECT_EQ(r.out, kKxloadHead + "\nProgramming...\n20000 \n11808 \n3616  \n0     ");
  EXPECT_EQ(r.err, terminal_report);

  r = run_with(dir_, KXLOAD_SIM, {prom_, "300"}, Journal::ErrOnly, never);
  EXPECT_EQ(r.out, kKxloadHead + "\nProgramming...\n20000 \r11808 \r3616  \r0     ");
  EXPECT_EQ(r.err,
            "\n\n<3>KXLOAD:\n<3>Error: <DONE> status bit not set; programming not completed. I/O address\n"
            "<3>  conflict?\n");

  // BITPUMP's refusals go to standard output; its report of a failed console
  // write to standard error, which here is the journal.
  r = run_with(dir_, BITPUMP_SIM, {prom_, "300"}, Journal::ErrOnly, never);
  EXPECT_EQ(r.out, kBitpumpHead + "* * * \nProblem: done not high at end...\n");
  EXPECT_EQ(r.err, "");
  r = run_with(dir_, BITPUMP_SIM, {prom_, "300"}, Journal::ErrOnly, never, "", "/dev/full");
  EXPECT_EQ(r.code, 28);  // ENOSPC
  EXPECT_EQ(r.err, "<3>Runtime error 028 at 0001:0002.\n");
}

// A JOURNAL_STREAM that names no descriptor of the program, or is not of the
// form device:inode, changes no byte.
TEST_F(JournalText, ElsewhereEveryByteStaysAsItWas) {
  const std::string kxload_out =
      kKxloadHead + "\nProgramming...\n20000 \r11808 \r3616  \r0     \n\n\aKXLOAD:\n"
                    "Error: <DONE> status bit not set; programming not completed. I/O address\n  conflict?\n";
  const std::string bitpump_out = "\n3F1 is an invalid KX20 port address\n";
  Output r = run_with(dir_, KXLOAD_SIM, {prom_, "300"}, Journal::None, {"KX20_SIM_CARD=never"});
  EXPECT_EQ(r.code, 102);
  EXPECT_EQ(r.out + r.err, kxload_out);
  r = run_with(dir_, BITPUMP_SIM, {prom_, "3F1"}, Journal::None, {});
  EXPECT_EQ(r.out + r.err, bitpump_out);
  for (const std::string& named : {stream_of(prom_), std::string("8:"), std::string(":5"), std::string("abc"),
                                  std::string("1:2:3"), std::string("")}) {
    SCOPED_TRACE("JOURNAL_STREAM=" + named);
    r = run_with(dir_, KXLOAD_SIM, {prom_, "300"}, Journal::Given, {"KX20_SIM_CARD=never"}, named);
    EXPECT_EQ(r.code, 102);
    EXPECT_EQ(r.out, kxload_out);
    r = run_with(dir_, BITPUMP_SIM, {prom_, "3F1"}, Journal::Given, {}, named);
    EXPECT_EQ(r.out, bitpump_out);
  }
}
