// The binary reader and writer: lead bytes, integer forms, failures, partial
// output, nesting, and the round trip over generated values.
#include "corvale/binary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "corvale/error.hpp"
#include "corvale/order.hpp"
#include "corvale/text.hpp"
#include "support/hex.hpp"
#include "support/value_builders.hpp"

namespace corvale {
namespace {

std::string bytes(std::string_view hexText) { return test::bytesFromHex(hexText); }

using test::hexOf;
using testing::holdsNaN;

// Collects the writer's whole output in memory. The round-trip tests compare these bytes instead
// of the values wherever equality of values can't decide, as with NaN.
std::string encode(const Corvale& v) {
  StringSink sink;
  write(sink, v);
  return sink.str();
}

// Turns a failure into its message so that a test can compare text. A call that throws nothing
// gives "(no failure)", which matches no expected message, so a missing failure shows up as a
// mismatch. An exception that is not a CorvaleError passes straight through to the test.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CorvaleError& e) {
    return e.what();
  }
  return "(no failure)";
}

Corvale big(const char* decimal) { return Corvale::bigInteger(BigInteger::fromDecimal(decimal)); }
Corvale sym(const char* name) { return toSymbol(name); }
// The mark is set on the by-value parameter, which lets the tables wrap a temporary in a single
// expression.
Corvale embedded(Corvale v) {
  v.setEmbedded(true);
  return v;
}
// Copies the bit pattern instead of converting a number, since no arithmetic value can name a
// particular NaN payload: 0x7FC00001 must come out as 82 7F C0 00 01, last bit included.
Corvale floatBits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return Corvale::float32(f);
}
// The double counterpart of floatBits, with the sign bit under control too: 0xFFF8000000000001 is
// a NaN with its sign set.
Corvale doubleBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return Corvale::float64(d);
}

// Values and the bytes the writer produces for them; the reader takes the
// same bytes back to a value with the same encoding.
struct Encoding {
  const char* name;
  // A record's label comes last in the vector but first in the bytes: {1, 2, point} is written as
  // B4, the symbol, 91, 92, 84.
  Corvale value;
  const char* hex;
};
// Integers from -3 to 12 fit in the lead byte, as 90 plus the low four bits: 12 is 9C and -1 is
// 9F. Others take A0 plus the byte count less one, then two's complement, so 128 needs A1 00 80
// because 80 alone would mean -128. Past sixteen bytes the lead is B0 with a varint length: 2^127
// needs a zero byte before its top bit, seventeen bytes in all, hence B0 11.
const Encoding kEncodings[] = {
    {"false", Corvale::boolean(false), "80"},
    {"true", Corvale::boolean(true), "81"},
    {"float 1.5", Corvale::float32(1.5f), "82 3F C0 00 00"},
    {"double 1.5", Corvale::float64(1.5), "83 3F F8 00 00 00 00 00 00"},
    {"float NaN payload", floatBits(0x7FC00001), "82 7F C0 00 01"},
    {"negative double NaN", doubleBits(0xFFF8000000000001), "83 FF F8 00 00 00 00 00 01"},
    {"negative zero", Corvale::float64(-0.0), "83 80 00 00 00 00 00 00 00"},
    {"0", Corvale::integer(0), "90"},
    {"12", Corvale::integer(12), "9C"},
    {"-1", Corvale::integer(-1), "9F"},
    {"-3", Corvale::integer(-3), "9D"},
    {"13", Corvale::integer(13), "A0 0D"},
    {"-4", Corvale::integer(-4), "A0 FC"},
    {"127", Corvale::integer(127), "A0 7F"},
    {"128", Corvale::integer(128), "A1 00 80"},
    {"-128", Corvale::integer(-128), "A0 80"},
    {"-129", Corvale::integer(-129), "A1 FF 7F"},
    {"255", Corvale::integer(255), "A1 00 FF"},
    {"1000", Corvale::integer(1000), "A1 03 E8"},
    {"2^31", Corvale::integer(2147483648), "A4 00 80 00 00 00"},
    {"-2^31", Corvale::integer(-2147483648), "A3 80 00 00 00"},
    {"2^63-1", Corvale::integer(std::numeric_limits<std::int64_t>::max()), "A7 7F FF FF FF FF FF FF FF"},
    {"-2^63", Corvale::integer(std::numeric_limits<std::int64_t>::min()), "A7 80 00 00 00 00 00 00 00"},
    {"big 2^63", big("9223372036854775808"), "A8 00 80 00 00 00 00 00 00 00"},
    {"big 2^64", big("18446744073709551616"), "A8 01 00 00 00 00 00 00 00 00"},
    {"big 2^127-1", big("170141183460469231731687303715884105727"),
     "AF 7F FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
    {"big 2^127", big("170141183460469231731687303715884105728"),
     "B0 11 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"big 2^128", big("340282366920938463463374607431768211456"),
     "B0 11 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"string hi", Corvale::string("hi"), "B1 02 68 69"},
    {"empty string", Corvale::string(""), "B1 00"},
    {"byte string hi", Corvale::byteString("hi"), "B2 02 68 69"},
    {"byte string with zero", Corvale::byteString(std::string("\0\xFF", 2)), "B2 02 00 FF"},
    {"symbol a", sym("a"), "B3 01 61"},
    {"invalid UTF-8 passes", Corvale::string("\xC3"), "B1 01 C3"},
    {"record point 1 2", Corvale::record({Corvale::integer(1), Corvale::integer(2), sym("point")}),
     "B4 B3 05 70 6F 69 6E 74 91 92 84"},
    {"record of only a label", Corvale::record({sym("p")}), "B4 B3 01 70 84"},
    {"sequence 1 2", Corvale::sequence({Corvale::integer(1), Corvale::integer(2)}), "B5 91 92 84"},
    {"empty sequence", Corvale::sequence(), "B5 84"},
    {"set of 1", Corvale::setOfSorted({Corvale::integer(1)}), "B6 91 84"},
    {"empty set", Corvale::setOfSorted(), "B6 84"},
    {"dictionary a: 1", Corvale::dictionaryOfSorted({DictEntry{Corvale::string("a"), Corvale::integer(1)}}),
     "B7 B1 01 61 91 84"},
    {"empty dictionary", Corvale::dictionaryOfSorted(), "B7 84"},
    {"embedded symbol", embedded(sym("x")), "86 B3 01 78"},
    {"embedded sequence", embedded(Corvale::sequence({Corvale::integer(1)})), "86 B5 91 84"},
    {"embedded kind", embedded(Corvale::embeddedValue()), "86"},
    {"nested embedded marks",
     Corvale::sequence({embedded(Corvale::integer(1)), Corvale::record({embedded(sym("l"))})}),
     "B5 86 91 B4 86 B3 01 6C 84 84"},
};

TEST(BinaryWriter, WritesTheShortestForms) {
  for (const auto& c : kEncodings) {
    SCOPED_TRACE(c.name);
    // Both sides go through hexOf so that a mismatch prints as readable hex, not raw bytes.
    EXPECT_EQ(hexOf(encode(c.value)), hexOf(bytes(c.hex)));
  }
}

TEST(BinaryReader, ReadsBackWhatTheWriterWrites) {
  for (const auto& c : kEncodings) {
    SCOPED_TRACE(c.name);
    // Its whole encoding is 86, which a reader takes as a mark with a value still due after it.
    if (c.value.kind() == ckEmbedded) continue;  // no reader builds this kind
    Corvale v = decodeCorvale(bytes(c.hex));
    // A big integer below 2^63 comes back as a signed one; none is in the table.
    EXPECT_EQ(v.kind(), c.value.kind());
    EXPECT_EQ(v.embedded(), c.value.embedded());
    // Encodings are compared instead of values because the table holds NaNs, which are unequal
    // even to themselves.
    EXPECT_EQ(hexOf(encode(v)), hexOf(bytes(c.hex)));
  }
}

// Lengths are written in seven-bit groups, lowest first, with the top bit set on each group but
// the last. For 300 the low group is 2C, written as AC, and the rest is 2, giving AC 02. The cases
// 127 and 128 sit on either side of the step from one length byte to two.
TEST(BinaryWriter, StringLengthsAreVarints) {
  const struct {
    std::size_t length;
    const char* prefix;
  } cases[] = {{127, "B1 7F"}, {128, "B1 80 01"}, {200, "B1 C8 01"}, {300, "B1 AC 02"}, {16384, "B1 80 80 01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'z');
    std::string out = encode(Corvale::string(text));
    EXPECT_EQ(out, bytes(c.prefix) + text);
    EXPECT_EQ(decodeCorvale(out).text(), text);
  }
}

// The bytes do not record that a number was a big integer: up to eight content bytes read back as
// signed, and nine or more as big. The writer also gives a small big integer no one-byte form, so
// 5 is A0 05 here, while a signed 5 would be 95.
TEST(BinaryWriter, BigIntegersBelow2To63ComeBackSigned) {
  const struct {
    const char* decimal;
    const char* hex;
    std::int64_t back;
  } cases[] = {
      {"0", "A0 00", 0},
      {"5", "A0 05", 5},
      {"128", "A1 00 80", 128},
      {"9223372036854775807", "A7 7F FF FF FF FF FF FF FF", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decimal);
    std::string out = encode(big(c.decimal));
    EXPECT_EQ(hexOf(out), hexOf(bytes(c.hex)));
    Corvale v = decodeCorvale(out);
    // An assertion, not an expectation, because asInt on the next line needs this kind.
    ASSERT_EQ(v.kind(), ckSignedInteger);
    EXPECT_EQ(v.asInt(), c.back);
  }
}

// The largest signed value has 63 bits, which is exactly nine groups of seven, so its last byte is
// 7F with no continuation bit. Each output is also read back, which ties writeVarint and
// readVarint to each other as well as to the table.
TEST(BinaryWriter, VarintsUseTheFewestGroups) {
  const struct {
    std::int64_t n;
    const char* hex;
  } cases[] = {
      {0, "00"},       {127, "7F"},         {128, "80 01"},
      {300, "AC 02"},  {16384, "80 80 01"}, {std::numeric_limits<std::int64_t>::max(), "FF FF FF FF FF FF FF FF 7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    StringSink sink;
    writeVarint(sink, c.n);
    EXPECT_EQ(hexOf(sink.str()), hexOf(bytes(c.hex)));
    BinaryInput in(sink.str());
    EXPECT_EQ(readVarint(in), c.n);
  }
}

// This overload writes the m lowest bytes of v. With m below the value's size the high bytes are
// dropped, so 0x1234 in one byte is 34. With m above eight the sign fills the front: -1 in ten
// bytes is ten FF bytes, while 1 in nine bytes is eight zeros and 01.
TEST(BinaryWriter, LowOrderBytesMostSignificantFirst) {
  const struct {
    std::uint8_t m;
    std::int64_t v;
    const char* hex;
  } cases[] = {
      {0, 5, ""},
      {1, 0x1234, "34"},
      {2, 0x1234, "12 34"},
      {3, -2, "FF FF FE"},
      {8, 0x0102030405060708, "01 02 03 04 05 06 07 08"},
      {10, -1, "FF FF FF FF FF FF FF FF FF FF"},
      {9, 1, "00 00 00 00 00 00 00 00 01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    StringSink sink;
    write(sink, c.m, c.v);
    EXPECT_EQ(hexOf(sink.str()), hexOf(bytes(c.hex)));
  }
}

// The writer's assertions, and the bytes that are left on the stream when a
// nested value fails.
TEST(BinaryWriter, RefusesNegativeBigIntegersAndLabelLessRecords) {
  const struct {
    const char* name;
    Corvale value;
    const char* condition;
    // What the sink must hold when the failure arrives. An embedded mark goes out before the value
    // behind it is checked, so 86 is left over, but the refused form's own lead byte is not: a
    // label-less record leaves no B4.
    const char* written;
  } cases[] = {
      {"negative big integer", big("-5"), "not contains(pr.bigint.flags, Negative)", ""},
      {"embedded negative big integer", embedded(big("-5")), "not contains(pr.bigint.flags, Negative)", "86"},
      {"negative big integer second in a sequence",
       Corvale::sequence({Corvale::integer(1000), big("-18446744073709551616")}),
       "not contains(pr.bigint.flags, Negative)", "B5 A1 03 E8"},
      {"record without a label", Corvale::record({}), "0 < pr.record.len", ""},
      {"embedded record without a label inside a set", Corvale::setOfSorted({embedded(Corvale::record({}))}),
       "0 < pr.record.len", "B6 86"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringSink sink;
    std::string message = failureOf([&] { write(sink, c.value); });
    // The condition is searched for, not compared whole, because the message carries more text
    // than that, as the last check of this test shows.
    EXPECT_NE(message.find(c.condition), std::string::npos) << message;
    EXPECT_EQ(hexOf(sink.str()), hexOf(bytes(c.written)));
  }
  StringSink sink;
  std::string message = failureOf([&] { write(sink, big("-1")); });
  EXPECT_NE(message.find("negative big integers not implemented"), std::string::npos) << message;
}

// A string form written out by hand: lead, length in seven-bit groups,
// bytes.
std::string textForm(char lead, const std::string& text) {
  // Built without the writer's own varint code, so a mistake there can't cancel itself out in the
  // comparison.
  std::string out(1, lead);
  // The loop has no condition because a length of zero still needs its one group, 00. For 300 it
  // appends AC, shifts n down to 2, appends 02 and breaks.
  for (std::size_t n = text.size();; n >>= 7) {
    out += static_cast<char>(n < 0x80 ? n : (n & 0x7F) | 0x80);
    if (n < 0x80) break;
  }
  return out + text;
}

// The writer gathers small forms in blocks before they reach the sink; forms
// that end exactly at, or straddle, a block's end, and strings longer than a
// block, must come out as they would byte by byte.
TEST(BinaryWriter, FormsAroundBlockBoundariesComeOutWhole) {
  // The sizes crowd around 4096 and 8192 so that a form's lead, length and content fall on
  // different sides of those offsets. With 8185 filler bytes the first string ends the output at
  // 8189 bytes. A following string of 128 puts its lead and two length bytes at offsets 8189 to
  // 8191, and its text starts at exactly 8192.
  const std::size_t kFillers[] = {0, 1, 4085, 4090, 4096, 4100, 8170, 8180, 8183, 8184, 8185, 8190, 8192, 8200};
  // 127 and 128 change the length prefix from one byte to two, and 20000 makes it three.
  const std::size_t kLengths[] = {0, 1, 127, 128, 4095, 4096, 4097, 8191, 8192, 8193, 20000};
  for (std::size_t filler : kFillers) {
    for (std::size_t length : kLengths) {
      SCOPED_TRACE(std::to_string(filler) + " then " + std::to_string(length));
      std::string pad(filler, 'p'), text(length, 'q');
      // The fixed-size forms after the two strings show that output written after a long string
      // still lands behind it, in order.
      Corvale v = Corvale::sequence({Corvale::string(pad), Corvale::byteString(text),
                                     Corvale::integer(-129), Corvale::float64(0.5)});
      std::string expected = bytes("B5");
      expected += textForm('\xB1', pad);
      expected += textForm('\xB2', text);
      expected += bytes("A1 FF 7F 83 3F E0 00 00 00 00 00 00 84");
      EXPECT_EQ(encode(v), expected);
    }
  }
}

TEST(BinaryWriter, ManySmallFormsAndAFailureBeyondTheFirstBlock) {
  std::vector<Corvale> elements;
  std::string expected = bytes("B5");
  for (int i = 0; i < 5000; ++i) {
    // The three values differ only in their last byte, so a lost, repeated or swapped form changes
    // the output instead of hiding among identical neighbours.
    elements.push_back(Corvale::integer(1000 + i % 3));
    expected += bytes(i % 3 == 0 ? "A1 03 E8" : i % 3 == 1 ? "A1 03 E9" : "A1 03 EA");
  }
  // The vector is passed without a move because it is extended with the refused value below.
  EXPECT_EQ(encode(Corvale::sequence(elements)), expected + bytes("84"));

  // Everything before the refused form reaches the sink, blocks included.
  elements.push_back(big("-5"));
  StringSink sink;
  std::string message = failureOf([&] { write(sink, Corvale::sequence(elements)); });
  EXPECT_NE(message.find("not contains(pr.bigint.flags, Negative)"), std::string::npos) << message;
  // The output expected here is B5 and 5000 forms of three bytes, 15001 bytes, with no closing 84,
  // since the failure comes before the sequence can end.
  EXPECT_EQ(sink.str(), expected);
}

// Forms the writer never produces, read to the value they denote (shown in
// text form), and inputs that end early without failing.
const struct {
  const char* name;
  // Content of up to eight bytes is sign-extended, so A2 FF 00 01 is 0xFF0001 less 2^24, or
  // -65535. From nine bytes on it is unsigned: nine FF bytes are 2^72 - 1. The huge declared
  // length is 10 hex in the ninth group, at shift 56, which makes 2^60 bytes; the string still
  // takes just the two that are there.
  const char* hex;
  const char* text;
  // Checked apart from the text because the text can't tell the kinds apart: A0 05 and a nine-byte
  // form of 5 both print as 5, one signed and one big.
  CorvaleKind kind;
} kDecoded[] = {
    {"bytes after the value are ignored", "91 FF FF", "1", ckSignedInteger},
    {"small 12", "9C", "12", ckSignedInteger},
    {"small -3", "9D", "-3", ckSignedInteger},
    {"small -1", "9F", "-1", ckSignedInteger},
    {"medium -128", "A0 80", "-128", ckSignedInteger},
    {"medium with a needless zero byte", "A1 00 05", "5", ckSignedInteger},
    {"medium 5 in one byte", "A0 05", "5", ckSignedInteger},
    {"eight FF bytes are -1", "A7 FF FF FF FF FF FF FF FF", "-1", ckSignedInteger},
    {"three bytes sign-extended", "A2 FF 00 01", "-65535", ckSignedInteger},
    {"nine FF bytes are unsigned", "A8 FF FF FF FF FF FF FF FF FF", "4722366482869645213695", ckBigInteger},
    {"nine bytes with needless zeros", "A8 00 00 00 00 00 00 00 00 05", "5", ckBigInteger},
    {"big of length zero", "B0 00", "0", ckBigInteger},
    {"big with needless zeros", "B0 03 00 00 07", "7", ckBigInteger},
    {"big of one byte 0x80 stays positive", "B0 01 80", "128", ckBigInteger},
    {"big whose length is negative", "B0 FF FF FF FF FF FF FF FF FF 01", "0", ckBigInteger},
    {"sixteen-byte medium", "AF 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
     "170141183460469231731687303715884105728", ckBigInteger},
    {"record label is stored last", "B4 B3 01 61 91 84", "<a 1>", ckRecord},
    {"set members are sorted", "B6 92 91 84", "#{1 2}", ckSet},
    {"set keeps equal members", "B6 91 91 84", "#{1 1}", ckSet},
    {"set orders signed and big integers together", "B6 A8 00 00 00 00 00 00 00 00 07 95 A0 06 84",
     "#{5 6 7}", ckSet},
    {"later equal key replaces the value", "B7 91 B1 01 61 91 B1 01 62 84", "{1: \"b\"}", ckDictionary},
    {"dictionary keys are sorted", "B7 92 B1 01 62 91 B1 01 61 84", "{1: \"a\", 2: \"b\"}", ckDictionary},
    {"repeated embedded marks set one flag", "86 86 B3 01 78", "#!x", ckSymbol},
    {"embedded members", "B5 86 91 86 86 B5 84 84", "[#!1 #![]]", ckSequence},
    {"float NaN keeps its bits", "82 7F C0 00 01", "nanf", ckFloat},
    {"string cut short takes what remains", "B1 05 61 62", "\"ab\"", ckString},
    {"varint cut off after a continuation", "B1 80", "\"\"", ckString},
    {"varint missing entirely", "B3", "", ckSymbol},
    {"varint with a needless zero group", "B1 80 00", "\"\"", ckString},
    {"huge declared length over a short input", "B2 80 80 80 80 80 80 80 80 10 68 69", "#\"hi\"", ckByteString},
};

TEST(BinaryReader, DecodesEveryForm) {
  for (const auto& c : kDecoded) {
    SCOPED_TRACE(c.name);
    Corvale v = decodeCorvale(bytes(c.hex));
    EXPECT_EQ(v.kind(), c.kind);
    // Comparing text also covers NaN, which a comparison of values would report as different.
    EXPECT_EQ(toText(v), c.text);
  }
}

// The reader accepts a set top bit in a nine-byte form as part of the magnitude, but the writer
// must put a zero byte before it. Reading and writing such input therefore gives ten content bytes
// for nine, and A8 becomes A9.
TEST(BinaryReader, BigIntegersArePositiveAndKeepTheirKind) {
  Corvale v = decodeCorvale(bytes("A8 FF FF FF FF FF FF FF FF FF"));
  ASSERT_EQ(v.kind(), ckBigInteger);
  EXPECT_FALSE(v.asBigInt().negative());
  // Written back in the writer's shortest form: a zero byte before the top bit.
  EXPECT_EQ(hexOf(encode(v)), "A9 00 FF FF FF FF FF FF FF FF FF");
}

// A misplaced end byte or an unused lead byte is a value error; input that
// ends where a byte is due is an input/output error.
const struct {
  const char* name;
  const char* hex;
  // The whole message, compared exactly. A negative length is an error for strings and symbols,
  // while a big integer with a negative length reads as 0 in the table above. Nine FF groups and
  // 01 set all 64 bits, which is the -1 in the message; nine 80 groups and 01 set the top bit
  // alone.
  const char* message;
} kBad[] = {
    {"empty input", "", "cannot read from stream"},
    {"end byte first", "84", "invalid Corvale stream"},
    {"unused 85", "85", "invalid Corvale stream"},
    {"unused 00", "00", "invalid Corvale stream"},
    {"unused 7F", "7F", "invalid Corvale stream"},
    {"unused 87", "87", "invalid Corvale stream"},
    {"unused 8F", "8F", "invalid Corvale stream"},
    {"unused B8", "B8", "invalid Corvale stream"},
    {"unused FF", "FF", "invalid Corvale stream"},
    {"unused byte as an element", "B5 91 C0 84", "invalid Corvale stream"},
    {"record without label", "B4 84", "invalid Corvale stream"},
    {"key without value", "B7 B1 01 61 84", "invalid Corvale stream"},
    {"end byte after an embedded mark", "86 84", "invalid Corvale stream"},
    {"embedded mark at the end", "86 86", "cannot read from stream"},
    {"dictionary cut after a pair", "B7 B1 01 61 91", "cannot read from stream"},
    {"unclosed sequence", "B5 91 92", "cannot read from stream"},
    {"unclosed record", "B4 B3 01 61", "cannot read from stream"},
    {"unclosed set", "B6", "cannot read from stream"},
    {"float cut short", "82 3F C0 00", "cannot read from stream"},
    {"double cut short", "83 3F F8 00 00 00 00 00", "cannot read from stream"},
    {"medium cut short", "A1 00", "cannot read from stream"},
    {"nine-byte medium cut short", "A8 00 00 00 00 00 00 00 00", "cannot read from stream"},
    {"big cut short", "B0 03 01 02", "cannot read from stream"},
    {"big with a huge declared length", "B0 80 80 80 80 80 80 80 80 10 01", "cannot read from stream"},
    {"nested string cut short", "B5 B1 05 61 62", "cannot read from stream"},
    {"negative string length", "B1 FF FF FF FF FF FF FF FF FF 01",
     "value out of range: -1 notin 0 .. 9223372036854775807"},
    {"negative symbol length (tenth group at the sign bit)", "B3 80 80 80 80 80 80 80 80 80 01",
     "value out of range: -9223372036854775808 notin 0 .. 9223372036854775807"},
};

TEST(BinaryReader, RejectsMalformedInput) {
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf([&] { decodeCorvale(bytes(c.hex)); }), c.message);
  }
}

TEST(BinaryReader, EveryUnusedLeadByteIsInvalid) {
  for (int b = 0; b < 256; ++b) {
    // 84 counts as unused here: it is valid as the end of a compound, but not where a value must
    // start.
    bool used = (b >= 0x80 && b <= 0x83) || b == 0x86 || (b >= 0x90 && b <= 0xB7);
    if (used) continue;
    SCOPED_TRACE(b);
    // The padding after the lead byte keeps the input from running out. A reader that wrongly
    // accepted the byte would then not fail merely for want of input, with a different cause to
    // trace.
    std::string in(1, static_cast<char>(b));
    in += bytes("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 84");
    EXPECT_EQ(failureOf([&] { decodeCorvale(in); }), "invalid Corvale stream");
  }
}

// A varint that the input cuts off is no failure here: the groups gathered so far are the result,
// so a lone FF gives 127 and empty input gives 0.
TEST(BinaryReader, ReadVarintWrapsAndStopsAfterElevenGroups) {
  const struct {
    const char* hex;
    std::int64_t value;
    // Bytes consumed, which must stop right after the varint: for 00 05 one byte is taken and the
    // 05 is left for the next read. In the last case the twelfth byte stays unread although the
    // eleventh still has its continuation bit set.
    std::uint64_t taken;
  } cases[] = {
      {"", 0, 0},
      {"00 05", 0, 1},
      {"AC 02", 300, 2},
      {"80", 0, 1},
      {"FF", 127, 1},
      {"80 00", 0, 2},
      {"FF FF FF FF FF FF FF FF 7F", std::numeric_limits<std::int64_t>::max(), 9},
      // The tenth group lands at shift 63: only its lowest bit survives.
      {"FF FF FF FF FF FF FF FF FF 01", -1, 10},
      {"80 80 80 80 80 80 80 80 80 7E", 0, 10},
      // The eleventh group lands at shift 70 modulo 64.
      {"80 80 80 80 80 80 80 80 80 80 03", 192, 11},
      {"80 80 80 80 80 80 80 80 80 80 80 05", 0, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    std::string in = bytes(c.hex);
    BinaryInput cursor(in);
    EXPECT_EQ(readVarint(cursor), c.value);
    EXPECT_EQ(cursor.position(), c.taken);
  }
}

// A source that refuses to serve more than it has: a reader that reserved
// memory for a declared length would ask the allocator for exabytes here.
TEST(BinaryReader, DeclaredLengthsAreCappedAtTheInput) {
  // The length is eight FF groups and 7F, or 2^63 - 1, the largest that is not negative, so it
  // passes the range check and reaches the code that takes the text.
  std::string in = bytes("B1 FF FF FF FF FF FF FF FF 7F") + "abc";
  EXPECT_EQ(decodeCorvale(in).text(), "abc");
  // The same bytes arrive again in pieces through a source, because a cap that worked only with
  // the whole input in hand would leave this route uncovered.
  StringSource source(in, 2);
  BinaryInput buffered(source, 3);
  EXPECT_EQ(decodeCorvale(buffered).text(), "abc");
}

TEST(BinaryReader, ByteSourceGivesTheSameResultsAndStopsAfterTheValue) {
  // Pieces of one byte split every multi-byte form at each of its bytes, pieces of three split
  // some forms part way, and 4096 hands over any of the table inputs at once.
  for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(4096)}) {
    SCOPED_TRACE(chunk);
    for (const auto& c : kDecoded) {
      SCOPED_TRACE(c.name);
      std::string in = bytes(c.hex);
      StringSource source(in, chunk);
      BinaryInput buffered(source, chunk == 1 ? 1 : 7);
      EXPECT_EQ(toText(decodeCorvale(buffered)), c.text);
    }
    for (const auto& c : kBad) {
      SCOPED_TRACE(c.name);
      std::string in = bytes(c.hex);
      StringSource source(in, chunk);
      BinaryInput buffered(source, 5);
      // Failures must keep their exact messages too, so that the way the input arrives can't turn
      // a value error into an input error.
      EXPECT_EQ(failureOf([&] { decodeCorvale(buffered); }), c.message);
    }
  }
  // Successive values from one source.
  std::string in = bytes("B5 91 84 B1 02 68 69 83 3F F8 00 00 00 00 00 00 9F");
  // Pieces of two bytes do not line up with the values: the first value is three bytes long, so
  // its end falls inside the second piece.
  StringSource source(in, 2);
  BinaryInput buffered(source, 3);
  EXPECT_EQ(toText(decodeCorvale(buffered)), "[1]");
  // The position counts the bytes the value used, B5 91 84, not the four that two pieces from the
  // source would bring. The next decode starts from there.
  EXPECT_EQ(buffered.position(), 3u);
  EXPECT_EQ(toText(decodeCorvale(buffered)), "\"hi\"");
  EXPECT_EQ(toText(decodeCorvale(buffered)), "1.5");
  EXPECT_EQ(toText(decodeCorvale(buffered)), "-1");
  // After four values the source is empty, which reads the same as empty input.
  EXPECT_EQ(failureOf([&] { decodeCorvale(buffered); }), "cannot read from stream");
}

// Compounds of every size around the point where the reader moves members
// from its shared stack to a vector of their own, nested in one another.
TEST(BinaryReader, CompoundsOfAnySizeKeepTheirMembers) {
  // The sizes bracket 32 and go well past it, and 0 covers compounds that close at once.
  for (std::size_t n : {0, 1, 31, 32, 33, 64, 129, 1000}) {
    SCOPED_TRACE(n);
    std::string items, text;
    for (std::size_t i = 0; i < n; ++i) {
      auto k = static_cast<std::int64_t>(n - i);  // descending: sets must sort
      items += encode(Corvale::integer(k));
      text += (i ? " " : "") + std::to_string(k);
    }
    // The members are the numbers 1 to n without repeats, so the set's expected text is simply
    // those numbers ascending, while the sequence and the record keep the descending order of the
    // input.
    std::string sorted;
    for (std::size_t i = 1; i <= n; ++i) sorted += (i > 1 ? " " : "") + std::to_string(i);
    EXPECT_EQ(toText(decodeCorvale(bytes("B5") + items + bytes("84"))), "[" + text + "]");
    EXPECT_EQ(toText(decodeCorvale(bytes("B6") + items + bytes("84"))), "#{" + sorted + "}");
    EXPECT_EQ(toText(decodeCorvale(bytes("B4 B3 01 6C") + items + bytes("84"))),
              "<l" + std::string(n ? " " : "") + text + ">");
    // A sequence of n sequences of n members each, and a dictionary of them.
    std::string outer = bytes("B5"), dict = bytes("B7"), outerText = "[", dictText = "{";
    // The limit of 70 keeps the largest case to 70 inner sequences of 1000 members, 70,000 in all,
    // where a full square would be a million.
    for (std::size_t i = 0; i < n && i < 70; ++i) {
      outer += bytes("B5") + items + bytes("84");
      // The keys go in ascending, so the order in which dictText is built is also the sorted order
      // the reader must produce.
      dict += encode(Corvale::integer(static_cast<std::int64_t>(i))) + bytes("B5") + items + bytes("84");
      outerText += (i ? " [" : "[") + text + "]";
      dictText += (i ? ", " : "") + std::to_string(i) + ": [" + text + "]";
    }
    EXPECT_EQ(toText(decodeCorvale(outer + bytes("84"))), outerText + "]");
    EXPECT_EQ(toText(decodeCorvale(dict + bytes("84"))), dictText + "}");
    // A failure deep inside leaves nothing behind for the next decode.
    EXPECT_EQ(failureOf([&] { decodeCorvale(outer + bytes("B5") + items + bytes("85")); }),
              "invalid Corvale stream");
    EXPECT_EQ(toText(decodeCorvale(bytes("B5") + items + bytes("84"))), "[" + text + "]");
  }
}

// Builds depth openings, the integer 1 and depth end bytes. An opening may carry bytes of its own,
// such as a record's label or a dictionary's key, so that the next level becomes a field or a
// value: nested(2, "B7 91") gives B7 91 B7 91 91 84 84, which is {1: {1: 1}}.
std::string nested(std::size_t depth, const char* open = "B5") {
  std::string in;
  std::string o = bytes(open);
  for (std::size_t i = 0; i < depth; ++i) in += o;
  in += bytes("91");
  // One end byte per level, however many bytes the opening has.
  in.append(depth, '\x84');
  return in;
}

TEST(BinaryReader, NestingStopsAtTheBound) {
  // Just within the bound: every walk (reader, writers, comparison) fits the
  // stack, sanitizer builds included.
  const std::size_t deepest = kMaxDepth - 1;
  for (const char* open : {"B5", "B6", "B4 B3 01 61", "B7 91"}) {
    SCOPED_TRACE(open);
    std::string in = nested(deepest, open);
    Corvale v = decodeCorvale(in);
    // Byte equality can be asked for because nested uses just the forms the writer itself would
    // choose.
    EXPECT_EQ(encode(v), in);
    EXPECT_TRUE(v == decodeCorvale(in));
    // Comparing equal values can't stop early at a difference, so both comparisons have to go all
    // the way down.
    EXPECT_FALSE(v < decodeCorvale(in));
    // For sequences the full text is easy to spell out. For the other kinds the size alone shows
    // that the text writer got through every level.
    if (std::string(open) == "B5")
      EXPECT_EQ(toText(v), std::string(deepest, '[') + "1" + std::string(deepest, ']'));
    else
      EXPECT_EQ(toText(v).size() > deepest, true);
  }

  // 86 B5 is added here to show that a mark between two levels does not keep the inner one from
  // being counted.
  for (const char* open : {"B5", "B6", "86 B5", "B4 B3 01 61", "B7 91"}) {
    SCOPED_TRACE(open);
    // kMaxDepth is the first depth refused, one more than the deepest accepted above, so the two
    // loops pin the bound exactly. The million shows that far deeper input ends in the same stop.
    for (std::size_t depth : {std::size_t(kMaxDepth), std::size_t(1000000)}) {
      std::string deep = nested(depth, open);
      EXPECT_THROW(decodeCorvale(deep), NestingStop);
    }
  }
  // Unclosed: the stop comes before the end of the input is noticed.
  EXPECT_THROW(decodeCorvale(std::string(1000000, '\xB5')), NestingStop);
  // A run of embedded marks is one flag, not nesting.
  std::string marks(100000, '\x86');
  // The marks need a value after them, or the input would end where one is due.
  marks += bytes("91");
  EXPECT_EQ(toText(decodeCorvale(marks)), "#!1");
}

TEST(BinaryReader, LargeSetsAndDictionariesAreBuiltSorted) {
  const std::size_t n = 200000;
  std::string set = bytes("B6");
  std::string dict = bytes("B7");
  for (std::size_t i = 0; i < n; ++i) {
    // Descending, so that one-at-a-time insertion would walk the whole set.
    auto k = static_cast<std::int64_t>(n - i);
    StringSink item;
    write(item, Corvale::integer(k));
    set += item.str();
    dict += item.str();
    // Every key gets the value 0.
    dict += bytes("90");
  }
  set += '\x84';
  dict += '\x84';
  Corvale s = decodeCorvale(set);
  // Asserted before the loop below, which would otherwise index past the end of a shorter result.
  ASSERT_EQ(s.elements().size(), n);
  Corvale d = decodeCorvale(dict);
  ASSERT_EQ(d.entries().size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    // The keys went in from 200000 down to 1, so index i must hold i + 1. An assertion stops at
    // the first wrong place instead of reporting up to 200000 of them.
    ASSERT_EQ(s.elements()[i].asInt(), static_cast<std::int64_t>(i + 1));
    ASSERT_EQ(d.entries()[i].key.asInt(), static_cast<std::int64_t>(i + 1));
  }
}

// Random values of every kind that the reader builds, big integers on both
// sides of 2^63 included.
class Generator {
 public:
  // A fixed seed gives the same values on every run with the same standard library. The engine's
  // output is set by the standard but that of the distributions is not, so another library may
  // generate other values.
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  // The depth falls by one with each compound, and at 0 only scalars are made, which ends the
  // recursion. Above that about one value in three is a compound, and about one in ten of all
  // values is marked embedded.
  Corvale value(int depth) {
    Corvale v = depth > 0 && pick(3) == 0 ? compound(depth - 1) : scalar();
    if (pick(10) == 0) v.setEmbedded(true);
    return v;
  }

 private:
  std::uint64_t bits() { return std::uniform_int_distribution<std::uint64_t>()(rng_); }
  // Gives 0 to n - 1. n must not be 0, since n - 1 would wrap round to the largest unsigned value.
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  std::string text() {
    // One string in five may have up to 299 bytes, enough for two-byte lengths. The others have at
    // most five, so that equal strings turn up.
    std::string s(pick(5) == 0 ? pick(300) : pick(6), '\0');
    // A quarter of the bytes can take any value, zero and invalid UTF-8 included; the rest come
    // from the letters a to e.
    for (auto& c : s) c = static_cast<char>(pick(4) == 0 ? pick(256) : 'a' + pick(5));
    return s;
  }

  Corvale scalar() {
    switch (pick(9)) {
      case 0: return Corvale::boolean(pick(2));
      // Raw bits reach NaNs, infinities and denormals. About one float in 256 has the exponent of
      // a NaN or an infinity, which is why the test below must allow for NaN.
      case 1: return floatBits(static_cast<std::uint32_t>(bits()));
      case 2: return doubleBits(bits());
      case 3: {
        int shift = static_cast<int>(pick(64));
        // Without the shift nearly all values would need seven or eight bytes. Shifting right by 0
        // to 63 while keeping the sign spreads them over all widths; at 63 just 0 or -1 is left.
        return Corvale::integer(static_cast<std::int64_t>(bits()) >> shift);
      }
      case 4: {
        // Around 2^63 now and then, where the kind read back changes.
        unsigned shift = pick(3) == 0 ? 62 + pick(2) : pick(260);
        BigInteger b = initBigInt(1);
        b.shl(shift);
        // Moves the power of two by -1000 to 999. With a shift of 63 the result falls between 2^63
        // - 1000 and 2^63 + 999, on both sides of the point where the kind read back changes.
        b += static_cast<std::int32_t>(pick(2000)) - 1000;
        // The writer refuses negative big integers, and small powers do go below zero: 2^3 - 1000
        // is -992. Those are replaced by a number from 0 to 999.
        if (b.negative()) b = BigInteger(static_cast<std::int64_t>(pick(1000)));
        return Corvale::bigInteger(std::move(b));
      }
      case 5: return Corvale::string(text());
      case 6: return Corvale::byteString(text());
      case 7: return Corvale::symbol(text());
      // The range -20 to 19 takes in the one-byte integers and their neighbours, and is narrow
      // enough for members and keys to repeat.
      default: return Corvale::integer(static_cast<std::int64_t>(pick(40)) - 20);
    }
  }

  Corvale compound(int depth) {
    std::vector<Corvale> items;
    unsigned n = pick(6);
    for (unsigned i = 0; i < n; ++i) items.push_back(value(depth));
    switch (pick(4)) {
      // The extra item is the label, stored last, so a record has one even when n is 0; the writer
      // would refuse it otherwise. The label can be a value of any generated kind.
      case 0: items.push_back(value(depth)); return Corvale::record(std::move(items));
      case 1: return Corvale::sequence(std::move(items));
      case 2: {
        Corvale s = Corvale::setOfSorted();
        for (auto& m : items) incl(s, m);
        return s;
      }
      default: {
        Corvale d = Corvale::dictionaryOfSorted();
        // When a key repeats, the later value takes the place of the earlier one, so the
        // dictionary may end up with fewer than n entries.
        for (auto& k : items) setEntry(d, k, value(depth));
        return d;
      }
    }
  }

  std::mt19937 rng_;
};

// What the reader gives back for a written value: big integers below 2^63
// turn into signed integers, and sets and dictionaries are whatever inserting
// the members one at a time, in the order written, makes of them (a big and a
// signed integer of one number are distinct keys until both come back signed).
Corvale expectedBack(const Corvale& v) {
  Corvale out;
  switch (v.kind()) {
    case ckBigInteger:
      // 2^63 - 1 turns into a signed integer, while 2^63 does not fit and stays as it is.
      out = v.asBigInt().fitsInt64() ? Corvale::integer(v.asBigInt().toInt64()) : v;
      break;
    case ckRecord:
    case ckSequence: {
      std::vector<Corvale> items;
      // Members are converted too, because a big integer can sit at any depth, in labels and keys
      // as well.
      for (const auto& e : v.elements()) items.push_back(expectedBack(e));
      out = v.kind() == ckRecord ? Corvale::record(std::move(items)) : Corvale::sequence(std::move(items));
      break;
    }
    case ckSet:
      out = Corvale::setOfSorted();
      // Members are converted before they are inserted, since the conversion can change which of
      // them are equal. A set with a signed 7 and a big 7 has two members as written, but both
      // convert to the signed 7.
      for (const auto& m : v.elements()) incl(out, expectedBack(m));
      break;
    case ckDictionary:
      out = Corvale::dictionaryOfSorted();
      for (const auto& e : v.entries()) setEntry(out, expectedBack(e.key), expectedBack(e.value));
      break;
    default: out = v;
  }
  // The rebuilt values start without the mark, so it is copied over at every level, members
  // included.
  out.setEmbedded(v.embedded());
  return out;
}

// Looks at the value itself, then at its members, with both the key and the value of each
// dictionary entry, and stops at the first match.
bool holdsKind(const Corvale& v, CorvaleKind k) {
  if (v.kind() == k) return true;
  switch (v.kind()) {
    case ckRecord:
    case ckSequence:
    case ckSet:
      for (const auto& e : v.elements())
        if (holdsKind(e, k)) return true;
      return false;
    case ckDictionary:
      for (const auto& e : v.entries())
        if (holdsKind(e.key, k) || holdsKind(e.value, k)) return true;
      return false;
    default: return false;
  }
}

TEST(BinaryRoundTrip, GeneratedValuesComeBackEqual) {
  Generator gen(20240601);
  int compared = 0, signedBack = 0;
  for (int i = 0; i < 3000; ++i) {
    Corvale v = gen.value(4);
    std::string once = encode(v);
    Corvale back = decodeCorvale(once);
    Corvale want = expectedBack(v);
    // Compared as encodings first, so that values holding NaNs are checked as well. The text of
    // the generated value is printed on failure to show which one it was.
    ASSERT_EQ(hexOf(encode(back)), hexOf(encode(want))) << toText(v);
    // Read back once more, the encoding is a fixed point.
    ASSERT_EQ(hexOf(encode(decodeCorvale(encode(back)))), hexOf(encode(back))) << toText(v);
    // NaN equals nothing, so values holding one are compared by encoding only.
    if (!holdsNaN(v)) {
      ASSERT_TRUE(back == want) << toText(v) << " came back as " << toText(back);
      ++compared;
    }
    // Counts the values in which every big integer came back signed. One that still holds a big
    // integer of 2^63 or more is left out, even if others in it changed.
    if (holdsKind(v, ckBigInteger) && !holdsKind(back, ckBigInteger)) ++signedBack;
    // Over a source served in small pieces, the same value.
    StringSource source(once, 1 + static_cast<std::size_t>(i % 5));
    BinaryInput buffered(source, 4);
    // The piece size runs from one to five bytes with i, so the splits fall in different places
    // from value to value.
    ASSERT_EQ(hexOf(encode(decodeCorvale(buffered))), hexOf(encode(back)));
  }
  EXPECT_GT(compared, 1000);  // the generator must not produce NaNs everywhere
  EXPECT_GT(signedBack, 50);  // nor miss big integers below 2^63
}

}  // namespace
}  // namespace corvale
