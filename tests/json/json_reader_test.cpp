// The JSON reader: what each input reads as, the exact message and position
// of every syntax error, and the same results however the input arrives in
// pieces across the reader's buffer refills.
#include "corvale/json/json_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <string_view>

#include "corvale/error.hpp"
#include "corvale/json/internal/json_parser.hpp"
#include "corvale/stream.hpp"

namespace corvale {
namespace {

using namespace std::string_literals;

// An unambiguous rendering of a tree, independent of the JSON writer: i: for
// integers, f: for floats (shortest exact text), s: for strings with every
// byte outside printable ASCII, the quote and the backslash as \xHH.
void dumpBytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += '"';
}

void dump(std::string& out, const JsonNode& n) {
  switch (n.kind()) {
    case JsonKind::jkNull: out += "null"; break;
    case JsonKind::jkBoolean: out += n.asBool() ? "true" : "false"; break;
    case JsonKind::jkInteger: out += "i:" + std::to_string(n.asInt()); break;
    case JsonKind::jkFloat: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, n.asDouble());
      out += "f:";
      out.append(buf, r.ptr);
      break;
    }
    case JsonKind::jkString:
      out += "s:";
      dumpBytes(out, n.text());
      break;
    case JsonKind::jkArray: {
      out += '[';
      bool first = true;
      for (const JsonNode& item : n.items()) {
        if (!first) out += ',';
        first = false;
        dump(out, item);
      }
      out += ']';
      break;
    }
    case JsonKind::jkObject: {
      out += '{';
      bool first = true;
      for (const JsonMember& m : n.members()) {
        if (!first) out += ',';
        first = false;
        EXPECT_EQ(m.key.kind(), JsonKind::jkString);
        dumpBytes(out, m.key.text());
        out += ':';
        dump(out, m.value);
      }
      out += '}';
      break;
    }
  }
}

std::string dump(const JsonNode& n) {
  std::string out;
  dump(out, n);
  return out;
}

// The dump of the document, or "!" and the failure's message.
std::string outcome(std::string_view input, std::size_t chunk = SIZE_MAX) {
  StringSource source(input, chunk);
  try {
    return dump(readJsonDocument(source));
  } catch (const CorvaleError& e) {
    return "!"s + e.what();
  }
}

// Every case is read whole and in pieces of 1, 2 and 5 bytes, so that each
// token, escape, line break and byte order mark is also met split across
// refills.
void expectOutcome(std::string_view input, std::string_view expected) {
  for (std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
    SCOPED_TRACE(chunk == SIZE_MAX ? "whole input" : "pieces of " + std::to_string(chunk));
    EXPECT_EQ(outcome(input, chunk), expected);
  }
}

struct Case {
  const char* name;
  std::string input;
  const char* expected;
};

// Keywords, whitespace, comments, the byte order mark and the NUL end.
const Case kLexical[] = {
    {"null", "null", "null"},
    {"true", "true", "true"},
    {"false", "false", "false"},
    {"whitespace around", " \t\r\n 1 \n\r", "i:1"},
    {"line comment before", "// note\n1", "i:1"},
    {"line comment after, no line break", "1 // note", "i:1"},
    {"line comment ended by CR", "// a\r1", "i:1"},
    {"block comment", "/* a */1", "i:1"},
    {"empty block comment", "/**/1", "i:1"},
    {"block comment of stars", "/***/1", "i:1"},
    {"star and slash apart inside a block", "/* * / */1", "i:1"},
    {"block comment with line breaks", "/*\n\r\n\r*/1", "i:1"},
    {"unterminated block comment after the value", "1 /* open", "i:1"},
    {"comments between tokens", "[1/*a*/,/*b*/2//c\n]", "[i:1,i:2]"},
    {"comments around a colon", "{\"a\"/*x*/:/*y*/1}", "{\"a\":i:1}"},
    {"byte order mark", "\xEF\xBB\xBF" "1", "i:1"},
    {"byte order mark and whitespace", "\xEF\xBB\xBF \n[]", "[]"},
    {"NUL ends the document", "[1]\0garbage ]]"s, "[i:1]"},
    {"NUL right after a scalar", "12\0" "3"s, "i:12"},
    {"NUL after a comment opener", "1 /*\0*/ x"s, "i:1"},
};

TEST(JsonReader, ReadsKeywordsAroundWhitespaceCommentsAndMarks) {
  for (const auto& c : kLexical) {
    SCOPED_TRACE(c.name);
    expectOutcome(c.input, c.expected);
  }
}

// Number tokens: integers in the 64-bit range, strings beyond it and for
// texts with no digit, floats correctly rounded whatever their length.
const Case kNumbers[] = {
    {"zero", "0", "i:0"},
    {"minus zero is the integer 0", "-0", "i:0"},
    {"leading zeros", "007", "i:7"},
    {"negative leading zeros", "-007", "i:-7"},
    {"eighteen digits", "999999999999999999", "i:999999999999999999"},
    {"negative eighteen digits", "-999999999999999999", "i:-999999999999999999"},
    {"nineteen digits", "1000000000000000000", "i:1000000000000000000"},
    {"sixteen integer digits and a fraction", "1234567812345678.5", "f:1234567812345678.5"},
    {"largest integer", "9223372036854775807", "i:9223372036854775807"},
    {"one beyond", "9223372036854775808", "s:\"9223372036854775808\""},
    {"smallest integer", "-9223372036854775808", "i:-9223372036854775808"},
    {"one below", "-9223372036854775809", "s:\"-9223372036854775809\""},
    {"2^64", "18446744073709551616", "s:\"18446744073709551616\""},
    {"leading zeros do not push out of range", "000000000000000000000009223372036854775807",
     "i:9223372036854775807"},
    {"forty digits", "1234567890123456789012345678901234567890",
     "s:\"1234567890123456789012345678901234567890\""},
    {"minus alone", "-", "s:\"-\""},
    {"point alone", ".", "f:0"},
    {"minus point", "-.", "f:-0"},
    {"fraction without integer digits", ".5", "f:0.5"},
    {"negative fraction without integer digits", "-.25", "f:-0.25"},
    {"trailing point", "1.", "f:1"},
    {"one point zero", "1.0", "f:1"},
    {"exponent zero", "1e0", "f:1"},
    {"point and exponent, no digits", ".e5", "f:0"},
    {"point and e", ".e", "s:\"0.e\""},
    {"point, e and sign", ".e+", "s:\"0.e+\""},
    {"minus, point and e", "-.e", "s:\"-0.e\""},
    {"ends in e", "1e", "s:\"1e\""},
    {"ends in E and sign", "1E-", "s:\"1E-\""},
    {"ends in e and plus", "2.5e+", "s:\"2.5e+\""},
    {"minus then e", "-e5", "s:\"-e5\""},
    {"minus then E", "-E", "s:\"-E\""},
    {"exponent", "1e5", "f:1e+05"},
    {"capital E and plus", "1E+2", "f:100"},
    {"negative exponent", "2.5e-3", "f:0.0025"},
    {"leading zeros in a float", "00.5", "f:0.5"},
    {"minus zero float", "-0.0", "f:-0"},
    {"overflow", "1e400", "f:inf"},
    {"negative overflow", "-1e400", "f:-inf"},
    {"just past the largest double rounds up", "1.7976931348623159e308", "f:inf"},
    {"largest double", "1.7976931348623157e308", "f:1.7976931348623157e+308"},
    {"underflow", "1e-400", "f:0"},
    {"negative underflow", "-1e-400", "f:-0"},
    {"below half the least subnormal", "2e-324", "f:0"},
    {"least subnormal", "3e-324", "f:5e-324"},
    {"zero mantissa, huge exponent", "0e999999999999999999999", "f:0"},
    {"zero mantissa, huge negative exponent", "-0.000e-99999999999999999999", "f:-0"},
    {"exact decimal of 0.1", "0.1000000000000000055511151231257827021181583404541015625", "f:0.1"},
    {"halfway between doubles, ties to even", "9007199254740993", "i:9007199254740993"},
    {"halfway float rounds to even", "9007199254740993.0", "f:9007199254740992"},
    {"just above halfway", "9007199254740993.0000000000000000000000000001", "f:9007199254740994"},
    {"leading zeros of the fraction offset by the exponent",
     "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001e100",
     "f:1e-06"},
    {"number in an array", "[-1,2.5,-]", "[i:-1,f:2.5,s:\"-\"]"},
};

TEST(JsonReader, ClassifiesNumberTokens) {
  for (const auto& c : kNumbers) {
    SCOPED_TRACE(c.name);
    expectOutcome(c.input, c.expected);
  }
}

// A number followed by a delimiter in the same buffer is read where it lies
// rather than collected; both routes must classify every token alike.
TEST(JsonReader, ClassifiesNumberTokensBeforeDelimiters) {
  for (const auto& c : kNumbers) {
    if (c.input.front() == '[') continue;  // already a whole array
    SCOPED_TRACE(c.name);
    std::string element = c.expected;
    expectOutcome("[" + c.input + "," + c.input + "]", "[" + element + "," + element + "]");
    expectOutcome("{\"n\":" + c.input + " }", "{\"n\":" + element + "}");
  }
}

TEST(JsonReader, RoundsFloatsOfTensOfThousandsOfDigits) {
  // Exponents far beyond the double range that the digits pull back in.
  const std::string zeros(40000, '0');
  EXPECT_EQ(outcome("0." + zeros + "1e40001"), "f:1");
  EXPECT_EQ(outcome("-1" + zeros + "e-40000"), "f:-1");
  EXPECT_EQ(outcome("1" + zeros + ".5e-40000"), "f:1");
  EXPECT_EQ(outcome("0." + zeros + "1e40000"), "f:0.1");
  EXPECT_EQ(outcome("1" + zeros), "s:\"1" + zeros + "\"");
  // Past the first few hundred digits only whether a digit is nonzero
  // matters: this sits just above a halfway point, so it rounds up.
  EXPECT_EQ(outcome("9007199254740993." + zeros + "1"), "f:9007199254740994");
  EXPECT_EQ(outcome("9007199254740993." + zeros), "f:9007199254740992");
}

// The public decimal-to-binary corpus: every float token reads as the
// correctly rounded double its line gives. Each file is read as one array, so
// the tokens also cross many buffer refills.
TEST(JsonReader, MatchesTheDecimalCorpus) {
  std::size_t checked = 0;
  const auto dir = std::filesystem::path(CORVALE_TEST_DATA) / "numbers/data";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path());
    std::vector<std::uint64_t> bits;
    std::vector<std::string> texts;
    std::string doc = "[";
    std::string f16, f32, f64, text;
    while (in >> f16 >> f32 >> f64 >> text) {
      if (text.find_first_of(".eE") == std::string::npos) continue;  // an integer token
      bits.push_back(std::stoull(f64, nullptr, 16));
      texts.push_back(text);
      doc += text;
      doc += ',';
    }
    doc += ']';
    StringSource source(doc);
    JsonNode root = readJsonDocument(source);
    ASSERT_EQ(root.size(), bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
      const JsonNode& n = root.items()[i];
      ASSERT_EQ(n.kind(), JsonKind::jkFloat) << texts[i];
      std::uint64_t got;
      double d = n.asDouble();
      std::memcpy(&got, &d, sizeof got);
      EXPECT_EQ(got, bits[i]) << texts[i];
    }
    checked += bits.size();
  }
  EXPECT_GT(checked, 25000u) << "the decimal corpus is incomplete";  // it holds some 29,000
}

// String content: escapes, surrogate pairs, backslashes that escape nothing,
// raw line breaks and raw bytes.
const Case kStrings[] = {
    {"empty", "\"\"", "s:\"\""},
    {"plain", "\"abc\"", "s:\"abc\""},
    {"quote, backslash, slash, apostrophe", R"("\"\\\/\'")", R"(s:"\x22\x5c/'")"},
    {"control escapes", R"("\b\f\n\r\t\v")", R"(s:"\x08\x0c\x0a\x0d\x09\x0b")"},
    {"one, two and three byte escapes", R"("\u0041\u00e9\u20AC\u07FF\uFFFF")",
     R"(s:"A\xc3\xa9\xe2\x82\xac\xdf\xbf\xef\xbf\xbf")"},
    {"escape of zero gives a NUL", R"("a\u0000b")", R"(s:"a\x00b")"},
    {"mixed-case hex digits", R"("\u00Ff\u00fF")", R"(s:"\xc3\xbf\xc3\xbf")"},
    {"surrogate pair", R"("\uD83D\uDE00")", R"(s:"\xf0\x9f\x98\x80")"},
    {"lowest surrogate pair", R"("\uD800\uDC00")", R"(s:"\xf0\x90\x80\x80")"},
    {"highest surrogate pair", R"("\udbff\udfff")", R"(s:"\xf4\x8f\xbf\xbf")"},
    {"lone low surrogate", R"("\uDC00x")", R"(s:"\xed\xb0\x80x")"},
    {"low surrogate after a complete pair", R"("\uD800\uDC00\uDC00")",
     R"(s:"\xf0\x90\x80\x80\xed\xb0\x80")"},
    {"unknown escape keeps the backslash", R"("\x41")", R"(s:"\x5cx41")"},
    {"capital U is no escape", R"("\U0041")", R"(s:"\x5cU0041")"},
    {"backslash before a raw tab", "\"\\\t\"", R"(s:"\x5c\x09")"},
    {"backslash before a raw LF", "\"\\\n\"", R"(s:"\x5c\x0a")"},
    {"backslash before a raw CR LF", "\"\\\r\n\"", R"(s:"\x5c\x0d")"},
    {"unknown escape then an escaped quote", R"("\q\"")", R"(s:"\x5cq\x22")"},
    {"double backslash then u", R"("\\u0041")", R"(s:"\x5cu0041")"},
    {"raw tab and control bytes stay", "\"a\tb\x01\x1f\x7f\"", R"(s:"a\x09b\x01\x1f\x7f")"},
    {"raw LF", "\"a\nb\"", R"(s:"a\x0ab")"},
    {"raw CR", "\"a\rb\"", R"(s:"a\x0db")"},
    {"raw CR LF is one CR", "\"a\r\nb\"", R"(s:"a\x0db")"},
    {"raw LF CR is two bytes", "\"a\n\rb\"", R"(s:"a\x0a\x0db")"},
    {"raw CR CR LF", "\"\r\r\n\"", R"(s:"\x0d\x0d")"},
    {"bytes above 0x7F unchecked", "\"\xC3\xA9\xFF\xC0\x80\"", R"(s:"\xc3\xa9\xff\xc0\x80")"},
    {"escaped CR LF stays two bytes", R"("\r\n")", R"(s:"\x0d\x0a")"},
};

TEST(JsonReader, BuildsStringContent) {
  for (const auto& c : kStrings) {
    SCOPED_TRACE(c.name);
    expectOutcome(c.input, c.expected);
  }
}

// Arrays and objects: trailing commas, insertion order, repeated keys.
const Case kStructures[] = {
    {"empty array", "[]", "[]"},
    {"empty object", "{}", "{}"},
    {"array with trailing comma", "[1,2,]", "[i:1,i:2]"},
    {"object with trailing comma", "{\"a\":1,}", "{\"a\":i:1}"},
    {"nested", "[[],[[]],{\"a\":[{}]}]", "[[],[[]],{\"a\":[{}]}]"},
    {"insertion order kept", "{\"b\":1,\"a\":2,\"c\":3}", "{\"b\":i:1,\"a\":i:2,\"c\":i:3}"},
    {"repeated key replaces in place", "{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":i:3,\"b\":i:2}"},
    {"key repeated three times", "{\"k\":1,\"x\":0,\"k\":2,\"k\":[3]}", "{\"k\":[i:3],\"x\":i:0}"},
    {"escaped and raw spelling of one key", "{\"\\u0061\":1,\"a\":2}", "{\"a\":i:2}"},
    {"keys differing in case are distinct", "{\"a\":1,\"A\":2}", "{\"a\":i:1,\"A\":i:2}"},
    {"empty key", "{\"\":null}", "{\"\":null}"},
    {"key with a NUL", "{\"a\\u0000\":1,\"a\":2}", "{\"a\\x00\":i:1,\"a\":i:2}"},
    // Keys of up to 14 bytes are kept inline and compared whole; longer ones
    // live apart. Neither form may match the other or a near twin.
    {"14- and 15-byte keys with one prefix, each repeated",
     "{\"abcdefghijklmn\":1,\"abcdefghijklmno\":2,\"abcdefghijklmn\":3,\"abcdefghijklmno\":4}",
     "{\"abcdefghijklmn\":i:3,\"abcdefghijklmno\":i:4}"},
    {"keys differing only in their last byte",
     "{\"abcdefghijklmX\":1,\"abcdefghijklmY\":2,\"abcdefghijklmnopX\":3,\"abcdefghijklmnopY\":4}",
     "{\"abcdefghijklmX\":i:1,\"abcdefghijklmY\":i:2,\"abcdefghijklmnopX\":i:3,"
     "\"abcdefghijklmnopY\":i:4}"},
    {"key of 14 NULs and the empty key",
     "{\"\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\":1,\"\":2,\"\":3}",
     "{\"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\":i:1,\"\":i:3}"},
    {"escaped spelling of a long key", "{\"\\u0061bcdefghijklmnopq\":1,\"abcdefghijklmnopq\":2}",
     "{\"abcdefghijklmnopq\":i:2}"},
    {"lone string document", "\"s\"", "s:\"s\""},
    {"scalars in an array", "[true,false,null,\"x\",1.5]", "[true,false,null,s:\"x\",f:1.5]"},
};

// Plain runs are scanned many bytes at a time: an escape, a raw line break or
// the closing quote at any offset within or across those windows must stop
// the run exactly there, as the content and the line count after it show.
TEST(JsonReader, StopsAPlainRunAtEveryOffset) {
  const struct {
    const char* name;
    std::string raw;
    const char* content;
    bool breaksLine;
  } kStops[] = {
      {"closing quote", "", "", false},
      {"escaped quote", "\\\"", "\"", false},
      {"escaped backslash", "\\\\", "\\", false},
      {"raw LF", "\n", "\n", true},
      {"raw CR LF", "\r\n", "\r", true},
      {"raw CR", "\r", "\r", true},
  };
  for (const auto& stop : kStops) {
    for (std::size_t at = 0; at < 40; ++at) {
      SCOPED_TRACE(std::string(stop.name) + " at " + std::to_string(at));
      std::string head(at, 'h'), tail(40 - at, 't');
      for (std::size_t i = 0; i < at; ++i) head[i] = static_cast<char>('a' + i % 26);
      std::string input = "[\"" + head + stop.raw + tail + "\",7]";
      StringSource source(input);
      JsonNode root = readJsonDocument(source);
      ASSERT_EQ(root.kind(), JsonKind::jkArray);
      ASSERT_EQ(root.size(), 2u);
      EXPECT_EQ(root.items()[0].text(), head + stop.content + tail);
      EXPECT_EQ(root.items()[1].asInt(), 7);

      std::string bad = "[\"" + head + stop.raw + tail + "\" x";
      std::size_t lineStart = stop.breaksLine ? 2 + at + stop.raw.size() : 0;
      std::string where = "(" + std::to_string(stop.breaksLine ? 2 : 1) + ", " +
                          std::to_string(bad.size() - lineStart) + ")";
      EXPECT_EQ(outcome(bad), "!" + where + " Error: ] expected");
    }
  }
}

TEST(JsonReader, BuildsArraysAndObjects) {
  for (const auto& c : kStructures) {
    SCOPED_TRACE(c.name);
    expectOutcome(c.input, c.expected);
  }
}

// Every syntax error, with the line and the column of the reading position.
const Case kErrors[] = {
    // A value is required.
    {"empty input", "", "!(1, 0) Error: { expected"},
    {"spaces only", "   ", "!(1, 3) Error: { expected"},
    {"LF only", "\n\n", "!(3, 0) Error: { expected"},
    {"CR LF counts once", "\r\n", "!(2, 0) Error: { expected"},
    {"CR, CR LF, LF", "\r\r\n\n", "!(4, 0) Error: { expected"},
    {"line comment only", "// c", "!(1, 4) Error: { expected"},
    {"block comment over two lines", "/* a\n b */", "!(2, 5) Error: { expected"},
    {"line break inside a block comment", "/*\n*/", "!(2, 2) Error: { expected"},
    {"unterminated block comment", "/* \r\n\r\n", "!(3, 0) Error: { expected"},
    {"slash then another byte", "/x", "!(1, 1) Error: { expected"},
    {"slash at the end", "/", "!(1, 1) Error: { expected"},
    {"byte order mark alone", "\xEF\xBB\xBF", "!(1, 0) Error: { expected"},
    {"column after a byte order mark", "\xEF\xBB\xBF }", "!(1, 2) Error: { expected"},
    {"byte order mark then a new line", "\xEF\xBB\xBF\n ]", "!(2, 2) Error: { expected"},
    {"second byte order mark", "\xEF\xBB\xBF\xEF\xBB\xBF" "1", "!(1, 1) Error: { expected"},
    {"byte order mark not at the start", " \xEF\xBB\xBF" "1", "!(1, 2) Error: { expected"},
    {"partial byte order mark", "\xEF\xBB", "!(1, 1) Error: { expected"},
    {"closing brace", "}", "!(1, 1) Error: { expected"},
    {"colon", ":", "!(1, 1) Error: { expected"},
    {"comma", ",", "!(1, 1) Error: { expected"},
    {"closing bracket outside an array", "]", "!(1, 1) Error: { expected"},
    {"plus sign", "+1", "!(1, 1) Error: { expected"},
    {"capitalised keyword", "True", "!(1, 4) Error: { expected"},
    {"keyword prefix", "nul", "!(1, 3) Error: { expected"},
    {"name starting with a keyword", "nullx", "!(1, 5) Error: { expected"},
    {"keyword and underscore", "true_1", "!(1, 6) Error: { expected"},
    {"underscore name", "_", "!(1, 1) Error: { expected"},
    {"nan is a name", "nan", "!(1, 3) Error: { expected"},
    {"high byte", "\x80", "!(1, 1) Error: { expected"},
    {"form feed is no whitespace", "\f1", "!(1, 1) Error: { expected"},
    {"control byte", "\x01", "!(1, 1) Error: { expected"},
    {"NUL first", "\0" "1"s, "!(1, 0) Error: { expected"},
    {"NUL inside an array", "[1,\0]"s, "!(1, 3) Error: { expected"},
    {"array of nothing but a comma", "[,]", "!(1, 2) Error: { expected"},
    {"comma before the first element", "[,1]", "!(1, 2) Error: { expected"},
    {"two commas", "[1,,]", "!(1, 4) Error: { expected"},
    {"unclosed array", "[", "!(1, 1) Error: { expected"},
    {"brace in an array", "[}", "!(1, 2) Error: { expected"},
    {"missing value after a colon", "{\"a\":}", "!(1, 6) Error: { expected"},
    {"double colon", "{\"a\"::1}", "!(1, 6) Error: { expected"},
    {"invalid token as a value", "[1,x]", "!(1, 4) Error: { expected"},
    // An object member is required.
    {"unclosed object", "{", "!(1, 1) Error: string literal as key expected"},
    {"number key", "{1:2}", "!(1, 2) Error: string literal as key expected"},
    {"keyword key", "{true:1}", "!(1, 5) Error: string literal as key expected"},
    {"comma first", "{,}", "!(1, 2) Error: string literal as key expected"},
    {"bracket in an object", "{]", "!(1, 2) Error: string literal as key expected"},
    {"two commas in an object", "{\"a\":1,,}", "!(1, 8) Error: string literal as key expected"},
    {"after a comma, the end", "{\"a\":1,", "!(1, 7) Error: string literal as key expected"},
    // The colon.
    {"key at the end", "{\"a\"", "!(1, 4) Error: : expected"},
    {"value without colon", "{\"a\" 1}", "!(1, 6) Error: : expected"},
    {"key without value", "{\"a\":1,\"b\"}", "!(1, 11) Error: : expected"},
    // After a member's value.
    {"member then the end", "{\"a\":1", "!(1, 6) Error: } expected"},
    {"member then a bracket", "{\"a\":1]", "!(1, 7) Error: } expected"},
    {"members without comma", "{\"a\":1 \"b\":2}", "!(1, 10) Error: } expected"},
    // After an array element.
    {"element then the end", "[1", "!(1, 2) Error: ] expected"},
    {"elements without comma", "[1 2]", "!(1, 4) Error: ] expected"},
    {"colon in an array", "[1:", "!(1, 3) Error: ] expected"},
    {"element then a brace", "[[]}", "!(1, 4) Error: ] expected"},
    // After the document.
    {"two values", "1 2", "!(1, 3) Error: EOF expected"},
    {"two arrays", "[] []", "!(1, 4) Error: EOF expected"},
    {"brace after a value", "1 }", "!(1, 3) Error: EOF expected"},
    {"slash after a value", "1 /x", "!(1, 3) Error: EOF expected"},
    {"unterminated string after a value", "1 \"a", "!(1, 4) Error: EOF expected"},
    {"number then minus", "1.5-", "!(1, 4) Error: EOF expected"},
    {"two points", "1.2.3", "!(1, 5) Error: EOF expected"},
    {"number then a keyword", "1true", "!(1, 5) Error: EOF expected"},
    {"minus then a name", "-inf", "!(1, 4) Error: EOF expected"},
    // Positions after comments and line breaks.
    {"after a block comment in an array", "[1 /* c */ 2]", "!(1, 12) Error: ] expected"},
    {"after a line comment", "// x\n  ]", "!(2, 3) Error: { expected"},
    {"after a comment with CR LF", "/* a\r\nb */ 1 2", "!(2, 8) Error: EOF expected"},
    {"after CR LF pairs", "[\r\n1\r\n2]", "!(3, 1) Error: ] expected"},
    {"after lone CRs", "[\r1\r\r 2]", "!(4, 2) Error: ] expected"},
    {"after a string holding line breaks", "[\"a\nb\r\nc\" x]", "!(3, 4) Error: ] expected"},
    // Invalid string tokens: reading stands where the string stopped.
    {"unterminated string", "\"abc", "!(1, 4) Error: { expected"},
    {"unterminated over lines", "\"ab\ncd", "!(2, 2) Error: { expected"},
    {"unterminated over CR LF", "\"ab\r\ncd", "!(2, 2) Error: { expected"},
    {"backslash at the end", "\"a\\", "!(1, 3) Error: { expected"},
    {"NUL inside a string", "\"ab\0\""s, "!(1, 3) Error: { expected"},
    {"u without digits", R"("\u")", "!(1, 3) Error: { expected"},
    {"u with two digits", R"("\u12")", "!(1, 5) Error: { expected"},
    {"u with a non-hex digit", R"("\u00G0")", "!(1, 5) Error: { expected"},
    {"u at the end", R"("\u)", "!(1, 3) Error: { expected"},
    {"high surrogate then the quote", R"("\uD800")", "!(1, 7) Error: { expected"},
    {"high surrogate then a byte", R"("\uD800x")", "!(1, 7) Error: { expected"},
    {"high surrogate then another escape", R"("\uD800\n")", "!(1, 7) Error: { expected"},
    {"high surrogate then a backslash at the end", R"("\uD800\)", "!(1, 7) Error: { expected"},
    {"high surrogate then u without digits", R"("\uD800\u")", "!(1, 9) Error: { expected"},
    {"high surrogate then a short u", R"("\uD800\u12")", "!(1, 11) Error: { expected"},
    {"high surrogate then a plain code point", R"("\uD800\u0041")", "!(1, 13) Error: { expected"},
    {"two high surrogates", R"("\uD800\uDBFF")", "!(1, 13) Error: { expected"},
    {"high surrogate then one above the low range", R"("\uDBFF\uE000")",
     "!(1, 13) Error: { expected"},
    {"bad escape in an array", "[\"a\\uD800", "!(1, 9) Error: { expected"},
    {"bad escape in a key", "{\"a\\u00", "!(1, 7) Error: string literal as key expected"},
    {"bad escape in a member value", "{\"a\":\"\\uX\"}", "!(1, 8) Error: { expected"},
    {"bad escape after CR LF", "\"a\r\n\\uZ", "!(2, 2) Error: { expected"},
    {"bad escape after a byte order mark", "\xEF\xBB\xBF[\"\\u1", "!(1, 5) Error: { expected"},
    {"bad escape after a comment", "/* x */ \"\\q\\u", "!(1, 13) Error: { expected"},
};

TEST(JsonReader, ReportsEachSyntaxErrorAtItsPosition) {
  for (const auto& c : kErrors) {
    SCOPED_TRACE(c.name);
    expectOutcome(c.input, c.expected);
  }
}

// Buffer refills fall anywhere in a document larger than the reader's
// buffer: strings, escapes, CR LF pairs and comments straddling them read
// the same, and long lines keep their columns.
TEST(JsonReader, SkipsRunsOfSpacesOfEveryLength) {
  // Runs of spaces are skipped several bytes at a time, after a line break
  // or anywhere; a tab or a line break inside a run still counts, and the
  // column of an error after a run is exact.
  for (std::size_t n = 0; n <= 20; ++n) {
    SCOPED_TRACE(n);
    std::string run(n, ' ');
    expectOutcome("[" + run + "1" + run + ",\n" + run + "\t" + run + "2\n" + run + "]", "[i:1,i:2]");
    expectOutcome("[\n" + run + "1\r\n" + run + "}",
                  "!(3, " + std::to_string(n + 1) + ") Error: ] expected");
  }
}

TEST(JsonReader, ReadsTokensThatStraddleABufferRefill) {
  const struct {
    const char* name;
    std::string tail;
    const char* expected;
  } kTails[] = {
      {"surrogate pair", "\"\\uD83D\\uDE00\"", R"(s:"\xf0\x9f\x98\x80")"},
      {"raw CR LF in a string", "\"a\r\nb\"", R"(s:"a\x0db")"},
      {"escape after plain bytes", "\"abcdef\\tz\"", R"(s:"abcdef\x09z")"},
      {"block comment", "/* ** */ 12345", "i:12345"},
      {"keyword", "false", "false"},
      {"long number", "-12345.678e-2", "f:-123.45678"},
  };
  constexpr std::size_t kBuffer = jsonparse::kBufferSize;
  for (const auto& t : kTails) {
    SCOPED_TRACE(t.name);
    for (std::size_t pad = kBuffer - 12; pad < kBuffer + 8; ++pad) {
      SCOPED_TRACE(pad);
      std::string input = std::string(pad, ' ') + t.tail;
      EXPECT_EQ(outcome(input), t.expected);
      EXPECT_EQ(outcome(input, 4096), t.expected);
    }
  }
}

// A string whose closing quote, escape, raw line break or control byte falls
// at every place around the end of the first buffer read (and of pieces of
// a pipe that delivers less): its content, the value after it and the
// position of an error after it are as if the input had come in one block.
TEST(JsonReader, ReadsStringsEndingAtEveryPlaceOfARefill) {
  constexpr std::size_t kBuffer = jsonparse::kBufferSize;
  const struct {
    const char* name;
    std::string raw;
    std::string content;
    bool breaksLine;
  } kInside[] = {
      {"plain", "", "", false},
      {"escaped quote", "\\\"", "\"", false},
      {"escaped backslash", "\\\\", "\\", false},
      {"unicode escape", "\\u00e9", "\xC3\xA9", false},
      {"surrogate pair", "\\uD83D\\uDE00", "\xF0\x9F\x98\x80", false},
      {"escape the table leaves", "\\x", "\\x", false},
      {"raw tab and control byte", "\t\x01", "\t\x01", false},
      {"raw CR LF", "\r\n", "\r", true},
      {"raw LF", "\n", "\n", true},
  };
  for (const auto& in : kInside) {
    SCOPED_TRACE(in.name);
    for (std::size_t end = kBuffer - 20; end <= kBuffer + 20; ++end) {
      SCOPED_TRACE(end);
      // The string's bytes, then its closing quote at offset `end`.
      const std::size_t contentLength = 40;
      const std::size_t open = end - contentLength - in.raw.size() - 1;
      const std::string head(contentLength / 2, 'h'), tail(contentLength / 2, 't');
      const std::string prefix = "[" + std::string(open - 1, ' ') + "\"" + head + in.raw + tail;
      ASSERT_EQ(prefix.size(), end);
      const std::string expected = head + in.content + tail;
      for (std::size_t chunk : {SIZE_MAX, std::size_t{4093}, std::size_t{1000}}) {
        SCOPED_TRACE(chunk);
        const std::string good = prefix + "\",-7]";
        StringSource source(good, chunk);
        JsonNode root = readJsonDocument(source);
        ASSERT_EQ(root.kind(), JsonKind::jkArray);
        ASSERT_EQ(root.size(), 2u);
        EXPECT_EQ(root.items()[0].text(), expected);
        EXPECT_EQ(root.items()[1].asInt(), -7);
        const std::string bad = prefix + "\" x";
        const std::size_t lineStart = in.breaksLine ? prefix.find_last_of("\r\n") + 1 : 0;
        EXPECT_EQ(outcome(bad, chunk), "!(" + std::to_string(in.breaksLine ? 2 : 1) + ", " +
                                           std::to_string(bad.size() - lineStart) + ") Error: ] expected");
      }
    }
  }
}

// Strings made of escapes alone, thousands long: the collected text grows
// while escapes, not plain runs, are being written, whole and in pieces.
TEST(JsonReader, CollectsLongRunsOfEscapes) {
  const struct {
    const char* name;
    const char* raw;
    const char* content;
  } kRuns[] = {
      {"one-byte escapes", "\\n\\\\\\/", "\n\\/"},
      {"three-byte code points", "\\u20AC", "\xE2\x82\xAC"},
      {"surrogate pairs", "\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
      {"raw line breaks between escapes", "\\t\r\n\\u00e9\n", "\t\r\xC3\xA9\n"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.name);
    std::string doc = "\"", expected;
    for (int i = 0; i < 3000; ++i) {
      doc += run.raw;
      expected += run.content;
    }
    doc += "\"";
    for (std::size_t chunk : {SIZE_MAX, std::size_t{7}}) {
      SCOPED_TRACE(chunk);
      StringSource source(doc, chunk);
      JsonNode node = readJsonDocument(source);
      ASSERT_EQ(node.kind(), JsonKind::jkString);
      EXPECT_EQ(node.text(), expected);
    }
  }
}

// Tokens that fail part way through, straddling the end of the first buffer
// read: the position is where reading stopped, counted across the refill.
TEST(JsonReader, PlacesErrorsInTokensThatStraddleARefill) {
  constexpr std::size_t kBuffer = jsonparse::kBufferSize;
  const struct {
    const char* name;
    std::string token;
    std::size_t stopsAfter;  // bytes of the token read when reading stops
    const char* expected;
  } kTokens[] = {
      {"short unicode escape", "\"ab\\u12x\"", 7, "{"},
      {"high surrogate alone", "\"ab\\uD83Dz\"", 9, "{"},
      {"high surrogate and a bad low one", "\"ab\\uD83D\\u0041\"", 15, "{"},
      {"name that only starts like a keyword", "nullx", 5, "{"},
      {"capitalised keyword", "True", 4, "{"},
      {"a byte that starts no token", "+1", 1, "{"},
      {"slash without a comment", "/x", 1, "{"},
      {"number then a stray byte", "-12.5e+3x", 9, "]"},
  };
  for (const auto& t : kTokens) {
    SCOPED_TRACE(t.name);
    for (std::size_t start = kBuffer - t.token.size() - 2; start <= kBuffer + 2; ++start) {
      SCOPED_TRACE(start);
      // Line 2 starts after the LF at offset 1.
      const std::string input = "[\n" + std::string(start - 2, ' ') + t.token + "]";
      const std::string where = "(2, " + std::to_string(start - 2 + t.stopsAfter) + ")";
      for (std::size_t chunk : {SIZE_MAX, std::size_t{4093}}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(outcome(input, chunk), "!" + where + " Error: " + t.expected + " expected");
      }
    }
  }
}

TEST(JsonReader, CountsLinesAndColumnsBeyondOneBuffer) {
  std::string longLine = std::string(20000, ' ') + "]";
  EXPECT_EQ(outcome(longLine), "!(1, 20001) Error: { expected");
  EXPECT_EQ(outcome("\r\n" + longLine, 777), "!(2, 20001) Error: { expected");

  std::string manyLines;
  for (int i = 0; i < 10000; ++i) manyLines += i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r" : "\r\n";
  EXPECT_EQ(outcome(manyLines + "  x"), "!(10001, 3) Error: { expected");

  std::string longString = "\"" + std::string(30000, 'q') + "\\n" + std::string(30000, 'r') + "\"";
  StringSource source(longString, 1000);
  JsonNode node = readJsonDocument(source);
  ASSERT_EQ(node.kind(), JsonKind::jkString);
  EXPECT_EQ(node.text(), std::string(30000, 'q') + "\n" + std::string(30000, 'r'));

  std::string unterminated = "[\"" + std::string(50000, 'z');
  EXPECT_EQ(outcome(unterminated), "!(1, 50002) Error: { expected");
}

TEST(JsonReader, ResolvesRepeatedKeysInLargeObjects) {
  // Past a few members repeats are found by sorting the keys; they must
  // still land on their first position, and nested objects in between must not
  // disturb the outer object's members.
  std::string doc = "{";
  for (int i = 0; i < 5000; ++i) doc += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  doc += "\"inner\":{\"k1\":-1,\"k1\":-2},";
  for (int i = 4999; i >= 0; i -= 2) doc += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  doc += "}";
  StringSource source(doc);
  JsonNode root = readJsonDocument(source);
  ASSERT_EQ(root.kind(), JsonKind::jkObject);
  auto members = root.members();
  ASSERT_EQ(members.size(), 5001u);
  for (int i = 0; i < 5000; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(members[i].key.text(), "k" + std::to_string(i));
    std::string expected = i % 2 ? "[i:" + std::to_string(i) + "]" : "i:" + std::to_string(i);
    EXPECT_EQ(dump(members[i].value), expected);
  }
  EXPECT_EQ(members[5000].key.text(), "inner");
  EXPECT_EQ(dump(members[5000].value), "{\"k1\":i:-2}");
}

TEST(JsonReader, ResolvesEveryRepeatInSmallObjects) {
  // Small objects look keys up by a scan that a filter of key bits skips for
  // most new keys: a repeat of any member, short key or long, must still be
  // found, also as the object outgrows the scan, and a nested object's keys
  // must not count as the outer object's.
  auto key = [](std::size_t i) {
    return i % 3 ? "k" + std::to_string(i) : "a key longer than fourteen bytes " + std::to_string(i);
  };
  for (std::size_t n = 1; n <= 40; ++n) {
    for (std::size_t repeat = 0; repeat < n; ++repeat) {
      SCOPED_TRACE(testing::Message() << n << " members, repeat of " << repeat);
      std::string doc = "{";
      for (std::size_t i = 0; i < n; ++i) {
        doc += "\"" + key(i) + "\":" + std::to_string(i) + ",";
        if (i == n / 2) doc += "\"inner\":{\"" + key(repeat) + "\":-1},";
      }
      doc += "\"" + key(repeat) + "\":\"again\"}";
      StringSource source(doc);
      JsonNode root = readJsonDocument(source);
      auto members = root.members();
      ASSERT_EQ(members.size(), n + 1);
      for (std::size_t i = 0, at = 0; i < n; ++i, ++at) {
        if (i == n / 2 + 1) ++at;  // past "inner"
        ASSERT_EQ(members[at].key.text(), key(i));
        EXPECT_EQ(dump(members[at].value), i == repeat ? "s:\"again\"" : "i:" + std::to_string(i));
      }
    }
  }
}

// Repeated keys against a model of the rule: a key stays at its first
// occurrence and holds the value of its last. The shapes meet both the
// scanned start of an object and the sorted rest, and the sizes at which the
// rest is sorted.
struct KeyCase {
  std::string name;
  std::vector<std::string> keys;
};

// The stem followed by 0, step, 2 step, ... below n.
std::vector<std::string> numbered(std::string_view stem, std::size_t n, std::size_t step = 1) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; i += step) keys.push_back(std::string(stem) + std::to_string(i));
  return keys;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

std::vector<std::string> reversed(std::vector<std::string> keys) {
  std::reverse(keys.begin(), keys.end());
  return keys;
}

std::vector<KeyCase> repeatedKeyCases() {
  std::vector<std::string> prefixes;  // "", "p", "pp", ...: each a prefix of the next
  for (std::size_t n = 0; n <= 20; ++n) prefixes.push_back(std::string(n, 'p'));
  // Equal up to zero bytes or zero padding, around the lengths where keys
  // move out of their node and past one word.
  const std::vector<std::string> zeros = {
      ""s, "\0"s, "\0\0"s, "a"s, "a\0"s, "\0a"s, "a\0\0"s, "abcdefg"s, "abcdefg\0"s, "abcdefgh"s,
      "abcdefgh\0"s, "abcdefgh\0\0"s, "abcdefghijklm\0"s, "abcdefghijklm\0\0"s,
      std::string(14, '\0'), std::string(15, '\0'), std::string(16, '\0')};
  // Pairs of keys that differ in their last byte only, short and long.
  std::vector<std::string> lastByteA, lastByteB;
  for (std::size_t n : {1, 7, 8, 9, 13, 14, 15, 16, 17, 31, 100, 1000}) {
    lastByteA.push_back(std::string(n - 1, 'q') + 'A');
    lastByteB.push_back(std::string(n - 1, 'q') + 'B');
  }
  const std::vector<std::string> filler = numbered("filler ", 40);

  std::vector<KeyCase> cases = {
      {"small: first and last keys repeated", {"a", "b", "c", "a", "c", "c"}},
      {"small: interleaved repeats", {"x", "y", "x", "y", "z", "x", "z", "y"}},
      {"small: prefixes of each other",
       joined({{prefixes.begin(), prefixes.begin() + 10}, reversed({prefixes.begin(), prefixes.begin() + 10})})},
      {"small: zero bytes", joined({zeros, reversed(zeros)})},
      {"small: long and short keys", joined({lastByteA, lastByteB, reversed(lastByteA)})},
      {"large: prefixes of each other", joined({prefixes, filler, reversed(prefixes), prefixes})},
      {"large: zero bytes", joined({zeros, filler, reversed(zeros), zeros})},
      {"large: long and short keys",
       joined({lastByteA, filler, lastByteB, reversed(lastByteA), reversed(lastByteB)})},
      {"large: each key repeated in reverse, then every third",
       joined({numbered("k", 3000), reversed(numbered("k", 3000)), numbered("k", 3000, 3)})},
  };
  {
    // Where keys have repeated, new members are looked up among the sorted
    // ones: repeats, then new keys, then repeats of both, long keys too.
    const std::vector<std::string> old = numbered("k", 100), young = numbered("n", 500);
    const std::vector<std::string> longOld = numbered("a key longer than fourteen bytes ", 100);
    cases.push_back({"large: repeats, then new keys, then repeats of both",
                     joined({old, longOld, old, reversed(longOld), old, young, longOld, reversed(young), old})});
  }
  {
    // Two keys taking turns thousands of times after 40 distinct ones.
    std::vector<std::string> keys = numbered("k", 40);
    for (std::size_t i = 0; i < 5000; ++i) keys.push_back(i % 2 ? "k7" : "k39");
    cases.push_back({"large: two keys repeated thousands of times", keys});
  }
  // Sizes around the end of the scan and the first sorts, with repeats of
  // the first, the last and a middle key right after them.
  for (std::size_t n : {31, 32, 33, 34, 63, 64, 65, 66, 127, 128, 129, 130}) {
    std::vector<std::string> keys = numbered("k", n);
    for (std::size_t at : {std::size_t{0}, n - 1, n / 2}) keys.push_back("k" + std::to_string(at));
    keys.push_back("new");
    keys.push_back("k" + std::to_string(n / 2));
    cases.push_back({std::to_string(n) + " keys, then repeats", keys});
  }
  {
    std::mt19937 rng(7);
    std::vector<std::string> pool = joined({numbered("r", 60), prefixes, zeros, lastByteA, lastByteB});
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < 5000; ++i) keys.push_back(pool[rng() % pool.size()]);
    cases.push_back({"random draws from a small pool of mixed keys", keys});
    pool = numbered("a key longer than fourteen bytes ", 3000);
    keys.clear();
    for (std::size_t i = 0; i < 4000; ++i) keys.push_back(pool[rng() % pool.size()]);
    cases.push_back({"random draws from a large pool", keys});
  }
  return cases;
}

std::string jsonString(std::string_view key) {
  std::string out = "\"";
  for (char c : key) {
    if (c == '\0') {
      out += "\\u0000";
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + '"';
}

// The text of an object of the keys in order, and the dump it must read as.
// Member i holds i; every fifth holds an object that repeats the key, and,
// when nesting, every 97th an object of up to the first 200 keys, so that
// nested objects use the shared member stack above the outer object's
// unsorted members.
struct ObjectText {
  std::string text;
  std::string dump;
};

ObjectText objectOf(const std::vector<std::string>& keys, bool nest) {
  ObjectText out{"{", "{"};
  std::vector<std::string> order;
  std::map<std::string, std::string> last;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    const std::string number = std::to_string(i);
    std::string value, valueDump;
    if (nest && i % 97 == 96) {
      ObjectText inner = objectOf({keys.begin(), keys.begin() + std::min<std::size_t>(200, keys.size())},
                                  false);
      value = inner.text;
      valueDump = inner.dump;
    } else if (i % 5 == 4) {
      value = "{" + jsonString(key) + ":[" + number + "]," + jsonString(key) + ":" + number + "}";
      valueDump = "{";
      dumpBytes(valueDump, key);
      valueDump += ":i:" + number + "}";
    } else {
      value = number;
      valueDump = "i:" + number;
    }
    out.text += jsonString(key) + ":" + value + ",";
    if (!last.count(key)) order.push_back(key);
    last[key] = valueDump;
  }
  out.text += "}";
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i) out.dump += ',';
    dumpBytes(out.dump, order[i]);
    out.dump += ':' + last[order[i]];
  }
  out.dump += '}';
  return out;
}

TEST(JsonReader, KeepsEachKeyAtItsFirstPlaceWithItsLastValue) {
  for (const KeyCase& c : repeatedKeyCases()) {
    SCOPED_TRACE(c.name);
    ObjectText object = objectOf(c.keys, true);
    EXPECT_EQ(outcome(object.text), object.dump);
  }
}

// Blocks may come from an arena: the same trees and the same failures, and
// nodes (those of a finished tree, a taken string, the partial tree of a
// failed read) leave arena blocks to the arena.
TEST(JsonReader, ReadsTheSameTreesWithBlocksFromAnArena) {
  std::string wide = "[";
  for (int i = 0; i < 5000; ++i) wide += "\"a string longer than fourteen bytes " + std::to_string(i) + "\",";
  wide += "{\"k\":[[1,2],{\"a long key of more than fourteen\":null}]}]";
  const std::string kDocs[] = {
      R"({"b":[1,2.5,"x",{"c":{}}],"a":"a string longer than fourteen bytes","a":[]})",
      "[" + wide + "," + wide + "]",  // nested large arrays are copied out
      wide,                           // a top-level one adopts the buffer
      "\"a lone string longer than fourteen bytes\"",
      R"([{"k":"a string longer than fourteen bytes"},[1,2,3],{"x":[{"y":"z"}]},)",  // fails at the end
      R"({"k":["a string longer than fourteen bytes",{"j":1}],"m":})",
  };
  for (const auto& doc : kDocs) {
    SCOPED_TRACE(doc.substr(0, 80));
    std::string expected = outcome(doc);
    JsonArena arena;
    std::string got;
    {
      StringSource source(doc, 7);
      try {
        JsonNode root = readJsonDocument(source, &arena);
        got = dump(root);
        if (root.kind() == JsonKind::jkString) {
          EXPECT_EQ(dump(JsonNode::string(root.takeText())), got);
        }
      } catch (const CorvaleError& e) {
        got = "!"s + e.what();
      }
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(JsonReader, LargeArraysKeepEveryElementInOrder) {
  // Large top-level and nested arrays take different routes out of the
  // reader's element stack.
  std::string doc = "[[";
  for (int i = 0; i < 10000; ++i) doc += std::to_string(i) + ",";
  doc += "],[";
  for (int i = 0; i < 10000; ++i) doc += "\"s" + std::to_string(i) + "\",";
  doc += "],7]";
  StringSource source(doc, 3000);
  JsonNode root = readJsonDocument(source);
  ASSERT_EQ(root.kind(), JsonKind::jkArray);
  ASSERT_EQ(root.size(), 3u);
  const JsonNode& ints = root.items()[0];
  const JsonNode& strings = root.items()[1];
  ASSERT_EQ(ints.size(), 10000u);
  ASSERT_EQ(strings.size(), 10000u);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(ints.items()[i].asInt(), i);
    ASSERT_EQ(strings.items()[i].text(), "s" + std::to_string(i));
  }
  EXPECT_EQ(root.items()[2].asInt(), 7);
}

// Nesting within the bound reads; beyond it the reader ends in the nesting
// stop instead of exhausting the stack.
TEST(JsonReader, NestingStopsAtTheBound) {
  std::string shallow = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_EQ(outcome(shallow).size(), 2000u);
  for (const std::string& deep :
       {std::string(100000, '['), std::string(5000, '[') + std::string(5000, ']'),
        [] {
          std::string s;
          for (int i = 0; i < 5000; ++i) s += "{\"a\":";
          return s;
        }()}) {
    StringSource source(deep);
    EXPECT_THROW(readJsonDocument(source), NestingStop);
  }
}

// The stream is closed however reading ends.
class CountingSource : public StringSource {
 public:
  using StringSource::StringSource;
  void close() override { ++closes; }
  int closes = 0;
};

TEST(JsonReader, ClosesTheStreamOnSuccessAndFailure) {
  for (const char* doc : {"[1]", "[1", "\"\\u", "1 2"}) {
    SCOPED_TRACE(doc);
    CountingSource source(doc);
    try {
      readJsonDocument(source);
    } catch (const CorvaleError&) {
    }
    EXPECT_EQ(source.closes, 1);
  }
}

TEST(JsonReader, ReportsAReadErrorWithItsNumber) {
  int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  FdSource source(fd);
  try {
    readJsonDocument(source);
    ADD_FAILURE() << "reading a directory succeeded";
  } catch (const CorvaleError& e) {
    EXPECT_STREQ(e.what(), "errno: 21 `Is a directory`");
  }
  ::close(fd);
}

}  // namespace
}  // namespace corvale
