// The visible form of control characters, shared by both programs and the simulated card's messages.
#include "visible_text.h"

namespace {

constexpr unsigned char kEscape = 0x1B;

}  // namespace

std::size_t visible_byte(unsigned char c, char out[kVisibleByteMax]) {
  if (!is_control_byte(c)) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c == kEscape) {
    out[0] = '^';
    out[1] = '[';
    return 2;
  }
  out[0] = '\\';
  out[1] = static_cast<char>('0' + ((c >> 6) & 7));
  out[2] = static_cast<char>('0' + ((c >> 3) & 7));
  out[3] = static_cast<char>('0' + (c & 7));
  return 4;
}

std::string visible_text(const char* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  char form[kVisibleByteMax];
  for (std::size_t i = 0; i < length; ++i)
    out.append(form, visible_byte(static_cast<unsigned char>(text[i]), form));
  return out;
}

std::string visible_text(const std::string& text) { return visible_text(text.data(), text.size()); }
