// The scan of the binary syntax and the text written straight from its bytes:
// when the fast way may be taken, which sets and dictionaries it must build,
// and that its text is the built value's text, byte for byte.
#include "corvale/binary/scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/binary/to_text.hpp"
#include "corvale/error.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/text.hpp"
#include "support/hex.hpp"
#include "support/value_builders.hpp"

namespace corvale {
namespace {

using test::hexOf;
using testing::holdsNaN;

std::string bytes(std::string_view hexText) { return test::bytesFromHex(hexText); }

std::string fastText(std::string_view in, const BinaryShape& shape) {
  StringSink sink;
  writeBinaryAsText(sink, in, shape);
  return sink.str();
}

std::string encode(const Corvale& v) {
  StringSink sink;
  write(sink, v);
  return sink.str();
}

// What the reader makes of the bytes: its value's text, or "!" and why not.
struct Decoded {
  bool ok = false;
  std::string text;
  std::uint64_t end = 0;
  bool json = false;  // the value has a JSON form
};

Decoded decodeFully(std::string_view in) {
  Decoded d;
  try {
    BinaryInput input(in);
    Corvale v = decodeCorvale(input);
    d.ok = true;
    d.end = input.position();
    d.text = toText(v);
    d.json = corvaleTo(v).has_value();
  } catch (const NestingStop&) {
    d.text = "!nesting";
  } catch (const CorvaleError& e) {
    d.text = std::string("!") + e.what();
  }
  return d;
}

// Every plain scan must agree with the reader: it takes the value without a
// failure, stops where the scan says, and writes the same text; a json-plain
// value has a JSON form, and one without a JSON form is not json-plain. The listed compounds for json include those for text.
// The check takes every value the text scan takes (and those whose order the
// text scan gave up on), and only values the reader takes, listing nothing.
void expectAgreement(std::string_view in) {
  SCOPED_TRACE(hexOf(in.substr(0, 64)));
  const BinaryShape text = scanBinary(in, ScanTarget::text);
  const BinaryShape json = scanBinary(in, ScanTarget::json);
  const BinaryShape check = scanBinary(in, ScanTarget::check);
  if (json.plain) { ASSERT_TRUE(text.plain); }
  if (text.plain) {
    ASSERT_TRUE(check.plain);
    EXPECT_EQ(check.end, text.end);
  }
  if (check.plain) {
    EXPECT_TRUE(check.rebuild.empty());
    const Decoded d = decodeFully(in);
    ASSERT_TRUE(d.ok) << d.text;
    EXPECT_EQ(d.end, check.end);
  }
  if (!text.plain) return;
  const Decoded d = decodeFully(in);
  ASSERT_TRUE(d.ok) << d.text;
  EXPECT_EQ(d.end, text.end);
  EXPECT_EQ(fastText(in, text), d.text);
  // A value that a replaced dictionary entry drops still counts: the scan
  // may refuse a value whose built form has a JSON form, never the reverse.
  if (json.plain) {
    EXPECT_TRUE(d.json);
  }
  if (!d.json) {
    EXPECT_FALSE(json.plain);
  }
  if (json.plain) {
    EXPECT_EQ(json.end, text.end);
    for (std::size_t at : text.rebuild)
      EXPECT_TRUE(std::find(json.rebuild.begin(), json.rebuild.end(), at) != json.rebuild.end()) << at;
    EXPECT_EQ(fastText(in, json), d.text);  // listing more compounds changes nothing
  }
}

const std::vector<std::size_t> kNone;

// Sets and dictionaries are listed exactly when the builders would not keep
// their members as they came; the text is always the built value's.
TEST(BinaryScan, ListsTheCompoundsTheBuildersReorder) {
  const struct {
    const char* name;
    const char* hex;
    std::vector<std::size_t> rebuild;
    const char* text;
  } cases[] = {
      {"scalar", "91", kNone, "1"},
      {"set in order", "B6 91 92 84", kNone, "#{1 2}"},
      {"set with a repeat kept side by side", "B6 91 91 84", kNone, "#{1 1}"},
      {"set out of order", "B6 92 91 84", {0}, "#{1 2}"},
      {"set of one NaN", "B6 83 7F F8 00 00 00 00 00 00 84", kNone, "#{nan}"},
      {"set in order beside a NaN", "B6 83 3F F0 00 00 00 00 00 00 83 7F F8 00 00 00 00 00 00 84", {0},
       "#{1.0 nan}"},
      {"a NaN does not stop a kind sorting first", "B6 90 83 7F F8 00 00 00 00 00 00 84", {0}, "#{nan 0}"},
      {"set with a float NaN", "B6 82 7F C0 00 00 91 84", {0}, "#{nanf 1}"},
      {"NaN nested in a member", "B6 B5 83 3F F0 00 00 00 00 00 00 84 B5 83 7F F8 00 00 00 00 00 01 84 84",
       {0}, "#{[1.0] [nan]}"},
      {"set of -0.0 then 0.0: neither sorts first",
       "B6 83 80 00 00 00 00 00 00 00 83 00 00 00 00 00 00 00 00 84", kNone, "#{-0.0 0.0}"},
      {"set of 0.0 then -0.0", "B6 83 00 00 00 00 00 00 00 00 83 80 00 00 00 00 00 00 00 84", kNone,
       "#{0.0 -0.0}"},
      {"dictionary keys -0.0 and 0.0 are one key",
       "B7 83 80 00 00 00 00 00 00 00 91 83 00 00 00 00 00 00 00 00 92 84", {0}, "{-0.0: 2}"},
      {"dictionary in order", "B7 91 90 92 90 84", kNone, "{1: 0, 2: 0}"},
      {"dictionary with a repeated key", "B7 91 90 91 92 84", {0}, "{1: 2}"},
      {"dictionary out of order", "B7 92 90 91 90 84", {0}, "{1: 0, 2: 0}"},
      {"dictionary values are not compared", "B7 91 92 92 91 84", kNone, "{1: 2, 2: 1}"},
      {"signed and big integer of one number, top level",
       "B6 95 A8 00 00 00 00 00 00 00 00 05 84", kNone, "#{5 5}"},
      {"big then signed of one number", "B6 A8 00 00 00 00 00 00 00 00 05 95 84", kNone, "#{5 5}"},
      {"signed 6 after big 5 in order", "B6 A8 00 00 00 00 00 00 00 00 05 96 84", kNone, "#{5 6}"},
      {"big 2^64 before signed 1", "B6 A8 01 00 00 00 00 00 00 00 00 91 84", {0},
       "#{1 18446744073709551616}"},
      {"signed and big integer of one number, nested",
       "B6 B5 95 84 B5 A8 00 00 00 00 00 00 00 00 05 84 84", {0}, "#{[5] [5]}"},
      {"big integer beyond the signed range nested", "B6 B5 90 84 B5 B0 09 01 00 00 00 00 00 00 00 00 84 84",
       kNone, "#{[0] [18446744073709551616]}"},
      {"dictionary keys signed and big of one number", "B7 95 90 A8 00 00 00 00 00 00 00 00 05 91 84",
       {0}, "{5: 0, 5: 1}"},
      {"embedded after unflagged", "B6 91 86 91 84", kNone, "#{1 #!1}"},
      {"embedded before unflagged", "B6 86 91 91 84", {0}, "#{1 #!1}"},
      {"string prefix first", "B6 B1 01 61 B1 02 61 62 84", kNone, "#{\"a\" \"ab\"}"},
      {"string extension before its prefix", "B6 B1 02 61 62 B1 01 61 84", {0}, "#{\"a\" \"ab\"}"},
      {"bytes compare unsigned", "B6 B2 01 80 B2 01 7F 84", {0}, "#{#[fw==] #[gA==]}"},
      {"kinds by ordinal", "B6 B1 01 61 91 84", {0}, "#{1 \"a\"}"},
      {"float before double", "B6 83 3F F0 00 00 00 00 00 00 82 40 00 00 00 84", {0}, "#{2.0f 1.0}"},
      {"symbol after byte string", "B6 B2 00 B3 00 84", kNone, "#{#\"\" }"},
      {"nested unordered inside ordered", "B5 B6 92 91 84 84", {1}, "[#{1 2}]"},
      {"members compared as built: in order once the inner set is sorted",
       "B6 B6 93 91 84 B6 92 84 84", {1}, "#{#{1 3} #{2}}"},
      {"members compared as built: out of order once sorted", "B6 B6 93 84 B6 92 91 84 84", {0, 4},
       "#{#{1 2} #{3}}"},
      {"ordered records", "B6 B4 B3 01 61 91 84 B4 B3 01 61 92 84 84", kNone, "#{<a 1> <a 2>}"},
      {"records out of order by label", "B6 B4 B3 01 62 91 84 B4 B3 01 61 92 84 84", {0},
       "#{<a 2> <b 1>}"},
      {"dictionary keys that are dictionaries", "B7 B7 91 90 84 90 B7 91 91 84 90 84", kNone,
       "{{1: 0}: 0, {1: 1}: 0}"},
      {"dictionary with an embedded key and its twin", "B7 B1 01 61 91 86 B1 01 61 92 84", kNone,
       "{\"a\": 1, #!\"a\": 2}"},
      {"unordered inside an unordered dictionary's value", "B7 92 B6 92 91 84 91 90 84", {0, 2},
       "{1: 0, 2: #{1 2}}"},
      {"marks before a listed set", "B5 86 86 B6 92 91 84 84", {3}, "[#!#{1 2}]"},
      // Symbol keys, the text syntax's common ones, are compared as bytes
      // with a symbol key before them, and by kind with a key of any other
      // form, a string included.
      {"symbol keys in order", "B7 B3 01 61 91 B3 01 62 92 84", kNone, "{a: 1, b: 2}"},
      {"symbol keys out of order", "B7 B3 01 62 91 B3 01 61 92 84", {0}, "{a: 2, b: 1}"},
      {"symbol key repeated", "B7 B3 01 61 91 B3 01 61 92 84", {0}, "{a: 2}"},
      {"symbol keys tying in eight bytes, in order",
       "B7 B3 09 61 62 63 64 65 66 67 68 69 91 B3 09 61 62 63 64 65 66 67 68 6A 92 84", kNone,
       "{abcdefghi: 1, abcdefghj: 2}"},
      {"symbol keys tying in eight bytes, out of order",
       "B7 B3 09 61 62 63 64 65 66 67 68 6A 91 B3 09 61 62 63 64 65 66 67 68 69 92 84", {0},
       "{abcdefghi: 2, abcdefghj: 1}"},
      {"string key then the symbol of its bytes", "B7 B1 01 61 91 B3 01 61 92 84", kNone, "{\"a\": 1, a: 2}"},
      {"symbol key then the string of its bytes", "B7 B3 01 61 91 B1 01 61 92 84", {0}, "{\"a\": 2, a: 1}"},
      {"integer key then a symbol key", "B7 91 90 B3 01 61 90 84", kNone, "{1: 0, a: 0}"},
      {"symbol key then an integer key", "B7 B3 01 61 90 91 90 84", {0}, "{1: 0, a: 0}"},
      {"symbol keys on both sides of an integer key, in order once sorted",
       "B7 B3 01 61 90 91 90 B3 01 62 90 84", {0}, "{1: 0, a: 0, b: 0}"},
      {"symbol keys on both sides of an integer key, out of order",
       "B7 B3 01 62 90 91 90 B3 01 61 90 84", {0}, "{1: 0, a: 0, b: 0}"},
      {"bytes after the value", "B6 92 91 84 FF FF", {0}, "#{1 2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = bytes(c.hex);
    const BinaryShape shape = scanBinary(in, ScanTarget::text);
    ASSERT_TRUE(shape.plain);
    EXPECT_EQ(shape.rebuild, c.rebuild);
    EXPECT_EQ(fastText(in, shape), c.text);
    expectAgreement(in);
  }
}

// Whatever the reader refuses, or takes only by a lenient reading, is left
// to the reader.
TEST(BinaryScan, LeavesFailuresAndLenientReadingsToTheReader) {
  const struct {
    const char* name;
    const char* hex;
  } cases[] = {
      {"empty input", ""},
      {"end byte first", "84"},
      {"unused lead bytes", "85"},
      {"unused lead byte nested", "B5 91 00 84"},
      {"mark alone", "86"},
      {"mark before an end byte", "B5 86 84"},
      {"string cut short at the top", "B1 05 61 62"},
      {"varint cut off", "B1"},
      {"varint announcing another group", "B1 80"},
      {"varint of ten groups", "B1 80 80 80 80 80 80 80 80 80 00"},
      {"negative length", "B2 FF FF FF FF FF FF FF FF FF 01"},
      {"float cut short", "82 3F C0 00"},
      {"double cut short", "83 3F F8 00"},
      {"medium integer cut short", "A1 00"},
      {"big integer cut short", "B0 03 01 02"},
      {"big integer of a cut-off length", "B0 80"},
      {"unclosed sequence", "B5 91 92"},
      {"unclosed set", "B6 92 91"},
      {"unclosed dictionary after a key", "B7 B1 01 61"},
      {"key without a value", "B7 B1 01 61 84"},
      {"second key without a value", "B7 B1 01 61 91 B1 01 62 84"},
      {"unclosed set inside a dictionary", "B7 B1 01 61 B6 91"},
      {"record without a label", "B4 84"},
      {"unclosed record", "B4 B3 01 61 91"},
      {"string cut short inside", "B5 B1 05 61 62 84"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(scanBinary(bytes(c.hex), ScanTarget::text).plain);
    EXPECT_FALSE(scanBinary(bytes(c.hex), ScanTarget::json).plain);
    EXPECT_FALSE(scanBinary(bytes(c.hex), ScanTarget::check).plain);
  }
  // A varint of nine groups, needless zeros included, is whole and plain.
  const std::string nine = bytes("B1 80 80 80 80 80 80 80 80 00");
  EXPECT_TRUE(scanBinary(nine, ScanTarget::text).plain);
  expectAgreement(nine);
}

std::string nested(std::size_t depth, const char* open = "B5") {
  std::string in;
  const std::string o = bytes(open);
  for (std::size_t i = 0; i < depth; ++i) in += o;
  in += bytes("91");
  in.append(depth, '\x84');
  return in;
}

// Nesting up to kScanDepth takes the fast way; beyond it, and up to the
// reader's bound and past it, the reader's.
TEST(BinaryScan, NestingBeyondTheScanDepthIsLeftToTheReader) {
  for (const char* open : {"B5", "B6", "B4 B3 01 61", "B7 91", "86 B5"}) {
    SCOPED_TRACE(open);
    const std::string deepest = nested(kScanDepth, open);
    const bool marked = open[0] == '8';  // marks count as levels too
    for (ScanTarget target : {ScanTarget::text, ScanTarget::check}) {
      EXPECT_EQ(scanBinary(deepest, target).plain, !marked);
      EXPECT_TRUE(scanBinary(nested(kScanDepth / 2, open), target).plain);
      for (std::size_t depth : {std::size_t(kScanDepth) + 1, std::size_t(kMaxDepth), std::size_t(1000000)})
        EXPECT_FALSE(scanBinary(nested(depth, open), target).plain) << depth;
    }
    if (!marked) expectAgreement(deepest);
  }
  EXPECT_FALSE(scanBinary(std::string(1000000, '\xB5'), ScanTarget::text).plain);
  std::string marks(kScanDepth, '\x86');
  EXPECT_TRUE(scanBinary(marks + bytes("91"), ScanTarget::text).plain);
  EXPECT_FALSE(scanBinary(marks + bytes("86 91"), ScanTarget::text).plain);
  // Unordered sets all the way down, each a set before an integer: each
  // level is listed, the innermost (one member) is not.
  std::string sets(50, '\xB6');
  sets += bytes("91");
  for (int i = 0; i < 50; ++i) sets += bytes("92 84");
  const BinaryShape shape = scanBinary(sets, ScanTarget::text);
  ASSERT_TRUE(shape.plain);
  ASSERT_EQ(shape.rebuild.size(), 49u);
  for (std::size_t i = 0; i < shape.rebuild.size(); ++i) EXPECT_EQ(shape.rebuild[i], i);
  expectAgreement(sets);
}

// Members compared built at every level of a deep chain of sets would be
// built once per level: past the input's size in built members the scan
// leaves the value to the reader, which builds it once.
TEST(BinaryScan, BuildingMembersIsBoundedByTheInputSize) {
  auto chain = [](int levels) {
    std::string in;
    for (int i = 0; i < levels; ++i) in += bytes("B6");
    in += bytes("B6 B5") + std::string(100000, '\x91') + bytes("84 84");
    for (int i = 0; i < levels; ++i) in += bytes("B6 91 84 84");  // each level's second member
    return in;
  };
  const std::string once = chain(1);
  EXPECT_TRUE(scanBinary(once, ScanTarget::text).plain);
  expectAgreement(once);
  EXPECT_FALSE(scanBinary(chain(50), ScanTarget::text).plain);
  // The check orders nothing, so it has nothing to build and takes it.
  expectAgreement(chain(50));
  EXPECT_TRUE(scanBinary(chain(50), ScanTarget::check).plain);
}

// For JSON every value must have a JSON form, and dictionaries with an
// embedded key are listed as well.
TEST(BinaryScan, JsonTargetTakesOnlyValuesWithAJsonForm) {
  const struct {
    const char* name;
    const char* hex;
    bool plain;
    std::vector<std::size_t> rebuild;
  } cases[] = {
      {"booleans, numbers, strings", "B5 80 81 82 3F C0 00 00 83 7F F8 00 00 00 00 00 00 9F A7 7F FF FF FF FF FF FF FF B1 00 84",
       true, kNone},
      {"the symbols true, false and null", "B5 B3 04 74 72 75 65 B3 05 66 61 6C 73 65 B3 04 6E 75 6C 6C 84", true,
       kNone},
      {"another symbol", "B3 04 54 72 75 65", false, kNone},
      {"byte string", "B2 00", false, kNone},
      {"big integer, medium form", "A8 00 00 00 00 00 00 00 00 05", false, kNone},
      {"big integer, long form", "B0 00", false, kNone},
      {"record", "B4 B3 01 61 84", false, kNone},
      {"set", "B6 84", false, kNone},
      {"empty sequence and dictionary", "B5 B5 84 B7 84 84", true, kNone},
      {"non-string key", "B7 91 91 84", false, kNone},
      {"symbol key", "B7 B3 04 74 72 75 65 91 84", false, kNone},
      {"byte string deep inside", "B5 B7 B1 01 61 B5 B2 00 84 84 84", false, kNone},
      {"embedded values convert as they are", "86 B5 86 91 84", true, kNone},
      {"dictionary in order", "B7 B1 01 61 91 B1 01 62 92 84", true, kNone},
      {"dictionary out of order", "B7 B1 01 62 91 B1 01 61 92 84", true, {0}},
      {"embedded key with its twin", "B7 B1 01 61 91 86 B1 01 61 92 84", true, {0}},
      {"one embedded key", "B5 B7 86 B1 01 61 91 84 84", true, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = bytes(c.hex);
    const BinaryShape shape = scanBinary(in, ScanTarget::json);
    EXPECT_EQ(shape.plain, c.plain);
    if (c.plain) { EXPECT_EQ(shape.rebuild, c.rebuild); }
    expectAgreement(in);
  }
}

// Random encodings, valid and not lenient, drawn from small pools of values
// spelled in several forms so that repeats, ties, NaNs, signed against big
// integers and embedded twins are common; members come in any order.
class HostileBytes {
 public:
  HostileBytes(std::uint32_t seed, bool jsonish) : rng_(seed), jsonish_(jsonish) {}

  std::string value(int depth) {
    std::string out;
    if (pick(10) == 0) out += '\x86';
    if (pick(40) == 0) out += '\x86';
    if (depth > 0 && pick(3) == 0) return out + compound(depth - 1);
    return out + scalar();
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  std::string text(char lead) {
    static const char* const kTexts[] = {"", "a", "ab", "b", "\x7f", "\x80", "a\"b", "\n", "true", "null"};
    std::string s = kTexts[pick(10)];
    if (pick(8) == 0) s = std::string(20 + pick(200), 'x');
    std::string out(1, lead);
    out += static_cast<char>(s.size() < 128 ? s.size() : 0x80 | (s.size() & 0x7F));
    if (s.size() >= 128) out += static_cast<char>(s.size() >> 7);
    return out + s;
  }

  std::string integer() {
    const int v = static_cast<int>(pick(9)) - 3;  // -3 .. 5, in several forms
    switch (pick(jsonish_ ? 3 : 5)) {
      case 0: return std::string(1, static_cast<char>(v >= 0 ? 0x90 + v : 0xA0 + v));
      case 1: return bytes("A0") + static_cast<char>(v);
      case 2: return bytes("A3") + std::string(3, v < 0 ? '\xFF' : '\0') + static_cast<char>(v);
      case 3: return bytes("A8") + std::string(8, '\0') + static_cast<char>(v < 0 ? 7 : v);
      default: {
        std::string b = bytes("B0 09") + std::string(9, '\0');
        b[2 + pick(2)] = static_cast<char>(pick(2));  // now and then beyond 2^64
        b.back() = static_cast<char>(v < 0 ? 9 : v);
        return b;
      }
    }
  }

  std::string scalar() {
    static const char* const kDoubles[] = {"00 00 00 00 00 00 00 00", "80 00 00 00 00 00 00 00",
                                           "3F F0 00 00 00 00 00 00", "7F F8 00 00 00 00 00 00",
                                           "FF F0 00 00 00 00 00 01", "40 04 00 00 00 00 00 00"};
    static const char* const kFloats[] = {"00 00 00 00", "80 00 00 00", "3F 80 00 00", "7F C0 00 00",
                                          "40 20 00 00"};
    switch (pick(jsonish_ ? 6 : 9)) {
      case 0: return std::string(1, static_cast<char>(0x80 + pick(2)));
      case 1: return bytes("82") + bytes(kFloats[pick(5)]);
      case 2: return bytes("83") + bytes(kDoubles[pick(6)]);
      case 3: return integer();
      case 4: return text('\xB1');
      case 5: return jsonish_ && pick(3) ? text('\xB1') : text('\xB3');
      case 6: return text('\xB2');
      default: return integer();
    }
  }

  std::string compound(int depth) {
    std::vector<std::string> items;
    const unsigned n = pick(6);
    for (unsigned i = 0; i < n; ++i)
      items.push_back(i > 0 && pick(4) == 0 ? items[pick(i)] : key(depth));
    std::string out;
    switch (pick(jsonish_ ? 2 : 4)) {
      case 0:
        out = bytes("B5");
        for (auto& m : items) out += m;
        break;
      case 1:
        out = bytes("B7");
        for (auto& m : items) out += m + value(depth);
        break;
      case 2:
        out = bytes("B6");
        for (auto& m : items) out += m;
        break;
      default:
        out = bytes("B4") + value(depth);
        for (auto& m : items) out += m;
    }
    return out + bytes("84");
  }

  // Keys of a JSON-like dictionary are strings, now and then embedded.
  std::string key(int depth) {
    if (!jsonish_ || pick(10) == 0) return value(depth);
    return (pick(8) == 0 ? bytes("86") : std::string()) + text('\xB1');
  }

  std::mt19937 rng_;
  bool jsonish_;
};

TEST(BinaryScan, GeneratedEncodingsGiveTheBuiltValuesText) {
  for (bool jsonish : {false, true}) {
    SCOPED_TRACE(jsonish ? "JSON-like" : "any kind");
    HostileBytes gen(jsonish ? 7 : 11, jsonish);
    int listed = 0, jsonPlain = 0, written = 0;
    for (int i = 0; i < 4000; ++i) {
      const std::string in = gen.value(4);
      const BinaryShape shape = scanBinary(in, ScanTarget::text);
      ASSERT_TRUE(shape.plain) << hexOf(in);
      listed += !shape.rebuild.empty();
      jsonPlain += scanBinary(in, ScanTarget::json).plain;
      expectAgreement(in);
      if (::testing::Test::HasFailure()) return;
      // What the writer writes comes back in order: once big integers below
      // 2^63 have come back signed, nothing is listed but around a NaN.
      const Corvale once = decodeCorvale(encode(decodeCorvale(in)));
      const std::string twice = encode(once);
      const BinaryShape again = scanBinary(twice, ScanTarget::text);
      ASSERT_TRUE(again.plain);
      if (!holdsNaN(once)) {
        EXPECT_EQ(again.rebuild, kNone) << hexOf(twice);
        ++written;
      }
      expectAgreement(twice);
    }
    // The pools must make the interesting cases common.
    EXPECT_GT(listed, 400);
    EXPECT_GT(written, 1000);
    if (jsonish) { EXPECT_GT(jsonPlain, 400); }
  }
}

// The walks read short texts and medium integers whole from one load where
// the bytes after them may be read: at every length and width, with a byte
// that needs an escape or none, each form must come out as the built text
// does, placed where nothing follows it and where more bytes do (a member
// with other members after it, a key).
TEST(BinaryScan, ShortFormsAtEveryLengthGiveTheBuiltValuesText) {
  auto withLength = [](char lead, const std::string& s) {
    return std::string(1, lead) + static_cast<char>(s.size()) + s;
  };
  std::vector<std::string> forms;
  for (char lead : {'\xB1', '\xB2', '\xB3'}) {
    for (std::size_t len = 0; len <= 34; ++len) {
      for (char mark : {'\0', '\n', '"', '\\', '\x7F', '\x80', ' '}) {
        for (std::size_t at : {std::size_t{0}, len / 2, len - 1}) {
          std::string s(len, 'k');
          if (mark != '\0' && len > 0) s[at] = mark;
          forms.push_back(withLength(lead, s));
        }
      }
    }
  }
  for (std::size_t n = 1; n <= 8; ++n) {
    for (unsigned char top : {0x00, 0x7F, 0x80, 0xFF}) {
      std::string m(1, static_cast<char>(0xA0 + n - 1));
      m += static_cast<char>(top);
      m += std::string(n - 1, '\xA5');
      forms.push_back(m);
    }
  }
  for (const std::string& f : forms) {
    expectAgreement(f);                                              // nothing after it
    expectAgreement(bytes("B5") + f + f + bytes("91 92 93 84"));      // members after it
    expectAgreement(bytes("B7") + f + bytes("91") + bytes("84"));     // a key, the end close after
    expectAgreement(bytes("B4 B3 01 72") + f + std::string(20, '\x90') + bytes("84"));  // a field
    if (::testing::Test::HasFailure()) return;
  }
}

// The benchmark's collection shapes, small: sets and a dictionary written
// in arrival order as no writer would. Each is listed and ordered from its
// bytes, and its text is the built value's.
std::string bigEndianBytes(std::uint64_t v, std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n && i < 8; ++i) out[n - 1 - i] = static_cast<char>(v >> (8 * i));
  return out;
}

std::string integerBytes(std::int64_t v) {
  if (v >= -3 && v <= 12) return std::string(1, static_cast<char>(0x90 + (v & 0x0F)));
  std::size_t n = 1;
  while (n < 8 && (v < -(std::int64_t{1} << (8 * n - 1)) || v >= (std::int64_t{1} << (8 * n - 1)))) ++n;
  return std::string(1, static_cast<char>(0xA0 + n - 1)) + bigEndianBytes(static_cast<std::uint64_t>(v), n);
}

std::string doubleBytes(double d) { return bytes("83") + bigEndianBytes(std::bit_cast<std::uint64_t>(d), 8); }

std::vector<std::string> collectionShapes(std::size_t n) {
  std::mt19937_64 rng(1234);
  std::vector<std::int64_t> shuffled(n);
  std::iota(shuffled.begin(), shuffled.end(), 0);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  std::string desc = bytes("B6"), shuf = bytes("B6"), nan1 = bytes("B6"), nan50 = bytes("B6"), kinds = bytes("B6");
  std::string dict = bytes("B7");
  for (std::size_t i = 0; i < n; ++i) {
    desc += integerBytes(static_cast<std::int64_t>(n - 1 - i));
    shuf += integerBytes(shuffled[i]);
    const double x = static_cast<double>(rng() % 2000000) - 1e6 + 0.25;
    nan1 += doubleBytes(rng() % 100 == 0 ? std::nan("") : x);
    nan50 += doubleBytes(rng() % 2 == 0 ? std::nan("") : x);
    // One number in both integer kinds: a signed one, a nine-byte big one.
    kinds += rng() % 2 ? integerBytes(1000000007) : bytes("A8") + bigEndianBytes(1000000007, 9);
    const std::string key = "key_" + std::to_string(shuffled[i]);
    dict += bytes("B1") + static_cast<char>(key.size()) + key + integerBytes(shuffled[i]);
  }
  std::vector<std::string> out = {desc, shuf, nan1, nan50, kinds, dict};
  for (std::string& s : out) s += bytes("84");
  return out;
}

TEST(BinaryScan, CollectionShapesAreOrderedFromTheirBytes) {
  for (std::size_t n : {std::size_t(3), std::size_t(100), std::size_t(3000)}) {
    const std::vector<std::string> shapes = collectionShapes(n);
    for (std::size_t k = 0; k < shapes.size(); ++k) {
      SCOPED_TRACE(std::to_string(n) + " members, shape " + std::to_string(k));
      const BinaryShape shape = scanBinary(shapes[k], ScanTarget::text);
      ASSERT_TRUE(shape.plain);
      // Signed and big integers of one number are in order as they come,
      // and so may a few members drawn at random be.
      if (k != 4 && n > 3) {
        ASSERT_EQ(shape.rebuild, std::vector<std::size_t>{0});
        ASSERT_EQ(shape.orders.size(), 1u);
        EXPECT_NE(shape.orders[0].way, ListedOrder::build);
      }
      expectAgreement(shapes[k]);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

std::vector<std::string> corpus() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(CORVALE_FUZZ_CORPUS "/binary_reader")) {
    std::ifstream in(e.path(), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// The reader's fuzz corpus, whole and cut at many points: a plain scan agrees
// with the reader, and what the reader refuses is never plain.
TEST(BinaryScan, FuzzCorpusAgreesWithTheReader) {
  const std::vector<std::string> files = corpus();
  ASSERT_GT(files.size(), 10u);
  int plain = 0;
  for (const std::string& f : files) {
    for (std::size_t cut = 0; cut < 48; ++cut) {
      const std::string in = f.substr(0, cut == 0 ? f.size() : f.size() * cut / 48);
      const BinaryShape shape = scanBinary(in, ScanTarget::text);
      if (!shape.plain) continue;
      ++plain;
      expectAgreement(in);
      if (::testing::Test::HasFailure()) return;
    }
    for (const std::string& in : {f, f.substr(0, f.size() / 2)})
      if (!decodeFully(in).ok) { EXPECT_FALSE(scanBinary(in, ScanTarget::text).plain); }
  }
  EXPECT_GT(plain, 50);
}

}  // namespace
}  // namespace corvale
