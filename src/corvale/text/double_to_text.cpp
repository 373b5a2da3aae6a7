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

// The eight decimal digits of v < 10^8 as byte values 0 to 9 in a
// little-endian word, the first digit in the lowest byte: the two halves in
// 32-bit lanes, then the pairs in 16-bit lanes and the digits in bytes, each
// split by one multiply-shift for the lanes together (x * 10486 >> 20 is
// x / 100 below 10^4, x * 103 >> 10 is x / 10 below 100).
std::uint64_t eightDigitWord(std::uint32_t v) {
  const std::uint32_t hi = v / 10000;
  std::uint64_t x = hi | (std::uint64_t{v - hi * 10000} << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
  return tens | ((x - tens * 10) << 8);
}

constexpr std::uint64_t kAsciiZeros = 0x3030303030303030ull;

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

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
    o[0] = 'e';
    o[1] = exp < 0 ? '-' : '+';
    unsigned a = static_cast<unsigned>(exp < 0 ? -exp : exp);
    o += 2;
    if (a >= 100) {
      *o++ = static_cast<char>('0' + a / 100);
      a %= 100;
    }
    std::memcpy(o, kPairs + 2 * a, 2);
    o += 2;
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

// The first powers of ten, for the scaling of the common path.
constexpr std::array<std::uint64_t, 20> kPow10Scale = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t v = 1;
  for (auto& x : t) {
    x = v;
    v *= 10;
  }
  return t;
}();

// The correctly rounded digits of the common double: normal, from 2^-12 to
// below 2^53, where 10^(15 - k) for its decimal exponent k fits 64 bits and
// the scaled value m * 10^(15 - k) / 2^q is one 64x64-bit product whose
// binary point lies within its low 64 bits, so that one shift leaves the
// integer part in the high word and the exact fraction in the low word.
// Rounding and read-back are then comparisons of that fraction. Sixteen
// digits, or seventeen when sixteen do not read back and kSeventeen allows
// them. False outside that range.
template <bool kSeventeen>
[[gnu::always_inline]] inline bool commonDigits(std::uint64_t bits, std::uint64_t& n, int& exp, int& precision) {
  constexpr std::uint64_t kLeadBit = std::uint64_t{1} << 52;
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased < 1023 - 12 || biased >= 1023 + 53) return false;
  const std::uint64_t m = (bits & (kLeadBit - 1)) | kLeadBit;
  const double a = std::bit_cast<double>(bits & 0x7FFFFFFFFFFFFFFFull);
  // floor(log10 a): floor(log2 a) * log10(2) (1233 / 4096 is close enough to
  // log10(2) here) is right or one too small, which one comparison settles.
  int k = ((biased - 1023) * 1233) >> 12;
  if (a >= kPow10Double[k + 1 - kPow10DoubleFirst]) ++k;
  const int left = biased - 1011;  // 64 - q, from 0 to 64
  const std::uint64_t scale = kPow10Scale[static_cast<std::size_t>(15 - k)];
  const U128 x = (U128{m} * scale) << left;
  const auto whole = static_cast<std::uint64_t>(x >> 64);
  const auto fraction = static_cast<std::uint64_t>(x);
  const bool down = fraction < kHalf || (fraction == kHalf && (whole & 1) == 0);
  // How far the rounded value is from the double, against the spacing of
  // the doubles (scale, shifted alike): a tie with a neighbour reads back as
  // the even mantissa, and below the first double of a binade the doubles
  // are twice as dense.
  const std::uint64_t diff = down ? fraction : 0 - fraction;
  const U128 reach = U128{diff} << ((down && m == kLeadBit) ? 2 : 1);
  const U128 gap = U128{scale} << left;
  const bool readsBack = reach < gap || (reach == gap && (m & 1) == 0);
  exp = k;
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
  if (commonDigits<true>(bits, n, exp, precision)) return writeDecimal(buf, n, exp, precision, (bits >> 63) != 0);
  return formatRareDouble(buf, d);
}

std::size_t formatFloat(char* buf, float f) {
  const double d = f;
  const auto bits = std::bit_cast<std::uint64_t>(d);
  std::uint64_t n;
  int exp, precision;
  if (commonDigits<false>(bits, n, exp, precision)) return writeDecimal(buf, n, exp, precision, (bits >> 63) != 0);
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
