// Decimal text to binary64, correctly rounded: the conversion of the float
// tokens of the text syntax and of JSON. Both readers scan their tokens with
// the routines of decimal_digits.hpp; the parts that scan yields decide the
// common numbers here with one operation, and the text itself the rest.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string_view>

#include "corvale/text/decimal_digits.hpp"

namespace corvale {

// The binary64 value nearest to a decimal number text (optional "-" or "+",
// digits, optional "." and digits, at least one digit in all, optional "e"
// or "E", sign and digits), ties to even, for any number of digits and any
// exponent: overflow gives an infinity and underflow a subnormal or zero,
// each with the sign of the text. The caller has checked the syntax.
double decimalToDouble(std::string_view text);

namespace detail {
// Powers of ten up to 10^22 are exact in binary64 (5^22 < 2^53).
inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int kMaxExactPow10 = 22;
inline constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 53;

// m * 10^q (m below 2^64, |q| up to 27) rounded once to the 64-bit
// significand of the x87 format, then to binary64: right unless the first
// rounding landed on or beside a point halfway between two doubles, where
// the true value may lie on the other side. False there, for larger |q|, and
// where the format is missing.
bool nearDecimal(std::uint64_t m, int q, double& out);

// decimalToDouble for the texts that exactDecimal does not decide.
double libraryDecimal(std::string_view text);
}  // namespace detail

// m / 10^-q into out, for m from 1 to 2^53 and q from -22 to 0, where both
// are exact in binary64 and the one division rounds correctly: the most
// common decimal of all, small enough to stay inline in a reader's hot path.
// False, out untouched, elsewhere.
[[gnu::always_inline]] inline bool exactByDivision(std::uint64_t m, int q, double& out) {
  // Excess precision would round twice.
  if constexpr (FLT_EVAL_METHOD != 0) {
    (void)m;
    (void)q;
    (void)out;
    return false;
  } else {
    if (m - 1 >= detail::kMaxExactMantissa || q > 0 || q < -detail::kMaxExactPow10) return false;
    out = static_cast<double>(m) / detail::kExactPow10[-q];
    return true;
  }
}

// The nearest binary64 to m * 10^q, negated when `negative`, where it comes
// cheaply: one correctly rounded operation where m and 10^|q| are both exact
// in binary64 (m up to 2^53, |q| up to 22, or m * 10^(q - 22) still an
// integer up to 2^53), or any m with q = 0, which rounds once; m = 0 gives a
// zero of the sign; otherwise, for |q| up to 27, one x87 operation whose
// rounding is checked. False, with `out` untouched, where neither decides.
[[gnu::always_inline]] inline bool exactDecimal(std::uint64_t m, int q, bool negative, double& out) {
  if constexpr (FLT_EVAL_METHOD != 0) {
    (void)m;
    (void)q;
    (void)negative;
    (void)out;
    return false;
  } else {
    using detail::kExactPow10;
    using detail::kMaxExactMantissa;
    using detail::kMaxExactPow10;
    double d;
    if (exactByDivision(m, q, d)) {
      // The common decimal, decided.
    } else if (m == 0) {
      d = 0.0;
    } else if (m > kMaxExactMantissa) {
      if (q == 0) {
        d = static_cast<double>(m);
      } else if (!detail::nearDecimal(m, q, d)) {
        return false;
      }
    } else if (q < 0) {
      if (!detail::nearDecimal(m, q, d)) return false;
    } else if (q <= kMaxExactPow10) {
      d = static_cast<double>(m) * kExactPow10[q];
    } else {
      // An integer up to 2^53 still keeps the one rounding: 1000000e24, for
      // instance.
      const auto factor =
          q > kMaxExactPow10 + 15 ? 0 : static_cast<std::uint64_t>(kExactPow10[q - kMaxExactPow10]);
      if (factor != 0 && m <= kMaxExactMantissa / factor) {
        d = static_cast<double>(m * factor) * kExactPow10[kMaxExactPow10];
      } else if (!detail::nearDecimal(m, q, d)) {
        return false;
      }
    }
    out = negative ? -d : d;
    return true;
  }
}

// decimalToDouble, where `parts` are what DecimalDigits read from this text:
// where they are exact and one operation decides the double, the text is
// not read again.
inline double decimalToDouble(std::string_view text, const DecimalParts& parts) {
  double d;
  if (parts.exact && exactDecimal(parts.mantissa, parts.exponent, parts.negative, d)) return d;
  // The same parts would not decide it in decimalToDouble(text) either.
  return detail::libraryDecimal(text);
}

}  // namespace corvale
