// Integer text: every digit count and both ends of the signed range spelled
// as std::to_chars spells them, and no store past the room it is promised.
#include "corvale/text/integer_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace corvale {
namespace {

std::string expected(std::int64_t i) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
}

// The text, checked to stay within kIntegerTextRoom bytes: the bytes after
// the room are guards that must come back untouched.
std::string written(std::int64_t i) {
  constexpr char kGuard = '\x5A';
  char buf[kIntegerTextRoom + 8];
  std::fill(std::begin(buf), std::end(buf), kGuard);
  char* end = writeInteger(buf, i);
  for (std::size_t k = kIntegerTextRoom; k < sizeof buf; ++k) EXPECT_EQ(buf[k], kGuard) << "store past the room at " << k;
  return std::string(buf, end);
}

TEST(IntegerText, SpellsEachDigitCountAndTheRangeEnds) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::vector<std::int64_t> cases = {0, kMin, kMax, kMin + 1, kMax - 1};
  // Each power of ten and its neighbours, both signs: where the word count
  // and the leading zeros change.
  for (std::int64_t p = 1;; p *= 10) {
    for (std::int64_t v : {p - 1, p, p + 1, 2 * p - 1, 9 * p}) {
      cases.push_back(v);
      cases.push_back(-v);
    }
    if (p > kMax / 10) break;
  }
  for (std::int64_t v : cases) EXPECT_EQ(written(v), expected(v)) << v;
}

TEST(IntegerText, MatchesTheLibraryOnRandomIntegersOfEveryLength) {
  std::mt19937_64 rng(20261230);
  for (int n = 0; n < 200000; ++n) {
    // A random bit length first, so that short integers are as common as long.
    const unsigned bits = static_cast<unsigned>(rng() % 64);
    std::int64_t v = static_cast<std::int64_t>(rng() >> (63 - bits));
    if (rng() & 1) v = -v;
    ASSERT_EQ(written(v), expected(v)) << v;
  }
}

// The sixteen digits of the double text, split four groups at a time, must
// be the two words of the eight-digit split: at the edges of each group and
// pair (where a lane's quotient changes) and on random numbers of every size.
TEST(IntegerText, SixteenDigitsAreTheTwoEightDigitWords) {
  auto expectWords = [](std::uint64_t n) {
    std::uint64_t d0 = 0, d1 = 0;
    integer_text::sixteenDigitWords(n, d0, d1);
    const auto upper = static_cast<std::uint32_t>(n / 100'000'000);
    ASSERT_EQ(d0, integer_text::eightDigitWord(upper)) << n;
    ASSERT_EQ(d1, integer_text::eightDigitWord(static_cast<std::uint32_t>(n - std::uint64_t{upper} * 100'000'000)))
        << n;
  };
  constexpr std::uint64_t kEnd = 10'000'000'000'000'000ull;
  for (std::uint64_t p = 1; p < kEnd; p *= 10) {
    for (std::uint64_t v : {p - 1, p, p + 1, 2 * p - 1, 9 * p, 10 * p - 1}) expectWords(v);
  }
  for (std::uint64_t group : {0ull, 1ull, 9ull, 10ull, 99ull, 100ull, 999ull, 1000ull, 9999ull})
    for (unsigned at = 0; at < 4; ++at) {
      std::uint64_t shift = 1;
      for (unsigned k = 0; k < at; ++k) shift *= 10000;
      expectWords(group * shift);
      expectWords(kEnd - 1 - group * shift);
    }
  std::mt19937_64 rng(20261230);
  for (int n = 0; n < 200000; ++n) {
    const unsigned digits = 1 + static_cast<unsigned>(rng() % 16);
    std::uint64_t bound = 1;
    for (unsigned k = 0; k < digits; ++k) bound *= 10;
    expectWords(rng() % bound);
  }
}

}  // namespace
}  // namespace corvale
