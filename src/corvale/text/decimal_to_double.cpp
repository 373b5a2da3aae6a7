// Decimal text to binary64: the common number from its parts in one
// operation, the rest through the library, with the texts the library cannot
// be trusted with rewritten first.
#include "corvale/text/decimal_to_double.hpp"

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace corvale {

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
  p = skipDigits(text.data(), p, end);
  const char* const intEnd = p;
  const char* fracBegin = p;
  const char* fracEnd = p;
  if (p != end && *p == '.') {
    fracBegin = ++p;
    p = skipDigits(text.data(), p, end);
    fracEnd = p;
  }
  std::int64_t exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool expNegative = false;
    if (p != end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
    for (; p != end && isDecimalDigit(*p); ++p)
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

// The common number in one pass: the parts of a decimal number text, for
// exactDecimal. False, leaving `out` alone, for every other text, which the
// library takes.
bool quickDecimal(std::string_view text, double& out) {
  const char* const floor = text.data();
  const char* p = floor;
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  DecimalDigits digits;
  const char* const integerBegin = p;
  p = digits.integer(floor, DecimalDigits::leadingZeros(p, end), end);
  bool anyDigit = p != integerBegin;
  if (p != end && *p == '.') {
    const char* const fractionBegin = p + 1;
    p = digits.fraction(floor, fractionBegin, end);
    anyDigit |= p != fractionBegin;
  }
  if (!anyDigit) return false;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool expNegative = false;
    if (p != end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
    const char* const exponentBegin = p;
    p = digits.exponent(floor, p, end, expNegative);
    if (p == exponentBegin) return false;
  }
  if (p != end) return false;
  const DecimalParts parts = digits.parts(negative);
  return parts.exact && exactDecimal(parts.mantissa, parts.exponent, parts.negative, out);
}

}  // namespace

namespace detail {

bool nearDecimal(std::uint64_t m, int q, double& out) {
  if constexpr (std::numeric_limits<long double>::digits != 64 || std::endian::native != std::endian::little) {
    (void)m;
    (void)q;
    (void)out;
    return false;
  } else {
    // Powers of ten up to 10^27 are exact in the x87 format (5^27 < 2^64).
    static constexpr long double kPow10Long[] = {
        1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
        1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    constexpr int kMaxPow10Long = 27;
    if (q < -kMaxPow10Long || q > kMaxPow10Long) return false;
    const long double x = static_cast<long double>(m);  // exact: 64 bits
    const long double r = q < 0 ? x / kPow10Long[-q] : x * kPow10Long[q];
    // The 11 bits below a double's last one: from 0x3FF to 0x401 the true
    // value may lie on the other side of a halfway point.
    std::uint64_t significand;
    std::memcpy(&significand, &r, sizeof significand);
    if ((significand & 0x7FF) - 0x3FF <= 2) return false;
    out = static_cast<double>(r);
    return true;
  }
}

double libraryDecimal(std::string_view text) {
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

}  // namespace detail

double decimalToDouble(std::string_view text) {
  double quick;
  if (quickDecimal(text, quick)) return quick;
  return detail::libraryDecimal(text);
}


}  // namespace corvale
