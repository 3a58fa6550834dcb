// The journal's form of console text: where a program's standard output or standard error is the systemd journal, no control that only a terminal acts on, and failure lines at the journal's error priority.
#pragma once

#include <cstddef>
#include <string>

// The journal stores a line that holds a control character (a carriage
// return, a bell) as binary data, which journalctl shows only as "[N blob
// data]"; and a line that starts with "<3>" it stores without the prefix at
// priority 3, error, which `journalctl -p err` shows. Everywhere else (a
// terminal, a file, a pipe, and always on DOS) every byte is written as
// before.
inline constexpr char kJournalErrorPrefix[] = "<3>";

// Whether `fd` is the journal's stream. The host is asked once per
// descriptor (standard output and standard error); the answer is kept.
bool writes_to_journal(int fd);

// What ends a count that the next one writes over: a carriage return, or on
// the journal a line end.
const char* count_end(int fd);

// What starts a line of a failure report: nothing, or on the journal the
// error prefix.
const char* failure_prefix(int fd);

// `text` as the lines of a failure report written to `fd`: on the journal
// each line that holds text starts with the error prefix (an empty line
// stays empty); elsewhere `text` as it is.
std::string failure_lines(int fd, const std::string& text);
