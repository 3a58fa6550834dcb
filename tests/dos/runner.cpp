// KXRUN.COM, the DOS test runner: runs one program with its standard output and standard error in files, and records how it ended.
//   KXRUN [/BREAK:n] OUT ERR CODE PROGRAM [ARGUMENTS]
// The arguments reach PROGRAM exactly as they stand on KXRUN's command line.
// With /BREAK:n the program gets a break request (int 23h, as DOS raises it
// for Ctrl-C) at the start of its n-th write to standard output or error; a
// program without a break handler of its own is then ended by DOS (type 1).
// CODE receives "EXIT n TYPE t" (n from function 4Dh, t: 0 normal, 1 Ctrl-C,
// 2 critical error, 3 resident) or "EXEC-FAILED e" with the DOS error code.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dos.h"

extern "C" {
int kx_exec(const char* path, void* parameters);
void kx_break_hook();
void kx_break_abort();
extern dos::FarPointer kx_old_int21;
extern uint16_t kx_break_countdown;
extern uint8_t kx_break_aborted;
}

namespace {

constexpr uint16_t kDuplicate = 0x4500, kForceDuplicate = 0x4600, kReturnCode = 0x4D00;
constexpr int kRunnerArguments = 4;  // OUT ERR CODE PROGRAM
constexpr uint8_t kDosInterrupt = 0x21, kBreakInterrupt = 0x23;

struct [[gnu::packed]] ExecParameters {
  uint16_t environment;  // 0: the child gets a copy of this program's environment
  uint16_t tail_offset, tail_segment;
  uint16_t fcb1_offset, fcb1_segment;
  uint16_t fcb2_offset, fcb2_segment;
};

char tail[128];        // length byte, text, CR
uint8_t empty_fcb[37];  // the child's two FCBs, unused by these programs

uint8_t psp_byte(uint16_t offset) { return *reinterpret_cast<volatile uint8_t*>(offset); }

// The text after the runner's own words in its command tail.
void child_tail(int own_words) {
  uint8_t length = psp_byte(0x80);
  uint16_t i = 0;
  for (int word = 0; word < own_words; ++word) {
    while (i < length && (psp_byte(0x81 + i) == ' ' || psp_byte(0x81 + i) == '\t')) ++i;
    while (i < length && psp_byte(0x81 + i) != ' ' && psp_byte(0x81 + i) != '\t' && psp_byte(0x81 + i) != '\r') ++i;
  }
  uint8_t n = 0;
  while (i < length && psp_byte(0x81 + i) != '\r') tail[1 + n++] = static_cast<char>(psp_byte(0x81 + i++));
  tail[0] = static_cast<char>(n);
  tail[1 + n] = '\r';
}

int duplicate(int handle) {
  dos::Registers r;
  r.ax = kDuplicate;
  r.bx = static_cast<uint16_t>(handle);
  return dos::call(r) ? r.ax : -1;
}

bool force_duplicate(int from, int to) {
  dos::Registers r;
  r.ax = kForceDuplicate;
  r.bx = static_cast<uint16_t>(from);
  r.cx = static_cast<uint16_t>(to);
  return dos::call(r);
}

void record(const char* path, const char* text) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return;
  write(fd, text, strlen(text));
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kBreakOption[] = "/BREAK:";
  unsigned break_at = 0;
  int first = 1;
  if (argc > 1 && strncmp(argv[1], kBreakOption, sizeof kBreakOption - 1) == 0) {
    break_at = static_cast<unsigned>(strtoul(argv[1] + sizeof kBreakOption - 1, nullptr, 10));
    ++first;
  }
  if (argc < first + kRunnerArguments || (first > 1 && break_at == 0)) {
    fprintf(stderr, "usage: KXRUN [/BREAK:n] OUT ERR CODE PROGRAM [ARGUMENTS]\n");
    return 2;
  }
  const char *out_path = argv[first], *err_path = argv[first + 1], *code_path = argv[first + 2],
             *program = argv[first + 3];
  child_tail(first - 1 + kRunnerArguments);
  int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC);
  int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC);
  if (out < 0 || err < 0) {
    fprintf(stderr, "KXRUN: cannot create %s or %s\n", out_path, err_path);
    return 3;
  }
  fflush(stdout);
  int saved_out = duplicate(STDOUT_FILENO), saved_err = duplicate(STDERR_FILENO);
  force_duplicate(out, STDOUT_FILENO);
  force_duplicate(err, STDERR_FILENO);
  close(out);
  close(err);

  uint16_t segment = dos::own_segment();
  auto near = [](const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); };
  ExecParameters parameters{0, near(tail), segment, near(empty_fcb), segment, near(empty_fcb), segment};
  // DOS gives the program this handler as its own until it sets another.
  dos::FarPointer shell_break = dos::get_vector(kBreakInterrupt);
  dos::set_vector(kBreakInterrupt, {near(reinterpret_cast<const void*>(&kx_break_abort)), segment});
  if (break_at != 0) {
    kx_break_countdown = static_cast<uint16_t>(break_at);
    kx_old_int21 = dos::get_vector(kDosInterrupt);
    dos::set_vector(kDosInterrupt, {near(reinterpret_cast<const void*>(&kx_break_hook)), segment});
  }
  int result = kx_exec(program, &parameters);
  if (break_at != 0) dos::set_vector(kDosInterrupt, kx_old_int21);
  dos::set_vector(kBreakInterrupt, shell_break);

  force_duplicate(saved_out, STDOUT_FILENO);
  force_duplicate(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);

  char text[40];
  if (result < 0) {
    snprintf(text, sizeof text, "EXEC-FAILED %d\r\n", -result);
  } else {
    dos::Registers r;
    r.ax = kReturnCode;
    dos::call(r);
    constexpr unsigned kEndedByBreak = 1;
    snprintf(text, sizeof text, "EXIT %u TYPE %u\r\n", r.ax & 0xFFu,
             kx_break_aborted ? kEndedByBreak : static_cast<unsigned>(r.ax >> 8));
  }
  record(code_path, text);
  return 0;
}
