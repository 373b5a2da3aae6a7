// The one-call conversions of the umbrella header: each gives what the
// library's own reader or writer gives, its failures included, the nesting
// stop caught as a CorvaleError.
#include "corvale/corvale.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/hex.hpp"
#include "support/walks.hpp"

namespace corvale {
namespace {

using test::bytesFromHex;

// JSON text to a value and its bytes, the bytes back to the same value, and
// that value as text and as JSON again.
const struct {
  const char* name;
  std::string_view json;
  const char* hex;
  const char* text;
  const char* jsonBack;
} kFromJson[] = {
    {"object keys sorted, literals as symbols", R"({"b": 1, "a": [true, 2.5]})",
     "B7 B1 01 61 B5 B3 04 74 72 75 65 83 40 04 00 00 00 00 00 00 84 B1 01 62 91 84",
     R"({"a": [true 2.5], "b": 1})", R"({"a":[true,2.5],"b":1})"},
    {"null at the top", "null", "B3 04 6E 75 6C 6C", "null", "null"},
    {"empty containers", "[[], {}]", "B5 B5 84 B7 84 84", "[[] {}]", "[[],{}]"},
    {"an integer beyond 64 bits stays a string", "18446744073709551616",
     "B1 14 31 38 34 34 36 37 34 34 30 37 33 37 30 39 35 35 31 36 31 36", R"("18446744073709551616")",
     R"("18446744073709551616")"},
    {"escapes and a negative zero", R"(["\u00e9\n", -0.0, -9223372036854775808])",
     "B5 B1 03 C3 A9 0A 83 80 00 00 00 00 00 00 00 A7 80 00 00 00 00 00 00 00 84",
     R"(["é\n" -0.0 -9223372036854775808])", R"(["é\n",-0.0,-9223372036854775808])"},
    {"comments and a trailing comma", "/* c */ [1, 2,] // end", "B5 91 92 84", "[1 2]", "[1,2]"},
    {"the first NUL ends the input", std::string_view("[1]\0 not JSON", 13), "B5 91 84", "[1]", "[1]"},
};

TEST(Convenience, JsonRoundTrips) {
  for (const auto& c : kFromJson) {
    SCOPED_TRACE(c.name);
    const Corvale value = fromJson(c.json);
    const std::string bytes = toBinary(value);
    EXPECT_EQ(bytes, bytesFromHex(c.hex));
    const Corvale back = fromBinary(bytes);
    EXPECT_TRUE(back == value);
    EXPECT_EQ(toText(back), c.text);
    EXPECT_EQ(toJson(back), std::optional<std::string>(c.jsonBack));
  }
}

// Text to a value and its bytes, the bytes back to the same text; and the
// JSON form, which many values have not, at the top or deep inside.
const struct {
  const char* name;
  const char* text;
  const char* hex;
  const char* json;  // nullptr: no JSON form
} kFromText[] = {
    {"a record", "<point 1 2>", "B4 B3 05 70 6F 69 6E 74 91 92 84", nullptr},
    {"a set", "#{1 2}", "B6 91 92 84", nullptr},
    {"a byte string inside a sequence", "[1 #[yv4=]]", "B5 91 B2 02 CA FE 84", nullptr},
    {"a symbol that is no JSON literal", "abc", "B3 03 61 62 63", nullptr},
    {"a key that is not a string", "{1: 2}", "B7 91 92 84", nullptr},
    {"a dictionary under a key of its own", R"({"k": {#t: 1}})", "B7 B1 01 6B B7 81 91 84 84", nullptr},
    {"the embedded flag has no say", "#!1", "86 91", "1"},
    {"a float", "[1.5f #f]", "B5 82 3F C0 00 00 80 84", "[1.5,false]"},
};

TEST(Convenience, TextRoundTrips) {
  for (const auto& c : kFromText) {
    SCOPED_TRACE(c.name);
    const Corvale value = fromText(c.text);
    const std::string bytes = toBinary(value);
    EXPECT_EQ(bytes, bytesFromHex(c.hex));
    const Corvale back = fromBinary(bytes);
    EXPECT_EQ(toText(back), c.text);
    EXPECT_EQ(toJson(back), c.json ? std::optional<std::string>(c.json) : std::nullopt);
  }
}

TEST(Convenience, BinaryReadsOneValueWhateverFollows) {
  EXPECT_EQ(toText(fromBinary(bytesFromHex("91 FF 84"))), "1");
  // Integers beyond 64 bits come only from bytes, and have text but no JSON.
  const Corvale big = fromBinary(bytesFromHex("A8 01 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(toText(big), "18446744073709551616");
  EXPECT_EQ(toJson(big), std::nullopt);
  EXPECT_EQ(toBinary(big), bytesFromHex("A8 01 00 00 00 00 00 00 00 00"));
}

// Each reader's own failure, as the programs print it.
const struct {
  const char* name;
  std::function<void()> call;
  const char* message;
} kFailures[] = {
    {"JSON, a missing colon", [] { fromJson(R"({"a" 1})"); }, "(1, 6) Error: : expected"},
    {"JSON, nothing at all", [] { fromJson(""); }, "(1, 0) Error: { expected"},
    {"JSON, text after the value", [] { fromJson("[1]\n x"); }, "(2, 2) Error: EOF expected"},
    {"binary, nothing at all", [] { fromBinary(""); }, "cannot read from stream"},
    {"binary, a byte that starts no value", [] { fromBinary(bytesFromHex("85")); }, "invalid Corvale stream"},
    {"binary, a sequence cut short", [] { fromBinary(bytesFromHex("B5 91")); }, "cannot read from stream"},
    {"binary, a record without a label", [] { fromBinary(bytesFromHex("B4 84")); }, "invalid Corvale stream"},
    {"text, not a document", [] { fromText("[1 2"); }, "failed to parse Corvale:\n"},
    {"text, an integer out of range", [] { fromText("99999999999999999999"); },
     "Parsed integer outside of valid range"},
    {"binary out, a record without a label", [] { toBinary(Corvale::record({})); },
     "assertion failed: 0 < pr.record.len"},
};

TEST(Convenience, FailuresAreTheReadersOwn) {
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no failure";
    } catch (const CorvaleError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A caller who catches CorvaleError alone also stops input nested past the
// bound, in every reader and in the writers that walk a value.
TEST(Convenience, TheNestingStopIsACorvaleError) {
  const Corvale deep = test::nestedValue(test::Nest::sequence, kMaxDepth + 10);
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"fromJson", [] { fromJson(std::string(5000, '[')); }},
      {"fromBinary", [] { fromBinary(std::string(5000, '\xB5')); }},
      {"toBinary", [&] { toBinary(deep); }},
      {"toJson", [&] { toJson(deep); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no failure";
    } catch (const CorvaleError& e) {
      EXPECT_NE(dynamic_cast<const NestingStop*>(&e), nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("nesting too deep: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace corvale
