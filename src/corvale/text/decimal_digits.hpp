// Decimal digits read a word at a time: the runs of digits in number tokens,
// the mantissa and decimal exponent they spell, and the signed 64-bit range
// of an integer's digits. The text matcher, the JSON reader and the decimal
// conversion all read numbers through these. Which bytes form a number, and
// where a grammar reports a failure, stays with each grammar: these only
// read runs that the caller has already decided to take.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvale {

inline bool isDecimalDigit(char c) { return static_cast<unsigned char>(c) - unsigned{'0'} < 10u; }

namespace detail {

// Digit runs a word at a time, in little-endian words (the first byte of the
// text lowest).

// How many of the word's bytes, from the first, are ASCII digits: 0 to 8.
// Adding 0x46 sets a byte's top bit above '9', subtracting '0' below '0'
// (and bytes from 0x80 have it either way). A carry or borrow leaves a byte
// only from a non-digit below it, so the lowest flag is always exact.
inline int leadingDigits(std::uint64_t w) {
  const std::uint64_t flags = ((w + 0x4646464646464646) | (w - 0x3030303030303030)) & 0x8080808080808080;
  return flags == 0 ? 8 : std::countr_zero(flags) >> 3;
}

// The value of eight digit values (a digit's byte less '0'), the first most
// significant: pairs, then quadruples, then the whole, one multiply each.
inline std::uint32_t combinedDigits(std::uint64_t v) {
  v = v * 10 + (v >> 8);
  constexpr std::uint64_t kMask = 0x000000FF000000FF;
  constexpr std::uint64_t kMul1 = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t kMul2 = 1 + (std::uint64_t{10000} << 32);
  return static_cast<std::uint32_t>((((v & kMask) * kMul1) + (((v >> 16) & kMask) * kMul2)) >> 32);
}

// The value of eight ASCII digits.
inline std::uint32_t eightDigitValue(std::uint64_t w) { return combinedDigits(w - 0x3030303030303030); }

inline constexpr std::uint64_t kPow10U64[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The value of the first k (1 to 7) bytes of the word, ASCII digits. Less
// '0', a byte below '0' borrows from the byte after it, so the first k are
// untouched; shifted up, they stand behind 8 - k zeros. Without a branch,
// so that the compiler inlines it whole rather than split it off.
inline std::uint32_t someLeadingDigitsValue(std::uint64_t w, int k) {
  return combinedDigits((w - 0x3030303030303030) << (8 * (8 - k)));
}

// The same for k from 0 to 7.
inline std::uint32_t leadingDigitsValue(std::uint64_t w, int k) { return k == 0 ? 0 : someLeadingDigitsValue(w, k); }

// The fewer than eight bytes from p to end as a little-endian word, zeros
// after them (a zero is no digit, so a run stops there): the last eight
// bytes from floor shifted down where there are eight, else byte by byte.
inline std::uint64_t tailWord(const char* floor, const char* p, const char* end) {
  const std::ptrdiff_t left = end - p;
  std::uint64_t w;
  if (left <= 0) return 0;
  if (end - floor >= 8) {
    std::memcpy(&w, end - 8, sizeof w);
    return w >> (8 * (8 - left));
  }
  w = 0;
  for (std::ptrdiff_t k = 0; k < left; ++k) w |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
  return w;
}

// The first k (0 to 7) digits of the word appended to value. One or two
// digits (short integers, most of all) cost less one by one than combined.
[[gnu::always_inline]] inline std::uint64_t appendDigits(std::uint64_t value, std::uint64_t w, int k) {
  if (k <= 2) {
    if (k == 0) return value;
    const std::uint64_t first = (w & 0xFF) - '0';
    if (k == 1) return value * 10 + first;
    return value * 100 + first * 10 + (((w >> 8) & 0xFF) - '0');
  }
  return value * kPow10U64[k] + someLeadingDigitsValue(w, k);
}

}  // namespace detail

struct DigitRun {
  const char* end;      // the first byte after the run
  std::uint64_t value;  // what readDigits was given, times 10 per digit, plus the digits
};

// The run of ASCII digits from p, its digits appended to `value` (which
// wraps modulo 2^64 past 19 digits: the callers rule those out by the run's
// length). Reads no byte before floor (floor <= p) nor at or past end, eight
// bytes at a time; p == end is an empty run.
[[gnu::always_inline]] inline DigitRun readDigits(const char* floor, const char* p, const char* end,
                                                  std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t w;
    while (end - p >= 8) {
      std::memcpy(&w, p, sizeof w);
      const int k = detail::leadingDigits(w);
      if (k < 8) return {p + k, detail::appendDigits(value, w, k)};
      value = value * 100000000 + detail::eightDigitValue(w);
      p += 8;
    }
    w = detail::tailWord(floor, p, end);
    const int k = detail::leadingDigits(w);
    return {p + k, detail::appendDigits(value, w, k)};
  } else {
    (void)floor;
    for (; p != end && isDecimalDigit(*p); ++p) value = value * 10 + static_cast<unsigned char>(*p - '0');
    return {p, value};
  }
}

// The end of the run of ASCII digits from p; the same reads as readDigits,
// whose value, unused, the compiler drops.
[[gnu::always_inline]] inline const char* skipDigits(const char* floor, const char* p, const char* end) {
  return readDigits(floor, p, end, 0).end;
}

// Past these a number's parts are not exact: more significant digits than
// 64 bits always hold; an exponent of more digits (a longer one, leading
// zeros and all, takes the slower route through the text); a decimal
// exponent beyond this reach (far past every exact route, and well inside
// an int).
inline constexpr std::size_t kMaxExactDigits = 19;
inline constexpr std::size_t kMaxExactExponentDigits = 4;
inline constexpr std::int64_t kExactExponentReach = 100000;

// A decimal number as its digits give it: the value of its significant
// digits and the decimal exponent of the last of them, negated when
// `negative`; valid only when `exact`, which holds where the number has at
// most 19 significant digits and an exponent short enough that the decimal
// exponent is exactly what the fraction and the exponent spell.
struct DecimalParts {
  std::uint64_t mantissa = 0;
  int exponent = 0;
  bool negative = false;
  bool exact = false;
};

// The digits of one decimal number, read run by run in the order of its
// text: the integer digits, the fraction digits after the point, the
// exponent digits after the exponent mark and its sign. Each grammar decides
// which runs its number has and whether a run may be empty; this reads them
// and counts. Every run reads as readDigits does, within [floor, end).
class DecimalDigits {
 public:
  DecimalDigits() = default;
  // Going on after integer digits already read: their value and count.
  DecimalDigits(std::uint64_t mantissa, std::size_t significant) : mantissa_(mantissa), significant_(significant) {}
  // Where the zeros from p end. Leading zeros are no significant digits: a
  // grammar that admits them passes over them before integer() where the
  // count must be exact.
  static const char* leadingZeros(const char* p, const char* end) {
    while (p != end && *p == '0') ++p;
    return p;
  }

  // The integer digits from p, all of them counted as significant: a
  // grammar that admits leading zeros passes over them first.
  [[gnu::always_inline]] const char* integer(const char* floor, const char* p, const char* end) {
    const DigitRun run = readDigits(floor, p, end, mantissa_);
    mantissa_ = run.value;
    significant_ += static_cast<std::size_t>(run.end - p);
    return run.end;
  }

  // The fraction digits from p, just after the point. While no significant
  // digit has come, zeros only move the exponent.
  [[gnu::always_inline]] const char* fraction(const char* floor, const char* p, const char* end) {
    const char* const from = significant_ == 0 ? leadingZeros(p, end) : p;
    // The zeros passed over are taken back from the count below (it wraps
    // and returns), so that only p lives through the run.
    significant_ -= static_cast<std::size_t>(from - p);
    const DigitRun run = readDigits(floor, from, end, mantissa_);
    mantissa_ = run.value;
    const std::ptrdiff_t length = run.end - p;
    significant_ += static_cast<std::size_t>(length);
    exponent_ -= length;
    return run.end;
  }

  // The exponent digits from p, just after the mark and its sign; `negative`
  // for a minus sign. A longer exponent than is read exactly puts the number
  // beyond the reach of the exact parts.
  [[gnu::always_inline]] const char* exponent(const char* floor, const char* p, const char* end, bool negative) {
    const DigitRun run = readDigits(floor, p, end, 0);
    const auto written = static_cast<std::int64_t>(run.value);
    if (static_cast<std::size_t>(run.end - p) > kMaxExactExponentDigits)
      exponent_ = 2 * kExactExponentReach;
    else
      exponent_ += negative ? -written : written;
    return run.end;
  }

  // The value of the significant digits so far, modulo 2^64, and how many
  // there are.
  std::uint64_t mantissa() const { return mantissa_; }
  std::size_t significantDigits() const { return significant_; }

  DecimalParts parts(bool negative) const {
    const bool exact = significant_ <= kMaxExactDigits && exponent_ <= kExactExponentReach &&
                       exponent_ >= -kExactExponentReach;
    return {mantissa_, static_cast<int>(exact ? exponent_ : 0), negative, exact};
  }

 private:
  std::uint64_t mantissa_ = 0;
  std::size_t significant_ = 0;
  std::int64_t exponent_ = 0;  // of the last significant digit
};

// The integer of `digits` significant digits whose value (modulo 2^64) is
// `magnitude`, negated when `negative`, into out when it lies from
// -9223372036854775808 to 9223372036854775807; false, out untouched,
// otherwise. Twenty significant digits never fit.
inline bool signedInRange(std::uint64_t magnitude, std::size_t digits, bool negative, std::int64_t& out) {
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (digits > kMaxExactDigits || magnitude > limit) return false;
  // Two's complement negation in unsigned arithmetic keeps -2^63 defined.
  out = static_cast<std::int64_t>(negative ? ~magnitude + 1 : magnitude);
  return true;
}

}  // namespace corvale
