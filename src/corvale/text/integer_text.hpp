// Decimal digits written a word at a time: the signed 64-bit integer's text
// (the text writer's and the JSON writer's alike) and the eight-digit words
// the double text is made of.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvale {

// Room that writeInteger may store into, whatever the integer: a sign and
// nineteen digits.
inline constexpr std::size_t kIntegerTextRoom = 20;

namespace integer_text {

static_assert(std::endian::native == std::endian::little, "digit words hold the first digit lowest");

inline constexpr std::uint64_t kAsciiZeros = 0x3030303030303030ull;

// The eight decimal digits of v < 10^8 as byte values 0 to 9 in a
// little-endian word, the first digit in the lowest byte: the two halves in
// 32-bit lanes, then the pairs in 16-bit lanes and the digits in bytes, each
// split by one multiply-shift for the lanes together (x * 10486 >> 20 is
// x / 100 below 10^4, x * 103 >> 10 is x / 10 below 100).
inline std::uint64_t eightDigitWord(std::uint32_t v) {
  const std::uint32_t hi = v / 10000;
  std::uint64_t x = hi | (std::uint64_t{v - hi * 10000} << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
  return tens | ((x - tens * 10) << 8);
}

// The sixteen decimal digits of n < 10^16 as two eightDigitWord words: d0
// of the first eight (n / 10^8), d1 of the last. With SSE2 the four groups
// of four digits are split together, in the 16-bit lanes of one register:
// each into its two pairs (v * 5243 >> 19, the high half of v * 5243 shifted
// by three, is v / 100 below 10^4), and each pair into its two digits (the
// high half of u * 6592 is u * 103 >> 10, u / 10 below 100), the tens in
// the low byte of a lane and the units in the high one.
inline void sixteenDigitWords(std::uint64_t n, std::uint64_t& d0, std::uint64_t& d1) {
  const auto upper = static_cast<std::uint32_t>(n / 100'000'000);
  const auto lower = static_cast<std::uint32_t>(n - std::uint64_t{upper} * 100'000'000);
#if defined(__SSE2__)
  const std::uint32_t a = upper / 10000, c = lower / 10000;
  const std::uint64_t groups = std::uint64_t{a} | std::uint64_t{upper - a * 10000} << 16 |
                               std::uint64_t{c} << 32 | std::uint64_t{lower - c * 10000} << 48;
  const __m128i x = _mm_cvtsi64_si128(static_cast<long long>(groups));
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(5243)), 3);
  const __m128i rest = _mm_sub_epi16(x, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
  const __m128i pairs = _mm_unpacklo_epi16(hundreds, rest);
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6592));
  const __m128i units = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
  const __m128i digits = _mm_or_si128(tens, _mm_slli_epi16(units, 8));
  d0 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(digits));
  d1 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(digits, digits)));
#else
  d0 = eightDigitWord(upper);
  d1 = eightDigitWord(lower);
#endif
}

// The four decimal digits of v < 10^4 as byte values in a little-endian
// 32-bit word, the first digit lowest: eightDigitWord's second and third
// steps on one half (v * 5243 >> 19 is v / 100 below 10^4).
inline std::uint32_t fourDigitWord(std::uint32_t v) {
  const std::uint32_t hundreds = (v * 5243) >> 19;
  const std::uint32_t x = hundreds | ((v - hundreds * 100) << 16);
  const std::uint32_t tens = ((x * 103) >> 10) & 0x000F000Fu;
  return tens | ((x - tens * 10) << 8);
}

// The digits of 0 < v < 10^4 without leading zeros, stored as one 32-bit
// word at o: the cursor after the digits.
[[gnu::always_inline]] inline char* storeLeadingFour(char* o, std::uint32_t v) {
  const std::uint32_t w = fourDigitWord(v);
  const int zeros = std::countr_zero(w) / 8;
  const std::uint32_t digits = (w >> (8 * zeros)) | static_cast<std::uint32_t>(kAsciiZeros);
  std::memcpy(o, &digits, 4);
  return o + (4 - zeros);
}

// The digits of 0 < v < 10^8 without leading zeros, stored as one word at o
// (eight bytes, whatever the count): the cursor after the digits. Leading
// zero digits are the word's lowest zero bytes.
[[gnu::always_inline]] inline char* storeLeading(char* o, std::uint32_t v) {
  const std::uint64_t w = eightDigitWord(v);
  const int zeros = std::countr_zero(w) / 8;
  const std::uint64_t digits = (w >> (8 * zeros)) | kAsciiZeros;
  std::memcpy(o, &digits, 8);
  return o + (8 - zeros);
}

// All eight digits of v < 10^8, leading zeros included.
[[gnu::always_inline]] inline char* storeEight(char* o, std::uint32_t v) {
  const std::uint64_t digits = eightDigitWord(v) | kAsciiZeros;
  std::memcpy(o, &digits, 8);
  return o + 8;
}

}  // namespace integer_text

// The decimal text of i ("-" before a negative one, no leading zeros), at
// `at`, which has room for kIntegerTextRoom bytes: every store is a whole
// word within them. Returns the end of the text.
[[gnu::always_inline]] inline char* writeInteger(char* at, std::int64_t i) {
  using namespace integer_text;
  *at = '-';
  at += i < 0;
  // Negated in unsigned arithmetic, which keeps -2^63 defined.
  std::uint64_t u = i < 0 ? ~static_cast<std::uint64_t>(i) + 1 : static_cast<std::uint64_t>(i);
  // The commonest integers cost less digit by digit than through a word.
  if (u < 100) {
    if (u < 10) {
      *at = static_cast<char>('0' + u);
      return at + 1;
    }
    at[0] = static_cast<char>('0' + u / 10);
    at[1] = static_cast<char>('0' + u % 10);
    return at + 2;
  }
  if (u < 10'000) return storeLeadingFour(at, static_cast<std::uint32_t>(u));
  if (u < 100'000'000) return storeLeading(at, static_cast<std::uint32_t>(u));
  if (u < 10'000'000'000'000'000ull) {
    // Nine to sixteen digits: the first word's leading zeros dropped, as
    // storeLeading drops them (it is not zero: u is at least 10^8).
    std::uint64_t d0, d1;
    sixteenDigitWords(u, d0, d1);
    const int zeros = std::countr_zero(d0) / 8;
    const std::uint64_t first = (d0 >> (8 * zeros)) | kAsciiZeros, second = d1 | kAsciiZeros;
    std::memcpy(at, &first, 8);
    at += 8 - zeros;
    std::memcpy(at, &second, 8);
    return at + 8;
  }
  // Seventeen to nineteen digits: at most four before the last sixteen.
  const auto top = static_cast<std::uint32_t>(u / 10'000'000'000'000'000ull);
  u -= std::uint64_t{top} * 10'000'000'000'000'000ull;
  at = storeLeading(at, top);
  const auto upper = static_cast<std::uint32_t>(u / 100'000'000);
  at = storeEight(at, upper);
  return storeEight(at, static_cast<std::uint32_t>(u - std::uint64_t{upper} * 100'000'000));
}

}  // namespace corvale
