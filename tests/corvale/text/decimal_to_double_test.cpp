// Decimal text to binary64: rounding at the edges of every route (exact
// ties written out in full, the one-operation routes' limits, texts too long
// for the library's exponent), random texts and the public corpus against
// the C library, and the parts a reader's scan hands over.
#include "corvale/text/decimal_to_double.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/decimal_corpus.hpp"
#include "support/number_reading.hpp"

namespace corvale {
namespace {

std::uint64_t bitsOf(double d) { return std::bit_cast<std::uint64_t>(d); }

// The C library's correctly rounded conversion, as the oracle.
double oracleOf(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

void expectAsOracle(const std::string& text) {
  const double got = decimalToDouble(text);
  const double expected = oracleOf(text);
  if (bitsOf(got) != bitsOf(expected))
    ADD_FAILURE() << text << ": got " << std::hexfloat << got << ", expected " << expected;
}

struct DoubleCase {
  std::string text;
  double value;
};

std::vector<DoubleCase> doubleCases() {
  const double inf = std::numeric_limits<double>::infinity();
  const double minSub = std::numeric_limits<double>::denorm_min();
  const std::string zeros3000(3000, '0');
  return {
      {"1.5", 1.5},
      {"1e5", 100000.0},
      {"-2.5e-3", -0.0025},
      {"0.1", 0.1},
      {"-0.0", -0.0},
      {"-0e5", -0.0},
      {"0e99999999999999999999", 0.0},
      {"-0.000e-99999999999999999999", -0.0},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e99999999999999999999", inf},
      {"-1e-99999999999999999999", -0.0},
      {"1e+308", 1e308},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"1.7976931348623158e308", std::numeric_limits<double>::max()},
      // Halfway from the largest double to 2^1024 is 1.79769313486231580793728971405303415079934132710037826...e308.
      {"1.797693134862315807937289714053034150799341327710e308", inf},
      {"1.7976931348623158079372897140530341507993413271003783e308", inf},
      {"1.7976931348623158079372897140530341507993413271003782e308", std::numeric_limits<double>::max()},
      {"4.9e-324", minSub},
      {"2.4703282292062328e-324", minSub},
      {"2.4703282292062327e-324", 0.0},
      {"-2.4703282292062328e-324", -minSub},
      {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
      {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      // 2^53 + 1 lies halfway between two doubles: ties to even, unless any
      // later digit tips it.
      {"9007199254740993e0", 0x1p53},
      {"9007199254740993.000000000000000000000000001", 0x1p53 + 2},
      {"9007199254740993" + zeros3000 + "e-3000", 0x1p53},
      {"9007199254740993" + zeros3000 + "1e-3001", 0x1p53 + 2},
      {"1." + std::string(5000, '0') + "1", 1.0},
      {"0." + std::string(5000, '0') + "1e5010", 1e9},
  };
}

TEST(DecimalToDouble, RoundsToNearestWithSignedOverflowAndUnderflow) {
  for (const auto& c : doubleCases()) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(bitsOf(decimalToDouble(c.text)), bitsOf(c.value));
  }
}

// Texts whose digits pull a huge exponent back into range, and long tails
// whose only role is to be nonzero, on both sides of the length from which
// the text is normalised before conversion.
TEST(DecimalToDouble, LongTextsWithCompensatingExponents) {
  const struct { std::size_t zeros; } kLengths[] = {{100}, {32000}, {70000}, {1000000}};
  for (const auto& l : kLengths) {
    SCOPED_TRACE(l.zeros);
    const std::string z(l.zeros, '0');
    const std::string e = std::to_string(l.zeros);
    // 0.000...0001 times 10^(zeros + 5) is 10^4.
    EXPECT_EQ(decimalToDouble("0." + z + "1e" + std::to_string(l.zeros + 5)), 1e4);
    EXPECT_EQ(decimalToDouble("-0." + z + "1e" + std::to_string(l.zeros + 5)), -1e4);
    // 1000...000 times 10^-zeros is 1.
    EXPECT_EQ(decimalToDouble("1" + z + "e-" + e), 1.0);
    EXPECT_EQ(decimalToDouble("1" + z + ".0e-" + e), 1.0);
    // The halfway case 2^53 + 1, decided by a 1 after the zeros.
    EXPECT_EQ(decimalToDouble("9007199254740993." + z), 0x1p53);
    EXPECT_EQ(decimalToDouble("9007199254740993." + z + "1"), 0x1p53 + 2);
    EXPECT_EQ(decimalToDouble("-9007199254740993." + z + "1"), -(0x1p53 + 2));
    // Zeros only, and far-off values, stay a signed zero or an infinity.
    EXPECT_EQ(bitsOf(decimalToDouble("-0." + z + "e" + e)), bitsOf(-0.0));
    EXPECT_EQ(decimalToDouble("0." + z + "1e-" + std::to_string(l.zeros + 400)), 0.0);
    EXPECT_EQ(decimalToDouble("1" + z + "e300"), std::numeric_limits<double>::infinity());
  }
}

// The decimal digits of n times m, for the exact decimal forms of powers of
// two.
std::string timesSmall(const std::string& n, std::uint32_t m) {
  std::string out;
  std::uint64_t carry = 0;
  for (auto it = n.rbegin(); it != n.rend(); ++it) {
    carry += static_cast<std::uint64_t>(*it - '0') * m;
    out += static_cast<char>('0' + carry % 10);
    carry /= 10;
  }
  for (; carry; carry /= 10) out += static_cast<char>('0' + carry % 10);
  return {out.rbegin(), out.rend()};
}

std::string power(std::uint32_t base, int exponent) {
  std::string n = "1";
  for (int k = 0; k < exponent; ++k) n = timesSmall(n, base);
  return n;
}

// Exact halfway points written out in full (hundreds of digits), and nudged
// by a last digit far beyond the 767 that decide any rounding.
TEST(DecimalToDouble, ExactHalfwayPointsAndTheirNeighbours) {
  const double inf = std::numeric_limits<double>::infinity();
  const double max = std::numeric_limits<double>::max();
  const double minSub = std::numeric_limits<double>::denorm_min();
  // 2^1024 - 2^970, halfway from the largest double to 2^1024, is
  // 2^970 (2^27 - 1) (2^27 + 1).
  const std::string top = timesSmall(timesSmall(power(2, 970), 134217727), 134217729);
  // 2^-1075, half the least subnormal, is 5^1075 times 10^-1075.
  const std::string bottom = power(5, 1075);
  const std::string far(40000, '0');
  const struct { std::string text; double value; } kCases[] = {
      {top + "e0", inf},  // ties to even: the infinity
      {timesSmall(top, 1) + ".0e0", inf},
      {top.substr(0, top.size() - 1) + "1e0", max},  // ...791, just below
      {top + far + "e-40000", inf},
      {"-" + top + "e0", -inf},
      {bottom + "e-1075", 0.0},  // ties to even: zero
      {"-" + bottom + "e-1075", -0.0},
      {bottom + "1e-1076", minSub},
      {bottom + far + "e-41075", 0.0},
      {bottom + far + "1e-41076", minSub},
      {"0." + far + bottom + far + "1e-1", minSub * 0 + 0.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 40) + "... " + std::to_string(c.text.size()) + " bytes");
    EXPECT_EQ(bitsOf(decimalToDouble(c.text)), bitsOf(c.value));
  }
}

// Short texts on both sides of the limits where exact quick conversions
// change route: 2^53 for the mantissa, 10^22 and 10^37 for the power, 19
// significant digits, exact ties; each must give the correctly rounded
// double whichever route takes it.
TEST(DecimalToDouble, ShortDecimalsAtTheLimitsOfTheQuickRoutes) {
  const struct { const char* text; double value; } kCases[] = {
      {"9007199254740992", 0x1p+53},
      {"9007199254740993", 0x1p+53},  // a tie: to even
      {"9007199254740995", 0x1.0000000000002p+53},  // a tie: to even, upwards
      {"-9007199254740993", -0x1p+53},
      {"18014398509481986", 0x1p+54},
      {"18014398509481990", 0x1.0000000000002p+54},
      {"18014398509481986.5", 0x1.0000000000001p+54},
      {"1801439850948198.7e1", 0x1.0000000000001p+54},
      {"9007199254740993e-22", 0x1.e392010175ee7p-21},
      {"9007199254740993e-27", 0x1.3ce9a36f23c10p-37},
      {"9007199254740993e-28", 0x1.fb0f6be50601ap-41},
      {"9007199254740993e27", 0x1.9d971e4fe8403p+142},
      {"9007199254740993e28", 0x1.027e72f1f1282p+146},
      {"1e22", 0x1.0f0cf064dd592p+73},
      {"1e23", 0x1.52d02c7e14af6p+76},
      {"9007199254740992e22", 0x1.0f0cf064dd592p+126},
      {"9007199254740993e22", 0x1.0f0cf064dd593p+126},
      {"900719925474099e37", 0x1.812f9cf7920e1p+172},
      {"900719925474099e38", 0x1.e17b84357691ap+175},
      {"1e37", 0x1.e17b84357691bp+122},
      {"1e38", 0x1.2ced32a16a1b1p+126},
      {"1234567890123456789", 0x1.12210f47de981p+60},
      {"9999999999999999999", 0x1.158e460913d00p+63},
      {"9999999999999999999e27", 0x1.c06a5ec5433c6p+152},
      {"9999999999999999999e-27", 0x1.5798ee2308c3ap-27},
      {"12345678901234567890", 0x1.56a95319d63e1p+63},
      {"0.000000000000000000001234567890123456789", 0x1.7520105bbfffbp-70},
      {"00000000000000000000001.5", 1.5},
      {"1.00000000000000000000", 1.0},
      {"1.0000000000000000001", 1.0},
      {"0.1", 0x1.999999999999ap-4},
      {"0.3", 0x1.3333333333333p-2},
      {"123456.789e-3", 0x1.edd3c07ee0b0bp+6},
      {"1e-27", 0x1.3ce9a36f23c10p-90},
      {"5e-28", 0x1.3ce9a36f23c10p-91},
      {"-1.5e-22", -0x1.6aad80c11872cp-73},
      {"3.0e-23", 0x1.22246700e05bdp-75},
      {"0.000000000000000000000000009", 0x1.6486d7dd08392p-87},
      {"123456789012.125", 0x1.cbe991a142000p+36},
      {"-12345678901.125", -0x1.6fee0e1a90000p+33},
      {"1234567890123.125", 0x1.1f71fb04cb200p+40},
      {"0.00000000000001", 0x1.6849b86a12b9bp-47},
      {"1e-22", 0x1.e392010175ee6p-74},
      {"1e-23", 0x1.82db34012b251p-77},
      {"4.5e15", 0x1.ff973cafa8000p+51},
      {"-0e400", -0.0},
      {"0.0e-99999999999", 0.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bitsOf(decimalToDouble(c.text)), bitsOf(c.value));
  }
}

// Where one exact multiply or divide decides the double and where it must
// not: mantissas of 15, 16, 17 and 19 significant digits on both sides of
// 2^53, powers on both sides of 10^22, integers past 2^53 whose only rounding
// is their own (ties included), zeros of either sign, subnormals and texts
// whose exponent or fraction is too long to take quickly. The expected
// values are the compiler's own readings of the same decimals.
TEST(DecimalToDouble, TheExactOneOperationRouteAndItsEdges) {
  const struct { std::string text; double value; } kCases[] = {
      {"123456789012345", 123456789012345.0},
      {"123456789012345e-22", 123456789012345e-22},
      {"-999999999999999e22", -999999999999999e22},
      {"0.000000000000000000000123456789012345", 0.000000000000000000000123456789012345},
      {"9007199254740991e-22", 9007199254740991e-22},
      {"9007199254740992e22", 9007199254740992e22},
      {"9007199254740993e-5", 9007199254740993e-5},  // past 2^53 with a power
      {"9999999999999999e22", 9999999999999999e22},
      {"12345678901234567e-3", 12345678901234567e-3},
      {"0.12345678901234567", 0.12345678901234567},
      {"1234567890123456789", 1234567890123456789.0},
      {"1234567890123456789e-1", 1234567890123456789e-1},
      {"-1234567890.123456789", -1234567890.123456789},
      // Integers past 2^53: 2^53 + 1 and 2^63 + 1024 are ties to even; one
      // more goes up.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"9223372036854776832", 9223372036854775808.0},
      {"9223372036854776833", 9223372036854777856.0},
      {"9999999999999999999", 9999999999999999999.0},
      {"12345678901234567890", 12345678901234567890.0},  // 20 digits
      {"1e22", 1e22},
      {"1e23", 1e23},
      {"1e-22", 1e-22},
      {"1e-23", 1e-23},
      {"-4.5e-22", -4.5e-22},
      {"3e23", 3e23},
      {"1e37", 1e37},
      {"1e38", 1e38},
      {"900719925474099e23", 900719925474099e23},
      {"9007199254740991e23", 9007199254740991e23},
      {"0.1", 0.1},
      {"0.3", 0.3},
      {"2.5", 2.5},
      {"0.696468466152", 0.696468466152},
      {"0.5415363076800001", 0.5415363076800001},
      {"4278190080", 4278190080.0},
      {"-0", -0.0},
      {"-0.0", -0.0},
      {"-0e22", -0.0},
      {"-0.000e-9999", -0.0},
      {"0.0000", 0.0},
      {"4.9e-324", 4.9e-324},
      {"-5e-324", -5e-324},
      {"1e-310", 1e-310},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1e00022", 1e22},
      {"1e-00022", 1e-22},
      {"1." + std::string(1100, '0') + "1", 1.0},
      {"0." + std::string(1100, '0') + "1e1101", 1.0},
      {"1e+5", 1e5},
      {"1E-5", 1e-5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(bitsOf(decimalToDouble(c.text)), bitsOf(c.value));
  }
}

// Mantissas past 2^53 with a power up to 10^27, which one extended
// operation takes unless it lands at a point halfway between two doubles:
// the exact halfway integers of doubles from 2^54 to 2^59 and their
// neighbours, written with a fraction and with an exponent so that a power
// takes part, against the C library.
TEST(DecimalToDouble, WideMantissasAtAndBesideHalfwayPoints) {
  std::mt19937_64 rng(22);
  for (int n = 0; n < 20000; ++n) {
    const int binade = 54 + static_cast<int>(rng() % 6);
    const std::uint64_t ulp = std::uint64_t{1} << (binade - 52);
    const std::uint64_t d = (std::uint64_t{1} << binade) + (rng() % (std::uint64_t{1} << 52)) * ulp;
    const std::uint64_t mid = d + ulp / 2;
    for (std::uint64_t v : {mid - 1, mid, mid + 1}) {
      const std::string digits = std::to_string(v);
      for (const std::string& t : {digits + "0e-1", digits.substr(0, 9) + "." + digits.substr(9),
                                   "0." + digits + "e" + std::to_string(digits.size()),
                                   digits + "e-27", "-" + digits + "e8"}) {
        const double got = decimalToDouble(t);
        if (bitsOf(got) != bitsOf(oracleOf(t)))
          ADD_FAILURE() << t << ": got " << std::hexfloat << got << ", expected " << oracleOf(t);
      }
    }
  }
}

// Digit runs across the word boundaries of the quick scan: every length of
// integer part and fraction up to 19 digits, in texts placed at every offset
// of a larger buffer, against the C library.
TEST(DecimalToDouble, DigitRunsOfEveryLengthAndPlacement) {
  std::mt19937_64 rng(21);
  std::string buffer(64, 'x');
  for (int intDigits = 1; intDigits <= 19; ++intDigits) {
    for (int fracDigits = 0; fracDigits + intDigits <= 20; ++fracDigits) {
      for (int trial = 0; trial < 8; ++trial) {
        std::string t = trial % 2 ? "-" : "";
        t += static_cast<char>('1' + rng() % 9);
        for (int k = 1; k < intDigits; ++k) t += static_cast<char>('0' + rng() % 10);
        if (fracDigits > 0) {
          t += '.';
          for (int k = 0; k < fracDigits; ++k) t += static_cast<char>('0' + rng() % 10);
        }
        if (trial >= 4) t += "e-" + std::to_string(rng() % 30);
        const std::size_t at = rng() % (buffer.size() - t.size());
        std::string placed = buffer;
        placed.replace(at, t.size(), t);
        const double got = decimalToDouble(std::string_view(placed).substr(at, t.size()));
        if (bitsOf(got) != bitsOf(oracleOf(t)))
          ADD_FAILURE() << t << ": got " << std::hexfloat << got << ", expected " << oracleOf(t);
      }
    }
  }
}

// Every finite double in its seventeen-digit form reads back to itself, and
// its sixteen- and fifteen-digit forms round as the oracle rounds them.
TEST(DecimalToDouble, RandomDoublesReadBack) {
  std::mt19937_64 rng(11);
  char buf[64];
  for (int n = 0; n < 100000; ++n) {
    // Uniform bit patterns cover every binade, subnormals included.
    const double d = std::bit_cast<double>(rng());
    if (!std::isfinite(d)) continue;
    std::snprintf(buf, sizeof buf, "%.17g", d);
    const double back = decimalToDouble(buf);
    if (bitsOf(back) != bitsOf(d)) ADD_FAILURE() << buf << ": read back " << std::hexfloat << back;
    std::snprintf(buf, sizeof buf, "%.16g", d);
    expectAsOracle(buf);
    std::snprintf(buf, sizeof buf, "%.15g", d);
    expectAsOracle(buf);
  }
  // Doubles of ordinary size, the common case.
  std::uniform_real_distribution<double> ordinary(-1e6, 1e6);
  for (int n = 0; n < 100000; ++n) {
    const double d = ordinary(rng);
    std::snprintf(buf, sizeof buf, "%.17g", d);
    const double back = decimalToDouble(buf);
    if (bitsOf(back) != bitsOf(d)) ADD_FAILURE() << buf << ": read back " << std::hexfloat << back;
  }
}

// Texts that cut or nudge the exact decimal of a point halfway between two
// neighbouring doubles: the hardest inputs for any quick route.
TEST(DecimalToDouble, TextsNearHalfwayPointsAgreeWithTheOracle) {
  static_assert(std::numeric_limits<long double>::digits >= 54, "a midpoint needs 54 bits");
  std::mt19937_64 rng(13);
  char buf[1200];
  for (int n = 0; n < 30000; ++n) {
    // Doubles of ordinary size half the time, anywhere in the normal range
    // otherwise.
    double d;
    if (n % 2) {
      std::uniform_real_distribution<double> exponent(-30.0, 46.0);
      d = std::pow(10.0, exponent(rng));
    } else {
      d = std::bit_cast<double>((rng() & 0x000FFFFFFFFFFFFF) | ((1 + rng() % 2045) << 52));
    }
    const long double mid = (static_cast<long double>(d) + std::nextafter(d, HUGE_VAL)) / 2;
    // The full exact expansion: a long double midpoint has at most ~1100
    // significant digits, and "%.1100Le" prints them exactly.
    std::snprintf(buf, sizeof buf, "%.1100Le", mid);
    const std::string full = buf;
    const std::size_t e = full.find('e');
    std::string digits = full.substr(0, 1) + full.substr(2, e - 2);
    const int exponent = std::stoi(full.substr(e + 1));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    auto token = [&](const std::string& ds) {
      std::string t(1, ds[0]);
      if (ds.size() > 1) {
        t += '.';
        t.append(ds, 1);
      }
      t += 'e';
      t += std::to_string(exponent);
      return t;
    };
    expectAsOracle(token(digits));              // the exact tie
    expectAsOracle(token(digits + "1"));        // just above it
    expectAsOracle(std::string(1, '-').append(token(digits + "1")));
    for (std::size_t cut : {15u, 16u, 17u, 18u, 19u, 20u, 25u}) {
      if (cut >= digits.size()) continue;
      std::string below = digits.substr(0, cut);  // just below the tie
      expectAsOracle(token(below));
      // The next decimal up at the same length, just above the tie.
      std::size_t k = below.size();
      while (k > 0 && below[k - 1] == '9') below[--k] = '0';
      if (k == 0) continue;
      ++below[k - 1];
      expectAsOracle(token(below));
    }
  }
}

// The JSON reader shares the conversion and hands it its own spellings.
TEST(DecimalToDouble, AcceptsUppercaseExponentsAndExplicitSigns) {
  const struct { const char* text; double value; } kCases[] = {
      {"1E5", 1e5},
      {"1e+5", 1e5},
      {"-12.5E-1", -1.25},
      {"00012.5", 12.5},
      {"123", 123.0},
      {"-0", -0.0},
      {"1E99999999999999999999999", std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bitsOf(decimalToDouble(c.text)), bitsOf(c.value));
  }
}

// The shared conversion reads the corpus texts as they are, E and + included.
TEST(DecimalToDouble, MatchesTheDecimalCorpusAsWritten) {
  for (const char* name : test::kDecimalCorpusFiles) {
    SCOPED_TRACE(name);
    for (const auto& line : test::readDecimalCorpus(name)) {
      // Skip what no number token of either syntax looks like.
      const std::string_view t = line.text;
      if (t.find_first_of("infatxINFATX") != std::string_view::npos || t[0] == '+' || t[0] == '.') continue;
      if (t.back() == '.' || t.find(".e") != std::string_view::npos || t.find(".E") != std::string_view::npos)
        continue;
      const double got = decimalToDouble(t);
      if (bitsOf(got) != line.bits64)
        ADD_FAILURE() << t << ": got " << std::hexfloat << got << ", expected "
                      << std::bit_cast<double>(line.bits64);
    }
  }
}

// --- the parts a reader's scan hands over -----------------------------------

// The parts of a number text as the JSON reader reads them.
DecimalParts partsOf(std::string_view t) {
  bool negative;
  return test::readNumberText(t, negative).parts(negative);
}

void expectPartsAsOracle(const std::string& t) {
  const DecimalParts parts = partsOf(t);
  const double got = decimalToDouble(t, parts);
  if (bitsOf(got) != bitsOf(oracleOf(t)))
    ADD_FAILURE() << t.substr(0, 80) << (parts.exact ? " (exact parts)" : "") << ": got " << std::hexfloat << got
                  << ", expected " << oracleOf(t);
}

// Where the parts decide the double in one operation and where they hand
// the text on: the edges of the exact exponent's reach (long fractions of
// zeros, exponents of four and five digits), mantissas of 19 and 20
// significant digits behind leading zeros, zero mantissas with any exponent.
TEST(DecimalToDouble, PartsGiveTheDoubleTheTextGives) {
  const std::string zeros(99998, '0');
  const std::string kCases[] = {
      "0." + zeros + "1",      // the last digit's decimal exponent -99999
      "0." + zeros + "01",     // -100000, the edge of the reach
      "0." + zeros + "001",    // beyond it: the text decides
      "0." + zeros + "001e9999",
      "0." + zeros + "1e+0009",
      "1" + zeros + "e-9999",
      "1e9999", "1e-9999", "-1e0009", "1e00009", "1e10000", "5e-0324", "5e-00324",
      "0e99999", "-0.0e-99999", "0." + std::string(5000, '0'), "-0e+0",
      "0000000000000000000012345678901234567890e-20", "000000000000000000001234567890123456789e-19",
      "9999999999999999999", "99999999999999999999", "18446744073709551615", "18446744073709551616",
      "0.00000000000000000000000000009999999999999999999", "1.8446744073709551616e19",
      "9007199254740993", "9007199254740993.0", "900719925474099.3E1", "4.9E-324", "2.4703282292062328e-324",
      "1.7976931348623157E+308", "1.7976931348623159e308", "123456789012345678e-40", "1E22", "1E23",
  };
  for (const auto& t : kCases) expectPartsAsOracle(t);

  std::mt19937_64 rng(31);
  for (int n = 0; n < 100000; ++n) {
    std::string t = rng() % 2 ? "-" : "";
    t += std::string(rng() % 3, '0');
    const int digits = static_cast<int>(rng() % 24);
    for (int k = 0; k < digits; ++k) t += static_cast<char>('0' + rng() % 10);
    if (digits == 0 || rng() % 2) {
      t += '.';
      t += std::string(rng() % 4 == 0 ? rng() % 30 : 0, '0');
      const int fraction = static_cast<int>(rng() % 22) + (digits == 0);
      for (int k = 0; k < fraction; ++k) t += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 2) {
      t += rng() % 2 ? 'e' : 'E';
      t += "+-"[rng() % 2];
      t += std::to_string(rng() % (n % 3 == 0 ? 400 : 40));
    }
    expectPartsAsOracle(t);
  }
}

}  // namespace
}  // namespace corvale
