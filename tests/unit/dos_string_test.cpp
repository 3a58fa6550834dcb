// The DOS runtime's std::string, appended to from its own characters, where the append must grow the buffer it reads from.
#include <gtest/gtest.h>

#include <string>

#include "dos_string_probe.h"

// Each string is full: its buffer holds it and its NUL, no more, so the
// append must move it to a larger one and read the old one before it goes.
TEST(DosString, AppendsItsOwnCharacters) {
  const struct {
    const char* name;
    const char* text;
    DosSelfAppend how;
    std::size_t from, count;
    const char* result;
  } cases[] = {
      {"s += s", "0123456789abcdefghijKLMNOPQRST", kAppendWhole, 0, 0,
       "0123456789abcdefghijKLMNOPQRST0123456789abcdefghijKLMNOPQRST"},
      {"s += s.c_str()", "0123456789abcdefghijKLMNOPQRST", kAppendChars, 0, 0,
       "0123456789abcdefghijKLMNOPQRST0123456789abcdefghijKLMNOPQRST"},
      {"a part of itself", "0123456789abcdefghijKLMNOPQRST", kAppendPart, 5, 20,
       "0123456789abcdefghijKLMNOPQRST56789abcdefghijKLMNO"},
      {"one character", "x", kAppendWhole, 0, 0, "xx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char out[128];
    const std::size_t length = dos_string_self_append(c.text, c.how, c.from, c.count, out, sizeof out);
    EXPECT_EQ(std::string(out), c.result);
    EXPECT_EQ(length, std::string(c.result).size());
  }
}
