// The text writer: one form per kind, the escape table, raw versus base64 byte
// strings, and float text that is exact where the C library's is.
#include "corvale/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corvale/error.hpp"
#include "corvale/order.hpp"
#include "corvale/stream.hpp"
#include "corvale/text/double_to_text.hpp"
#include "corvale/text/escapes.hpp"

namespace corvale {
namespace {

Corvale sym(const char* name) { return toSymbol(name); }
Corvale embedded(Corvale v) {
  v.setEmbedded(true);
  return v;
}
Corvale doubleBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return Corvale::float64(d);
}
Corvale floatBits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return Corvale::float32(f);
}

const struct {
  const char* name;
  Corvale value;
  std::string text;
} kForms[] = {
    {"false", Corvale::boolean(false), "#f"},
    {"true", Corvale::boolean(true), "#t"},
    {"0", Corvale::integer(0), "0"},
    {"-5", Corvale::integer(-5), "-5"},
    {"-2^63", Corvale::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
    {"big 2^64", Corvale::bigInteger(BigInteger::fromDecimal("18446744073709551616")), "18446744073709551616"},
    {"big negative", Corvale::bigInteger(BigInteger::fromDecimal("-123456789012345678901")),
     "-123456789012345678901"},
    {"big zero", Corvale::bigInteger(BigInteger()), "0"},
    {"double 1", Corvale::float64(1), "1.0"},
    {"double 100", Corvale::float64(100), "100.0"},
    {"double 10^15", Corvale::float64(1e15), "1000000000000000.0"},
    {"double 10^16", Corvale::float64(1e16), "1e+16"},
    {"double 10^21", Corvale::float64(1e21), "1e+21"},
    {"double 10^-5", Corvale::float64(1e-5), "1e-05"},
    {"double 0.0001", Corvale::float64(0.0001), "0.0001"},
    {"double 1.5", Corvale::float64(1.5), "1.5"},
    {"double -0.0", Corvale::float64(-0.0), "-0.0"},
    {"double 1e300", Corvale::float64(1e300), "1e+300"},
    // Sixteen digits would round up past the largest double, to infinity.
    {"largest double", Corvale::float64(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
    {"smallest subnormal", doubleBits(1), "4.940656458412465e-324"},
    {"double NaN", doubleBits(0x7FF8000000000000), "nan"},
    {"negative double NaN with payload", doubleBits(0xFFF0000000000001), "nan"},
    {"double infinity", Corvale::float64(std::numeric_limits<double>::infinity()), "inf"},
    {"double -infinity", Corvale::float64(-std::numeric_limits<double>::infinity()), "-inf"},
    {"float 1.5", Corvale::float32(1.5f), "1.5f"},
    {"float 1.1", Corvale::float32(1.1f), "1.100000023841858f"},
    {"float 0.1", Corvale::float32(0.1f), "0.1000000014901161f"},
    {"float 3", Corvale::float32(3.0f), "3.0f"},
    {"float 1e20", Corvale::float32(1e20f), "1.000000020040877e+20f"},
    {"float -0", Corvale::float32(-0.0f), "-0.0f"},
    {"float infinity", Corvale::float32(std::numeric_limits<float>::infinity()), "inff"},
    {"float -infinity", Corvale::float32(-std::numeric_limits<float>::infinity()), "-inff"},
    {"float NaN", floatBits(0xFFC00001), "nanf"},
    {"string with escapes", Corvale::string("a\nb\""), "\"a\\nb\\\"\""},
    {"string with 0x1B", Corvale::string("\x1B"), "\"\\u001B\""},
    {"string with 0x7F", Corvale::string("\x7F"), "\"\x7F\""},
    {"empty string", Corvale::string(""), "\"\""},
    {"symbol with a space", sym("hello world"), "hello world"},
    {"symbol with a quote is escaped but bare", sym("a\"b\n"), "a\\\"b\\n"},
    {"empty symbol", sym(""), ""},
    {"byte string hi", Corvale::byteString("hi"), "#\"hi\""},
    {"empty byte string", Corvale::byteString(""), "#\"\""},
    {"byte string 20", Corvale::byteString(" "), "#[IA==]"},
    {"byte string hi!", Corvale::byteString("hi!"), "#[aGkh]"},
    {"byte string 00 01 02", Corvale::byteString(std::string("\0\1\2", 3)), "#[AAEC]"},
    {"byte string FF", Corvale::byteString("\xFF"), "#[/w==]"},
    {"byte string h quote", Corvale::byteString("h\""), "#[aCI=]"},
    {"byte string 0x14", Corvale::byteString("\x14"), "#\"\x14\""},
    {"one bad byte turns all to base64", Corvale::byteString("abc\\def"), "#[YWJjXGRlZg==]"},
    {"record point 1 2", Corvale::record({Corvale::integer(1), Corvale::integer(2), sym("point")}),
     "<point 1 2>"},
    {"record of only a label", Corvale::record({sym("point")}), "<point>"},
    {"record with a record label", Corvale::record({Corvale::integer(1), Corvale::record({sym("l")})}),
     "<<l> 1>"},
    {"empty sequence", Corvale::sequence(), "[]"},
    {"sequence 1 2", Corvale::sequence({Corvale::integer(1), Corvale::integer(2)}), "[1 2]"},
    {"empty set", Corvale::setOfSorted(), "#{}"},
    {"set of 1", Corvale::setOfSorted({Corvale::integer(1)}), "#{1}"},
    {"set of 1 2", Corvale::setOfSorted({Corvale::integer(1), Corvale::integer(2)}), "#{1 2}"},
    {"empty dictionary", Corvale::dictionaryOfSorted(), "{}"},
    {"dictionary 1: 2", Corvale::dictionaryOfSorted({DictEntry{Corvale::integer(1), Corvale::integer(2)}}),
     "{1: 2}"},
    {"dictionary of two",
     Corvale::dictionaryOfSorted({DictEntry{Corvale::integer(1), Corvale::integer(3)},
                                  DictEntry{Corvale::integer(2), Corvale::integer(4)}}),
     "{1: 3, 2: 4}"},
    {"embedded symbol", embedded(sym("x")), "#!x"},
    {"embedded record", embedded(Corvale::record({Corvale::integer(1), sym("p")})), "#!<p 1>"},
    {"embedded kind", embedded(Corvale::embeddedValue()), "#!"},
    {"bare embedded kind", Corvale::embeddedValue(), ""},
    {"embedded members and keys",
     Corvale::dictionaryOfSorted(
         {DictEntry{embedded(Corvale::integer(1)), Corvale::sequence({embedded(Corvale::boolean(true))})}}),
     "{#!1: [#!#t]}"},
};

TEST(TextWriter, WritesOneFormPerKind) {
  for (const auto& c : kForms) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toText(c.value), c.text);
  }
}

TEST(TextWriter, ConcatAppendsToWhatIsThere) {
  std::string out = "x=";
  concat(out, Corvale::sequence({Corvale::integer(1)}));
  concat(out, Corvale::string("s"));
  EXPECT_EQ(out, "x=[1]\"s\"");
}

// A stream receives the very text of the string form, however the pieces fall
// around the writer's own blocks: many short pieces, strings longer than a
// block, and runs between escapes that end just past a block's end.
TEST(TextWriter, StreamGetsTheStringText) {
  std::vector<Corvale> many;
  for (int i = 0; i < 60000; ++i) many.push_back(Corvale::integer(i % 2 ? i : -i));
  std::vector<Corvale> mixed;
  for (std::size_t len : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 4000u, 131071u, 131072u, 131073u, 300000u}) {
    std::string s(len, 'a');
    s[len / 2] = '\n';
    mixed.push_back(Corvale::string(s));
    mixed.push_back(Corvale::byteString(std::string(len, 'q')));
    mixed.push_back(toSymbol(std::string(len, 'z')));
  }
  const Corvale cases[] = {
      Corvale::integer(5),
      Corvale::sequence(std::move(many)),
      Corvale::sequence(std::move(mixed)),
      Corvale::string(std::string(1 << 18, '"')),
  };
  for (const Corvale& v : cases) {
    StringSink sink;
    concat(sink, v);
    const std::string expected = toText(v);
    ASSERT_EQ(sink.str().size(), expected.size());
    EXPECT_TRUE(sink.str() == expected);
  }
}

// The text before a refused record still reaches the stream, short or long.
TEST(TextWriter, StreamKeepsTheTextBeforeAFailure) {
  for (std::size_t len : {3u, 200000u}) {
    StringSink sink;
    const std::string s(len, 'x');
    EXPECT_THROW(concat(sink, Corvale::sequence({Corvale::string(s), Corvale::record({})})), CorvaleError);
    EXPECT_TRUE(sink.str() == "[\"" + s + "\" ");
  }
}

// Control bytes, the quote and the backslash are escaped; everything else,
// 0x7F and bytes from 0x80 included, passes unchanged.
TEST(TextWriter, EscapesStringBytes) {
  const struct {
    unsigned char byte;
    const char* written;
  } cases[] = {
      {0x00, "\\u0000"}, {0x07, "\\u0007"}, {0x08, "\\b"},     {0x09, "\\t"},     {0x0A, "\\n"},
      {0x0B, "\\u000b"}, {0x0C, "\\f"},     {0x0D, "\\r"},     {0x0E, "\\u000E"}, {0x1A, "\\u001A"},
      {0x1F, "\\u001F"}, {0x20, " "},       {'"', "\\\""},     {'\\', "\\\\"},    {'/', "/"},
      {0x7F, "\x7F"},    {0x80, "\x80"},    {0xFF, "\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    std::string s(1, static_cast<char>(c.byte));
    EXPECT_EQ(toText(Corvale::string("<" + s + ">")), "\"<" + std::string(c.written) + ">\"");
    EXPECT_EQ(toText(Corvale::symbol(s)), c.written);
  }
  // Zero bytes inside are kept, not taken as an end.
  EXPECT_EQ(toText(Corvale::string(std::string("a\0b", 3))), "\"a\\u0000b\"");
  // UTF-8 passes through, valid or not.
  EXPECT_EQ(toText(Corvale::string("\xC3\xA9\xC3")), "\"\xC3\xA9\xC3\"");
}

// The scan for bytes to escape goes by blocks of bytes: a byte is escaped at
// every offset of texts shorter than, as long as and longer than a block,
// alone, next to another one and at both ends, and bytes just beside the
// escaped set (0x20, 0x7F, 0x80, 0xFF) never are.
TEST(TextWriter, EscapesAtEveryOffset) {
  const struct {
    char byte;
    const char* written;
  } marks[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x1F', "\\u001F"}, {'\0', "\\u0000"},
               {' ', " "},      {'\x7F', "\x7F"}, {'\x80', "\x80"}, {'\xFF', "\xFF"}};
  for (std::size_t len = 1; len <= 40; ++len) {
    for (std::size_t at = 0; at < len; ++at) {
      for (const auto& m : marks) {
        for (std::size_t second : {at, len - 1}) {
          std::string s(len, 'a');
          s[at] = m.byte;
          s[second] = m.byte;
          std::string expected;
          for (char c : s) expected += c == m.byte ? std::string(m.written) : std::string(1, c);
          std::string out;
          appendEscaped(out, s);
          ASSERT_EQ(out, expected) << "length " << len << ", byte " << int(m.byte) << " at " << at << " and "
                                   << second;
        }
      }
    }
  }
}

// The raw set's edges: 0x14-0x15, '#'-'[', ']'-'~'.
TEST(TextWriter, RawByteStringsOnlyForTheRawSet) {
  const struct {
    unsigned char byte;
    bool raw;
  } cases[] = {
      {0x13, false}, {0x14, true}, {0x15, true},  {0x16, false}, {0x20, false}, {0x21, false},
      {0x22, false}, {0x23, true}, {0x5B, true},  {0x5C, false}, {0x5D, true},  {0x7E, true},
      {0x7F, false}, {0x80, false}, {0x00, false}, {0xFF, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    std::string b = {'A', static_cast<char>(c.byte)};
    std::string text = toText(Corvale::byteString(b));
    if (c.raw)
      EXPECT_EQ(text, "#\"" + b + "\"");
    else
      EXPECT_EQ(text.substr(0, 2), "#[");
  }
}

TEST(TextWriter, Base64PadsTheLastGroup) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {std::string(1, '\0'), "#[AA==]"},
      {std::string(2, '\0'), "#[AAA=]"},
      {std::string(3, '\0'), "#[AAAA]"},
      {std::string("\xFB\xFF\xBF\x00", 4), "#[+/+/AA==]"},
      {std::string("foob\x01", 5), "#[Zm9vYgE=]"},
      {std::string("fooba\x01", 6), "#[Zm9vYmEB]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toText(Corvale::byteString(c.bytes)), c.text);
  }
}

TEST(TextWriter, RefusesALabelLessRecord) {
  for (const Corvale& v : {Corvale::record({}), Corvale::sequence({Corvale::integer(1), Corvale::record({})})}) {
    try {
      toText(v);
      ADD_FAILURE() << "no failure";
    } catch (const CorvaleError& e) {
      EXPECT_NE(std::string(e.what()).find("0 < pr.record.len"), std::string::npos) << e.what();
    }
  }
}

TEST(TextWriter, NestingStopsAtTheBound) {
  Corvale v = Corvale::integer(1);
  for (int i = 0; i < kMaxDepth; ++i) v = Corvale::sequence({std::move(v)});
  EXPECT_THROW(toText(v), NestingStop);
  // Unwind the value a level at a time: its destructor recurses too.
  while (v.kind() == ckSequence) {
    Corvale inner = std::move(v.elements()[0]);
    v = std::move(inner);
  }
}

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
