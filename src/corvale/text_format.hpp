// The number and string spellings shared by the text writer and the JSON
// writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace corvale {

// A double as "%.16g" would print it, or as "%.17g" when sixteen digits do not
// read back as the same double; ".0" added to integral results; "nan", "inf"
// and "-inf" for the non-finite values.
void appendDouble(std::string& out, double d);

// Room enough for any text of formatDouble or formatFloat.
constexpr std::size_t kNumberTextCap = 32;

// The text appendDouble and appendFloat append, written to buf (of
// kNumberTextCap bytes); returns its length.
std::size_t formatDouble(char* buf, double d);
std::size_t formatFloat(char* buf, float f);

// The binary64 value nearest to a decimal number text (optional "-", digits,
// optional "." and digits, optional "e"/"E", sign and digits), ties to even,
// for any number of digits and any exponent: overflow gives an infinity and
// underflow a subnormal or zero, each with the sign of the text. The caller
// has checked the syntax.
double decimalToDouble(std::string_view text);

// A binary32 value widened to binary64 and printed with sixteen digits (always
// enough to read back through binary64-then-binary32 rounding); same
// post-processing as appendDouble, without the "f" suffix.
void appendFloat(std::string& out, float f);

namespace detail {

// Whether any of the eight bytes of w needs an escape: below 0x20, '"' or
// '\\'. Exact for the word as a whole, which is all the scan asks.
inline bool wordNeedsEscape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  const std::uint64_t found = ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                              ((backslash - kOnes) & ~backslash);
  return (found & kHigh) != 0;
}

}  // namespace detail

// The escaped bytes appended to out, anything with append(const char*,
// std::size_t): unescaped runs go in whole, found eight bytes at a time.
template <class Out>
void escapeInto(Out& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char* const data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t runStart = 0;
  std::size_t i = 0;
  auto plain = [](unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; };
  for (;;) {
    std::uint64_t w;
    while (i + 8 <= n && (std::memcpy(&w, data + i, 8), !detail::wordNeedsEscape(w))) i += 8;
    // A byte to escape lies in the next eight, or fewer than eight are left.
    const std::size_t stop = n - i < 8 ? n : i + 8;
    while (i < stop && plain(static_cast<unsigned char>(data[i]))) ++i;
    if (i == n) break;
    if (i == stop) continue;
    const auto c = static_cast<unsigned char>(data[i]);
    out.append(data + runStart, i - runStart);
    runStart = ++i;
    switch (c) {
      case '\b': out.append("\\b", 2); break;
      case '\t': out.append("\\t", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '\f': out.append("\\f", 2); break;
      case '\r': out.append("\\r", 2); break;
      case 0x0B: out.append("\\u000b", 6); break;
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      default: {
        const char hex[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(hex, 6);
      }
    }
  }
  out.append(data + runStart, n - runStart);
}

// The bytes of a string or symbol with the escapes of the text syntax: control
// bytes as \b \t \n \f \r or \u00XX, a backslash before '"' and '\'; every
// other byte, 0x7F and all bytes from 0x80 included, unchanged.
void appendEscaped(std::string& out, std::string_view bytes);

}  // namespace corvale
