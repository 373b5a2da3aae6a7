// The digit routines both readers share: runs of every length at every
// alignment against a byte-at-a-time reading, a number's parts where they
// stop being exact (19 and 20 significant digits, exponents of four and five
// digits, the exponent's reach), and the signed 64-bit range.
#include "corvale/text/decimal_digits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "support/number_reading.hpp"

namespace corvale {
namespace {

// A run read a byte at a time: its length, and its digits appended to
// `value` modulo 2^64.
struct Reference {
  std::size_t length;
  std::uint64_t value;
};

Reference referenceRun(std::string_view s, std::uint64_t value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') value = value * 10 + static_cast<std::uint64_t>(s[i++] - '0');
  return {i, value};
}

// Every run length from 0 to 40 at every alignment, ended by each byte
// beside the digits (and others) or by the end of the text, with digits
// before the run and after its end that must not be taken; read with the
// whole buffer readable before the run and with nothing readable before it,
// so that whole words, the last word shifted down and the bytes of a short
// text all meet every length.
TEST(DigitRuns, EveryLengthAtEveryAlignmentMatchesAByteAtATimeReading) {
  const char kStops[] = {'/', ':', '\0', '.', 'e', 'E', ' ', '\x10', '\x7F', '\x80', '\xB0', '\xB9', '\xFF', '@'};
  std::mt19937_64 rng(3);
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t align = 0; align < 16; ++align) {
      for (std::size_t stop = 0; stop <= std::size(kStops); ++stop) {
        const bool atEnd = stop == std::size(kStops);
        std::string buffer(align, '7');
        for (std::size_t k = 0; k < length; ++k) buffer += static_cast<char>('0' + rng() % 10);
        if (!atEnd) buffer += kStops[stop] + std::string("12345678");
        const char* const p = buffer.data() + align;
        const char* const end = atEnd ? buffer.data() + buffer.size() : p + length + 9;
        const std::uint64_t start = rng() % 3 == 0 ? 0 : rng();
        const Reference want = referenceRun(std::string_view(p, static_cast<std::size_t>(end - p)), start);
        ASSERT_EQ(want.length, length);
        for (const char* floor : {static_cast<const char*>(buffer.data()), p}) {
          SCOPED_TRACE("length " + std::to_string(length) + ", alignment " + std::to_string(align) + ", stop " +
                       (atEnd ? std::string("end") : std::to_string(static_cast<unsigned char>(kStops[stop]))) +
                       (floor == p ? ", nothing before" : ""));
          const DigitRun run = readDigits(floor, p, end, start);
          EXPECT_EQ(run.end, p + length);
          EXPECT_EQ(run.value, want.value);
          EXPECT_EQ(skipDigits(floor, p, end), p + length);
        }
      }
    }
  }
}

// A run ends where the text does, whatever follows in memory.
TEST(DigitRuns, StopAtTheEndOfTheText) {
  const std::string digits = "12345678901234567890";
  for (std::size_t n = 0; n <= digits.size(); ++n) {
    SCOPED_TRACE(n);
    const DigitRun run = readDigits(digits.data(), digits.data(), digits.data() + n, 0);
    EXPECT_EQ(run.end, digits.data() + n);
    EXPECT_EQ(run.value, referenceRun(digits.substr(0, n), 0).value);
  }
}

// Significant digits counted after leading zeros (the fraction's too, while
// no digit has come), the mantissa exact up to 19 of them and the decimal
// exponent that of the last digit.
TEST(DecimalDigits, MantissaAndExponentOfEachRun) {
  const struct {
    std::string text;
    std::uint64_t mantissa;
    std::size_t significant;
    int exponent;
    bool exact;
  } kCases[] = {
      {"0", 0, 0, 0, true},
      {"-0.0", 0, 0, -1, true},
      {"007", 7, 1, 0, true},
      {"10.05", 1005, 4, -2, true},
      {"0.05", 5, 1, -2, true},
      {"00.0050", 50, 2, -4, true},
      {"1.5e3", 15, 2, 2, true},
      {"1.5E-3", 15, 2, -4, true},
      {"12e+0", 12, 2, 0, true},
      {"9999999999999999999", 9999999999999999999u, 19, 0, true},
      {"10000000000000000000", 10000000000000000000u, 20, 0, false},
      {"18446744073709551615", 18446744073709551615u, 20, 0, false},
      {"18446744073709551616", 0, 20, 0, false},  // wraps: the count says so
      {"1.234567890123456789", 1234567890123456789u, 19, -18, true},
      {"1.2345678901234567890", 12345678901234567890u, 20, 0, false},
      {"0.0000000001234567890123456789", 1234567890123456789u, 19, -28, true},
      {"0000000000000000000000001234567890123456789", 1234567890123456789u, 19, 0, true},
      {"1e9999", 1, 1, 9999, true},
      {"1e-9999", 1, 1, -9999, true},
      {"1.5e-9999", 15, 2, -10000, true},
      {"1e0009", 1, 1, 9, true},
      {"1e00009", 1, 1, 0, false},  // five exponent digits: not read exactly
      {"1e10000", 1, 1, 0, false},
      {"1e", 1, 1, 0, true},        // an empty exponent run adds nothing
      {"1.", 1, 1, 0, true},
      {".", 0, 0, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    bool negative;
    const DecimalDigits digits = test::readNumberText(c.text, negative);
    EXPECT_EQ(digits.mantissa(), c.mantissa);
    EXPECT_EQ(digits.significantDigits(), c.significant);
    const DecimalParts parts = digits.parts(negative);
    EXPECT_EQ(parts.exact, c.exact);
    EXPECT_EQ(parts.negative, c.text[0] == '-');
    EXPECT_EQ(parts.mantissa, c.mantissa);
    if (c.exact) {
      EXPECT_EQ(parts.exponent, c.exponent);
    }
  }
}

// The decimal exponent is exact within its reach, 100000 either way,
// whatever the fraction and the exponent add up to on the way.
TEST(DecimalDigits, TheExponentsReach) {
  const struct {
    std::size_t zeros;
    const char* exponent;
    bool exact;
    int value;
  } kCases[] = {
      {99998, "", true, -99999},
      {99999, "", true, -100000},
      {100000, "", false, 0},
      {100000, "e1", true, -100000},
      {100000, "e-1", false, 0},
      {99999, "e9999", true, -90001},
  };
  for (const auto& c : kCases) {
    const std::string text = "0." + std::string(c.zeros, '0') + "1" + c.exponent;
    SCOPED_TRACE(std::to_string(c.zeros) + " zeros, " + c.exponent);
    bool negative;
    const DecimalParts parts = test::readNumberText(text, negative).parts(negative);
    EXPECT_EQ(parts.exact, c.exact);
    EXPECT_EQ(parts.mantissa, 1u);
    if (c.exact) {
      EXPECT_EQ(parts.exponent, c.value);
    }
  }
}

// Both ends of the signed range, one past each, and digit counts that rule
// a number out whatever its wrapped value.
TEST(SignedInRange, BothEndsOfTheRange) {
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  const struct {
    const char* name;
    std::uint64_t magnitude;
    std::size_t digits;
    bool negative;
    bool fits;
    std::int64_t value;
  } kCases[] = {
      {"zero", 0, 0, false, true, 0},
      {"minus zero", 0, 1, true, true, 0},
      {"largest", kTop - 1, 19, false, true, std::numeric_limits<std::int64_t>::max()},
      {"one beyond", kTop, 19, false, false, 0},
      {"smallest", kTop, 19, true, true, std::numeric_limits<std::int64_t>::min()},
      {"one below", kTop + 1, 19, true, false, 0},
      {"nineteen nines", 9999999999999999999u, 19, false, false, 0},
      {"twenty digits that wrapped small", 7, 20, false, false, 0},
      {"twenty digits, negative", 7, 20, true, false, 0},
      {"small", 42, 2, true, true, -42},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::int64_t v = 99;
    EXPECT_EQ(signedInRange(c.magnitude, c.digits, c.negative, v), c.fits);
    EXPECT_EQ(v, c.fits ? c.value : 99);
  }
}

}  // namespace
}  // namespace corvale
