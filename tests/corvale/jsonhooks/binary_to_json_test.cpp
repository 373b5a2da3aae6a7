// JSON text straight from the binary syntax against the built path (the value,
// its JSON tree, the JSON writer): the same bytes whenever the scan lets the
// input through, and the scan letting through exactly what the built path
// writes without a lenient reading or deep nesting.
#include "corvale/jsonhooks/binary_to_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/binary/reader.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/error.hpp"
#include "corvale/json/json_reader.hpp"
#include "corvale/json/json_writer.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/order.hpp"
#include "corvale/stream.hpp"
#include "support/hex.hpp"
#include "support/json_documents.hpp"

namespace corvale {
namespace {

using namespace std::string_literals;
using test::bytesFromHex;
using test::hexOf;

// The built path's outcome: the JSON text, or "!" and why there is none.
std::string treePath(std::string_view bytes) {
  try {
    std::optional<JsonNode> tree = corvaleTo(decodeCorvale(bytes));
    if (!tree) return "!no JSON form";
    return writeJsonCompact(*tree);
  } catch (const NestingStop&) {
    return "!nesting";
  } catch (const CorvaleError& e) {
    return "!"s + e.what();
  }
}

// The text written straight from the bytes, or nothing when the scan sends
// them the built way.
std::optional<std::string> fastPath(std::string_view bytes) {
  StringSink sink;
  if (!binaryToJson(sink, bytes)) return std::nullopt;
  return sink.str();
}

std::string encode(const Corvale& v) {
  StringSink sink;
  write(sink, v);
  return sink.str();
}

// Hand-made encodings where the two paths could part: forms the writer never
// makes, entries out of order or repeated, embedded keys and their unmarked
// twins, non-finite floats, values without a JSON form deep inside, and the
// reader's failures and lenient readings (which the scan must not let
// through).
TEST(BinaryToJson, MatchesTheBuiltPath) {
  const struct {
    const char* name;
    const char* hex;
    bool plain;
    std::string json;  // "!" and the reason when there is none
  } kCases[] = {
      {"small integer", "91", true, "1"},
      {"bytes after the value", "91 FF FF", true, "1"},
      {"embedded integer", "86 91", true, "1"},
      {"repeated marks", "86 86 80", true, "false"},
      {"true", "81", true, "true"},
      {"symbol true", "B3 04 74 72 75 65", true, "true"},
      {"symbol false", "B3 05 66 61 6C 73 65", true, "false"},
      {"embedded symbol null", "86 B3 04 6E 75 6C 6C", true, "null"},
      {"capitalised True is a plain symbol", "B3 04 54 72 75 65", false, "!no JSON form"},
      {"small negative", "9D", true, "-3"},
      {"medium -128", "A0 80", true, "-128"},
      {"medium in more bytes than needed", "A1 00 05", true, "5"},
      {"medium -1 in four bytes", "A3 FF FF FF FF", true, "-1"},
      {"medium 3 bytes negative", "A2 80 00 00", true, "-8388608"},
      {"lowest signed", "A7 80 00 00 00 00 00 00 00", true, "-9223372036854775808"},
      {"highest signed", "A7 7F FF FF FF FF FF FF FF", true, "9223372036854775807"},
      {"nine bytes are a big integer", "A8 00 00 00 00 00 00 00 00 05", false, "!no JSON form"},
      {"big integer zero", "B0 00", false, "!no JSON form"},
      {"float nearest 0.1 widened", "82 3D CC CC CD", true, "0.10000000149011612"},
      {"float NaN", "82 7F C0 00 01", true, "nan"},
      {"float minus infinity", "82 FF 80 00 00", true, "-inf"},
      {"double 1.5", "83 3F F8 00 00 00 00 00 00", true, "1.5"},
      {"double integral", "83 40 59 00 00 00 00 00 00", true, "100.0"},
      {"double negative zero", "83 80 00 00 00 00 00 00 00", true, "-0.0"},
      {"double NaN with payload", "83 7F F8 00 00 00 00 00 01", true, "nan"},
      {"double negative NaN", "83 FF F8 00 00 00 00 00 00", true, "nan"},
      {"double infinity", "83 7F F0 00 00 00 00 00 00", true, "inf"},
      {"double seventeen digits", "83 3F D3 33 33 33 33 33 34", true, "0.30000000000000004"},
      {"string escapes", "B1 07 22 5C 0B 1F 7F 2F 0A", true, "\"\\\"\\\\\\u000b\\u001F\x7F/\\n\""},
      {"string not UTF-8", "B1 02 C3 28", true, "\"\xC3(\""},
      {"string with a NUL", "B1 01 00", true, "\"\\u0000\""},
      {"empty string", "B1 00", true, "\"\""},
      {"length in two groups", "B1 81 00 61", true, "\"a\""},
      {"byte string", "B2 00", false, "!no JSON form"},
      {"string cut short at the top", "B1 05 61 62", false, "\"ab\""},
      {"length cut off", "B1 80", false, "\"\""},
      {"no length at all", "B1", false, "\"\""},
      {"sequences", "B5 91 B5 84 92 84", true, "[1,[],2]"},
      {"empty dictionary", "B7 84", true, "{}"},
      {"keys in order, prefix first", "B7 B1 01 61 91 B1 02 61 62 92 84", true,
       "{\"a\":1,\"ab\":2}"},
      {"keys out of order", "B7 B1 01 62 91 B1 01 61 92 84", true, "{\"a\":2,\"b\":1}"},
      {"keys compared unsigned", "B7 B1 01 80 91 B1 01 7F 92 84", true,
       "{\"\x7F\":2,\"\x80\":1}"},
      {"repeated key keeps the later value", "B7 B1 01 61 91 B1 01 61 92 84", true,
       "{\"a\":2}"},
      {"embedded key", "B7 86 B1 01 61 91 84", true, "{\"a\":1}"},
      {"embedded twin after its key", "B7 B1 01 61 91 86 B1 01 61 92 84", true, "{\"a\":2}"},
      {"embedded twin before its key", "B7 86 B1 01 61 92 B1 01 61 91 84", true, "{\"a\":2}"},
      {"twins around another key", "B7 B1 01 61 91 B1 01 62 93 86 B1 01 61 92 84", true,
       "{\"a\":2,\"b\":3}"},
      {"unordered inside ordered, twice",
       "B5 B7 B1 01 62 91 B1 01 61 92 84 B7 B1 01 64 93 B1 01 63 94 84 B7 B1 01 65 95 84 84",
       true, "[{\"a\":2,\"b\":1},{\"c\":4,\"d\":3},{\"e\":5}]"},
      {"ordered and unordered inside unordered",
       "B7 B1 01 7A B7 B1 01 79 91 B1 01 7A 92 84 B1 01 61 B7 B1 01 62 91 B1 01 61 92 84 84",
       true, "{\"a\":{\"a\":2,\"b\":1},\"z\":{\"y\":1,\"z\":2}}"},
      {"embedded dictionary out of order", "B5 86 B7 B1 01 62 91 B1 01 61 92 84 91 84", true,
       "[{\"a\":2,\"b\":1},1]"},
      // The scan does not look past a value without a JSON form, even one that
      // a later entry replaces; the built path writes what is left.
      {"replaced value had no JSON form", "B7 B1 01 61 B2 00 B1 01 61 91 84", false, "{\"a\":1}"},
      {"byte string deep in sequences", "B5 B5 B5 B2 00 84 84 84", false, "!no JSON form"},
      {"record in a dictionary value", "B7 B1 01 61 B5 B4 B3 01 70 84 84 84", false,
       "!no JSON form"},
      {"set", "B6 91 84", false, "!no JSON form"},
      {"set in a sequence", "B5 91 B6 84 84", false, "!no JSON form"},
      {"symbol key", "B7 B3 01 61 91 84", false, "!no JSON form"},
      {"integer key", "B7 91 91 84", false, "!no JSON form"},
      {"unordered keys, one value without a form", "B7 B1 01 62 91 B1 01 61 B2 00 84", false,
       "!no JSON form"},
      {"other symbol as a value", "B5 B3 01 78 84", false, "!no JSON form"},
      {"empty input", "", false, "!cannot read from stream"},
      {"end byte first", "84", false, "!invalid Corvale stream"},
      {"unused lead byte inside", "B5 91 85 84", false, "!invalid Corvale stream"},
      {"unclosed sequence", "B5 91 92", false, "!cannot read from stream"},
      {"key without value", "B7 B1 01 61 84", false, "!invalid Corvale stream"},
      {"value missing at the end", "B7 B1 01 61", false, "!cannot read from stream"},
      {"string cut short inside", "B5 B1 05 61 84", false, "!cannot read from stream"},
      {"double cut short", "83 3F F8 00", false, "!cannot read from stream"},
      {"mark before the end byte", "B5 86 84", false, "!invalid Corvale stream"},
      {"negative length", "B1 FF FF FF FF FF FF FF FF FF 7F", false,
       "!value out of range: -1 notin 0 .. 9223372036854775807"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = bytesFromHex(c.hex);
    EXPECT_EQ(treePath(bytes), c.json);
    const std::optional<std::string> fast = fastPath(bytes);
    EXPECT_EQ(fast.has_value(), c.plain);
    if (fast) {
      EXPECT_EQ(*fast, c.json);
    }
  }
}

// The scan's depth is where the built path takes over; the nesting bound is
// where both stop.
TEST(BinaryToJson, DeepNestingTakesTheBuiltPath) {
  for (int depth : {10, kScanDepth / 2, kScanDepth - 2, kScanDepth + 2, 1500, 2100}) {
    SCOPED_TRACE(depth);
    std::string bytes(static_cast<std::size_t>(depth), '\xB5');
    bytes += '\x91';
    bytes.append(static_cast<std::size_t>(depth), '\x84');
    const std::string want = depth < 2000 ? std::string(static_cast<std::size_t>(depth), '[') + "1" +
                                                std::string(static_cast<std::size_t>(depth), ']')
                                          : "!nesting";
    EXPECT_EQ(treePath(bytes), want);
    const std::optional<std::string> fast = fastPath(bytes);
    EXPECT_EQ(fast.has_value(), depth < kScanDepth);
    if (fast) {
      EXPECT_EQ(*fast, want);
    }
  }
}

// The emitter is only for bytes the scan vouched for; given others (or a list
// that does not fit them), it stops with an assertion failure, having read
// nothing outside the bytes.
TEST(BinaryToJson, RefusesBytesTheScanWouldNotPass) {
  const struct {
    const char* name;
    const char* hex;
    std::vector<std::size_t> rebuild;
  } kCases[] = {
      {"unclosed sequence", "B5 91", {}},
      {"string longer than the bytes", "B1 05 61", {}},
      {"double cut short", "83 00", {}},
      {"set", "B6 84", {}},
      {"other symbol", "B3 01 78", {}},
      {"embedded key not listed", "B7 86 B1 01 61 91 84", {}},
      {"listed offset is no dictionary", "B5 91 B7 84 84", {1}},
      {"listed offset never met", "B7 84", {5}},
      {"length of ten groups", "B1 80 80 80 80 80 80 80 80 80 00", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = bytesFromHex(c.hex);
    StringSink out;
    try {
      writeJsonFromBinary(out, bytes, c.rebuild);
      ADD_FAILURE() << "no failure";
    } catch (const NestingStop&) {
      continue;
    } catch (const CorvaleError& e) {
      EXPECT_TRUE(std::string_view(e.what()).starts_with("assertion failed: ")) << e.what();
    }
  }
}

// Random values that mostly have a JSON form: every kind the conversion
// takes, non-finite and negative-zero floats, strings of any bytes,
// dictionaries written out of order, with repeated keys and with embedded
// twins of their keys; and now and then a value without a JSON form at any
// depth.
class JsonishGenerator {
 public:
  explicit JsonishGenerator(std::uint32_t seed) : rng_(seed) {}

  Corvale value(int depth) {
    Corvale v = depth > 0 && pick(3) == 0 ? compound(depth - 1) : scalar();
    if (pick(12) == 0) v.setEmbedded(true);
    return v;
  }

 private:
  std::uint64_t bits() { return std::uniform_int_distribution<std::uint64_t>()(rng_); }
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  std::string text() {
    std::string s(pick(6) == 0 ? pick(200) : pick(4), '\0');
    for (auto& c : s) c = static_cast<char>(pick(4) == 0 ? pick(256) : 'a' + pick(3));
    return s;
  }

  Corvale scalar() {
    switch (pick(40)) {
      case 0: return Corvale::byteString(text());
      case 1: return Corvale::bigInteger(initBigInt(static_cast<std::int64_t>(pick(100))));
      case 2: return Corvale::symbol(text());
      case 3: return Corvale::setOfSorted();
      default: break;
    }
    switch (pick(8)) {
      case 0: return Corvale::boolean(pick(2));
      case 1: return toSymbol(pick(3) == 0 ? "null" : pick(2) ? "true" : "false");
      case 2: return Corvale::float32(std::bit_cast<float>(static_cast<std::uint32_t>(bits())));
      case 3: {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        const double special[] = {0.0, -0.0, kInf, -kInf, 0.1, 1e300, 5e-324};
        if (pick(4) == 0) return Corvale::float64(special[pick(7)]);
        return Corvale::float64(std::bit_cast<double>(bits()));
      }
      case 4: return Corvale::integer(static_cast<std::int64_t>(bits()) >> pick(64));
      case 5: return Corvale::integer(static_cast<std::int64_t>(pick(30)) - 15);
      default: return Corvale::string(text());
    }
  }

  Corvale key() {
    if (pick(30) == 0) return Corvale::integer(1);  // no JSON form
    Corvale k = Corvale::string(pick(3) == 0 ? text() : std::string(1, static_cast<char>('a' + pick(6))));
    if (pick(15) == 0) k.setEmbedded(true);
    return k;
  }

  Corvale compound(int depth) {
    const unsigned n = pick(6);
    if (pick(2) == 0) {
      std::vector<Corvale> items;
      for (unsigned i = 0; i < n; ++i) items.push_back(value(depth));
      return Corvale::sequence(std::move(items));
    }
    std::vector<DictEntry> entries;
    for (unsigned i = 0; i < n; ++i) {
      Corvale k = key();
      if (pick(8) == 0 && !entries.empty()) {
        k = entries[pick(static_cast<unsigned>(entries.size()))].key;  // a repeat, or a twin
        if (pick(2) == 0) k.setEmbedded(!k.embedded());
      }
      entries.push_back(DictEntry{std::move(k), value(depth)});
    }
    if (pick(2) == 0) {
      // As the builder would hold them; otherwise written in the order drawn.
      Corvale d = Corvale::dictionaryOfSorted();
      for (auto& e : entries) setEntry(d, e.key, e.value);
      return d;
    }
    // A value that a repeated key replaces is given a JSON form: the scan
    // does not look past one without.
    for (std::size_t i = 0; i < entries.size(); ++i)
      for (std::size_t j = i + 1; j < entries.size(); ++j)
        if (entries[i].key == entries[j].key) entries[i].value = Corvale::integer(0);
    return Corvale::dictionaryOfSorted(std::move(entries));
  }

  std::mt19937 rng_;
};

// Written by the binary writer, the bytes have no lenient form and little
// depth: the scan lets them through exactly when the built path writes text,
// and the two texts are the same.
TEST(BinaryToJson, GeneratedValuesMatchTheBuiltPath) {
  JsonishGenerator gen(20260107);
  for (int i = 0; i < 4000; ++i) {
    const std::string bytes = encode(gen.value(5));
    const std::string want = treePath(bytes);
    const std::optional<std::string> fast = fastPath(bytes);
    ASSERT_EQ(fast.has_value(), want[0] != '!') << hexOf(bytes) << " -> " << want;
    if (fast) {
      ASSERT_EQ(*fast, want) << hexOf(bytes);
    }
  }
}

// The built path with every set left empty, as to_json takes it.
std::string setsLeftEmpty(std::string_view bytes) {
  try {
    std::optional<JsonNode> tree = corvaleTo(decodeForJsonForm(bytes));
    if (!tree) return "!no JSON form";
    return writeJsonCompact(*tree);
  } catch (const NestingStop&) {
    return "!nesting";
  } catch (const CorvaleError& e) {
    return "!"s + e.what();
  }
}

// Encodings rich in sets where they may or may not leave a JSON form: at
// the top, deep inside, in keys (where emptied ones meet), in values that a
// later key replaces, beside JSON keys and their embedded twins; then cut,
// flipped or extended, so that malformed input follows a set.
class SetsAnywhere {
 public:
  explicit SetsAnywhere(std::uint32_t seed) : rng_(seed) {}

  std::string value(int depth) {
    std::string out = pick(12) == 0 ? bytesFromHex("86") : std::string();
    if (depth == 0 || pick(3) == 0) return out + scalar();
    std::vector<std::string> items;
    for (unsigned n = pick(5); n > 0; --n) items.push_back(value(depth - 1));
    switch (pick(3)) {
      case 0: out += bytesFromHex("B6"); break;
      case 1: out += bytesFromHex("B5"); break;
      default: {
        out += bytesFromHex("B7");
        for (std::string& item : items) {
          // Keys drawn from few, so that they repeat; now and then a set.
          std::string key = pick(10) == 0 ? value(0) : bytesFromHex("B1 01") + static_cast<char>('a' + pick(3));
          if (pick(8) == 0) key = bytesFromHex("B6") + scalar() + bytesFromHex("84");
          item = key + item;
        }
      }
    }
    for (const std::string& item : items) out += item;
    return out + bytesFromHex("84");
  }

  // Cut short, a byte changed, or bytes after the value.
  std::string mutated(std::string bytes) {
    if (bytes.empty()) return bytes;
    switch (pick(4)) {
      case 0: return bytes.substr(0, pick(static_cast<unsigned>(bytes.size())));
      case 1: bytes[pick(static_cast<unsigned>(bytes.size()))] = static_cast<char>(pick(256)); return bytes;
      case 2: return bytes + bytesFromHex("FF 84");
      default: return bytes;
    }
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  std::string scalar() {
    static const char* const kScalars[] = {"91", "92", "9F", "80", "B1 01 61", "B3 04 74 72 75 65", "B3 01 78",
                                           "83 7F F8 00 00 00 00 00 00", "B2 00", "A8 00 00 00 00 00 00 00 00 05",
                                           "B6 84", "B6 92 91 84"};
    return bytesFromHex(kScalars[pick(12)]);
  }

  std::mt19937 rng_;
};

// to_json leaves sets empty on its built way, to learn without building them
// that a value holding one has no JSON form: the answer, message and text
// are the full value's, malformed input after a set included.
TEST(BinaryToJson, SetsLeftEmptyGiveTheBuiltPathsAnswer) {
  std::string deep(kScanDepth + 10, '\xB5');
  deep += bytesFromHex("B6 92 91 84");
  deep.append(kScanDepth + 10, '\x84');
  std::string tooDeep(kMaxDepth + 10, '\xB5');
  tooDeep += bytesFromHex("B6 91 84");
  tooDeep.append(kMaxDepth + 10, '\x84');
  const std::string kCases[] = {
      bytesFromHex("B6 92 91 84"),
      bytesFromHex("B5 B6 92 91 84 FF"),
      bytesFromHex("B5 B6 92 91 84 91"),
      bytesFromHex("B6 92 91"),
      bytesFromHex("B7 B1 01 61 B6 91 84 B1 01 61 91 84"),     // replaced: a JSON form
      bytesFromHex("B7 B1 01 61 91 B1 01 61 B6 91 84 84"),     // kept: none
      bytesFromHex("B7 B6 91 84 91 B6 92 84 92 84"),           // set keys
      bytesFromHex("B7 B5 B6 91 84 84 91 B5 B6 92 84 84 92 84"),
      bytesFromHex("B7 B1 01 61 B6 84 86 B1 01 61 91 84"),     // an embedded twin does not replace
      deep,
      tooDeep,
  };
  for (const std::string& bytes : kCases) EXPECT_EQ(setsLeftEmpty(bytes), treePath(bytes)) << hexOf(bytes);
  SetsAnywhere gen(20260230);
  int noForm = 0, form = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::string bytes = gen.mutated(gen.value(4));
    const std::string want = treePath(bytes);
    ASSERT_EQ(setsLeftEmpty(bytes), want) << hexOf(bytes);
    noForm += want == "!no JSON form";
    form += want[0] != '!';
  }
  // The generator must reach both answers often.
  EXPECT_GT(noForm, 1000);
  EXPECT_GT(form, 300);
}

// The outcome of binaryToJsonOrFormless: the text written, "!no JSON form"
// for the answer given without building, or nothing for the built path.
std::optional<std::string> formlessOrFast(std::string_view bytes) {
  StringSink sink;
  switch (binaryToJsonOrFormless(sink, bytes)) {
    case JsonFromBinary::written: return sink.str();
    case JsonFromBinary::formless:
      EXPECT_EQ(sink.str(), "");
      return "!no JSON form";
    case JsonFromBinary::built: EXPECT_EQ(sink.str(), ""); break;
  }
  return std::nullopt;
}

// to_json answers "no JSON form" without building the value only where the
// built path would: the value without one is not in a dictionary (where a
// later entry of an equal key may replace it), and the rest of the bytes
// hold no failure, lenient reading or nesting the built path would meet.
TEST(BinaryToJson, FormlessOnlyWhereTheBuiltPathFindsNoJsonForm) {
  std::string deep(kScanDepth + 10, '\xB5');
  deep += bytesFromHex("B6 92 91 84");
  deep.append(kScanDepth + 10, '\x84');
  const struct {
    const char* name;
    std::string bytes;
    bool formless;
  } kCases[] = {
      {"set at the top", bytesFromHex("B6 92 91 84"), true},
      {"set in a sequence", bytesFromHex("B5 91 B6 84 84"), true},
      {"byte string deep in sequences", bytesFromHex("B5 B5 B5 B2 00 84 84 84"), true},
      {"record", bytesFromHex("B5 B4 B3 01 70 84 84"), true},
      {"other symbol", bytesFromHex("B5 B3 01 78 84"), true},
      {"big integer, bytes after the value", bytesFromHex("B0 01 05 FF"), true},
      {"set before an out-of-order set", bytesFromHex("B5 B6 84 B6 92 91 84 84"), true},
      {"replaced value in a dictionary", bytesFromHex("B7 B1 01 61 B6 91 84 B1 01 61 91 84"), false},
      {"kept value in a dictionary", bytesFromHex("B7 B1 01 61 91 B1 01 61 B6 91 84 84"), false},
      {"set key", bytesFromHex("B7 B6 91 84 91 84"), false},
      {"unclosed after the set", bytesFromHex("B5 B6 84 91"), false},
      {"unused lead byte after the set", bytesFromHex("B5 B6 84 85 84"), false},
      {"string cut short after the set", bytesFromHex("B5 B6 84 B1 05 61"), false},
      {"set too deep for the scan", deep, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = formlessOrFast(c.bytes);
    EXPECT_EQ(got == "!no JSON form", c.formless);
    if (got) {
      EXPECT_EQ(*got, treePath(c.bytes));
    }
  }
  SetsAnywhere gen(20261230);
  int formless = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::string bytes = gen.mutated(gen.value(4));
    const std::optional<std::string> got = formlessOrFast(bytes);
    if (!got) continue;
    ASSERT_EQ(*got, treePath(bytes)) << hexOf(bytes);
    ASSERT_EQ(*got, setsLeftEmpty(bytes)) << hexOf(bytes);
    formless += *got == "!no JSON form";
  }
  // The generator must reach the shortcut often.
  EXPECT_GT(formless, 500);
}

// A large dictionary written out of order, keys alike in their first
// sixteen bytes and repeated: written in its members' order straight from
// the bytes, as the tree path writes it.
TEST(BinaryToJson, LargeDictionaryOutOfOrderMatchesTheBuiltPath) {
  std::mt19937 rng(77);
  for (const std::size_t n : {std::size_t(50), std::size_t(4000)}) {
    std::string bytes = bytesFromHex("B7");
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned k = std::uniform_int_distribution<unsigned>(0, static_cast<unsigned>(n))(rng);
      const std::string key = (k % 3 ? "key_" : "a_rather_long_common_start_") + std::to_string(k);
      bytes += bytesFromHex("B1") + static_cast<char>(key.size()) + key;
      bytes += static_cast<char>(0x90 + i % 12);
    }
    bytes += bytesFromHex("84");
    const std::optional<std::string> fast = fastPath(bytes);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(*fast, treePath(bytes));
  }
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The binary reader's fuzz corpus: whatever the scan lets through, the built
// path writes the same text for.
TEST(BinaryToJson, BinaryCorpusMatchesTheBuiltPath) {
  const std::filesystem::path dir = std::filesystem::path(CORVALE_FUZZ_CORPUS) / "binary_reader";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = slurp(entry.path());
    const std::optional<std::string> fast = fastPath(bytes);
    if (fast) {
      EXPECT_EQ(*fast, treePath(bytes));
    }
  }
}

// Depth of nesting, compounds counted.
int depthOf(const Corvale& v) {
  int d = 0;
  if (v.kind() == ckSequence)
    for (const Corvale& e : v.elements()) d = std::max(d, depthOf(e));
  if (v.kind() == ckDictionary)
    for (const DictEntry& e : v.entries()) d = std::max(d, depthOf(e.value));
  return v.kind() == ckSequence || v.kind() == ckDictionary ? d + 1 : 0;
}

// A document through the from-JSON conversion: its value always has a JSON
// form, so unless it is nested past the scan's depth it goes the direct way,
// and gives the built path's text. False when the document does not read.
bool documentMatchesTheBuiltPath(std::string_view doc) {
  Corvale value;
  try {
    StringSource source(doc);
    value = toCorvale(readJsonDocument(source));
  } catch (const CorvaleError&) {  // the nesting stop included
    return false;
  }
  const std::string bytes = encode(value);
  const std::optional<std::string> fast = fastPath(bytes);
  EXPECT_EQ(fast.has_value(), depthOf(value) < kScanDepth);
  if (fast) {
    EXPECT_EQ(*fast, treePath(bytes));
  }
  return true;
}

// The JSON reader's fuzz corpus, of which some files are no document.
TEST(BinaryToJson, JsonDocumentsMatchTheBuiltPath) {
  const std::filesystem::path dir = std::filesystem::path(CORVALE_FUZZ_CORPUS) / "json_reader";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    documentMatchesTheBuiltPath(slurp(entry.path()));
  }
}

// Documents shaped like real-world ones, one nested past the scan's depth:
// every one reads.
TEST(BinaryToJson, RealWorldShapedDocumentsMatchTheBuiltPath) {
  for (const test::JsonDocument& doc : test::realWorldJsonDocuments()) {
    SCOPED_TRACE(doc.name);
    EXPECT_TRUE(documentMatchesTheBuiltPath(doc.text));
  }
}

}  // namespace
}  // namespace corvale
