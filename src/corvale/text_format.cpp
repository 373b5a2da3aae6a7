#include "corvale/text_format.hpp"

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

}  // namespace

double decimalToDouble(std::string_view text) {
  // The library's conversion is exact and has its own quick route for short
  // numbers; an exact binary64 route of ours in front of it measured no
  // faster (bench/bench_decimal.cpp).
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
