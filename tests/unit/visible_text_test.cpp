// The visible form of text for a terminal: which bytes show as ^[ or \ooo, and which UTF-8 text stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "visible_text.h"

namespace {

TEST(VisibleText, ShowsC0C1AndDelAndLeavesOtherText) {
  struct Case {
    const char* name;
    std::string text, shown;
  } cases[] = {
      {"plain ASCII", "top.ncd 2s50", "top.ncd 2s50"},
      {"ESC", "\x1b[2J", "^[[2J"},
      {"tab, CR, BEL, DEL", "a\tb\rc\x07\x7f", "a\\011b\\015c\\007\\177"},
      {"NUL", std::string("a\0b", 3), "a\\000b"},
      // 8-bit CSI, OSC, ST, and the ends of the range, alone.
      {"8-bit CSI", "\x9b" "2J", "\\2332J"},
      {"8-bit OSC to ST", "\x9d" "0;owned\x9c", "\\2350;owned\\234"},
      {"0x80 and 0x9F", "\x80\x9f", "\\200\\237"},
      // Their UTF-8 forms, C2 80 to C2 9F: both bytes shown.
      {"UTF-8 CSI", "\xc2\x9b" "2J", "\\302\\2332J"},
      {"UTF-8 0x80 and 0x9F", "\xc2\x80\xc2\x9f", "\\302\\200\\302\\237"},
      // Other UTF-8 text stays, also where its bytes include 0x80 to 0x9F.
      {"no-break space and e acute", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
      {"capital U umlaut (C3 9C)", "\xc3\x9c", "\xc3\x9c"},
      {"euro sign (E2 82 AC)", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"snowman (E2 9B 84)", "\xe2\x9b\x84", "\xe2\x9b\x84"},
      {"four-byte character", "\xf0\x9f\x94\x8c", "\xf0\x9f\x94\x8c"},
      // Bytes above 0x9F that stand alone (Latin-1 text) are printable.
      {"Latin-1 e acute", "caf\xe9", "caf\xe9"},
      // Not well-formed UTF-8: each byte stands alone, so its C1 bytes show.
      {"C2 cut off", "\xc2", "\xc2"},
      {"E2 cut after one continuation byte", "\xe2\x82", "\xe2\\202"},
      {"overlong 0x9B (E0 82 9B)", "\xe0\x82\x9b", "\xe0\\202\\233"},
      {"lead then ESC", "\xc2\x1b", "\xc2^["},
      {"continuation byte alone", "a\x85" "b", "a\\205b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visible_text(c.text), c.shown);
  }
}

}  // namespace
