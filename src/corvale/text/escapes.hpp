// String escaping: the escapes of the text syntax that the text writer and
// the JSON writer put into strings and symbols, the scan for the bytes that
// need one (which the text matcher shares: a string's plain bytes are the
// ones that need none), and the pieces of an escape that both readers take
// apart again (hexadecimal digits, surrogate pairs, UTF-8).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvale {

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

inline bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

#if defined(__SSE2__)
// Bit j set when byte j of the sixteen needs an escape.
inline unsigned escapeMask16(__m128i x) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
  const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}
inline unsigned escapeMask16(const char* p) {
  return escapeMask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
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

// nextEscape with its first sixteen bytes tested in the caller: for a scan
// over mostly short texts, where the call would cost more than the test.
[[gnu::always_inline]] inline std::size_t nextEscapeNear(const char* data, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  if (i + 16 <= n) {
    if (const unsigned m = escapeMask16(data + i)) return i + static_cast<std::size_t>(std::countr_zero(m));
    return nextEscape(data, i + 16, n);
  }
#endif
  return nextEscape(data, i, n);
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

// A string's text up to this long is tried whole by writeShortQuoted.
inline constexpr std::size_t kShortQuoted = 16;

// A short string that needs no escape, quotes included, at out's cursor
// (room(kShortQuoted + 2), commit): tested and written from two overlapping
// words held in registers (a copy through memory and a wide load of it
// would stall on the narrower stores). False, with nothing written, when a
// byte needs an escape. Needs n <= kShortQuoted.
template <class Out>
[[gnu::always_inline]] inline bool writeShortQuoted(Out& out, const char* from, std::size_t n) {
  char* const at = out.room(kShortQuoted + 2);
  char* to = at + 1;
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    if (detail::wordNeedsEscape(a) || detail::wordNeedsEscape(b)) return false;
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    if (detail::wordNeedsEscape(a | (std::uint64_t{b} << 32))) return false;
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    // Bytes 0, n / 2 and n - 1 are every byte of a text of one to three,
    // tested among spaces (which need nothing) and stored where they go.
    const auto a = static_cast<unsigned char>(from[0]), b = static_cast<unsigned char>(from[n / 2]),
               c = static_cast<unsigned char>(from[n - 1]);
    if (detail::wordNeedsEscape(0x2020202020000000 | std::uint64_t{c} << 16 | std::uint64_t{b} << 8 | a))
      return false;
    to[0] = static_cast<char>(a);
    to[n / 2] = static_cast<char>(b);
    to[n - 1] = static_cast<char>(c);
  }
  at[0] = '"';
  to[n] = '"';
  out.commit(to + n + 1);
  return true;
}

// writeShortQuoted where the sixteen bytes from `from` may all be read (a
// text inside a larger block, which ends at readable): one load, one test and
// one store.
template <class Out>
[[gnu::always_inline]] inline bool writeShortQuoted(Out& out, const char* from, std::size_t n,
                                                    const char* readable) {
#if defined(__SSE2__)
  if (readable - from >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    if (detail::escapeMask16(x) & ((1u << n) - 1)) return false;
    char* const at = out.room(kShortQuoted + 2);
    at[0] = '"';
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 1), x);
    at[n + 1] = '"';
    out.commit(at + n + 2);
    return true;
  }
#else
  (void)readable;
#endif
  return writeShortQuoted(out, from, n);
}

// The longest text that writeWithin tries whole.
inline constexpr std::size_t kShortWithin = 32;

// A text of n <= kShortWithin bytes that needs no escape, at out's cursor
// (room(kShortWithin + 2), commit), between quotes when kQuoted. A text of
// 16 bytes or more is read as its first and its last sixteen, which overlap,
// tested and stored whole; a shorter one as the sixteen from its start where
// all of them are readable (a text inside a larger block, which ends at
// readable; nullptr where none are), else as writeShortQuoted reads it
// (kQuoted) or not at all. False, with nothing written, when a byte needs an
// escape.
template <bool kQuoted, class Out>
inline bool writeWithin(Out& out, const char* from, std::size_t n, const char* readable) {
  if (n < 16) {
    if constexpr (kQuoted) {
      return readable ? writeShortQuoted(out, from, n, readable) : writeShortQuoted(out, from, n);
    } else {
#if defined(__SSE2__)
      if (!readable || readable - from < 16) return false;
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      if (detail::escapeMask16(x) & ((1u << n) - 1)) return false;
      char* const at = out.room(kShortWithin);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), x);
      out.commit(at + n);
      return true;
#else
      return false;
#endif
    }
  }
#if defined(__SSE2__)
  constexpr std::size_t q = kQuoted ? 1 : 0;
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
  if (detail::escapeMask16(x) | detail::escapeMask16(y)) return false;
  char* const at = out.room(kShortWithin + 2);
  if constexpr (kQuoted) at[0] = '"';
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + q), x);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + q + n - 16), y);
  if constexpr (kQuoted) at[n + 1] = '"';
  out.commit(at + n + 2 * q);
  return true;
#else
  if constexpr (kQuoted) {
    return n <= kShortQuoted && writeShortQuoted(out, from, n);
  } else {
    return false;
  }
#endif
}

// A string as both syntaxes write it: a double quote, its bytes escaped, a
// double quote. Out has room, commit, append and push_back.
template <class Out>
void appendQuoted(Out& out, std::string_view bytes) {
  if (bytes.size() <= kShortWithin && writeWithin<true>(out, bytes.data(), bytes.size(), nullptr)) return;
  out.push_back('"');
  escapeInto(out, bytes);
  out.push_back('"');
}

// The bytes of a string or symbol with the escapes of the text syntax: control
// bytes as \b \t \n \f \r or \u00XX, a backslash before '"' and '\'; every
// other byte, 0x7F and all bytes from 0x80 included, unchanged.
void appendEscaped(std::string& out, std::string_view bytes);

// A code point below 0x110000 in UTF-8 (one to four bytes) at `to`, which
// has room for four; returns the end of what was written. Surrogates are
// written in their three-byte form: the readers that call this keep a lone
// surrogate escape rather than refuse it.
[[gnu::always_inline]] inline char* putUtf8(char* to, std::uint32_t cp) {
  if (cp < 0x80) {
    *to++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *to++ = static_cast<char>(0xC0 | (cp >> 6));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *to++ = static_cast<char>(0xE0 | (cp >> 12));
    *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *to++ = static_cast<char>(0xF0 | (cp >> 18));
    *to++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return to;
}

// putUtf8 appended to a string.
inline void appendUtf8(std::string& out, std::uint32_t cp) {
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(putUtf8(bytes, cp) - bytes));
}

// The value of a hexadecimal digit (either case), or -1 for any other byte.
inline constexpr auto kHexDigitValue = [] {
  std::array<signed char, 256> t{};
  t.fill(-1);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'A' + 10);
  return t;
}();

inline int hexDigitValue(char c) { return kHexDigitValue[static_cast<unsigned char>(c)]; }

// The value of the four hexadecimal digits at s (all four readable), or
// false when one is not a digit.
inline bool fourHexDigits(const char* s, std::uint32_t& out) {
  const int a = hexDigitValue(s[0]), b = hexDigitValue(s[1]), c = hexDigitValue(s[2]), d = hexDigitValue(s[3]);
  if ((a | b | c | d) < 0) return false;
  out = static_cast<std::uint32_t>(a << 12 | b << 8 | c << 4 | d);
  return true;
}

// A "\u" escape of a high surrogate followed directly by one of a low
// surrogate stands for one code point; what a reader does with a surrogate
// escape that is not part of such a pair is its own rule.
inline bool isHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline std::uint32_t surrogatePair(std::uint32_t high, std::uint32_t low) {
  return 0x10000 + ((high - 0xD800) << 10 | (low - 0xDC00));
}

}  // namespace corvale
