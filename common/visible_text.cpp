// The visible form of control characters, shared by both programs and the simulated card's messages.
#include "visible_text.h"

namespace {

constexpr unsigned char kEscape = 0x1B;

// UTF-8: the lead byte of the C1 controls' two-byte form (U+0080 to U+009F
// are C2 80 to C2 9F).
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kC1Last = 0x9F;

// The length of the well-formed UTF-8 character of two or more bytes that
// starts `text` (at most `length` bytes), or 0 where none does. Overlong
// forms, surrogates and values above U+10FFFF are not well-formed: their
// bytes stand alone.
std::size_t utf8_length(const unsigned char* text, std::size_t length) {
  const unsigned char lead = text[0];
  std::size_t size;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (length < size || text[1] < low || text[1] > high) return 0;
  for (std::size_t i = 2; i < size; ++i)
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  return size;
}

// A backslash and three octal digits.
std::size_t octal_form(unsigned char c, char out[kVisibleByteMax]) {
  out[0] = '\\';
  out[1] = static_cast<char>('0' + ((c >> 6) & 7));
  out[2] = static_cast<char>('0' + ((c >> 3) & 7));
  out[3] = static_cast<char>('0' + (c & 7));
  return 4;
}

void append_octal(std::string& out, unsigned char c) {
  char form[kVisibleByteMax];
  out.append(form, octal_form(c, form));
}

void append_visible(std::string& out, unsigned char c) {
  char form[kVisibleByteMax];
  out.append(form, visible_byte(c, form));
}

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
  return octal_form(c, out);
}

std::string visible_text(const char* text, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length;) {
    const std::size_t character = utf8_length(bytes + i, length - i);
    if (character == 0) {
      append_visible(out, bytes[i++]);
    } else if (bytes[i] == kC1Lead && bytes[i + 1] <= kC1Last) {
      // A C1 control in its UTF-8 form: both bytes shown.
      append_octal(out, bytes[i]);
      append_octal(out, bytes[i + 1]);
      i += character;
    } else {
      out.append(text + i, character);
      i += character;
    }
  }
  return out;
}

std::string visible_text(const std::string& text) { return visible_text(text.data(), text.size()); }
