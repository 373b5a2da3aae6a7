// Token texts to values: integer range, exact decimal rounding (against a
// public corpus), the escapes of strings and raw byte strings, hex and base64.
#include "corvale/parse/conversions.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "corvale/error.hpp"
#include "corvale/text.hpp"
#include "corvale/text/base64.hpp"
#include "corvale/text/decimal_to_double.hpp"
#include "corvale/value.hpp"
#include "support/hex.hpp"

namespace corvale {
namespace {

using test::hexOf;

std::uint64_t bitsOf(double d) { return std::bit_cast<std::uint64_t>(d); }
std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

void expectFailure(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no failure, expected: " << message;
  } catch (const CorvaleError& e) {
    EXPECT_EQ(e.what(), message);
  }
}

void expectAssertion(const std::function<void()>& f) {
  try {
    f();
    ADD_FAILURE() << "no failure, expected an assertion";
  } catch (const CorvaleError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("assertion failed: ", 0), 0u) << e.what();
  }
}

// --- integers ---------------------------------------------------------------

// Both ends of the signed range, however many leading zeros.
TEST(ConvertInteger, AcceptsTheWholeSignedRange) {
  const struct { const char* text; std::int64_t value; } kCases[] = {
      {"0", 0},
      {"-0", 0},
      {"7", 7},
      {"-7", -7},
      {"007", 7},
      {"-000", 0},
      {"4294967296", 4294967296},
      {"-4294967297", -4294967297},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"0000000000000000000000000009223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-0000000000000000000000000009223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"1000000000000000000", 1000000000000000000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(convertInteger(c.text), c.value);
  }
}

// Just past either end, values that wrap 64 unsigned bits, and long numbers.
TEST(ConvertInteger, RejectsValuesOutsideTheSignedRange) {
  const std::string hundredDigits(100, '9');
  const std::string kCases[] = {
      "9223372036854775808",
      "-9223372036854775809",
      "18446744073709551615",
      "18446744073709551616",
      "-18446744073709551616",
      "27670116110564327424",  // 2^64 + 2^63: wraps to 2^63 in 64 bits
      "99999999999999999999",
      hundredDigits,
      "-" + hundredDigits,
      "00010000000000000000000",
  };
  for (const auto& text : kCases) {
    SCOPED_TRACE(text);
    expectFailure([&] { convertInteger(text); }, "Parsed integer outside of valid range");
  }
}

// --- decimal to binary64 ----------------------------------------------------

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

TEST(ConvertDouble, RoundsToNearestWithSignedOverflowAndUnderflow) {
  for (const auto& c : doubleCases()) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(bitsOf(convertDouble(c.text)), bitsOf(c.value));
  }
}

// Texts whose digits pull a huge exponent back into range, and long tails
// whose only role is to be nonzero, on both sides of the length from which
// the text is normalised before conversion.
TEST(ConvertDouble, LongTextsWithCompensatingExponents) {
  const struct { std::size_t zeros; } kLengths[] = {{100}, {32000}, {70000}, {1000000}};
  for (const auto& l : kLengths) {
    SCOPED_TRACE(l.zeros);
    const std::string z(l.zeros, '0');
    const std::string e = std::to_string(l.zeros);
    // 0.000...0001 times 10^(zeros + 5) is 10^4.
    EXPECT_EQ(convertDouble("0." + z + "1e" + std::to_string(l.zeros + 5)), 1e4);
    EXPECT_EQ(convertDouble("-0." + z + "1e" + std::to_string(l.zeros + 5)), -1e4);
    // 1000...000 times 10^-zeros is 1.
    EXPECT_EQ(convertDouble("1" + z + "e-" + e), 1.0);
    EXPECT_EQ(convertDouble("1" + z + ".0e-" + e), 1.0);
    // The halfway case 2^53 + 1, decided by a 1 after the zeros.
    EXPECT_EQ(convertDouble("9007199254740993." + z), 0x1p53);
    EXPECT_EQ(convertDouble("9007199254740993." + z + "1"), 0x1p53 + 2);
    EXPECT_EQ(convertDouble("-9007199254740993." + z + "1"), -(0x1p53 + 2));
    // Zeros only, and far-off values, stay a signed zero or an infinity.
    EXPECT_EQ(bitsOf(convertDouble("-0." + z + "e" + e)), bitsOf(-0.0));
    EXPECT_EQ(convertDouble("0." + z + "1e-" + std::to_string(l.zeros + 400)), 0.0);
    EXPECT_EQ(convertDouble("1" + z + "e300"), std::numeric_limits<double>::infinity());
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
TEST(ConvertDouble, ExactHalfwayPointsAndTheirNeighbours) {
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
    EXPECT_EQ(bitsOf(convertDouble(c.text)), bitsOf(c.value));
  }
}

// Short texts on both sides of the limits where exact quick conversions
// change route: 2^53 for the mantissa, 10^22 and 10^37 for the power, 19
// significant digits, exact ties; each must give the correctly rounded
// double whichever route takes it.
TEST(ConvertDouble, ShortDecimalsAtTheLimitsOfTheQuickRoutes) {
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
    EXPECT_EQ(bitsOf(convertDouble(c.text)), bitsOf(c.value));
  }
}

double oracleOf(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Where one exact multiply or divide decides the double and where it must
// not: mantissas of 15, 16, 17 and 19 significant digits on both sides of
// 2^53, powers on both sides of 10^22, integers past 2^53 whose only rounding
// is their own (ties included), zeros of either sign, subnormals and texts
// whose exponent or fraction is too long to take quickly. The expected
// values are the compiler's own readings of the same decimals.
TEST(ConvertDouble, TheExactOneOperationRouteAndItsEdges) {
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
TEST(ConvertDouble, WideMantissasAtAndBesideHalfwayPoints) {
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
TEST(ConvertDouble, DigitRunsOfEveryLengthAndPlacement) {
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

// --- random texts against the C library --------------------------------------

// The C library's correctly rounded conversion, as the oracle.
double oracle(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

void expectAsOracle(const std::string& text) {
  const double got = convertDouble(text);
  const double expected = oracle(text);
  if (bitsOf(got) != bitsOf(expected))
    ADD_FAILURE() << text << ": got " << std::hexfloat << got << ", expected " << expected;
}

// Every finite double in its seventeen-digit form reads back to itself, and
// its sixteen- and fifteen-digit forms round as the oracle rounds them.
TEST(ConvertDouble, RandomDoublesReadBack) {
  std::mt19937_64 rng(11);
  char buf[64];
  for (int n = 0; n < 100000; ++n) {
    // Uniform bit patterns cover every binade, subnormals included.
    const double d = std::bit_cast<double>(rng());
    if (!std::isfinite(d)) continue;
    std::snprintf(buf, sizeof buf, "%.17g", d);
    const double back = convertDouble(buf);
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
    const double back = convertDouble(buf);
    if (bitsOf(back) != bitsOf(d)) ADD_FAILURE() << buf << ": read back " << std::hexfloat << back;
  }
}

// Random number tokens: 1 to 40 digits, a point anywhere or none, exponents
// small and large, against the oracle; their binary32 is that double rounded.
TEST(ConvertDouble, RandomTokensAgreeWithTheOracle) {
  std::mt19937_64 rng(12);
  for (int n = 0; n < 200000; ++n) {
    std::string text = rng() % 2 ? "-" : "";
    const int digits = 1 + static_cast<int>(rng() % (n % 4 == 0 ? 40 : 20));
    std::string mantissa;
    for (int k = 0; k < digits; ++k) mantissa += static_cast<char>('0' + rng() % 10);
    // No leading zero before further integer digits: a token has none.
    const int point = static_cast<int>(rng() % static_cast<unsigned>(digits));
    std::string whole = mantissa.substr(0, static_cast<std::size_t>(point) + 1);
    if (whole.size() > 1 && whole[0] == '0') whole[0] = '1';
    text += whole;
    if (static_cast<std::size_t>(point) + 1 < mantissa.size())
    {
      text += '.';
      text += mantissa.substr(static_cast<std::size_t>(point) + 1);
    }
    if (rng() % 3) {
      const int range = n % 2 ? 40 : 700;
      text += 'e';
      text += std::to_string(static_cast<int>(rng() % (2 * range + 1)) - range);
    }
    expectAsOracle(text);
    const double d = oracle(text);
    if (std::fabs(d) <= std::numeric_limits<float>::max() &&
        bitsOf(convertFloat(text)) != bitsOf(static_cast<float>(d)))
      ADD_FAILURE() << text << " as binary32: got " << std::hexfloat << convertFloat(text);
  }
}

// Texts that cut or nudge the exact decimal of a point halfway between two
// neighbouring doubles: the hardest inputs for any quick route.
TEST(ConvertDouble, TextsNearHalfwayPointsAgreeWithTheOracle) {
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

// --- the public decimal corpus ---------------------------------------------

struct CorpusLine {
  std::string text;
  std::uint64_t bits64;
};

const char* const kCorpusFiles[] = {
    "exhaustive-float16.txt", "freetype-2-7.txt",  "google-wuffs.txt",
    "lemire-fast-float.txt",  "more-test-cases.txt", "tencent-rapidjson.txt",
};

std::vector<CorpusLine> readCorpus(const std::string& name) {
  const std::string path = std::string(CORVALE_TEST_DATA) + "/numbers/data/" + name;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "decimal corpus missing: " << path;
    return {};
  }
  std::vector<CorpusLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    // "HHHH HHHHHHHH HHHHHHHHHHHHHHHH text": binary16, binary32, binary64.
    if (line.size() < 31 || line[4] != ' ' || line[13] != ' ' || line[30] != ' ') {
      ADD_FAILURE() << name << ": unreadable line " << line;
      continue;
    }
    lines.push_back({line.substr(31), std::stoull(line.substr(14, 16), nullptr, 16)});
  }
  return lines;
}

// The corpus text as a number token of the text syntax (lowercase "e", no
// "+" before the number, no redundant leading zeros, a digit before the
// point, a fraction or exponent so that it reads as a double), or nothing
// for texts that have no such spelling (inf, nan, hex).
std::optional<std::string> asFloatToken(std::string_view t) {
  std::string sign;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    if (t[0] == '-') sign = "-";
    t.remove_prefix(1);
  }
  auto digitsAt = [&](std::size_t i) {
    std::size_t j = i;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    return j;
  };
  std::size_t intEnd = digitsAt(0);
  std::string intPart(t.substr(0, intEnd));
  std::string frac;
  std::size_t i = intEnd;
  if (i < t.size() && t[i] == '.') {
    std::size_t fracEnd = digitsAt(i + 1);
    frac = std::string(t.substr(i + 1, fracEnd - i - 1));
    i = fracEnd;
  }
  std::string exp;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    std::size_t expEnd = digitsAt(j);
    if (expEnd == j) return std::nullopt;
    exp = "e" + std::string(t.substr(i + 1, expEnd - i - 1));
    i = expEnd;
  }
  if (i != t.size() || (intPart.empty() && frac.empty())) return std::nullopt;
  std::size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  std::string token = sign + intPart;
  if (!frac.empty()) token += "." + frac;
  if (exp.empty() && frac.empty()) exp = "e0";
  return token + exp;
}

// Every corpus number, spelt as the text syntax spells it, converts to the
// corpus' binary64; its binary32 is that binary64 rounded again.
TEST(ConvertDouble, MatchesTheDecimalCorpus) {
  for (const char* name : kCorpusFiles) {
    SCOPED_TRACE(name);
    std::size_t checked = 0;
    for (const auto& line : readCorpus(name)) {
      auto token = asFloatToken(line.text);
      if (!token) {
        ADD_FAILURE() << "no number token for corpus text " << line.text;
        continue;
      }
      ++checked;
      const double expected = std::bit_cast<double>(line.bits64);
      const double got = convertDouble(*token);
      if (bitsOf(got) != line.bits64) {
        ADD_FAILURE() << *token << ": got " << std::hexfloat << got << ", expected " << expected;
        continue;
      }
      const float expectedFloat = static_cast<float>(expected);
      if (bitsOf(convertFloat(*token)) != bitsOf(expectedFloat))
        ADD_FAILURE() << *token << " as binary32: got " << std::hexfloat << convertFloat(*token)
                      << ", expected " << expectedFloat;
    }
    EXPECT_GT(checked, 0u) << "no usable lines";
  }
}

// The shared conversion reads the corpus texts as they are, E and + included.
TEST(DecimalToDouble, MatchesTheDecimalCorpusAsWritten) {
  for (const char* name : kCorpusFiles) {
    SCOPED_TRACE(name);
    for (const auto& line : readCorpus(name)) {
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

// --- binary32 ---------------------------------------------------------------

// Rounded through binary64 first: where the binary64 lands exactly halfway
// between two floats, ties to even decide, not the decimal's true position.
TEST(ConvertFloat, RoundsThroughBinary64) {
  const float inf = std::numeric_limits<float>::infinity();
  const float fmax = std::numeric_limits<float>::max();
  const struct { const char* text; float value; } kCases[] = {
      {"1.5", 1.5f},
      {"-0.0", -0.0f},
      {"0.1", 0.1f},
      {"1e39", inf},
      {"-1e39", -inf},
      {"1e400", inf},
      {"3.4028234663852886e38", fmax},
      {"3.4028235677973362e38", fmax},  // just below halfway to 2^128
      {"-3.4028235677973362e38", -fmax},
      {"3.4028235677973366e38", inf},   // halfway: ties to even, the infinity
      {"-3.4028235677973366e38", -inf},
      {"1.401298464324817e-45", std::numeric_limits<float>::denorm_min()},
      {"1e-46", 0.0f},
      {"-1e-46", -0.0f},
      // These decimals lie just above a halfway point between two floats,
      // and their nearest binary64 is that halfway point.
      {"7.0064923216240854e-46", 0.0f},
      {"-7.0064923216240854e-46", -0.0f},
      {"0.00036393293703440577", std::bit_cast<float>(std::uint32_t{0x39BECE40})},
      {"1.1754947011469036e-38", std::bit_cast<float>(std::uint32_t{0x00800002})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bitsOf(convertFloat(c.text)), bitsOf(c.value));
  }
}

// --- escapes ----------------------------------------------------------------

// Each text as a string token and as a raw byte-string token. The two differ
// only in the writer's control escapes, which raw byte strings leave alone.
TEST(Unescape, StringsAndRawByteStrings) {
  const struct { const char* name; const char* quoted; const char* asString; const char* asRawBytes; } kCases[] = {
      {"plain", R"("xyz")", "78 79 7A", "78 79 7A"},
      {"empty", R"("")", "", ""},
      {"quote escape", R"("\"ab")", "22 61 62", "22 61 62"},
      {"apostrophe escape", R"("\'")", "27", "27"},
      {"backslash escape", R"("a\\b")", "61 5C 62", "61 5C 62"},
      {"escaped backslash then letter", R"("\\n")", "5C 6E", "5C 6E"},
      {"backslash before the closing quote", R"("a\")", "61 22", "61 22"},
      {"escaped backslash then one before the quote", R"("a\\\")", "61 5C 22", "61 5C 22"},
      {"unknown escape", R"("a\qb")", "61 5C 71 62", "61 5C 71 62"},
      {"uppercase U is unknown", R"("\U0041")", "5C 55 30 30 34 31", "5C 55 30 30 34 31"},
      {"newline escape", R"("a\nb")", "61 0A 62", "61 5C 6E 62"},
      {"control escapes", R"("\b\f\n\r\t")", "08 0C 0A 0D 09", "5C 62 5C 66 5C 6E 5C 72 5C 74"},
      {"escaped backslash then newline escape", R"("\\\n")", "5C 0A", "5C 5C 6E"},
      {"u escape ascii", R"("\u0041")", "41", "5C 75 30 30 34 31"},
      {"u escape zero", R"("\u0000")", "00", "5C 75 30 30 30 30"},
      {"u escape vertical tab as written", R"("\u000b")", "0B", "5C 75 30 30 30 62"},
      {"u escape two bytes", R"("\u00E9")", "C3 A9", "5C 75 30 30 45 39"},
      {"u escape three bytes", R"("\u20ac")", "E2 82 AC", "5C 75 32 30 61 63"},
      {"surrogate pair", R"("\uD83D\uDE00")", "F0 9F 98 80", "5C 75 44 38 33 44 5C 75 44 45 30 30"},
      {"highest pair", R"("\uDBFF\uDFFF")", "F4 8F BF BF", "5C 75 44 42 46 46 5C 75 44 46 46 46"},
      {"lone high surrogate", R"("\uD800x")", "ED A0 80 78", "5C 75 44 38 30 30 78"},
      {"lone low surrogate", R"("\uDC00")", "ED B0 80", "5C 75 44 43 30 30"},
      {"high then non-surrogate", R"("\uD800\u0041")", "ED A0 80 41", "5C 75 44 38 30 30 5C 75 30 30 34 31"},
      {"two highs", R"("\uD800\uDBFF")", "ED A0 80 ED AF BF", "5C 75 44 38 30 30 5C 75 44 42 46 46"},
      {"high then low digits without escape", R"("\uD800DC00")", "ED A0 80 44 43 30 30",
       "5C 75 44 38 30 30 44 43 30 30"},
      {"high then cut low escape", R"("\uD800\uDC0")", "ED A0 80 5C 75 44 43 30",
       "5C 75 44 38 30 30 5C 75 44 43 30"},
      {"u with three digits", R"("\u041")", "5C 75 30 34 31", "5C 75 30 34 31"},
      {"u with a non-digit", R"("\u00G1")", "5C 75 30 30 47 31", "5C 75 30 30 47 31"},
      {"u at the end", R"("\u")", "5C 75", "5C 75"},
      {"escaped backslash then u", R"("\\u0041")", "5C 75 30 30 34 31", "5C 75 30 30 34 31"},
      {"escaped backslash then u escape", R"("\\\u0041")", "5C 41", "5C 5C 75 30 30 34 31"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hexOf(unescapeQuoted(c.quoted)), c.asString);
    EXPECT_EQ(hexOf(unescapeRawBytes(c.quoted)), c.asRawBytes);
  }
}

// "\x" reads a window of the next two bytes: an optional "#", hex digits and
// underscores; the window may end at, or hold, the closing quote.
TEST(Unescape, HexEscapeWindow) {
  const struct { const char* name; const char* quoted; const char* bytes; } kCases[] = {
      {"two digits", R"("a\x41b")", "61 41 62"},
      {"high byte", R"("\xfF")", "FF"},
      {"a third digit stays", R"("\x414")", "41 34"},
      {"one digit then the quote", R"("a\x4")", "61 04"},
      {"nothing before the quote", R"("\x")", "00"},
      {"one digit then a letter", R"("\x4g")", "04 67"},
      {"no digit", R"("\xg1")", "00 67 31"},
      {"prefix 0x takes nothing", R"("\x0x")", "00 30 78"},
      {"prefix 0X takes nothing", R"("\x0X41")", "00 30 58 34 31"},
      {"number sign then one digit", R"("\x#41")", "04 31"},
      {"number sign then the quote", R"("\x#")", "00 23"},
      {"number sign only first", R"("\x4#")", "04 23"},
      {"two number signs", R"("\x##")", "00 23 23"},
      {"underscore first", R"("\x_4")", "04"},
      {"underscore after the digit is taken", R"("\x4_z")", "04 7A"},
      {"underscores only", R"("\x__")", "00 5F 5F"},
      {"number sign and underscore", R"("\x#_1")", "00 23 5F 31"},
      {"zero digits value", R"("\x00")", "00"},
      {"escapes side by side", R"("\x41\x42")", "41 42"},
      {"backslash after the window", R"("\x4\\")", "04 5C"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hexOf(unescapeQuoted(c.quoted)), c.bytes);
    EXPECT_EQ(hexOf(unescapeRawBytes(c.quoted)), c.bytes);
  }
}

// Whatever bytes a string holds, the writer's quoted form unescapes back to
// them: every byte alone, every pair of bytes, and random UTF-8 text.
TEST(Unescape, ReadsBackTheWritersStrings) {
  auto check = [](const std::string& s) {
    const std::string text = toText(Corvale::string(s));
    const std::string back = unescapeQuoted(text);
    if (back != s) ADD_FAILURE() << "[" << hexOf(s) << "] written " << text << " read " << hexOf(back);
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
  }
  std::mt19937 rng(42);
  const char* const kPieces[] = {"\\", "\"", "\n", "\t", "x", "u", "0", "D800", "\\u", "\\x", "#",
                                 "_",  "\x01", "\x0B", "\x1F", "\xC3\xA9", "\xF0\x9F\x98\x80", " "};
  for (int n = 0; n < 2000; ++n) {
    std::string s;
    const int len = static_cast<int>(rng() % 12);
    for (int k = 0; k < len; ++k) s += kPieces[rng() % std::size(kPieces)];
    check(s);
  }
}

// --- hex byte strings -------------------------------------------------------

TEST(DecodeHexBytes, PairsWithWhitespaceBetween) {
  const struct { const char* text; const char* bytes; } kCases[] = {
      {"", ""},
      {"01 02", "01 02"},
      {"01,02", "01 02"},
      {"0102", "01 02"},
      {"aBcD", "AB CD"},
      {"ff\t00\r\n7f, ", "FF 00 7F"},
      {"00", "00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hexOf(decodeHexBytes(c.text)), c.bytes);
  }
}

// Texts the grammar never hands over are refused, not read as something.
TEST(Conversions, RefuseTextsOfTheWrongShape) {
  expectAssertion([] { decodeHexBytes("0"); });
  expectAssertion([] { decodeHexBytes("0g"); });
  expectAssertion([] { convertInteger(""); });
  expectAssertion([] { convertInteger("-"); });
  expectAssertion([] { convertInteger("1x"); });
  expectAssertion([] { unescapeQuoted(""); });
  expectAssertion([] { unescapeQuoted("\""); });
  expectAssertion([] { unescapeRawBytes("ab"); });
}

// --- base64 -----------------------------------------------------------------

// Padding and trailing spacing dropped, spacing allowed before each group,
// a single leftover symbol dropped, low bits of the last symbol ignored.
TEST(DecodeBase64, DecodesBothAlphabets) {
  const struct { const char* text; const char* bytes; } kCases[] = {
      {"", ""},
      {"AQI=", "01 02"},
      {"AQ==", "01"},
      {"A-_", "03 EF"},
      {"A", ""},
      {"AA", "00"},
      {"AAAA\nAAAA", "00 00 00 00 00 00"},
      {"AAAA\r\n AAAA", "00 00 00 00 00 00"},
      {"AAAA\t", "00 00 00"},   // the tab is the single leftover symbol
      {"AAAA,", "00 00 00"},
      {"AAAAA", "00 00 00"},
      {"aGkh", "68 69 21"},
      {"+/+/", "FB FF BF"},
      {"-_-_", "FB FF BF"},
      {"AR==", "01"},           // low bits of R fall outside the byte
      {"AQJ", "01 02"},
      {"AQ== \n ", "01"},
      {"AQ=\n=", "01"},
      {"AQ \n", "01"},
      {"/w==", "FF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hexOf(decodeBase64(c.text)), c.bytes);
  }
}

// The first byte from the left that is no symbol where one is decoded, with
// its offset in the text; a group that spacing pushes past the end, and
// padding with no symbols, have messages of their own.
TEST(DecodeBase64, ReportsBadBytesWithTheirOffsets) {
  const struct { const char* name; std::string text; const char* message; } kCases[] = {
      {"space inside a group", "AQ I=", "Invalid base64 format character ` ` (ord 32) at location 2."},
      {"comma inside a group", "AA,AA", "Invalid base64 format character `,` (ord 44) at location 2."},
      {"padding inside", "A=AA", "Invalid base64 format character `=` (ord 61) at location 1."},
      {"first offender wins", "A,=A", "Invalid base64 format character `,` (ord 44) at location 1."},
      {"tab before a group", "AAAA\tAAAA", "Invalid base64 format character `\t` (ord 9) at location 4."},
      {"comma before a group", "AAAA,AAAA", "Invalid base64 format character `,` (ord 44) at location 4."},
      {"space inside a tail", "AAAA AA==", "Invalid base64 format character ` ` (ord 32) at location 4."},
      {"line feed inside a tail", "AAAAA\nA", "Invalid base64 format character `\n` (ord 10) at location 5."},
      {"padding after the stripped end, read by a group", "AAAA AAA=",
       "Invalid base64 format character `=` (ord 61) at location 8."},
      {"byte above 0x7F", "AAA\xFF", "Invalid base64 format character `\xFF` (ord 255) at location 3."},
      {"group past the end", "AAAA AAA", "Invalid base64 format: group at location 5 runs past the end of the text."},
      {"bad byte before the end of a cut group", "AAAA A,A",
       "Invalid base64 format character `,` (ord 44) at location 6."},
      {"padding only", "==", "Invalid base64 format: padding without symbols"},
      {"padding and spacing", "= \n=\r", "Invalid base64 format: padding without symbols"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    expectFailure([&] { decodeBase64(c.text); }, c.message);
  }
}

// The writer's base64 of any bytes decodes back to them, at every length
// around the group boundaries.
TEST(DecodeBase64, ReadsBackTheWritersByteStrings) {
  std::mt19937 rng(7);
  for (std::size_t len = 1; len <= 67; ++len) {
    std::string bytes(len, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    bytes[0] = '\0';  // outside the raw byte set, so the writer uses base64
    const std::string text = toText(Corvale::byteString(bytes));
    ASSERT_EQ(text.substr(0, 2), "#[");
    ASSERT_EQ(text.back(), ']');
    EXPECT_EQ(hexOf(decodeBase64(std::string_view(text).substr(2, text.size() - 3))), hexOf(bytes));
  }
}

}  // namespace
}  // namespace corvale
