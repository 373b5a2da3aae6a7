// The number and string spellings shared by the text writer and the JSON
// writer.
#pragma once

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace detail {
// Powers of ten up to 10^22 are exact in binary64 (5^22 < 2^53).
inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int kMaxExactPow10 = 22;
inline constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 53;
}  // namespace detail

namespace detail {
// m * 10^q (m below 2^64, |q| up to 27) rounded once to the 64-bit
// significand of the x87 format, then to binary64: right unless the first
// rounding landed on or beside a point halfway between two doubles, where
// the true value may lie on the other side. False there, for larger |q|, and
// where the format is missing.
bool nearDecimal(std::uint64_t m, int q, double& out);
}  // namespace detail

// The nearest binary64 to m * 10^q, negated when `negative`, where it comes
// cheaply: one correctly rounded operation where m and 10^|q| are both exact
// in binary64 (m up to 2^53, |q| up to 22, or m * 10^(q - 22) still an
// integer up to 2^53), or any m with q = 0, which rounds once; m = 0 gives a
// zero of the sign; otherwise, for |q| up to 27, one x87 operation whose
// rounding is checked. False, with `out` untouched, where neither decides.
[[gnu::always_inline]] inline bool exactDecimal(std::uint64_t m, int q, bool negative, double& out) {
#if FLT_EVAL_METHOD != 0
  // Excess precision would round twice.
  (void)m;
  (void)q;
  (void)negative;
  (void)out;
  return false;
#else
  using detail::kExactPow10;
  using detail::kMaxExactMantissa;
  using detail::kMaxExactPow10;
  double d;
  if (m == 0) {
    d = 0.0;
  } else if (m > kMaxExactMantissa) {
    if (q == 0) {
      d = static_cast<double>(m);
    } else if (!detail::nearDecimal(m, q, d)) {
      return false;
    }
  } else if (q < 0) {
    if (q < -kMaxExactPow10) {
      if (!detail::nearDecimal(m, q, d)) return false;
    } else {
      d = static_cast<double>(m) / kExactPow10[-q];
    }
  } else if (q <= kMaxExactPow10) {
    d = static_cast<double>(m) * kExactPow10[q];
  } else {
    // An integer up to 2^53 still keeps the one rounding: 1000000e24, for
    // instance.
    const auto factor = q > kMaxExactPow10 + 15 ? 0 : static_cast<std::uint64_t>(kExactPow10[q - kMaxExactPow10]);
    if (factor != 0 && m <= kMaxExactMantissa / factor) {
      d = static_cast<double>(m * factor) * kExactPow10[kMaxExactPow10];
    } else if (!detail::nearDecimal(m, q, d)) {
      return false;
    }
  }
  out = negative ? -d : d;
  return true;
#endif
}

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

// Digit runs a word at a time, in little-endian words (the first byte of
// the text lowest).

// How many of the word's bytes, from the first, are ASCII digits: 0 to 8.
// Each byte x ^ '0' is a digit's value below 10; adding 0x76 to its low
// seven bits sets the high bit from 10 up without a carry into the next byte.
inline int leadingDigits(std::uint64_t w) {
  const std::uint64_t x = w ^ 0x3030303030303030;
  const std::uint64_t over = (((x & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | x) & 0x8080808080808080;
  return over == 0 ? 8 : std::countr_zero(over) >> 3;
}

// The value of eight ASCII digits, the first most significant: pairs, then
// quadruples, then the whole, one multiply each.
inline std::uint32_t eightDigitValue(std::uint64_t w) {
  w -= 0x3030303030303030;
  w = w * 10 + (w >> 8);
  constexpr std::uint64_t kMask = 0x000000FF000000FF;
  constexpr std::uint64_t kMul1 = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t kMul2 = 1 + (std::uint64_t{10000} << 32);
  return static_cast<std::uint32_t>((((w & kMask) * kMul1) + (((w >> 16) & kMask) * kMul2)) >> 32);
}

inline constexpr std::uint64_t kPow10U64[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The first k (1 to 7) digits of the word behind 8 - k zero digits, so that
// eightDigitValue gives their value.
inline std::uint64_t digitsAsEight(std::uint64_t w, int k) {
  return (w << (8 * (8 - k))) | (0x3030303030303030 >> (8 * k));
}

inline bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

#if defined(__SSE2__)
// Bit j set when byte j of the sixteen at p needs an escape.
inline unsigned escapeMask16(const char* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
  const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}
#endif

// The position of the first byte from i on that needs an escape, or n.
inline std::size_t nextEscape(const char* data, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16)
    if (unsigned m = escapeMask16(data + i)) return i + static_cast<std::size_t>(std::countr_zero(m));
  if (i == n) return n;
  const std::size_t left = n - i;
  unsigned m;
  if (n >= 16) {
    // The last sixteen bytes, of which the first 16 - left were seen.
    m = escapeMask16(data + n - 16) >> (16 - left);
  } else {
    // A short text, in spaces (which need nothing); the overlapping copies
    // write exactly its bytes without a call.
    char padded[16];
    std::memset(padded, ' ', sizeof padded);
    const char* from = data + i;
    if (left >= 8) {
      std::memcpy(padded, from, 8);
      std::memcpy(padded + left - 8, from + left - 8, 8);
    } else if (left >= 4) {
      std::memcpy(padded, from, 4);
      std::memcpy(padded + left - 4, from + left - 4, 4);
    } else {
      for (std::size_t j = 0; j < left; ++j) padded[j] = from[j];
    }
    m = escapeMask16(padded);
  }
  return m ? i + static_cast<std::size_t>(std::countr_zero(m)) : n;
#else
  std::uint64_t w;
  while (i + 8 <= n && (std::memcpy(&w, data + i, 8), !wordNeedsEscape(w))) i += 8;
  while (i < n && !needsEscape(static_cast<unsigned char>(data[i]))) ++i;
  return i;
#endif
}

}  // namespace detail

// The escaped bytes appended to out, anything with append(const char*,
// std::size_t): unescaped runs go in whole, found sixteen bytes at a time.
template <class Out>
void escapeInto(Out& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char* const data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t runStart = 0;
  std::size_t i = 0;
  while ((i = detail::nextEscape(data, i, n)) != n) {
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

// A code point below 0x110000 in UTF-8 (one to four bytes). Surrogates are
// written in their three-byte form: the readers that call this keep a lone
// surrogate escape rather than refuse it.
inline void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace corvale
