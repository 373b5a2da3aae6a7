// The text writer: one form per kind, the escape table, raw versus base64 byte
// strings, the stream's text, the refused record and the nesting bound.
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

namespace corvale {
namespace {

// Checks the text the writer produces for values of each kind by comparing it with spelled-out
// strings. Small builders supply symbols, embedded values and floats with chosen bits, and a
// constant table pairs values with the text toText must give. The stream tests then take toText as
// the reference for what concat sends to a sink, so a wrong form in the table can explain a
// failure there too. The remaining tests go byte by byte through the string escapes and the raw
// byte strings, and end with the two inputs the writer refuses by throwing.
Corvale sym(const char* name) { return toSymbol(name); }
// Takes the value by value and hands it back marked, so a call can sit inside a larger literal, as
// in the dictionary row whose key and sequence member are both marked.
Corvale embedded(Corvale v) {
  v.setEmbedded(true);
  return v;
}
// Copies the bits instead of converting the number, which gives the table doubles that no plain
// literal spells: bits 1 is the smallest subnormal, and 0xFFF0000000000001 is a NaN with its sign
// bit set and a payload.
Corvale doubleBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return Corvale::float64(d);
}
// The binary32 counterpart: 0xFFC00001 is a negative NaN with a payload, and its row expects
// neither sign nor payload in the text.
Corvale floatBits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return Corvale::float32(f);
}

// In a record's value the label comes last, while in its text it comes first: the members 1, 2,
// point give "<point 1 2>". Sets and dictionaries go through the OfSorted builders, so their rows
// are listed already in order.
const struct {
  const char* name;
  Corvale value;
  // The exact text expected. A float is widened, written with sixteen digits and then given an f:
  // 1.1f is 1.10000002384185791... as a double, so its text is "1.100000023841858f". The suffix
  // follows infinity and NaN as well, hence "inff" and "nanf".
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

// Nothing is cleared and no separator is put in: the second call starts right after the closing
// bracket of the first.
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
  // Sixty thousand short pieces, odd numbers positive and even ones negated, so that piece ends
  // fall at many different positions.
  std::vector<Corvale> many;
  for (int i = 0; i < 60000; ++i) many.push_back(Corvale::integer(i % 2 ? i : -i));
  std::vector<Corvale> mixed;
  // Lengths just below, at and above 8, 16 and 131072, with longer ones beyond them.
  for (std::size_t len : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 4000u, 131071u, 131072u, 131073u, 300000u}) {
    std::string s(len, 'a');
    // The one escape splits the string into two runs. At length 1 it is the whole string; at
    // 300000 it stands at 150000, so the run before it is itself longer than 131072 bytes.
    s[len / 2] = '\n';
    mixed.push_back(Corvale::string(s));
    // The byte q is in the raw set, so this is written raw, not as base64, and its text stays as
    // long as its content.
    mixed.push_back(Corvale::byteString(std::string(len, 'q')));
    mixed.push_back(toSymbol(std::string(len, 'z')));
  }
  // The two vectors are moved from here and must not be used afterwards. In the last case each
  // quote grows to two bytes, so 262144 quotes give 524290 bytes of text with the enclosing
  // quotes.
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
    // A wrong length ends the test here, before the contents are compared.
    ASSERT_EQ(sink.str().size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both texts, which can be
    // hundreds of kilobytes long.
    EXPECT_TRUE(sink.str() == expected);
  }
}

// The text before a refused record still reaches the stream, short or long.
TEST(TextWriter, StreamKeepsTheTextBeforeAFailure) {
  for (std::size_t len : {3u, 200000u}) {
    StringSink sink;
    const std::string s(len, 'x');
    // The string comes first and the empty record second, so the writer has already put out the
    // bracket, the string and the separating space when it throws.
    EXPECT_THROW(concat(sink, Corvale::sequence({Corvale::string(s), Corvale::record({})})), CorvaleError);
    // No closing bracket is expected: the text ends at the space before the refused record.
    EXPECT_TRUE(sink.str() == "[\"" + s + "\" ");
  }
}

// Control bytes, the quote and the backslash are escaped; everything else,
// 0x7F and bytes from 0x80 included, passes unchanged.
TEST(TextWriter, EscapesStringBytes) {
  // The comparison is exact, down to the case of the hex digits: 0x0B is expected with a
  // lower-case b, while 0x0E, 0x1A and 0x1F have upper-case digits.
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
    // The neighbours on both sides show that an escape neither swallows nor alters the bytes next
    // to it.
    EXPECT_EQ(toText(Corvale::string("<" + s + ">")), "\"<" + std::string(c.written) + ">\"");
    // The same escapes apply to a symbol, but without enclosing quotes.
    EXPECT_EQ(toText(Corvale::symbol(s)), c.written);
  }
  // Zero bytes inside are kept, not taken as an end.
  EXPECT_EQ(toText(Corvale::string(std::string("a\0b", 3))), "\"a\\u0000b\"");
  // UTF-8 passes through, valid or not.
  EXPECT_EQ(toText(Corvale::string("\xC3\xA9\xC3")), "\"\xC3\xA9\xC3\"");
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
    // A is in the raw set, so the second byte alone decides the form.
    std::string b = {'A', static_cast<char>(c.byte)};
    // Raw text is compared whole, as "#\"A#\"" for 0x23; for base64 only the opening "#[" is
    // checked, since the table covers the encoding.
    std::string text = toText(Corvale::byteString(b));
    if (c.raw)
      EXPECT_EQ(text, "#\"" + b + "\"");
    else
      EXPECT_EQ(text.substr(0, 2), "#[");
  }
}

TEST(TextWriter, RefusesALabelLessRecord) {
  // The empty record is tried both as the whole value and as a later member of a sequence.
  for (const Corvale& v : {Corvale::record({}), Corvale::sequence({Corvale::integer(1), Corvale::record({})})}) {
    try {
      toText(v);
      ADD_FAILURE() << "no failure";
    } catch (const CorvaleError& e) {
      // EXPECT_THROW would check only the type; the catch also requires this condition in the
      // message, whatever text surrounds it.
      EXPECT_NE(std::string(e.what()).find("0 < pr.record.len"), std::string::npos) << e.what();
    }
  }
}

TEST(TextWriter, NestingStopsAtTheBound) {
  Corvale v = Corvale::integer(1);
  // Each round wraps the previous value in a sequence of one element, leaving the integer under
  // kMaxDepth sequences.
  for (int i = 0; i < kMaxDepth; ++i) v = Corvale::sequence({std::move(v)});
  EXPECT_THROW(toText(v), NestingStop);
  // Unwind the value a level at a time: its destructor recurses too.
  while (v.kind() == ckSequence) {
    // The inner value goes to a local first, because assigning to v releases the sequence that
    // holds it. Each level has exactly one element, so index 0 exists, and the loop ends at the
    // integer.
    Corvale inner = std::move(v.elements()[0]);
    v = std::move(inner);
  }
}

}  // namespace
}  // namespace corvale
