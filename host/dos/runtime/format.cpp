// printf formatting: flags - + space # 0, width and precision (also *), lengths hh h l ll z j t, conversions d i u o x X c s p %.
#include "format.h"

#include <stdint.h>
#include <string.h>

namespace kx {

namespace {

// Turns a format string and its arguments into text, handed piece by piece to the caller's sink.
// format() passes plain runs through, parses each % sequence into a Conversion, fetches the
// argument in the width its length modifier names, and gives it to put_number or put_text, which
// work out the padding. All text leaves through Output, so the count returned is what was
// produced, even if the sink stored less. Digits and padding are built in small stack buffers, so
// nothing here uses the heap.
struct Conversion {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  int width = 0;
  // -1 means none was given, which differs from 0: a zero precision prints no digits for the value
  // 0 and no characters of a string.
  int precision = -1;
};

struct Output {
  FormatSink* sink;
  int count = 0;
  void put(const char* text, size_t n) {
    if (n == 0) return;
    sink->put(sink, text, n);
    count += static_cast<int>(n);
  }
  // Goes out in runs of up to 16, so 40 becomes 16, 16 and 8; zero or less writes nothing.
  void pad(char c, int n) {
    char run[16];
    memset(run, c, sizeof run);
    while (n > 0) {
      int part = n > 16 ? 16 : n;
      put(run, static_cast<size_t>(part));
      n -= part;
    }
  }
};

// Digits of `value` in `base`, written backwards from `end`; returns the first.
char* digits_of(uint64_t value, unsigned base, bool upper, char* end) {
  const char* table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // 32-bit division where the value allows it: a 386 has no 64-bit divide.
  while (value > 0xFFFFFFFFu) {
    *--end = table[value % base];
    value /= base;
  }
  uint32_t small = static_cast<uint32_t>(value);
  // The body runs at least once, so 0 still yields the digit "0".
  do {
    *--end = table[small % base];
    small /= base;
  } while (small != 0);
  return end;
}

void put_number(Output& out, const Conversion& s, uint64_t magnitude, bool negative, unsigned base, bool upper,
                const char* prefix) {
  // The longest case is a 64-bit value in octal: 22 digits and the alternate form's leading 0 make
  // 23.
  char buffer[24];
  char* end = buffer + sizeof buffer;
  char* first = magnitude == 0 && s.precision == 0 ? end : digits_of(magnitude, base, upper, end);
  int length = static_cast<int>(end - first);
  // Octal's alternate form: the first digit is a 0.
  if (base == 8 && s.alternate && (length == 0 || *first != '0')) {
    *--first = '0';
    ++length;
  }
  char sign[4] = {};  // a sign and a 0x prefix
  if (negative)
    sign[0] = '-';
  else if (s.plus)
    sign[0] = '+';
  else if (s.space)
    sign[0] = ' ';
  // The prefix follows the sign if there is one, else starts the array; a value of 0 gets none.
  if (prefix != nullptr && magnitude != 0) strcpy(sign + (sign[0] != 0), prefix);
  int sign_length = static_cast<int>(strlen(sign));
  // The octal 0 added above already counts in length, so %#.3o of 8 gives "010" with no further
  // zeros.
  int zeros = s.precision > length ? s.precision - length : 0;
  int total = sign_length + zeros + length;
  int fill = s.width > total ? s.width - total : 0;
  // The fill moves behind the sign as zeros: %05d of -42 has a total of 3 and a fill of 2, giving
  // "-0042". A left flag or a precision overrides the zero flag.
  if (s.zero && !s.left && s.precision < 0) {
    zeros += fill;
    fill = 0;
  }
  if (!s.left) out.pad(' ', fill);
  out.put(sign, static_cast<size_t>(sign_length));
  out.pad('0', zeros);
  out.put(first, static_cast<size_t>(length));
  if (s.left) out.pad(' ', fill);
}

void put_text(Output& out, const Conversion& s, const char* text, size_t length) {
  int fill = s.width > static_cast<int>(length) ? s.width - static_cast<int>(length) : 0;
  if (!s.left) out.pad(' ', fill);
  out.put(text, length);
  if (s.left) out.pad(' ', fill);
}

enum class Length { Int, Char, Short, Long, LongLong, Size };

// Without a digit it returns 0 and leaves p where it was, so "%.s" means precision 0 and a missing
// width is 0.
int read_number(const char*& p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
  return n;
}

}  // namespace

int format(FormatSink* sink, const char* f, va_list args) {
  Output out{sink};
  while (*f != '\0') {
    const char* plain = f;
    while (*f != '\0' && *f != '%') ++f;
    out.put(plain, static_cast<size_t>(f - plain));
    if (*f == '\0') break;
    const char* conversion_start = f++;
    Conversion s;
    for (;; ++f) {
      if (*f == '-') s.left = true;
      else if (*f == '+') s.plus = true;
      else if (*f == ' ') s.space = true;
      else if (*f == '#') s.alternate = true;
      else if (*f == '0') s.zero = true;
      else break;
    }
    if (*f == '*') {
      s.width = va_arg(args, int);
      // A negative width from an argument means left-aligned: -8 acts as the flag - with width 8.
      if (s.width < 0) {
        s.left = true;
        s.width = -s.width;
      }
      ++f;
    } else {
      s.width = read_number(f);
    }
    if (*f == '.') {
      ++f;
      if (*f == '*') {
        s.precision = va_arg(args, int);
        if (s.precision < 0) s.precision = -1;
        ++f;
      } else {
        s.precision = read_number(f);
      }
    }
    Length length = Length::Int;
    if (*f == 'h') {
      length = f[1] == 'h' ? Length::Char : Length::Short;
      f += f[1] == 'h' ? 2 : 1;
    } else if (*f == 'l') {
      length = f[1] == 'l' ? Length::LongLong : Length::Long;
      f += f[1] == 'l' ? 2 : 1;
    } else if (*f == 'j' || *f == 'L' || *f == 'q') {
      length = Length::LongLong;
      ++f;
    } else if (*f == 'z' || *f == 't') {
      // Size has no case in the switches below, so z and t take the default and fetch an int-sized
      // argument.
      length = Length::Size;
      ++f;
    }
    char c = *f++;
    switch (c) {
      case 'd':
      case 'i': {
        int64_t v;
        switch (length) {
          case Length::LongLong: v = va_arg(args, long long); break;
          case Length::Long: v = va_arg(args, long); break;
          // Short and char arguments arrive promoted to int, so they are fetched as int and then
          // narrowed: %hhd of 300 prints 44.
          case Length::Short: v = static_cast<short>(va_arg(args, int)); break;
          case Length::Char: v = static_cast<signed char>(va_arg(args, int)); break;
          default: v = va_arg(args, int); break;
        }
        // Negating as unsigned keeps the most negative value right, since its magnitude does not
        // fit in int64_t.
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        put_number(out, s, magnitude, v < 0, 10, false, nullptr);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uint64_t v;
        switch (length) {
          case Length::LongLong: v = va_arg(args, unsigned long long); break;
          case Length::Long: v = va_arg(args, unsigned long); break;
          case Length::Short: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
          case Length::Char: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
          default: v = va_arg(args, unsigned); break;
        }
        unsigned base = c == 'u' ? 10 : c == 'o' ? 8 : 16;
        const char* prefix = s.alternate && base == 16 ? (c == 'X' ? "0X" : "0x") : nullptr;
        put_number(out, s, v, false, base, c == 'X', prefix);
        break;
      }
      case 'p': {
        Conversion p = s;
        // Pads to four digits, so 0x1A2 prints as 01A2.
        p.precision = 4;  // offsets in the program's segment
        put_number(out, p, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16, true, nullptr);
        break;
      }
      case 'c': {
        char ch = static_cast<char>(va_arg(args, int));
        put_text(out, s, &ch, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        if (text == nullptr) text = "(null)";
        size_t n = 0;
        while (text[n] != '\0' && (s.precision < 0 || n < static_cast<size_t>(s.precision))) ++n;
        put_text(out, s, text, n);
        break;
      }
      case '%':
        out.put("%", 1);
        break;
      default:
        // Not a conversion this formatter knows: shown as written, up to the
        // end of the format if that is where it stops (not its NUL).
        if (c == '\0') {
          // f is already past the NUL here, so the function must return rather than loop again;
          // "%5" at the end prints as "%5".
          out.put(conversion_start, static_cast<size_t>(f - 1 - conversion_start));
          return out.count;
        }
        out.put(conversion_start, static_cast<size_t>(f - conversion_start));
        break;
    }
  }
  return out.count;
}

}  // namespace kx
