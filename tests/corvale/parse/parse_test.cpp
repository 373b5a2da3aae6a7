// parseCorvale: the values that documents denote, the messages of rejected
// ones, and the round trip through the text writer.
#include "corvale/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"
#include "corvale/order.hpp"
#include "corvale/stream.hpp"
#include "support/hex.hpp"

namespace corvale {
namespace {

std::string encode(const Corvale& v) {
  StringSink sink;
  write(sink, v);
  return sink.str();
}

using test::hexOf;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The failure's message, or a note that there was none.
std::string messageOf(std::string_view text) {
  try {
    Corvale v = parseCorvale(text);
    return "(accepted as " + toText(v) + ")";
  } catch (const CorvaleError& e) {
    return e.what();
  }
}

// Accepted documents and the value each denotes, in its text form: the text
// form shows kind (1 vs 1.0 vs 1.0f, strings vs symbols) and the embedded
// flag, so it pins the value down.
const struct {
  const char* name;
  std::string text;
  std::string value;
} kValues[] = {
    {"integer in spaces", " 1 ", "1"},
    {"integer between line feed, tab and comma", "\n\t1,", "1"},
    {"values need no separator", "[1a]", "[1 a]"},
    {"minus starts the next number", "[1-2]", "[1 -2]"},
    {"leading zero is a number of its own", "[01]", "[0 1]"},
    {"uppercase E is no exponent", "[1E5]", "[1 E5]"},
    {"e without digits is a symbol", "[1.5e]", "[1.5 e]"},
    {"point without digits is a symbol", "[1.]", "[1 .]"},
    {"double", "1.5", "1.5"},
    {"exponent only", "1e5", "100000.0"},
    {"negative zero", "-0.0", "-0.0"},
    {"negative zero with exponent", "-0e5", "-0.0"},
    {"float", "1.5f", "1.5f"},
    {"float with exponent", "1e5f", "100000.0f"},
    {"plus is no sign", "[+1]", "[+1]"},
    {"point is no number start", "[.5]", "[.5]"},
    {"minus zero integer", "-0", "0"},
    {"#true is true and a symbol", "[#true]", "[#t rue]"},
    {"booleans back to back", "[#t#f]", "[#t #f]"},
    {"words that are only symbols", "[nan inf inff]", "[nan inf inff]"},
    {"record without fields", "<a>", "<a>"},
    {"record with fields", "<a 1 2>", "<a 1 2>"},
    {"commas in a record", "<a,b,d>", "<a b d>"},
    {"commas only", "[,,]", "[]"},
    {"dictionaries", "{a:b}", "{a: b}"},
    {"commas in a dictionary", "{,a:1,}", "{a: 1}"},
    {"integer keys", "{1:2,3:4}", "{1: 2, 3: 4}"},
    {"comment before the document", ";z\n1", "1"},
    {"comment inside brackets", "[1;z\n2]", "[1 2]"},
    {"comments back to back", ";a\n;b\n\n;c\n[;d\n1]", "[1]"},
    {"two ends of the integer range", "[9223372036854775807 -9223372036854775808]",
     "[9223372036854775807 -9223372036854775808]"},
    {"float overflows to infinity", "1e39f", "inff"},
    {"double overflows to infinity", "[1e400 -1e400]", "[inf -inf]"},
    {"underflow to zero", "[1e-400 -1e-400]", "[0.0 -0.0]"},
    {"a string", "\"xyz\"", "\"xyz\""},
    {"backslash before the closing quote", "\"a\\\"", "\"a\\\"\""},
    {"escaped newline becomes a line feed", "\"a\\nb\"", "\"a\\nb\""},
    {"unknown escape stays two bytes", "\"a\\qb\"", "\"a\\\\qb\""},
    {"\\x with two digits", "\"a\\x41b\"", "\"aAb\""},
    {"\\x cut short by the quote", "\"a\\x4\"", "\"a\\u0004\""},
    {"\\x with no digits", "\"\\x\"", "\"\\u0000\""},
    {"two backslashes", "\"a\\\\b\"", "\"a\\\\b\""},
    {"\\u escape", "\"\\u00e9\"", "\"\xC3\xA9\""},
    {"surrogate pair", "\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
    {"0x7F and 0xFF in a string", "\"\x7F\xFF\"", "\"\x7F\xFF\""},
    {"raw bytes", "#\"ab\"", "#\"ab\""},
    {"raw bytes with escaped quote", "#\"\\\"ab\"", "#[ImFi]"},
    {"raw bytes with escaped backslash", "#\"\\\\n\"", "#[XG4=]"},
    {"0x14 stands raw", "#\"\x14\"", "#\"\x14\""},
    {"hex bytes", "#x\"01 02\"", "#[AQI=]"},
    {"hex bytes with comma and spaces", "#x\" 01,02 \"", "#[AQI=]"},
    {"hex bytes in upper and lower case", "#x\"aBcD\"", "#[q80=]"},
    {"empty hex bytes", "#x\"\"", "#\"\""},
    {"base64 with padding", "#[AQI=]", "#[AQI=]"},
    {"base64, one byte", "#[AQ==]", "#[AQ==]"},
    {"both base64 alphabets", "#[A-_]", "#[A+8=]"},
    {"empty base64", "#[]", "#\"\""},
    {"single leftover symbol dropped", "#[A]", "#\"\""},
    {"two symbols give one byte", "#[AA]", "#[AA==]"},
    {"line feed between groups", "#[AAAA\nAAAA]", "#[AAAAAAAA]"},
    {"trailing tab is a dropped leftover", "#[AAAA\t]", "#[AAAA]"},
    {"symbol with a two-byte character", "a\xC3\xA9", "a\xC3\xA9"},
    {"encoded surrogate is a symbol", "\xED\xA0\x80", "\xED\xA0\x80"},
    {"empty collections", "[[] #{} {}]", "[[] #{} {}]"},
    {"set keeps equal members", "#{a a}", "#{a a}"},
    {"set sorted", "#{3 1 2}", "#{1 2 3}"},
    {"first of equal keys keeps its value", "{a: 1, a: 2}", "{a: 1}"},
    {"dictionary sorted", "{b: 1, a: 2}", "{a: 2, b: 1}"},
    {"annotation in a sequence", "[@a b]", "[a b]"},
    {"annotation in a record", "<@x a>", "<x a>"},
    {"annotation in a dictionary shifts the pairs", "[{a: @n 1}]", "[a {n: 1}]"},
    {"embedded annotation", "[#!@a b]", "[a #!b]"},
    {"embedded", "#!a", "#!a"},
    {"embedded twice is embedded once", "#!#!a", "#!a"},
    {"embedded compound", "#![1 #!2]", "#![1 #!2]"},
    {"compact from base64", "#=#[gQ==]", "#t"},
    {"compact from hex", "#=#x\"81\"", "#t"},
    {"compact ignores bytes after the value", "#= #x\"B5 91 92 84 FF\"", "[1 2]"},
    {"compact of a raw byte string", "#=#\"\\xB1\\x01a\"", "\"a\""},
    {"embedded compact", "#!#=#x\"81\"", "#!#t"},
};

TEST(Parse, DocumentsDenoteTheirValues) {
  for (const auto& c : kValues) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(c.text), "(accepted as " + c.value + ")");
  }
}

// Values whose text form hides what matters: exact binary encodings.
TEST(Parse, NumbersHaveTheirExactBits) {
  const struct {
    const char* text;
    const char* hex;
  } cases[] = {
      {"1.5f", "82 3F C0 00 00"},
      {"1.1f", "82 3F 8C CC CD"},  // through binary64, then binary32
      {"-0.0", "83 80 00 00 00 00 00 00 00"},
      {"4.9406564584124654e-324", "83 00 00 00 00 00 00 00 01"},
      {"0.30000000000000004", "83 3F D3 33 33 33 33 33 34"},
      {"-1e400", "83 FF F0 00 00 00 00 00 00"},
      {"1e39f", "82 7F 80 00 00"},
      {"-9223372036854775808", "A7 80 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hexOf(encode(parseCorvale(c.text))), c.hex);
  }
}

// Number tokens whose value the matcher's scan takes on the way: every
// shape of FloatText and IntegerText, digit runs across word ends, tokens
// that end the input (too close to its end for a word) and tokens inside a
// longer text, against strtod and strtoll of the token alone. A scan that
// takes a digit too many or too few, or misplaces the point or the
// exponent, shows here.
TEST(Parse, NumbersTakenInTheScanAgreeWithTheTokenAlone) {
  std::mt19937_64 rng(31);
  auto digits = [&](int count, bool leadingNonZero) {
    std::string d;
    for (int k = 0; k < count; ++k)
      d += static_cast<char>(k == 0 && leadingNonZero ? '1' + rng() % 9 : '0' + rng() % 10);
    return d;
  };
  for (int n = 0; n < 20000; ++n) {
    std::string token = rng() % 2 ? "-" : "";
    const int intDigits = static_cast<int>(rng() % 22);
    token += intDigits == 0 ? "0" : digits(intDigits, true);
    const int shape = static_cast<int>(rng() % 4);  // integer, fraction, exponent, both
    if (shape & 1) {
      token += '.';
      // Zeros after a zero integer part are no significant digits.
      if (intDigits == 0 && rng() % 2) token += std::string(rng() % 12, '0');
      token += digits(1 + static_cast<int>(rng() % 21), false);
    }
    if (shape & 2) {
      token += 'e';
      const int sign = static_cast<int>(rng() % 3);
      if (sign) token += sign == 1 ? "-" : "+";
      token += digits(1 + static_cast<int>(rng() % (n % 10 == 0 ? 7 : 3)), false);
    }
    const bool asFloat = shape != 0 && rng() % 4 == 0;
    SCOPED_TRACE(token + (asFloat ? "f" : ""));
    const std::string lone = token + (asFloat ? "f" : "");
    const std::string inside = "[" + lone + " 0 12345678901234567890.5]";
    for (const std::string& text : {lone, inside}) {
      Corvale v;
      if (shape == 0) {
        errno = 0;
        const long long expected = std::strtoll(token.c_str(), nullptr, 10);
        if (errno == ERANGE) {
          EXPECT_EQ(messageOf(text), "Parsed integer outside of valid range");
          continue;
        }
        v = parseCorvale(text);
        if (v.kind() == ckSequence) v = Corvale(v.elements().at(0));
        ASSERT_EQ(v.kind(), ckSignedInteger);
        EXPECT_EQ(v.asInt(), expected);
        continue;
      }
      v = parseCorvale(text);
      if (v.kind() == ckSequence) v = Corvale(v.elements().at(0));
      const double expected = std::strtod(token.c_str(), nullptr);
      if (asFloat) {
        ASSERT_EQ(v.kind(), ckFloat);
        // Nothing of these overflows binary32 halfway to 2^128, where the
        // plain narrowing would stop being the rounding.
        if (std::fabs(expected) < 3.0e38) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(v.asFloat()), std::bit_cast<std::uint32_t>(static_cast<float>(expected)));
        }
      } else {
        ASSERT_EQ(v.kind(), ckDouble);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v.asDouble()), std::bit_cast<std::uint64_t>(expected));
      }
    }
  }
}

// Doubles on either side of the parser's one-division route (a nonzero
// mantissa up to 2^53 over a power of ten up to 10^22) and of the routes
// past it, alone and as a member, against strtod: a bound off by one, a
// lost sign or a zero's sign shows here.
TEST(Parse, DoublesBesideTheDirectDivisionAgreeWithTheToken) {
  const char* tokens[] = {
      "9007199254740992.0",  "9007199254740993.0",   "-9007199254740992.5", "900719925474099.3",
      "1e-22",               "1e-23",                "-1e-22",              "0.0000000000000000000001",
      "0.00000000000000000000001", "9007199254740991e-22", "9007199254740993e-22", "5e0",
      "-5e0",                "5e1",                  "0.0",                 "-0.0",
      "-0e-3",               "0.000",                "123456789012345678e-3", "1.0000000000000000000001",
      "-0.1",                "4503599627370497.5",   "1.7976931348623157e308", "2.2250738585072014e-308",
  };
  for (const char* token : tokens) {
    SCOPED_TRACE(token);
    const std::uint64_t expected = std::bit_cast<std::uint64_t>(std::strtod(token, nullptr));
    const Corvale lone = parseCorvale(token);
    ASSERT_EQ(lone.kind(), ckDouble);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(lone.asDouble()), expected);
    const Corvale inside = parseCorvale(std::string("[1 ") + token + " -0.0]");
    ASSERT_EQ(inside.elements().size(), 3u);
    ASSERT_EQ(inside.elements()[1].kind(), ckDouble);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(inside.elements()[1].asDouble()), expected);
  }
}

// A text of more doubles than the value stack first has room for (past
// four megabytes its first room stops growing with the text): the pushes
// past it grow the stack and lose none of the values before or after.
TEST(Parse, DoublesPastTheStacksFirstRoomAreAllKept) {
  constexpr std::size_t count = (std::size_t{1} << 20) + 4096;
  std::string text = "[";
  text.reserve(count * 5 + 2);
  for (std::size_t k = 0; k < count; ++k) {
    text += k % 2 ? "-" : "";
    text += static_cast<char>('1' + k % 9);
    text += ".5 ";
  }
  text += "]";
  const Corvale v = parseCorvale(text);
  ASSERT_EQ(v.kind(), ckSequence);
  ASSERT_EQ(v.elements().size(), count);
  std::size_t wrong = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const double expected = (k % 2 ? -1 : 1) * (static_cast<double>(1 + k % 9) + 0.5);
    const Corvale& e = v.elements()[k];
    if (e.kind() != ckDouble || e.asDouble() != expected) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
}

// Dictionaries as the pairs taken last to first and set one by one build
// them, whether the keys in the text already rise (which the parser takes
// as they stand) or not: repeated keys, keys out of order, keys of kinds
// whose order does not decide equality (compounds), embedded keys.
TEST(Parse, DictionariesAreThePairsSetLastToFirst) {
  const std::vector<std::string> keys = {
      "a", "b", "c", "zz", "1", "2", "-1", "1.5", "2.5", "1.5f", "#t", "#f", "\"s\"", "\"t\"",
      "#\"x\"", "#x\"00\"", "[1]", "[1 2]", "<l 1>", "#{1}", "{a: 1}", "#!a", "#!1", "1e400",
      // A NaN, alone and inside a sequence, by way of the binary form.
      "#=#x\"837FF8000000000000\"", "#=#x\"837FF8000000000001\"", "[#=#x\"837FF8000000000000\"]",
      "[1.5]",
  };
  std::vector<Corvale> values;
  for (const auto& k : keys) values.push_back(parseCorvale(k));
  std::mt19937_64 rng(41);
  for (int n = 0; n < 3000; ++n) {
    std::vector<std::size_t> picked;
    const std::size_t count = rng() % 9;
    for (std::size_t i = 0; i < count; ++i) picked.push_back(rng() % keys.size());
    if (n % 2) {
      // Rising and without repeats, as written texts mostly are.
      std::sort(picked.begin(), picked.end(), [&](std::size_t x, std::size_t y) { return values[x] < values[y]; });
      picked.erase(std::unique(picked.begin(), picked.end(),
                               [&](std::size_t x, std::size_t y) { return values[x] == values[y]; }),
                   picked.end());
    }
    std::string text = "{";
    for (std::size_t i = 0; i < picked.size(); ++i) text += keys[picked[i]] + ": " + std::to_string(i) + ", ";
    text += "}";
    SCOPED_TRACE(text);
    Corvale expected = Corvale::dictionaryOfSorted();
    for (std::size_t i = picked.size(); i-- > 0;)
      setEntry(expected, values[picked[i]], Corvale::integer(static_cast<std::int64_t>(i)));
    const Corvale got = parseCorvale(text);
    EXPECT_EQ(hexOf(encode(got)), hexOf(encode(expected)));
  }
}

// Sets as incl of each member in text order builds them, small and large,
// members repeated, equal under the order but not equal (0.0 and -0.0),
// of every kind, NaNs and compounds among them.
TEST(Parse, SetsAreTheMembersIncludedInTurn) {
  const std::vector<std::string> members = {
      "a", "b", "zz", "1", "2", "-1", "0.0", "-0.0", "1.5", "1.5f", "#t", "#f", "\"s\"", "#\"x\"",
      "#!a", "[1]", "<l 1>", "{a: 1}", "#=#x\"837FF8000000000000\"", "9223372036854775807",
  };
  std::vector<Corvale> values;
  for (const auto& m : members) values.push_back(parseCorvale(m));
  std::mt19937_64 rng(43);
  for (int n = 0; n < 3000; ++n) {
    // Mostly plain members only, now and then any; up to past the size
    // that is sorted in place.
    const std::size_t plain = 14;
    const std::size_t count = rng() % (n % 5 == 0 ? 24 : 8);
    std::string text = "#{";
    Corvale expected = Corvale::setOfSorted();
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = rng() % (n % 3 == 0 ? members.size() : plain);
      text += members[k] + " ";
      incl(expected, values[k]);
    }
    text += "}";
    SCOPED_TRACE(text);
    EXPECT_EQ(hexOf(encode(parseCorvale(text))), hexOf(encode(expected)));
  }
}

// Large sets and dictionaries, which the parser orders by keys rather than
// pair by pair: integers and doubles spread wide and repeated, strings alike
// in their first bytes, both zeros and NaNs, as incl and the pairs set last
// to first build them (of repeated keys the first in the text keeps its
// value).
TEST(Parse, LargeCollectionsAreBuiltAsTheirOperationsBuildThem) {
  std::mt19937_64 rng(47);
  for (int round = 0; round < 6; ++round) {
    std::vector<std::string> pieces;
    for (int i = 0; i < 600; ++i) {
      switch (round % 3) {
        case 0: pieces.push_back(std::to_string(static_cast<std::int64_t>(rng() % 900) - 450)); break;
        case 1: {
          const char* special[] = {"0.0", "-0.0", "#=#x\"837FF8000000000000\"", "1e300", "-1e-300"};
          pieces.push_back(rng() % 8 ? std::to_string(static_cast<double>(rng() % 5000) / 7.0 - 300) + "5"
                                     : std::string(special[rng() % 5]));
          break;
        }
        default: pieces.push_back("\"a_common_start_" + std::to_string(rng() % 400) + "\""); break;
      }
    }
    std::string set = "#{", dict = "{";
    Corvale expectedSet = Corvale::setOfSorted(), expectedDict = Corvale::dictionaryOfSorted();
    std::vector<Corvale> values;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      set += pieces[i] + " ";
      dict += pieces[i] + ": " + std::to_string(i) + ", ";
      values.push_back(parseCorvale(pieces[i]));
      incl(expectedSet, values.back());
    }
    for (std::size_t i = values.size(); i-- > 0;)
      setEntry(expectedDict, values[i], Corvale::integer(static_cast<std::int64_t>(i)));
    set += "}";
    dict += "}";
    EXPECT_EQ(hexOf(encode(parseCorvale(set))), hexOf(encode(expectedSet))) << round;
    EXPECT_EQ(hexOf(encode(parseCorvale(dict))), hexOf(encode(expectedDict))) << round;
  }
}

const std::string kRejected = "failed to parse Corvale:\n";
const std::string kBase64 = "Invalid base64 format character ";

// Rejected documents and their exact messages: the rejection quotes the
// text from its furthest failure; an action's failure passes through.
const struct {
  const char* name;
  std::string text;
  std::string message;
} kFailures[] = {
    {"empty input", "", kRejected},
    {"spaces only", "   ", kRejected},
    {"two values", "1 2", kRejected},
    {"integer then a letter", "5x", kRejected},
    {"quotes from the second byte left over", "5 xyz", kRejected + "yz"},
    {"unclosed sequence", "[1 2", kRejected},
    {"f after an integer", "1f", kRejected},
    {"minus alone", "-", kRejected},
    {"minus before a letter", "[-a]", kRejected + "a]"},
    {"hash alone", "#", kRejected},
    {"#x alone", "#x", kRejected},
    {"#y", "#y", kRejected + "y"},
    // A value due at an ASCII byte fails one past it (the symbol's
    // !AsciiByte matched the byte).
    {"empty record", "<>", kRejected},
    {"dictionary without colon", "{a b}", kRejected + "b}"},
    {"nothing after the comment", "1;z\n", kRejected + "z\n"},
    {"no value between comment and bracket", "[1 ;z\n]", kRejected},
    {"comment without line feed", ";z", kRejected},
    {"form feed inside brackets", "[\f1]", kRejected + "1]"},
    {"form feed first", "\f1", kRejected + "1"},
    {"text after a string that ends in a backslash", "\"a\\\"b\"", kRejected + "\""},
    {"string starting with two backslashes", "\"\\\\a\"", kRejected + "\\a\""},
    {"control byte in a string", "\"\x01\"", kRejected + "\x01\""},
    {"space in raw bytes", "#\" \"", kRejected + " \""},
    {"single-backslash escape in raw bytes", "#\"\\n\"", kRejected + "n\""},
    {"hex digits not in pairs", "#x\"0 1\"", kRejected + " 1\""},
    {"odd hex digit count", "#x\"012\"", kRejected + "\""},
    {"symbol then 0xFF", "a\xFF", kRejected},
    {"overlong two-byte form", "\xC0\x80", kRejected + "\xC0\x80"},
    {"byte-order mark", "\xEF\xBB\xBF[1]", kRejected + "1]"},
    {"symbol then NUL", "abc" + std::string(1, '\0'), kRejected},
    {"quoted symbol never completes", "[|a| 1]", kRejected},
    {"quoted symbol stops at an escape", "[|a\\n b]", kRejected + " b]"},
    {"integer above the range", "9223372036854775808", "Parsed integer outside of valid range"},
    {"integer below the range", "-9223372036854775809", "Parsed integer outside of valid range"},
    {"integer failure comes before the rejection", "[99999999999999999999", "Parsed integer outside of valid range"},
    {"space inside a base64 group", "#[AQ I=]", kBase64 + "` ` (ord 32) at location 2."},
    {"comma inside a base64 group", "#[AA,AA]", kBase64 + "`,` (ord 44) at location 2."},
    {"tab in a base64 tail", "#[AA\tA]", kBase64 + "`\t` (ord 9) at location 2."},
    {"padding inside base64", "#[A=AA]", kBase64 + "`=` (ord 61) at location 1."},
    {"compact of an end byte", "#=#x\"84\"", "invalid Corvale stream"},
    {"compact of nothing", "#=#x\"\"", "cannot read from stream"},
    {"compact of an unclosed sequence", "#=#x\"B5 91\"", "cannot read from stream"},
    {"annotation at the top", "@a b", "assertion failed: stack.len == 1"},
    {"embedded annotation at the top", "#!@a b", "assertion failed: stack.len == 1"},
    {"annotation in a dictionary at the top", "{a: @n 1}", "assertion failed: stack.len == 1"},
    {"255 nested sequences", repeat("[", 255) + repeat("]", 255), "return stack overflow, depth>1024"},
    {"340 nested records", repeat("<a ", 340) + repeat(">", 340), "return stack overflow, depth>1024"},
    {"510 embeddings", repeat("#!", 510) + "a", "return stack overflow, depth>1024"},
};

TEST(Parse, RejectsWithTheExactMessage) {
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(c.text), c.message);
  }
}

TEST(Parse, DeepestNestingBuildsTheWholeValue) {
  const struct {
    const char* name;
    std::string text;
    std::string value;
  } cases[] = {
      {"254 sequences", repeat("[", 254) + repeat("]", 254), repeat("[", 254) + repeat("]", 254)},
      {"339 records", repeat("<a ", 339) + repeat(">", 339), repeat("<a ", 338) + "<a>" + repeat(">", 338)},
      {"339 sets", repeat("#{", 339) + repeat("}", 339), repeat("#{", 339) + repeat("}", 339)},
      {"509 embeddings", repeat("#!", 509) + "a", "#!a"},
      {"comments cost nothing", repeat(";\n[", 254) + repeat(";c\n", 1000) + "1" + repeat("]", 254),
       repeat("[", 254) + "1" + repeat("]", 254)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(c.text), "(accepted as " + c.value + ")");
  }
}

// --- round trip through the text writer

// Random values whose text form the grammar reads back: finite numbers,
// 64-bit integers, strings without a double quote that do not begin with a
// backslash, symbols made of the grammar's symbol bytes.
class ValueGenerator {
 public:
  explicit ValueGenerator(std::uint32_t seed) : rng_(seed) {}

  Corvale value(int depth) {
    Corvale v = depth < 5 && pick(3) == 0 ? compound(depth) : atom();
    if (pick(8) == 0) v.setEmbedded(true);
    return v;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  Corvale compound(int depth) {
    std::vector<Corvale> items;
    for (int i = pick(5); i > 0; --i) items.push_back(value(depth + 1));
    switch (pick(4)) {
      case 0: items.push_back(value(depth + 1)); return Corvale::record(std::move(items));
      case 1: return Corvale::sequence(std::move(items));
      case 2: return buildSet(std::move(items));
      default: {
        std::vector<DictEntry> entries;
        for (Corvale& k : items) entries.push_back({std::move(k), value(depth + 1)});
        return buildDictionary(std::move(entries));
      }
    }
  }

  Corvale atom() {
    switch (pick(8)) {
      case 0: return Corvale::boolean(pick(2) == 1);
      case 1: {
        float f;
        do {
          std::uint32_t bits = static_cast<std::uint32_t>(rng_());
          std::memcpy(&f, &bits, sizeof f);
        } while (!std::isfinite(f));
        return Corvale::float32(f);
      }
      case 2: {
        double d;
        do {
          std::uint64_t bits = (static_cast<std::uint64_t>(rng_()) << 32) | rng_();
          std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        if (pick(4) == 0) d = static_cast<double>(pick(2000) - 1000) / 8;
        return Corvale::float64(d);
      }
      case 3: {
        const std::int64_t edges[] = {0, -1, std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max()};
        if (pick(4) == 0) return Corvale::integer(edges[pick(4)]);
        std::int64_t i = static_cast<std::int64_t>((static_cast<std::uint64_t>(rng_()) << 32) | rng_());
        return Corvale::integer(i >> pick(64));
      }
      case 4: return Corvale::string(stringText());
      case 5: return Corvale::byteString(randomBytes());
      default: return Corvale::symbol(symbolName());
    }
  }

  std::string stringText() {
    std::string s;
    for (int i = pick(12); i > 0; --i) {
      int r = pick(6);
      char c = r == 0 ? static_cast<char>(pick(0x20))               // control bytes, escaped
               : r == 1 ? '\\'                                      // backslashes, escaped
               : r == 2 ? static_cast<char>(0x80 + pick(0x80))      // any high byte
                        : static_cast<char>(0x20 + pick(0x60));     // printable ASCII
      if (c == '"' || (s.empty() && c == '\\')) continue;
      s += c;
    }
    return s;
  }

  std::string randomBytes() {
    std::string b;
    bool raw = pick(2) == 0;
    for (int i = pick(10); i > 0; --i) b += static_cast<char>(raw ? 0x23 + pick(0x39) : pick(256));
    return b;
  }

  std::string symbolName() {
    static const std::string kStart = "abcXYZ!$%&*+./=?^_~";
    static const std::string kMore = "abcXYZ!$%&*+./=?^_~0123456789-";
    static const char* kNonAscii[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\xA0\x80"};
    std::string s;
    if (pick(5) == 0) s += kNonAscii[pick(4)];
    else s += kStart[static_cast<std::size_t>(pick(static_cast<int>(kStart.size())))];
    for (int i = pick(6); i > 0; --i) {
      if (pick(6) == 0) s += kNonAscii[pick(4)];
      else s += kMore[static_cast<std::size_t>(pick(static_cast<int>(kMore.size())))];
    }
    return s;
  }

  std::mt19937 rng_;
};

TEST(Parse, TextFormReadsBackAsTheSameValue) {
  ValueGenerator gen(42);
  for (int i = 0; i < 5000; ++i) {
    Corvale v = gen.value(0);
    std::string text = toText(v);
    SCOPED_TRACE(text);
    Corvale back;
    ASSERT_NO_THROW(back = parseCorvale(text));
    // Encodings, not ==: they tell -0.0 from 0.0.
    ASSERT_EQ(hexOf(encode(back)), hexOf(encode(v)));
    ASSERT_TRUE(back == v);
  }
}

}  // namespace
}  // namespace corvale
