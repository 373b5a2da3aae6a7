// Float text: sixteen digits, or seventeen where sixteen lose the double,
// exactly as printf spells them, over every binade, the ties and the
// boundaries where the exact digit routes change; floats widened first.
#include "corvale/text/double_to_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace corvale {
namespace {

// What printf's "%.{digits}g" gives, with the writer's post-processing.
std::string printfText(double d, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, d);
  std::string s = buf;
  for (auto& c : s)
    if (c == ',') c = '.';
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// The expected text of a finite double: sixteen digits when they read back
// as the same double, else seventeen.
std::string expectedDouble(double d) {
  std::string s16 = printfText(d, 16);
  double back = std::strtod(s16.c_str(), nullptr);
  if (std::memcmp(&back, &d, sizeof d) == 0) return s16;
  return printfText(d, 17);
}

std::string doubleText(double d) {
  std::string out;
  appendDouble(out, d);
  return out;
}

TEST(FloatText, SixteenDigitsUnlessTheyLoseTheNumber) {
  // 0.1 + 0.2 needs seventeen digits: sixteen would give 0.3, another double.
  EXPECT_EQ(doubleText(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(doubleText(0.3), "0.3");
  EXPECT_EQ(doubleText(9007199254740993.0), "9007199254740992.0");
  EXPECT_EQ(doubleText(1.0 / 3), "0.3333333333333333");
  EXPECT_EQ(doubleText(2.0 / 3), "0.6666666666666666");
  EXPECT_EQ(doubleText(5e-324), "4.940656458412465e-324");
  EXPECT_EQ(doubleText(std::nextafter(1.0, 2.0)), "1.0000000000000002");
}

TEST(FloatText, MatchesPrintfOverRandomBitPatterns) {
  std::mt19937_64 rng(7);
  int sixteen = 0, seventeen = 0;
  auto check = [&](double d) {
    if (!std::isfinite(d)) return;
    std::string want = expectedDouble(d);
    ASSERT_EQ(doubleText(d), want) << std::hexfloat << d;
    (want == printfText(d, 16) ? sixteen : seventeen)++;
  };
  for (int i = 0; i < 300000; ++i) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    check(d);
    // Numbers of ordinary size, where fixed notation and the ".0" rule apply.
    std::uint64_t ordinary = (bits & 0x800FFFFFFFFFFFFFull) | ((0x3C0ull + (bits >> 52) % 0x80) << 52);
    std::memcpy(&d, &ordinary, sizeof d);
    check(d);
    // Short decimals and integers, the values people write.
    check(static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) /
          std::pow(10.0, static_cast<double>(rng() % 8)));
    check(static_cast<double>(rng() >> (rng() % 64)));
    // Subnormals.
    bits &= 0x800FFFFFFFFFFFFFull;
    std::memcpy(&d, &bits, sizeof d);
    check(d);
  }
  // Both branches must have been exercised, or the check proves little.
  EXPECT_GT(sixteen, 1000);
  EXPECT_GT(seventeen, 1000);
}

// The doubles where an exact digit computation goes wrong first: the first
// double of each binade (the doubles below it are twice as dense), its
// neighbours, the doubles around every power of ten (where the decimal
// exponent changes or a value rounds up to the next one), exact halves,
// quarters and eighths of large integers (ties at the last digit), and
// integers past 2^53.
TEST(FloatText, MatchesPrintfAtTheBoundaries) {
  std::vector<double> cases;
  auto around = [&](double d, int steps) {
    double up = d, down = d;
    for (int i = 0; i < steps; ++i) {
      cases.push_back(up);
      cases.push_back(-down);
      up = std::nextafter(up, INFINITY);
      down = std::nextafter(down, 0.0);
    }
  };
  for (int b = -1074; b < 1024; ++b) around(std::ldexp(1.0, b), 3);
  for (int k = -330; k <= 308; ++k) around(std::strtod(("1e" + std::to_string(k)).c_str(), nullptr), 40);
  std::mt19937_64 rng(13);
  for (int i = 0; i < 20000; ++i) {
    // m / 2^j near 10^15 and 10^16: 17 or 18 digits ending in 5.
    const int j = 1 + static_cast<int>(rng() % 4);
    const auto m = static_cast<double>((std::uint64_t{1} << 52) | (rng() & ((std::uint64_t{1} << 52) - 1)));
    cases.push_back(std::ldexp(m, -j));
    cases.push_back(std::ldexp(m, static_cast<int>(rng() % 75)));
    // Short decimals with the sixteenth and seventeenth digits in play.
    cases.push_back(static_cast<double>(rng() % 100000000000000000ull) *
                    std::pow(10.0, static_cast<double>(static_cast<int>(rng() % 60) - 40)));
  }
  for (double d : cases) ASSERT_EQ(doubleText(d), expectedDouble(d)) << std::hexfloat << d;
}

TEST(FloatText, MatchesPrintfOverManyOrdinaryDoubles) {
  // The exact digit route serves doubles from 1e-6 to 2^127; the library the
  // rest. Every exponent of that span, with random mantissas.
  std::mt19937_64 rng(17);
  for (int i = 0; i < 1000000; ++i) {
    const std::uint64_t exponent = 1023 - 21 + rng() % (127 + 22);
    const std::uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    ASSERT_EQ(doubleText(d), expectedDouble(d)) << std::hexfloat << d;
  }
}

// formatDouble into a buffer of exactly kNumberTextCap bytes with a guard
// behind it: its copies are of fixed length, so a long text must not reach
// past the room the callers give it.
std::string guardedText(double d) {
  constexpr char kGuard = '\x5a';
  char buf[kNumberTextCap + 16];
  std::memset(buf, kGuard, sizeof buf);
  const std::size_t n = formatDouble(buf, d);
  for (std::size_t i = kNumberTextCap; i < sizeof buf; ++i)
    if (buf[i] != kGuard) ADD_FAILURE() << "wrote past the room at " << i << " for " << std::hexfloat << d;
  return std::string(buf, n > kNumberTextCap ? kNumberTextCap : n);
}

// Every binade, the subnormals with them, both signs, with random mantissas;
// then the doubles whose sixteenth digit is a tie (N / 2^j where N * 5^j has
// exactly seventeen digits: the seventeenth is a 5 and nothing follows),
// integers of every bit length up to 2^53, and the neighbours of every power
// of ten, where sixteen digits round up to the next one.
TEST(FloatText, MatchesPrintfInEveryBinade) {
  std::mt19937_64 rng(23);
  long sixteen = 0, seventeen = 0;
  auto check = [&](double d) {
    const std::string want = expectedDouble(d);
    ASSERT_EQ(guardedText(d), want) << std::hexfloat << d;
    (want == printfText(d, 16) ? sixteen : seventeen)++;
  };
  for (std::uint64_t biased = 0; biased < 0x7FF; ++biased) {
    for (int i = 0; i < 1200; ++i) {
      const std::uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFull) | (biased << 52);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      check(d);
    }
  }
  EXPECT_GT(sixteen, 100000);
  EXPECT_GT(seventeen, 100000);

  long ties = 0;
  unsigned __int128 five = 1;
  for (int j = 1; j <= 24; ++j) {
    five *= 5;
    const auto lo = static_cast<std::uint64_t>((10'000'000'000'000'000ull + five - 1) / five);
    auto hi = static_cast<std::uint64_t>(100'000'000'000'000'000ull / five);
    hi = std::min<std::uint64_t>(hi, std::uint64_t{1} << 53);
    if (lo >= hi) continue;
    for (int i = 0; i < 4000; ++i) {
      const std::uint64_t odd = (lo + rng() % (hi - lo)) | 1;
      if (odd >= hi) continue;
      const double d = std::ldexp(static_cast<double>(odd), -j);
      check(d);
      check(-d);
      ++ties;
    }
  }
  EXPECT_GT(ties, 40000);

  for (int bitsLong = 1; bitsLong <= 53; ++bitsLong) {
    for (int i = 0; i < 2000; ++i) {
      const std::uint64_t top = std::uint64_t{1} << (bitsLong - 1);
      check(static_cast<double>(top | (rng() & (top - 1))));
    }
  }
  for (std::uint64_t i = 0; i <= 20000; ++i) {
    check(static_cast<double>(i));
    check(static_cast<double>((std::uint64_t{1} << 53) - i));
  }

  for (int k = -323; k <= 308; ++k) {
    const double p = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    double up = p, down = p;
    for (int i = 0; i < 64; ++i) {
      check(up);
      check(-down);
      up = std::nextafter(up, INFINITY);
      down = std::nextafter(down, 0.0);
    }
  }
}

TEST(FloatText, FloatsMatchPrintfAtTheBoundaries) {
  std::vector<float> cases;
  for (int b = -149; b < 128; ++b) {
    float f = std::ldexp(1.0f, b);
    for (int i = 0; i < 3; ++i, f = std::nextafter(f, INFINITY)) cases.push_back(f);
  }
  for (int k = -45; k <= 38; ++k) {
    float f = std::strtof(("1e" + std::to_string(k)).c_str(), nullptr);
    float g = f;
    for (int i = 0; i < 20; ++i, f = std::nextafter(f, INFINITY), g = std::nextafter(g, 0.0f)) {
      cases.push_back(f);
      cases.push_back(-g);
    }
  }
  for (float f : cases) {
    std::string out;
    appendFloat(out, f);
    ASSERT_EQ(out, printfText(static_cast<double>(f), 16)) << std::hexfloat << f;
  }
}

TEST(FloatText, FloatsKeepSixteenDigitsOfTheirWidenedValue) {
  std::mt19937 rng(11);
  for (int i = 0; i < 300000; ++i) {
    auto bits = static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    std::string out;
    appendFloat(out, f);
    std::string want = printfText(static_cast<double>(f), 16);
    ASSERT_EQ(out, want) << std::hexfloat << f;
    // Read back through binary64 then binary32, the text gives the float.
    float back = static_cast<float>(std::strtod(out.c_str(), nullptr));
    ASSERT_EQ(std::memcmp(&back, &f, sizeof f), 0) << out;
  }
}



}  // namespace
}  // namespace corvale
