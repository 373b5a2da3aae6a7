// Float text by exact integer arithmetic for the doubles of ordinary size,
// and by the library, read back, for the rest.
#include "corvale/text/double_to_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "corvale/text/integer_text.hpp"

namespace corvale {

namespace {

// "%.{precision}g" of a finite double; std::to_chars in general format is
// specified to print exactly what printf does in the C locale.
std::size_t formatG(char* buf, std::size_t cap, double d, int precision) {
  auto r = std::to_chars(buf, buf + cap, d, std::chars_format::general, precision);
  return static_cast<std::size_t>(r.ptr - buf);
}

// Adds ".0" to a text with neither a point nor an exponent. A decimal comma
// cannot come out of to_chars, so nothing else is left to mend.
std::size_t finish(char* buf, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (buf[i] == '.' || buf[i] == 'e') return n;
  buf[n++] = '.';
  buf[n++] = '0';
  return n;
}

std::size_t copyText(char* buf, std::string_view s) {
  std::memcpy(buf, s.data(), s.size());
  return s.size();
}

std::size_t formatNonFinite(char* buf, double d) {
  if (std::isnan(d)) return copyText(buf, "nan");
  return copyText(buf, d < 0 ? "-inf" : "inf");
}

using U128 = unsigned __int128;

constexpr std::array<U128, 24> kPow10 = [] {
  std::array<U128, 24> t{};
  U128 v = 1;
  for (auto& x : t) {
    x = v;
    v *= 10;
  }
  return t;
}();

// The powers of ten from 10^-5 to 10^22 whose nearest double is not below
// them (10^-6 and 10^23 round down), so that a double at or above the entry
// is at or above the power itself.
constexpr double kPow10Double[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,
                                   1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14,
                                   1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kPow10DoubleFirst = -5;

// m * 2^e divided by 10^s and rounded to an integer, ties to even, in exact
// 128-bit arithmetic; readsBack tells whether n * 10^s lies within the
// rounding interval of m * 2^e (the double m * 2^e is normal, m has its
// leading bit). False when the operands leave 128 bits.
struct Scaled {
  std::uint64_t n = 0;
  bool readsBack = false;
  std::uint64_t m = 0;  // the double as m * 2^e, for a second rounding
  int e = 0;
};

bool scaleExact(std::uint64_t m, int e, int s, Scaled& out) {
  constexpr std::uint64_t kLeadBit = std::uint64_t{1} << 52;
  // In the unit of the remainder: how far the rounded value is from the
  // double, and the spacing of the doubles around it.
  U128 quotient, diff, gap;
  bool roundedDown;
  if (e <= 0) {
    if (s > 0 || -s > 22 || -e > 120) return false;
    const U128 num = U128{m} * kPow10[static_cast<std::size_t>(-s)];
    const int q = -e;
    quotient = num >> q;
    const U128 rem = q == 0 ? 0 : num & ((U128{1} << q) - 1);
    const U128 unit = U128{1} << q;
    roundedDown = 2 * rem < unit || (2 * rem == unit && (quotient & 1) == 0);
    diff = roundedDown ? rem : unit - rem;
    gap = kPow10[static_cast<std::size_t>(-s)];
  } else {
    if (s < 0 || s > 23 || e > 74) return false;
    const U128 x = U128{m} << e;
    const U128 den = kPow10[static_cast<std::size_t>(s)];
    quotient = x / den;
    const U128 rem = x % den;
    roundedDown = 2 * rem < den || (2 * rem == den && (quotient & 1) == 0);
    diff = roundedDown ? rem : den - rem;
    gap = U128{1} << e;
  }
  if (!roundedDown) ++quotient;
  if (quotient >> 64) return false;
  out.m = m;
  out.e = e;
  out.n = static_cast<std::uint64_t>(quotient);
  // A tie with the next double goes to the even mantissa. Below the first
  // double of a binade the doubles are twice as dense.
  const bool even = (m & 1) == 0;
  const U128 reach = (roundedDown && m == kLeadBit) ? 4 * diff : 2 * diff;
  out.readsBack = reach < gap || (reach == gap && even);
  return true;
}

// The sixteen correctly rounded digits of a double of ordinary size (from
// 10^-6 up to 2^127), found in integer arithmetic: the quotient's digit count
// settles the decimal exponent, including a value that rounds up to the next
// power of ten. False outside that range.
bool sixteenDigits(double d, int& exp, Scaled& r) {
  const double a = std::fabs(d);
  if (!(a >= 1e-6 && a < 0x1p127)) return false;
  const auto bits = std::bit_cast<std::uint64_t>(d);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t m = (bits & 0x000FFFFFFFFFFFFF) | (std::uint64_t{1} << 52);
  const int e = biased - 1075;
  // A decimal exponent that is never too large: floor(log2 a) * log10(2)
  // (1233 / 4096 stays close enough to log10(2) for these exponents), then
  // one comparison with a power of ten. Too small by one shows as a quotient
  // of seventeen digits; too large could not be told from a value that
  // rounds up to the next power of ten.
  const int binary = biased - 1023;
  int guess = (binary * 1233) >> 12;
  const int next = guess + 1 - kPow10DoubleFirst;
  if (next >= 0 && next < static_cast<int>(std::size(kPow10Double)) && a >= kPow10Double[next]) ++guess;
  exp = guess;
  r.m = m;
  r.e = e;
  for (int tries = 0; tries < 3; ++tries) {
    if (!scaleExact(m, e, exp - 15, r)) return false;
    if (r.n < 10'000'000'000'000'000ull) return r.n >= 1'000'000'000'000'000ull;
    ++exp;  // also a value that rounded up to 10^16: it is 10^15 at the next exponent
  }
  return false;
}

using integer_text::eightDigitWord;
using integer_text::kAsciiZeros;

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The exponent as "%g" spells it, at o: "e", its sign, at least two
// digits. Returns the end.
[[gnu::always_inline]] inline char* writeExponent(char* o, int exp) {
  o[0] = 'e';
  o[1] = exp < 0 ? '-' : '+';
  unsigned a = static_cast<unsigned>(exp < 0 ? -exp : exp);
  o += 2;
  if (a >= 100) {
    *o++ = static_cast<char>('0' + a / 100);
    a %= 100;
  }
  std::memcpy(o, kPairs + 2 * a, 2);
  return o + 2;
}

// The text "%.{precision}g" gives for n * 10^(exp - precision + 1), where n
// has exactly `precision` (16 or 17) digits, with ".0" after an integral
// text. buf has kNumberTextCap bytes; every copy below is of a fixed length
// that stays within them, so that no copy depends on the digit count.
[[gnu::always_inline]] inline std::size_t writeDecimal(char* buf, std::uint64_t n, int exp, int precision,
                                                      bool negative) {
  // The digits, zeros after them up to 32 bytes, as the copies read that far.
  char dg[32];
  std::uint64_t w0, w1;
  int lead = 0;
  if (precision == 17) {
    const std::uint64_t first = n / 10'000'000'000'000'000ull;
    n -= first * 10'000'000'000'000'000ull;
    dg[0] = static_cast<char>('0' + first);
    lead = 1;
  }
  const auto upper = static_cast<std::uint32_t>(n / 100'000'000);
  const auto lower = static_cast<std::uint32_t>(n - std::uint64_t{upper} * 100'000'000);
  w0 = eightDigitWord(upper);
  // The last digit is the highest byte of its word, so leading zero bits
  // count trailing zero digits; short decimals leave the lower half zero.
  // The first digit is never zero.
  int k;
  if (lower != 0) {
    w1 = eightDigitWord(lower);
    k = lead + 16 - std::countl_zero(w1) / 8;
  } else {
    w1 = 0;
    k = lead + 8 - std::countl_zero(w0) / 8;
  }
  w0 |= kAsciiZeros;
  w1 |= kAsciiZeros;
  std::memcpy(dg + lead, &w0, 8);
  std::memcpy(dg + lead + 8, &w1, 8);
  std::memcpy(dg + lead + 16, &kAsciiZeros, 8);
  std::memcpy(dg + 24, &kAsciiZeros, 8);

  char* o = buf;
  *o = '-';
  o += negative;
  if (exp < -4 || exp >= precision) {
    o[0] = dg[0];
    o[1] = '.';
    std::memcpy(o + 2, dg + 1, 16);
    o += k > 1 ? k + 1 : 1;
    o = writeExponent(o, exp);
  } else if (exp >= 0) {
    const int whole = exp + 1;
    std::memcpy(o, dg, 24);
    o += whole;
    if (k <= whole) {
      o[0] = '.';  // the only spelling with neither a point nor an exponent
      o[1] = '0';
      o += 2;
    } else {
      *o++ = '.';
      // At most 17 - whole fraction digits.
      if (whole <= 14) {
        std::memcpy(o, dg + whole, 16);
      } else {
        std::memcpy(o, dg + whole, 8);
      }
      o += k - whole;
    }
  } else {
    std::memcpy(o, "0.000000", 8);
    o += 1 - exp;
    std::memcpy(o, dg, 24);
    o += k;
  }
  return static_cast<std::size_t>(o - buf);
}

// What writeDecimal writes for sixteen digits, with no load of what it has
// stored: the digits stay in two words of registers, stored where they go
// and stored again shifted past the point, so no wide load waits on the
// narrower stores before it (a stall of many cycles per number). Every store
// is of a fixed length and stays within kNumberTextCap bytes.
[[gnu::always_inline]] inline std::size_t writeSixteen(char* buf, std::uint64_t n, int exp, bool negative) {
  static_assert(std::endian::native == std::endian::little, "digit words hold the first digit lowest");
  std::uint64_t d0, d1;
  integer_text::sixteenDigitWords(n, d0, d1);
  // The significant digits, trailing zeros dropped: the last digit is the
  // highest byte of its word, so leading zero bits count trailing zero
  // digits. The first digit is never zero.
  const int k = d1 != 0 ? 16 - std::countl_zero(d1) / 8 : 8 - std::countl_zero(d0) / 8;
  const std::uint64_t w0 = d0 | kAsciiZeros, w1 = d1 | kAsciiZeros;
  auto store = [](char* at, std::uint64_t w) { std::memcpy(at, &w, 8); };
  // The digits from the i-th on (1 <= i <= 15), as two words.
  auto from = [w0, w1](int i, std::uint64_t& lo, std::uint64_t& hi) {
    const U128 x = (U128{w1} << 64 | w0) >> (8 * i);
    lo = static_cast<std::uint64_t>(x);
    hi = static_cast<std::uint64_t>(x >> 64);
  };
  char* o = buf;
  *o = '-';
  o += negative;
  std::uint64_t lo, hi;
  if (exp < -4 || exp >= 16) {
    store(o, w0);  // the first digit
    from(1, lo, hi);
    store(o + 2, lo);
    store(o + 10, hi);
    o[1] = '.';
    o += k > 1 ? k + 1 : 1;
    return static_cast<std::size_t>(writeExponent(o, exp) - buf);
  }
  if (exp >= 0) {
    const int whole = exp + 1;
    store(o, w0);
    store(o + 8, w1);
    if (k <= whole) {
      o[whole] = '.';  // the only spelling with neither a point nor an exponent
      o[whole + 1] = '0';
      return static_cast<std::size_t>(o + whole + 2 - buf);
    }
    from(whole, lo, hi);
    store(o + whole + 1, lo);
    store(o + whole + 9, hi);
    o[whole] = '.';
    return static_cast<std::size_t>(o + k + 1 - buf);
  }
  std::memcpy(o, "0.000000", 8);
  o += 1 - exp;
  store(o, w0);
  store(o + 8, w1);
  return static_cast<std::size_t>(o + k - buf);
}

// The common doubles: normal, from 2^-12 to below 2^53, where the scaled
// value below fits 128 bits with its binary point at bit 64.
inline constexpr int kCommonFirst = 1023 - 12;  // biased exponents
inline constexpr int kCommonEnd = 1023 + 53;

// What the digits of a common double of one binade need, worked out when the
// program is built. A binade spans a factor of two, so it holds at most one
// power of ten: its doubles have the decimal exponent k, or k + 1 from the
// mantissa `threshold` on (none reaches it when the power lies beyond). For
// each, quarter is a quarter of the doubles' spacing scaled by 10^(15 - k)
// and 2^64 (so that m * 4 * quarter is the double scaled to sixteen digits
// before the point and its exact fraction after it), and half is half that
// spacing, capped at 2^64 - 1 (where it is larger, any rounded value is
// nearer than it).
struct Binade {
  std::uint64_t threshold;
  std::uint64_t quarter[2];
  std::uint64_t half[2];
  int k;
};

constexpr U128 pow10U128(int e) {
  U128 v = 1;
  for (int i = 0; i < e; ++i) v *= 10;
  return v;
}

constexpr Binade binadeOf(int biased) {
  const int e = biased - 1075;  // the double is m * 2^e, m of 53 bits
  Binade b{};
  // k: the largest with 10^k <= 2^52 * 2^e, the binade's first double.
  int k = -5;
  auto atLeast = [e](int j) {  // 2^52 * 2^e >= 10^j
    if (j >= 0) return e >= 0 ? (U128{1} << (52 + e)) >= pow10U128(j) : (U128{1} << 52) >= (pow10U128(j) << -e);
    return e >= 0 || (U128{1} << 52) * pow10U128(-j) >= (U128{1} << -e);
  };
  while (atLeast(k + 1)) ++k;
  b.k = k;
  // The least m with m * 2^e >= 10^(k + 1), or 2^53 (none) beyond the binade.
  const int j = k + 1;
  U128 t;
  if (j >= 0) {
    const U128 p = pow10U128(j);
    t = e >= 0 ? (p + (U128{1} << e) - 1) >> e : p << -e;
  } else {
    const U128 d = pow10U128(-j);
    t = ((U128{1} << -e) + d - 1) / d;
  }
  b.threshold = t > (U128{1} << 53) ? std::uint64_t{1} << 53 : static_cast<std::uint64_t>(t);
  for (int up = 0; up < 2; ++up) {
    // The spacing 2^e scaled by 10^(15 - k') and 2^64, a quarter of it.
    const int kk = k + up;
    if (15 - kk < 0) continue;
    const U128 scaled = pow10U128(15 - kk);
    const int shift = 64 + e - 2;
    const U128 quarter = shift >= 0 ? scaled << shift : scaled >> -shift;
    if (quarter >> 64) continue;  // only for a power of ten beyond the binade
    b.quarter[up] = static_cast<std::uint64_t>(quarter);
    b.half[up] = quarter >> 63 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(quarter << 1);
  }
  return b;
}

inline constexpr auto kBinades = [] {
  std::array<Binade, kCommonEnd - kCommonFirst> t{};
  for (int b = kCommonFirst; b < kCommonEnd; ++b) t[static_cast<std::size_t>(b - kCommonFirst)] = binadeOf(b);
  return t;
}();

// The correctly rounded digits of a common double: the double scaled to
// sixteen digits before the point is one 64x64-bit product, so that rounding
// and read-back are comparisons of its exact fraction, with no shift of a
// variable count. Sixteen digits, or seventeen when sixteen do not read back
// and kSeventeen allows them. False outside the common doubles.
template <bool kSeventeen>
[[gnu::always_inline]] inline bool commonDigits(std::uint64_t bits, std::uint64_t& n, int& exp, int& precision) {
  constexpr std::uint64_t kLeadBit = std::uint64_t{1} << 52;
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased < kCommonFirst || biased >= kCommonEnd) return false;
  const std::uint64_t m = (bits & (kLeadBit - 1)) | kLeadBit;
  const Binade& binade = kBinades[static_cast<std::size_t>(biased - kCommonFirst)];
  const bool up = m >= binade.threshold;
  const std::uint64_t quarter = binade.quarter[up];
  const U128 x = U128{m << 2} * quarter;
  const auto whole = static_cast<std::uint64_t>(x >> 64);
  const auto fraction = static_cast<std::uint64_t>(x);
  const bool down = fraction < kHalf || (fraction == kHalf && (whole & 1) == 0);
  // How far the rounded value is from the double, against half the spacing
  // of the doubles: a tie with a neighbour reads back as the even mantissa,
  // and below the first double of a binade the doubles are twice as dense.
  const std::uint64_t diff = down ? fraction : 0 - fraction;
  const std::uint64_t reach = down && m == kLeadBit ? quarter : binade.half[up];
  const bool readsBack = diff < reach || (diff == reach && (m & 1) == 0);
  exp = binade.k + up;
  if (kSeventeen && !readsBack) {
    // Seventeen digits always read back, so they do not round up to the next
    // power of ten where sixteen did not read back.
    const U128 tenth = U128{fraction} * 10;
    const auto low = static_cast<std::uint64_t>(tenth);
    n = whole * 10 + static_cast<std::uint64_t>(tenth >> 64);
    n += !(low < kHalf || (low == kHalf && (n & 1) == 0));
    precision = 17;
    return true;
  }
  n = whole + !down;
  if (n == 10'000'000'000'000'000ull) {  // rounded up to the next power of ten
    n = 1'000'000'000'000'000ull;
    ++exp;
  }
  precision = 16;
  return true;
}

// Everything but the common double: the exact 128-bit route from 10^-6 to
// 2^127, the library's digits, read back, for the rest.
[[gnu::noinline]] std::size_t formatRareDouble(char* buf, double d) {
  if (!std::isfinite(d)) return formatNonFinite(buf, d);
  const bool negative = std::signbit(d);
  int exp;
  Scaled r;
  if (sixteenDigits(d, exp, r)) {
    if (r.readsBack) return writeDecimal(buf, r.n, exp, 16, negative);
    // Seventeen digits always read back; the value cannot round up to the
    // next power of ten here, as sixteen digits did not.
    Scaled r17;
    if (scaleExact(r.m, r.e, exp - 16, r17)) return writeDecimal(buf, r17.n, exp, 17, negative);
  }
  std::size_t len = formatG(buf, kNumberTextCap, d, 16);
  double back = 0;
  std::from_chars(buf, buf + len, back);
  if (std::memcmp(&back, &d, sizeof d) != 0) len = formatG(buf, kNumberTextCap, d, 17);
  return finish(buf, len);
}

[[gnu::noinline]] std::size_t formatRareFloat(char* buf, double d) {
  if (!std::isfinite(d)) return formatNonFinite(buf, d);
  int exp;
  Scaled r;
  if (sixteenDigits(d, exp, r)) return writeDecimal(buf, r.n, exp, 16, std::signbit(d));
  return finish(buf, formatG(buf, kNumberTextCap, d, 16));
}

}  // namespace

std::size_t formatDouble(char* buf, double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  std::uint64_t n;
  int exp, precision;
  if (commonDigits<true>(bits, n, exp, precision)) {
    if (precision == 16) return writeSixteen(buf, n, exp, (bits >> 63) != 0);
    return writeDecimal(buf, n, exp, precision, (bits >> 63) != 0);
  }
  return formatRareDouble(buf, d);
}

std::size_t formatFloat(char* buf, float f) {
  const double d = f;
  const auto bits = std::bit_cast<std::uint64_t>(d);
  std::uint64_t n;
  int exp, precision;
  if (commonDigits<false>(bits, n, exp, precision)) return writeSixteen(buf, n, exp, (bits >> 63) != 0);
  return formatRareFloat(buf, d);
}

void appendDouble(std::string& out, double d) {
  char buf[kNumberTextCap];
  out.append(buf, formatDouble(buf, d));
}

void appendFloat(std::string& out, float f) {
  char buf[kNumberTextCap];
  out.append(buf, formatFloat(buf, f));
}

}  // namespace corvale
