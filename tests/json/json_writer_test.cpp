// The compact JSON writer: exact bytes for every node kind, the string
// escapes and float spellings it shares with the text writer, and member
// order as the tree holds it.
#include "json/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "corvale/error.hpp"
#include "corvale/stream.hpp"
#include "json/json_reader.hpp"

namespace corvale {
namespace {

using namespace std::string_literals;

JsonNode array(std::vector<JsonNode> items) { return JsonNode::array(std::move(items)); }

std::vector<JsonNode> nodes(JsonNode a) {
  std::vector<JsonNode> v;
  v.push_back(std::move(a));
  return v;
}

std::vector<JsonNode> nodes(JsonNode a, JsonNode b) {
  std::vector<JsonNode> v = nodes(std::move(a));
  v.push_back(std::move(b));
  return v;
}

JsonNode object(std::vector<std::pair<std::string, JsonNode>> members) {
  std::vector<JsonMember> m;
  for (auto& [k, v] : members) m.push_back({JsonNode::string(k), std::move(v)});
  return JsonNode::object(std::move(m));
}

std::vector<std::pair<std::string, JsonNode>> pairs(std::string k1, JsonNode v1, std::string k2,
                                                    JsonNode v2) {
  std::vector<std::pair<std::string, JsonNode>> m;
  m.emplace_back(std::move(k1), std::move(v1));
  m.emplace_back(std::move(k2), std::move(v2));
  return m;
}

TEST(JsonWriter, WritesScalars) {
  const struct {
    const char* name;
    JsonNode (*make)();
    const char* expected;
  } kCases[] = {
      {"null", [] { return JsonNode::null(); }, "null"},
      {"true", [] { return JsonNode::boolean(true); }, "true"},
      {"false", [] { return JsonNode::boolean(false); }, "false"},
      {"zero", [] { return JsonNode::integer(0); }, "0"},
      {"negative", [] { return JsonNode::integer(-5); }, "-5"},
      {"int64 min", [] { return JsonNode::integer(std::numeric_limits<std::int64_t>::min()); },
       "-9223372036854775808"},
      {"int64 max", [] { return JsonNode::integer(std::numeric_limits<std::int64_t>::max()); },
       "9223372036854775807"},
      {"integral double", [] { return JsonNode::number(1); }, "1.0"},
      {"hundred", [] { return JsonNode::number(100); }, "100.0"},
      {"1e15", [] { return JsonNode::number(1e15); }, "1000000000000000.0"},
      {"1e16", [] { return JsonNode::number(1e16); }, "1e+16"},
      {"1e21", [] { return JsonNode::number(1e21); }, "1e+21"},
      {"1e-5", [] { return JsonNode::number(1e-5); }, "1e-05"},
      {"0.0001", [] { return JsonNode::number(0.0001); }, "0.0001"},
      {"0.1", [] { return JsonNode::number(0.1); }, "0.1"},
      {"minus zero", [] { return JsonNode::number(-0.0); }, "-0.0"},
      {"1.5", [] { return JsonNode::number(1.5); }, "1.5"},
      {"least subnormal", [] { return JsonNode::number(5e-324); }, "4.940656458412465e-324"},
      {"nan", [] { return JsonNode::number(std::nan("")); }, "nan"},
      {"negative nan", [] { return JsonNode::number(-std::nan("")); }, "nan"},
      {"infinity", [] { return JsonNode::number(std::numeric_limits<double>::infinity()); }, "inf"},
      {"minus infinity", [] { return JsonNode::number(-std::numeric_limits<double>::infinity()); }, "-inf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writeJsonCompact(c.make()), c.expected);
  }
}

// The escapes of every control byte, and the bytes that stay as they are.
TEST(JsonWriter, EscapesStringsByteByByte) {
  const struct {
    const char* name;
    std::string bytes;
    const char* expected;
  } kCases[] = {
      {"empty", "", R"("")"},
      {"bytes 00 to 07", "\0\1\2\3\4\5\6\7"s,
       R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007")"},
      {"bytes 08 to 0F", "\b\t\n\v\f\r\x0e\x0f", R"("\b\t\n\u000b\f\r\u000E\u000F")"},
      {"bytes 10 to 1F", "\x10\x11\x1a\x1b\x1c\x1f", R"("\u0010\u0011\u001A\u001B\u001C\u001F")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"slash, apostrophe, 7F unchanged", "/'\x7f", "\"/'\x7f\""},
      {"bytes from 80 unchanged", "\xC3\xA9\x80\xFF", "\"\xC3\xA9\x80\xFF\""},
      {"a long string", std::string(100, 'x') + "\n", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.expected ? c.expected : "\"" + std::string(100, 'x') + "\\n\"";
    EXPECT_EQ(writeJsonCompact(JsonNode::string(c.bytes)), expected);
  }
}

TEST(JsonWriter, WritesContainersCompactlyInTheirOrder) {
  EXPECT_EQ(writeJsonCompact(JsonNode::array(0)), "[]");
  EXPECT_EQ(writeJsonCompact(object({})), "{}");
  EXPECT_EQ(writeJsonCompact(array(nodes(JsonNode::integer(1), JsonNode::string("a")))),
            R"([1,"a"])");
  // Members come out in the tree's order, not sorted.
  EXPECT_EQ(writeJsonCompact(object(pairs("b", JsonNode::null(), "a", JsonNode::number(2)))),
            R"({"b":null,"a":2.0})");
  EXPECT_EQ(writeJsonCompact(object(pairs("k\n\"", array(nodes(JsonNode::array(0))), "",
                                          object({})))),
            R"({"k\n\"":[[]],"":{}})");
  EXPECT_EQ(writeJsonCompact(array(nodes(array(nodes(array(nodes(JsonNode::boolean(false))))),
                                         object(pairs("x", JsonNode::integer(-1), "y",
                                                      JsonNode::string("\x01")))))),
            R"([[[false]],{"x":-1,"y":"\u0001"}])");
}

TEST(JsonWriter, ReadBackGivesTheSameText) {
  // Whatever the reader accepts, written and read again, writes the same:
  // the written text is a fixed point.
  for (const char* doc :
       {R"({"b":[1,2.5,-0.0,"x\u0000y"],"a":{"c":null,"d":true},"e":"\ud83d\ude00\t"})",
        R"([1e300,1e-300,0.30000000000000004,123456789012345678901234567890])",
        "[\"\\u001f\\u000b\\\\\\\"/\x7f\"]", "{}", "[]", "\"\""}) {
    SCOPED_TRACE(doc);
    StringSource first(doc);
    std::string once = writeJsonCompact(readJsonDocument(first));
    StringSource second(once);
    EXPECT_EQ(writeJsonCompact(readJsonDocument(second)), once);
  }
}

TEST(JsonWriter, NonFiniteFloatsDoNotReadBack) {
  for (const char* text : {"nan", "inf", "-inf"}) {
    SCOPED_TRACE(text);
    StringSource source(text);
    EXPECT_THROW(readJsonDocument(source), CorvaleError);
  }
}

TEST(JsonWriter, DeepTreesEndInTheNestingStop) {
  JsonNode deep = JsonNode::array(0);
  for (int i = 0; i < 3000; ++i) deep = array(nodes(std::move(deep)));
  EXPECT_THROW(writeJsonCompact(deep), NestingStop);
  JsonNode ok = JsonNode::array(0);
  for (int i = 0; i < 1000; ++i) ok = array(nodes(std::move(ok)));
  EXPECT_EQ(writeJsonCompact(ok), std::string(1001, '[') + std::string(1001, ']'));
}

}  // namespace
}  // namespace corvale
