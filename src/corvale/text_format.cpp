#include "corvale/text_format.hpp"

#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace corvale {

namespace {

// "%.{precision}g" of a finite double; std::to_chars in general format is
// specified to print exactly what printf does in the C locale.
std::size_t formatG(char* buf, std::size_t cap, double d, int precision) {
  auto r = std::to_chars(buf, buf + cap, d, std::chars_format::general, precision);
  return static_cast<std::size_t>(r.ptr - buf);
}

void finish(std::string& out, const char* buf, std::size_t n) {
  out.append(buf, n);
  // A decimal comma cannot come out of to_chars; only the ".0" rule is left.
  for (std::size_t i = 0; i < n; ++i)
    if (buf[i] == '.' || buf[i] == 'e') return;
  out += ".0";
}

bool appendNonFinite(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "nan";
  } else if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
  } else {
    return false;
  }
  return true;
}

}  // namespace

void appendDouble(std::string& out, double d) {
  if (appendNonFinite(out, d)) return;
  char buf[40];
  std::size_t n = formatG(buf, sizeof buf, d, 16);
  double back = 0;
  std::from_chars(buf, buf + n, back);
  if (std::memcmp(&back, &d, sizeof d) != 0) n = formatG(buf, sizeof buf, d, 17);
  finish(out, buf, n);
}

void appendFloat(std::string& out, float f) {
  double d = f;
  if (appendNonFinite(out, d)) return;
  char buf[40];
  finish(out, buf, formatG(buf, sizeof buf, d, 16));
}

namespace {

// from_chars stops accumulating exponent digits once the exponent passes
// 65535, which is exact unless a text holds enough digits to pull such an
// exponent back into range. Below this length no text can, so the library
// is trusted with the text as it stands.
constexpr std::size_t kDirectLimit = 32768;

// 767 significant digits decide the rounding of any decimal to binary64;
// past them only whether some digit is nonzero matters.
constexpr std::size_t kKeptDigits = 800;

// Exponent digits beyond this add nothing: the value is then an infinity or
// a zero whatever the mantissa's length.
constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text rewritten as "d.ddd...e<E>" with at most kKeptDigits digits (the
// last one a sticky 1 when nonzero digits were cut) and E small, which
// from_chars converts exactly; values far outside the finite range are
// decided here from their decimal exponent.
double normalizedDecimal(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char* const intBegin = p;
  while (p != end && isDigit(*p)) ++p;
  const char* const intEnd = p;
  const char* fracBegin = p;
  const char* fracEnd = p;
  if (p != end && *p == '.') {
    fracBegin = ++p;
    while (p != end && isDigit(*p)) ++p;
    fracEnd = p;
  }
  std::int64_t exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool expNegative = false;
    if (p != end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
    for (; p != end && isDigit(*p); ++p)
      if (exponent < kExponentCap) exponent = exponent * 10 + (*p - '0');
    if (expNegative) exponent = -exponent;
  }

  // Find the first significant digit and the decimal exponent of its place.
  const char* first = intBegin;
  while (first != intEnd && *first == '0') ++first;
  const bool firstInInteger = first != intEnd;
  std::int64_t placeExponent;
  if (firstInInteger) {
    placeExponent = static_cast<std::int64_t>(intEnd - first) - 1;
  } else {
    first = fracBegin;
    while (first != fracEnd && *first == '0') ++first;
    if (first == fracEnd) return negative ? -0.0 : 0.0;
    placeExponent = -static_cast<std::int64_t>(first - fracBegin) - 1;
  }
  const std::int64_t e = placeExponent + exponent;
  const double inf = std::numeric_limits<double>::infinity();
  // The value lies in [10^e, 10^(e+1)): at or above 1e309 nothing is finite,
  // below 1e-324 everything rounds to zero (half the least subnormal is
  // about 2.47e-324).
  if (e >= 309) return negative ? -inf : inf;
  if (e < -324) return negative ? -0.0 : 0.0;

  // The significant digits as an integer mantissa "ddd", then "e" and the
  // exponent of its last digit.
  char buf[kKeptDigits + 24];
  std::size_t n = 0;
  bool cut = false;
  auto take = [&](const char* from, const char* to) {
    for (const char* q = from; q != to && !cut; ++q) {
      if (n < kKeptDigits - 1) {
        buf[n++] = *q;
      } else if (*q != '0') {
        cut = true;
      }
    }
  };
  if (firstInInteger) {
    take(first, intEnd);
    take(fracBegin, fracEnd);
  } else {
    take(first, fracEnd);
  }
  if (cut) buf[n++] = '1';
  buf[n++] = 'e';
  const std::int64_t lastExponent = e - static_cast<std::int64_t>(n - 2);
  auto r = std::to_chars(buf + n, buf + sizeof buf, lastExponent);
  double d = 0;
  auto parsed = std::from_chars(buf, r.ptr, d);
  if (parsed.ec == std::errc::result_out_of_range) d = e >= 0 ? inf : 0.0;
  return negative ? -d : d;
}

// Powers of ten up to 10^22 are exact in binary64 (5^22 < 2^53).
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPow10 = 22;
constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 53;
// 19 significant digits always fit in 64 bits.
constexpr int kMaxFastDigits = 19;
// Texts up to this length are tried on the exact binary64 route first.
constexpr std::size_t kQuickTextLimit = 16;

// A number text split into m * 10^q with m exact in 64 bits.
struct ShortDecimal {
  std::uint64_t m = 0;
  int q = 0;
  bool negative = false;
};

// Eight ASCII digits at p, read as one little-endian word: true when all
// eight are digits. Each byte b passes when its high half is 3 and b + 6
// still has high half 3.
bool eightDigits(const char* p, std::uint64_t& word) {
  if constexpr (std::endian::native != std::endian::little) return false;
  std::memcpy(&word, p, sizeof word);
  return ((word & 0xF0F0F0F0F0F0F0F0) | (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
         0x3333333333333333;
}

// The value of the eight digits of `word`, first digit most significant:
// pairs, then quadruples, then the whole, each step one multiply.
std::uint32_t eightDigitValue(std::uint64_t word) {
  word -= 0x3030303030303030;
  word = word * 10 + (word >> 8);
  constexpr std::uint64_t kMask = 0x000000FF000000FF;
  constexpr std::uint64_t kMul1 = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t kMul2 = 1 + (std::uint64_t{10000} << 32);
  return static_cast<std::uint32_t>((((word & kMask) * kMul1) + (((word >> 16) & kMask) * kMul2)) >> 32);
}

// The digits from p, eight at a time where they allow it, appended to m.
// Past 19 digits m wraps; the caller counts the digits and rejects those.
struct DigitRun {
  const char* end;
  std::uint64_t m;
};
DigitRun digitRun(const char* p, const char* end, std::uint64_t m) {
  std::uint64_t word;
  while (end - p >= 8 && eightDigits(p, word)) {
    m = m * 100000000 + eightDigitValue(word);
    p += 8;
  }
  for (; p != end && isDigit(*p); ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
  return {p, m};
}

// Reads "-"? digits ("." digits)? ([eE] [+-]? digits)? with at most 19
// significant digits and a modest exponent; false for anything else, which
// the exact route takes.
bool readShortDecimal(std::string_view text, ShortDecimal& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  out.negative = p != end && *p == '-';
  if (out.negative) ++p;
  const char* const intBegin = p;
  // Leading zeros carry no digit of the value.
  while (p != end && *p == '0') ++p;
  DigitRun run = digitRun(p, end, 0);
  if (run.end == intBegin) return false;
  std::ptrdiff_t significant = run.end - p;
  p = run.end;
  std::int64_t q = 0;
  if (p != end && *p == '.') {
    const char* const fracBegin = ++p;
    if (significant == 0)
      while (p != end && *p == '0') ++p;
    run = digitRun(p, end, run.m);
    if (run.end == fracBegin) return false;
    significant += run.end - p;
    p = run.end;
    q = -(p - fracBegin);
  }
  if (significant > kMaxFastDigits) return false;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool expNegative = false;
    if (p != end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
    const char* const expBegin = p;
    std::int64_t written = 0;
    for (; p != end && isDigit(*p); ++p) {
      // Far past every exact power: left to the exact route.
      if (written > 100000) return false;
      written = written * 10 + (*p - '0');
    }
    if (p == expBegin) return false;
    q += expNegative ? -written : written;
  }
  // Only the range of the powers matters here; fraction digits past it
  // (zeros after the point) are the exact route's.
  if (p != end || q < -100000 || q > 100000) return false;
  out.m = run.m;
  out.q = static_cast<int>(q);
  return true;
}

// The common number: when m and 10^|q| are both exact in binary64,
// m * 10^q (or m / 10^-q) is one correctly rounded operation. Returns false,
// leaving `out` alone, for every other text, which the exact route takes.
bool fastDecimal(std::string_view text, double& out) {
#if FLT_EVAL_METHOD != 0
  // Excess precision would round twice.
  (void)text;
  (void)out;
  return false;
#else
  ShortDecimal s;
  if (!readShortDecimal(text, s)) return false;
  if (s.m == 0) {
    out = s.negative ? -0.0 : 0.0;
    return true;
  }
  if (s.m > kMaxExactMantissa) return false;
  double d = static_cast<double>(s.m);
  if (s.q < 0) {
    if (s.q < -kMaxExactPow10) return false;
    d /= kExactPow10[-s.q];
  } else if (s.q <= kMaxExactPow10) {
    d *= kExactPow10[s.q];
  } else {
    // m * 10^(q - 22) may still be an integer below 2^53, which keeps the
    // one rounding: 1000000e24, for instance.
    if (s.q > kMaxExactPow10 + 15) return false;
    const auto factor = static_cast<std::uint64_t>(kExactPow10[s.q - kMaxExactPow10]);
    if (s.m > kMaxExactMantissa / factor) return false;
    d = static_cast<double>(s.m * factor) * kExactPow10[kMaxExactPow10];
  }
  out = s.negative ? -d : d;
  return true;
#endif
}

}  // namespace

double decimalToDouble(std::string_view text) {
  // Longer texts mostly hold 16 or more digits, past the exact mantissas;
  // the library's own quick route serves them better than a second scan.
  double fast;
  if (text.size() <= kQuickTextLimit && fastDecimal(text, fast)) return fast;
  const char* const end = text.data() + text.size();
  if (text.size() <= kDirectLimit) {
    double d = 0;
    auto r = std::from_chars(text.data(), end, d);
    if (r.ec == std::errc() && r.ptr == end) return d;
  }
  // Out of the finite range (from_chars then leaves the value unset), or a
  // text too long to trust the library's exponent with.
  return normalizedDecimal(text);
}

void appendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(bytes.data() + runStart, i - runStart);
    runStart = i + 1;
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case 0x0B: out += "\\u000b"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(bytes.data() + runStart, bytes.size() - runStart);
}

}  // namespace corvale
