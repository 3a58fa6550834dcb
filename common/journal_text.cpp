// The journal's form of console text, shared by both programs: line ends for carriage returns, no bell, the error prefix on failure lines.
#include "journal_text.h"

#include "host.h"

namespace {

constexpr char kCarriageReturn[] = "\r";
constexpr char kLineEnd[] = "\n";

// Standard output and standard error: unknown, then the host's answer.
enum class Known { Unasked, No, Yes };
Known journal_fd[3] = {Known::Unasked, Known::Unasked, Known::Unasked};

}  // namespace

bool writes_to_journal(int fd) {
  if (fd < 0 || fd > 2) return host_journal_stream(fd);
  if (journal_fd[fd] == Known::Unasked) journal_fd[fd] = host_journal_stream(fd) ? Known::Yes : Known::No;
  return journal_fd[fd] == Known::Yes;
}

const char* count_end(int fd) { return writes_to_journal(fd) ? kLineEnd : kCarriageReturn; }

const char* failure_prefix(int fd) { return writes_to_journal(fd) ? kJournalErrorPrefix : ""; }

std::string failure_lines(int fd, const std::string& text) {
  if (!writes_to_journal(fd)) return text;
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start && c != '\n') out += kJournalErrorPrefix;
    out += c;
    line_start = c == '\n';
  }
  return out;
}
