// Token texts to values: integer range, decimal tokens and their binary32
// (against a public corpus), the escapes of strings and raw byte strings, hex
// byte strings.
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
#include "corvale/value.hpp"
#include "support/decimal_corpus.hpp"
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

// --- decimal tokens ---------------------------------------------------------

// The decimal conversion itself is tested with its unit (text/); here, the
// text syntax's tokens through it, and their binary32.

// The C library's correctly rounded conversion, as the oracle.
double oracle(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

void expectAsOracle(const std::string& text) {
  const double got = convertDouble(text);
  const double expected = oracle(text);
  if (bitsOf(got) != bitsOf(expected))
    ADD_FAILURE() << text << ": got " << std::hexfloat << got << ", expected " << expected;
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
  for (const char* name : test::kDecimalCorpusFiles) {
    SCOPED_TRACE(name);
    std::size_t checked = 0;
    for (const auto& line : test::readDecimalCorpus(name)) {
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
  // The forms into a buffer are run over one buffer for all the cases, as
  // a parser keeps it: each must leave nothing of the token before.
  std::string reused = "bytes left from an earlier, longer token";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hexOf(unescapeQuoted(c.quoted)), c.asString);
    EXPECT_EQ(hexOf(unescapeRawBytes(c.quoted)), c.asRawBytes);
    unescapeQuoted(c.quoted, reused);
    EXPECT_EQ(hexOf(reused), c.asString);
    unescapeRawBytes(c.quoted, reused);
    EXPECT_EQ(hexOf(reused), c.asRawBytes);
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
  std::string reused = "bytes left from an earlier token";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hexOf(unescapeQuoted(c.quoted)), c.bytes);
    EXPECT_EQ(hexOf(unescapeRawBytes(c.quoted)), c.bytes);
    unescapeQuoted(c.quoted, reused);
    EXPECT_EQ(hexOf(reused), c.bytes);
    unescapeRawBytes(c.quoted, reused);
    EXPECT_EQ(hexOf(reused), c.bytes);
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

}  // namespace
}  // namespace corvale
