// Conversions between JSON trees and values: the mapping of every node kind,
// which values have no JSON form, round trips through both, large objects,
// and the public JSON parsing corpus read by this system's rules.
#include "corvale/json_hooks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"
#include "corvale/json/json_reader.hpp"
#include "corvale/json/json_writer.hpp"
#include "corvale/order.hpp"
#include "corvale/stream.hpp"
#include "corvale/text.hpp"
#include "support/hex.hpp"

namespace corvale {
namespace {

using namespace std::string_literals;

// The reader pulls its input from a source that hands over at most chunk bytes at a time. The
// default passes the whole document at once; a small chunk makes tokens straddle pieces, which
// must not change the outcome.
JsonNode readJson(std::string_view doc, std::size_t chunk = SIZE_MAX) {
  StringSource source(doc, chunk);
  return readJsonDocument(source);
}

// The tree goes in as a temporary, so it is consumed by the conversion. A test that also needs to
// look at the tree calls readJson itself and converts afterwards.
Corvale fromJson(std::string_view doc) { return toCorvale(readJson(doc)); }

std::string encode(const Corvale& v) {
  StringSink sink;
  write(sink, v);
  return sink.str();
}

using test::hexOf;

// True when no value inside v is marked embedded and no integer is a big
// integer: the conversion from JSON makes neither.
bool plainAllThrough(const Corvale& v) {
  // Tested ahead of the switch, so the rule holds at every level the recursion reaches: a mark on
  // one element deep inside a sequence makes the whole answer false.
  if (v.embedded() || v.kind() == ckBigInteger) return false;
  switch (v.kind()) {
    case ckSequence:
      for (const Corvale& e : v.elements())
        if (!plainAllThrough(e)) return false;
      return true;
    case ckDictionary:
      // A key has to be a string, since JSON has no other kind of key, and it still goes through
      // the recursion so that a marked key is caught as well.
      for (const DictEntry& e : v.entries())
        if (e.key.kind() != ckString || !plainAllThrough(e.key) || !plainAllThrough(e.value))
          return false;
      return true;
    case ckSymbol:
    case ckString:
    case ckSignedInteger:
    case ckDouble:
      return true;
    default:
      return false;  // no other kind comes out of a JSON tree
  }
}

// The text form shows kinds apart (symbols bare, strings quoted, doubles with
// a point, dictionaries in their stored order); the binary form pins the rest.
TEST(ToCorvale, MapsEveryNodeKind) {
  const struct {
    const char* name;
    std::string json;
    const char* text;
  } kCases[] = {
      {"true is a symbol", "true", "true"},
      {"false is a symbol", "false", "false"},
      {"null is a symbol", "null", "null"},
      {"integer", "1", "1"},
      {"negative integer", "-42", "-42"},
      {"float with a point", "1.0", "1.0"},
      {"float with an exponent", "1e0", "1.0"},
      {"out-of-range integer is a string", "9223372036854775808", "\"9223372036854775808\""},
      {"float overflow is infinity", "-1e999", "-inf"},
      {"minus alone is a string", "-", "\"-\""},
      {"string", "\"a\\nb\"", "\"a\\nb\""},
      {"string holding a NUL", "\"\\u0000\"", "\"\\u0000\""},
      {"empty array", "[]", "[]"},
      {"empty object", "{}", "{}"},
      {"array in order", "[3,1,2]", "[3 1 2]"},
      {"object sorted by key", "{\"b\":1,\"a\":2}", "{\"a\": 2, \"b\": 1}"},
      {"prefix before its extensions", "{\"ab\":1,\"b\":2,\"a\":3,\"\":4}",
       "{\"\": 4, \"a\": 3, \"ab\": 1, \"b\": 2}"},
      {"keys compare as unsigned bytes", "{\"\xC3\xA9\":1,\"z\":2}", "{\"z\": 2, \"\xC3\xA9\": 1}"},
      {"repeated key keeps the last value", "{\"a\":1,\"b\":2,\"a\":3}", "{\"a\": 3, \"b\": 2}"},
      {"nested", "[{\"k\":[true,null]},[[]]]", "[{\"k\": [true null]} [[]]]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Corvale v = fromJson(c.json);
    // Two rows worth tracing: 9223372036854775808 is one above the largest signed 64-bit integer,
    // so it comes out in quotes, digits unchanged; and the key starting with byte C3 (195) sorts
    // after "z" (122), which a comparison of signed chars would turn round.
    EXPECT_EQ(toText(v), c.text);
    // Checks the kinds and marks themselves, so the case does not rest on the text form alone.
    EXPECT_TRUE(plainAllThrough(v));
  }
}

TEST(ToCorvale, WritesSymbolsAndSignedIntegersInBinary) {
  const struct {
    const char* json;
    const char* hex;
  } kCases[] = {
      {"true", "B3 04 74 72 75 65"},
      {"null", "B3 04 6E 75 6C 6C"},
      {"{\"b\":1,\"a\":2}", "B7 B1 01 61 92 B1 01 62 91 84"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    // In the object row the document has b before a, while the expected bytes have 61 (a with its
    // value 2) before 62 (b with its value 1).
    EXPECT_EQ(hexOf(encode(fromJson(c.json))), c.hex);
  }
  // Integers at the edges of the 64-bit range stay signed integers.
  for (const char* text : {"9223372036854775807", "-9223372036854775808", "0", "-0"}) {
    SCOPED_TRACE(text);
    Corvale v = fromJson(text);
    ASSERT_EQ(v.kind(), ckSignedInteger);
    // The s suffix makes this a comparison of contents; two bare char pointers would be compared
    // by address. An integer has no negative zero, so "-0" is expected back as "0", and the other
    // rows as they were written.
    EXPECT_EQ(toText(v), text == "-0"s ? "0" : text);
  }
  Corvale d = fromJson("-0.0");
  ASSERT_EQ(d.kind(), ckDouble);
  // The sign bit has to be asked for directly, because -0.0 == 0.0 is true and an ordinary
  // comparison would miss a lost sign. The point in the literal is what sets this case apart from
  // the integer "-0" above.
  EXPECT_TRUE(std::signbit(d.asDouble()));
}

TEST(ToCorvale, KeyOrderInTheDocumentDoesNotMatter) {
  const char* orders[] = {
      R"({"x":[1,{"q":1,"p":2}],"a":"s","m":null})",
      R"({"m":null,"x":[1,{"p":2,"q":1}],"a":"s"})",
      R"({"a":"s","m":null,"x":[1,{"q":1,"p":2}]})",
  };
  // The spellings permute the keys of the outer object and of the one inside the array, so sorting
  // has to happen at both levels. The array keeps the same element order in all three, because
  // that order is part of the value.
  std::string first = encode(fromJson(orders[0]));
  for (const char* doc : orders) EXPECT_EQ(encode(fromJson(doc)), first) << doc;
}

// 200,000 keys in descending order: the dictionary is built in bulk, sorted,
// with every value in place (a quadratic insertion would not finish here in
// reasonable time, but the check is of the result).
TEST(ToCorvale, BuildsAnObjectOfTwoHundredThousandKeys) {
  constexpr int kKeys = 200000;
  std::string doc = "{";
  for (int i = kKeys - 1; i >= 0; --i) {
    char key[16];
    // Zero padding makes byte order agree with numeric order: k000009 sorts before k000010,
    // whereas k9 would sort after k10. The check below relies on this to find key i at index i.
    // Seven characters and the terminator fit the buffer of 16.
    std::snprintf(key, sizeof key, "k%06d", i);
    // The value repeats the key's number, so a value that strays from its key during sorting shows
    // up.
    doc += "\""s + key + "\":" + std::to_string(i) + ",";
  }
  // One member more than there are distinct keys. Its value is a string, so the kind alone tells
  // whether the later member replaced the integer 7, and it closes the list after the loop's
  // trailing comma.
  doc += "\"k000007\":\"again\"}";
  Corvale v = fromJson(doc);
  ASSERT_EQ(v.kind(), ckDictionary);
  const auto& entries = v.entries();
  // An assertion that stops the test, since the loop below indexes entries up to kKeys - 1. It
  // also shows that the repeated key added no entry.
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "k%06d", i);
    ASSERT_EQ(entries[i].key.kind(), ckString);
    ASSERT_EQ(entries[i].key.text(), key);
    if (i == 7) {
      ASSERT_EQ(entries[i].value.kind(), ckString);
      EXPECT_EQ(entries[i].value.text(), "again");
    } else {
      ASSERT_EQ(entries[i].value.kind(), ckSignedInteger);
      ASSERT_EQ(entries[i].value.asInt(), i);
    }
  }
}

// Objects become dictionaries by sorting the members' keys; the result must
// be the dictionary that inserting each member in document order builds.
TEST(ToCorvale, ObjectsMatchInsertionInDocumentOrder) {
  // Small alphabets so that prefixes, repeats and high bytes meet often.
  const char* const kPieces[] = {"", "a", "b", "ab", "\xC3\xA9", "\xFF", "\\u0000", "A", "_"};
  // A fixed seed, with plain remainders in place of library distributions, whose results differ
  // between implementations, gives the same documents on every run and platform.
  std::mt19937 rng(12345);
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    std::string doc = "{";
    // Between 0 and 39 members, so the empty object turns up too.
    int members = static_cast<int>(rng() % 40);
    for (int i = 0; i < members; ++i) {
      std::string key;
      // Joins zero to three pieces. Different draws can spell one key: "a" then "b" gives the same
      // as "ab" alone, and an empty piece adds nothing, so repeated keys are frequent.
      for (int k = static_cast<int>(rng() % 4); k > 0; --k) key += kPieces[rng() % 9];
      // The value is the member's position, which reveals which of several equal keys was kept.
      // The comma left before the closing brace is accepted by this reader.
      doc += "\"" + key + "\":" + std::to_string(i) + ",";
    }
    doc += "}";
    JsonNode tree = readJson(doc);
    std::vector<DictEntry> inOrder;
    // The expected entries are copied out of the tree here, before the tree is moved into the
    // conversion below. Each value was written as an integer, so asInt applies to them all.
    for (const JsonMember& m : tree.members())
      inOrder.push_back({Corvale::string(std::string(m.key.text())), Corvale::integer(m.value.asInt())});
    std::string expected = encode(buildDictionary(std::move(inOrder)));
    EXPECT_EQ(encode(toCorvale(std::move(tree))), expected) << doc;
  }
}

Corvale seq(std::vector<Corvale> items) { return Corvale::sequence(std::move(items)); }

// Lets the cases list their entries in any order, and with repeated keys, since buildDictionary
// does the ordering; dictionaryOfSorted is left for the empty case.
Corvale dict(std::vector<DictEntry> entries) { return buildDictionary(std::move(entries)); }

Corvale marked(Corvale v) {
  v.setEmbedded(true);
  return v;
}

// Which values have a JSON form, and what it is.
TEST(CorvaleTo, ConvertsOrRefuses) {
  const struct {
    const char* name;
    // A factory rather than a value, because each case needs two: one converted by reference and
    // checked for changes, and a fresh one that the conversion may take apart.
    std::function<Corvale()> make;
    const char* json;  // nullptr: no JSON form
  } kCases[] = {
      {"boolean true", [] { return Corvale::boolean(true); }, "true"},
      {"boolean false", [] { return Corvale::boolean(false); }, "false"},
      {"symbol true", [] { return toSymbol("true"); }, "true"},
      {"symbol false", [] { return toSymbol("false"); }, "false"},
      {"symbol null", [] { return toSymbol("null"); }, "null"},
      {"capitalised symbol", [] { return toSymbol("True"); }, nullptr},
      {"other symbol", [] { return toSymbol("nil"); }, nullptr},
      {"empty symbol", [] { return toSymbol(""); }, nullptr},
      {"integer", [] { return Corvale::integer(-7); }, "-7"},
      {"int64 min", [] { return Corvale::integer(std::numeric_limits<std::int64_t>::min()); },
       "-9223372036854775808"},
      {"small big integer", [] { return Corvale::bigInteger(BigInteger(5)); }, nullptr},
      {"big integer 2^64",
       [] { return Corvale::bigInteger(BigInteger::fromDecimal("18446744073709551616")); }, nullptr},
      {"double", [] { return Corvale::float64(2.5); }, "2.5"},
      {"integral double", [] { return Corvale::float64(3); }, "3.0"},
      {"double NaN", [] { return Corvale::float64(std::nan("")); }, "nan"},
      {"double infinity", [] { return Corvale::float64(-std::numeric_limits<double>::infinity()); },
       "-inf"},
      {"float widened exactly", [] { return Corvale::float32(1.5f); }, "1.5"},
      {"float nearest 0.1 keeps its exact double", [] { return Corvale::float32(0.1f); },
       "0.10000000149011612"},
      {"string", [] { return Corvale::string("a\"\x01"); }, R"("a\"\u0001")"},
      {"string of digits stays quoted", [] { return Corvale::string("9223372036854775808"); },
       R"("9223372036854775808")"},
      {"byte string", [] { return Corvale::byteString("hi"); }, nullptr},
      {"record", [] { return Corvale::record({Corvale::integer(1), toSymbol("point")}); }, nullptr},
      {"empty set", [] { return Corvale::setOfSorted(); }, nullptr},
      {"embedded kind", [] { return Corvale::embeddedValue(); }, nullptr},
      {"marked integer converts like the plain one", [] { return marked(Corvale::integer(1)); },
       "1"},
      {"marked sequence", [] { return marked(seq({marked(toSymbol("null"))})); }, "[null]"},
      {"empty sequence", [] { return seq({}); }, "[]"},
      {"empty dictionary", [] { return Corvale::dictionaryOfSorted(); }, "{}"},
      {"sequence in order", [] { return seq({Corvale::integer(2), Corvale::string("x")}); },
       R"([2,"x"])"},
      {"one byte string among convertible elements",
       [] { return seq({Corvale::integer(1), Corvale::byteString(""), Corvale::integer(2)}); },
       nullptr},
      {"dictionary in key order",
       [] {
         // Listed with b first on purpose; the expected text has a first.
         return dict({{Corvale::string("b"), Corvale::integer(1)},
                      {Corvale::string("a"), Corvale::integer(2)}});
       },
       R"({"a":2,"b":1})"},
      {"symbol key", [] { return dict({{toSymbol("a"), Corvale::integer(1)}}); }, nullptr},
      {"integer key", [] { return dict({{Corvale::integer(1), Corvale::integer(1)}}); }, nullptr},
      {"symbol key after convertible entries",
       [] {
         return dict({{Corvale::string("a"), Corvale::integer(1)},
                      {toSymbol("z"), Corvale::integer(2)}});
       },
       nullptr},
      {"byte string value after convertible entries, in a nested dictionary",
       [] {
         // In key order the string under "b" comes before the byte string under "c", so a
         // conversion walking that way already holds a finished member when it has to give up. The
         // refusal must then cover the whole value, outer dictionary included.
         return dict({{Corvale::string("a"),
                       dict({{Corvale::string("b"), Corvale::string("long enough to own bytes")},
                             {Corvale::string("c"), Corvale::byteString("x")}})}});
       },
       nullptr},
      {"record deep in a value",
       [] {
         // The record lies under two sequences and a dictionary, each convertible in itself. The
         // refusal has to pass up through every level instead of leaving a gap or a partial tree.
         return dict({{Corvale::string("a"),
                       seq({seq({Corvale::record({toSymbol("r")})})})}});
       },
       nullptr},
      {"string key and the same string marked: one member, later value, first place",
       [] {
         // JSON cannot show the mark, so both keys would be written "a". The result has a single
         // "a" with the later value, 3, standing ahead of "b".
         return dict({{Corvale::string("a"), Corvale::integer(1)},
                      {Corvale::string("b"), Corvale::integer(2)},
                      {marked(Corvale::string("a")), Corvale::integer(3)}});
       },
       R"({"a":3,"b":2})"},
      {"marked string key alone", [] { return dict({{marked(Corvale::string("k")), seq({})}}); },
       R"({"k":[]})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Corvale v = c.make();
    // Taken before the conversion, so the comparison after it can show that converting by
    // reference left the value as it was.
    std::string before = encode(v);
    std::optional<JsonNode> tree = corvaleTo(v);
    if (c.json) {
      // Has to stop the case on failure, as the next line dereferences the optional.
      ASSERT_TRUE(tree.has_value());
      EXPECT_EQ(writeJsonCompact(*tree), c.json);
    } else {
      EXPECT_FALSE(tree.has_value());
    }
    EXPECT_EQ(encode(v), before);  // the value is read only
    // Taking the value apart gives the same tree.
    std::optional<JsonNode> consumed = corvaleTo(c.make());
    // Once this holds, a result in consumed implies one in tree, so the dereferences of both below
    // are valid.
    ASSERT_EQ(consumed.has_value(), tree.has_value());
    if (consumed) {
      EXPECT_EQ(writeJsonCompact(*consumed), writeJsonCompact(*tree));
    }
  }
}

TEST(CorvaleTo, DeepValuesEndInTheNestingStop) {
  // Built by moves: an initializer list would copy the chain each time.
  Corvale v = seq({});
  // Each turn wraps the chain in one more sequence, ending with 3,001 nested ones counting the
  // empty innermost. Moving v out leaves it unspecified until the assignment at the end of the
  // turn gives it the new outer sequence.
  for (int i = 0; i < 3000; ++i) {
    std::vector<Corvale> one;
    one.push_back(std::move(v));
    v = seq(std::move(one));
  }
  // The call by reference comes first because the next one gives v away. Both forms of corvaleTo
  // must stop at the bound.
  EXPECT_THROW(corvaleTo(v), NestingStop);
  EXPECT_THROW(corvaleTo(std::move(v)), NestingStop);
}

// JSON → value → JSON: keys come back sorted, literals as written, numbers
// in the shared float spelling.
TEST(JsonRoundTrip, FromJsonThenToJson) {
  const struct {
    const char* name;
    std::string in;
    const char* out;
  } kCases[] = {
      {"keywords", "[true,false,null]", "[true,false,null]"},
      {"keys sorted", R"({"b":{"d":1,"c":2},"a":[]})", R"({"a":[],"b":{"c":2,"d":1}})"},
      {"repeated key", R"({"a":1,"a":2})", R"({"a":2})"},
      {"numbers", "[1,-0,1.0,1e2,-0.0,.5,1e400,9223372036854775808,-]",
       R"([1,0,1.0,100.0,-0.0,0.5,inf,"9223372036854775808","-"])"},
      {"strings", R"(["\u00e9\ud83d\ude00","\x","\/","\v"])",
       "[\"\xC3\xA9\xF0\x9F\x98\x80\",\"\\\\x\",\"/\",\"\\u000b\"]"},
      {"comments and trailing commas", "/*a*/{\"k\":[1,],}//z", R"({"k":[1]})"},
      {"byte order mark", "\xEF\xBB\xBF{}", "{}"},
      {"raw CR LF in a string", "\"a\r\nb\"", R"("a\rb")"},
      {"lone scalar", "\"x\"", R"("x")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Corvale v = fromJson(c.in);
    std::optional<JsonNode> tree = corvaleTo(v);
    ASSERT_TRUE(tree.has_value());
    // The numbers row shows the rules side by side: -0 loses its sign as an integer while -0.0
    // keeps it, 1e2 is written 100.0 so that it stays a float, and 1e400, beyond the range of a
    // double, becomes inf. A lone minus and the integer past 64 bits come back as strings.
    EXPECT_EQ(writeJsonCompact(*tree), c.out);
    // The last use of v: the consuming form must give the same text as the one by reference.
    std::optional<JsonNode> consumed = corvaleTo(std::move(v));
    ASSERT_TRUE(consumed.has_value());
    EXPECT_EQ(writeJsonCompact(*consumed), c.out);
  }
}

// The public JSON parsing corpus: every file ends in a value or in one
// positioned message (or, for the hostile deep ones, the nesting stop);
// strictly valid files are all accepted and survive the round trip; files
// that strict readers reject come out as this reader's rules say.
std::filesystem::path suiteDir() {
  return std::filesystem::path(CORVALE_TEST_DATA) / "jsontestsuite/test_parsing";
}

std::string slurp(const std::filesystem::path& p) {
  // Binary mode keeps CR LF pairs and other control bytes as they are on platforms that translate
  // line ends; a translated file would give other strings and other error positions.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The outcome of a corpus file: the to-JSON text, or "!" and the message.
std::string suiteOutcome(std::string_view doc, std::size_t chunk) {
  // Runs the full path of reading, converting to a value, converting back and writing. A leading
  // "!" can mark failure because no written JSON value starts with that character, so callers need
  // to look at just the first one.
  try {
    std::optional<JsonNode> tree = corvaleTo(toCorvale(readJson(doc, chunk)));
    if (!tree) return "!no JSON form";  // cannot happen for a value from JSON
    return writeJsonCompact(*tree);
  } catch (const NestingStop&) {
    // A fixed word instead of the exception's own text, which lets callers tell this stop from the
    // positioned messages.
    return "!nesting";
  } catch (const CorvaleError& e) {
    return "!"s + e.what();
  }
}

// "!(L, C) Error: X expected" with one of the reader's expectations as X.
bool isPositionedMessage(std::string_view m) {
  // Consumes the front of m: the given text, then a run of digits. For "!(1, 8) Error: { expected"
  // the first call removes "!(1" and the second ", 8", leaving ") Error: { expected". The calls
  // must therefore run in that order, which the || chain below ensures.
  auto number = [&m](std::string_view after) {
    if (!m.starts_with(after)) return false;
    m.remove_prefix(after.size());
    std::size_t digits = 0;
    while (digits < m.size() && m[digits] >= '0' && m[digits] <= '9') ++digits;
    m.remove_prefix(digits);
    // An empty run fails, so "!(, 8)" is not taken for a position.
    return digits > 0;
  };
  if (!number("!(") || !number(", ") || !m.starts_with(") Error: ")) return false;
  // Nine is the length of ") Error: ", both spaces included; the two must change together.
  m.remove_prefix(9);
  // The whole remainder has to equal one of these followed by " expected", so extra text after the
  // message fails too.
  for (std::string_view x : {"{", "string literal as key", ":", "}", "]", "EOF"})
    if (m == std::string(x) + " expected") return true;
  return false;
}

TEST(JsonTestSuite, EveryFileEndsInAValueOrOnePositionedMessage) {
  std::size_t files = 0;
  // The iterator throws if the folder does not exist. A folder that exists but is empty would pass
  // through the loop without a check, which is why files are counted.
  for (const auto& entry : std::filesystem::directory_iterator(suiteDir())) {
    std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ++files;
    std::string doc = slurp(entry.path());
    std::string once = suiteOutcome(doc, SIZE_MAX);
    // Pieces of three bytes split keywords, escapes and longer UTF-8 sequences across reads. The
    // text or message, with its line and column, must stay the same.
    EXPECT_EQ(suiteOutcome(doc, 3), once);
    // In this corpus a name starting with y marks a document that every parser has to accept.
    if (name[0] == 'y') {
      // Guards the access to the first character on the next line.
      ASSERT_FALSE(once.empty());
      EXPECT_NE(once[0], '!') << once;
    }
    // A level of nesting takes at least one opening byte, so a small file reported as too deep
    // would mean that the stop came too early.
    if (once == "!nesting") {
      EXPECT_GT(doc.size(), 2000u);
    } else if (!once.empty() && once[0] == '!') {
      EXPECT_TRUE(isPositionedMessage(once)) << once;
    } else if (once.find("inf") == std::string::npos) {
      // Output reads back to itself (infinities have no literal to read).
      EXPECT_EQ(suiteOutcome(once, SIZE_MAX), once);
    }
  }
  EXPECT_GT(files, 300u) << "the corpus folder is incomplete";
}

TEST(JsonTestSuite, LenientAndRejectedFilesFollowTheseRules) {
  const struct {
    // By the corpus's naming, n_ files are ones a strict parser must reject, and i_ files are left
    // to the parser. An outcome without "!" on an n_ row is thus a deliberate leniency of this
    // reader.
    const char* file;
    const char* outcome;
  } kCases[] = {
      {"n_array_extra_comma.json", R"([""])"},
      {"n_array_just_minus.json", R"(["-"])"},
      {"n_multidigit_number_then_00.json", "123"},
      {"n_number_-01.json", "[-1]"},
      {"n_number_.2e-3.json", "[0.0002]"},
      {"n_number_0.3e.json", R"(["0.3e"])"},
      {"n_number_0.e1.json", "[0.0]"},
      {"n_number_2.e3.json", "[2000.0]"},
      {"n_object_trailing_comment.json", R"({"a":"b"})"},
      {"n_object_trailing_comment_slash_open.json", R"({"a":"b"})"},
      {"n_string_escape_x.json", R"(["\\x00"])"},
      {"n_string_escaped_ctrl_char_tab.json", R"(["\\\t"])"},
      {"n_string_unescaped_newline.json", R"(["new\nline"])"},
      {"n_string_unicode_CapitalU.json", R"("\\UA66D")"},
      {"n_structure_object_with_comment.json", R"({"a":"b"})"},
      {"i_number_real_neg_overflow.json", "[-inf]"},
      {"i_number_too_big_neg_int.json", R"(["-123123123123123123123123123123"])"},
      {"i_object_key_lone_2nd_surrogate.json", "{\"\xED\xBE\xAA\":0}"},
      {"i_structure_UTF-8_BOM_empty_object.json", "{}"},
      {"n_string_1_surrogate_then_escape.json", "!(1, 8) Error: { expected"},
      {"n_string_1_surrogate_then_escape_u1x.json", "!(1, 11) Error: { expected"},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", "!(1, 14) Error: { expected"},
      {"n_structure_null-byte-outside-string.json", "!(1, 1) Error: { expected"},
      {"n_structure_incomplete_UTF8_BOM.json", "!(1, 1) Error: { expected"},
      {"n_structure_UTF8_BOM_no_data.json", "!(1, 0) Error: { expected"},
      {"n_object_trailing_comment_open.json", "!(1, 14) Error: EOF expected"},
      {"n_array_newlines_unclosed.json", "!(3, 3) Error: { expected"},
      {"n_structure_whitespace_formfeed.json", "!(1, 2) Error: { expected"},
      {"n_structure_capitalized_True.json", "!(1, 5) Error: { expected"},
      {"i_string_utf16BE_no_BOM.json", "!(1, 0) Error: { expected"},
      {"n_object_non_string_key_but_huge_number_instead.json",
       "!(1, 10) Error: string literal as key expected"},
      {"n_structure_100000_opening_arrays.json", "!nesting"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    // Compares exact outcomes, positions included. Among the accepted rows, the incomplete number
    // 0.3e comes back as the string "0.3e", and an unknown escape keeps its backslash, which the
    // writer then doubles. The 100,000 open arrays must end in the nesting stop and not in a
    // message about the missing brackets.
    EXPECT_EQ(suiteOutcome(slurp(suiteDir() / c.file), SIZE_MAX), c.outcome);
  }
}

}  // namespace
}  // namespace corvale
