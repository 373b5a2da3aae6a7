// The compact JSON writer: exact bytes for every node kind, the string
// escapes and float spellings it shares with the text writer, and member
// order as the tree holds it.
#include "corvale/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "corvale/error.hpp"
#include "corvale/json/json_reader.hpp"
#include "corvale/stream.hpp"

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

// Collects what the writer hands on, piece by piece, and can refuse once a
// given number of bytes has been taken.
class RecordingSink : public ByteSink {
 public:
  explicit RecordingSink(std::size_t capacity, std::size_t refuseAfter = SIZE_MAX)
      : ByteSink(capacity), refuseAfter_(refuseAfter) {}
  std::string taken;
  std::size_t largestPiece = 0;

 protected:
  void drain(const char* data, std::size_t n) override {
    if (taken.size() + n > refuseAfter_) throw CorvaleError("refused");
    taken.append(data, n);
    if (n > largestPiece) largestPiece = n;
  }

 private:
  std::size_t refuseAfter_;
};

// The text goes out in blocks of the sink's size: every kind of scalar is
// placed, after a long string, at each offset around the end of the sink's
// first block (for two sizes of sink), so that one lands across the end.
// The expected texts are spelled out here, not taken from the writer.
// Short strings take a way of their own: every length up to past it, with a
// byte that needs an escape (or one that looks close and does not) at every
// position, comes out exactly as escaped byte by byte.
TEST(JsonWriter, ShortStringsEscapeEveryPosition) {
  const struct {
    char byte;
    const char* spelled;
  } kBytes[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x0B', "\\u000b"},
      {'\x1F', "\\u001F"}, {'\0', "\\u0000"}, {' ', " "}, {'\x7F', "\x7F"}, {'\x80', "\x80"},
      {'\xFF', "\xFF"}, {'!', "!"}, {'#', "#"}, {'[', "["}, {']', "]"},
  };
  for (std::size_t n = 1; n <= 20; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (const auto& b : kBytes) {
        std::string text(n, 'a');
        text[at] = b.byte;
        std::string expected = "\"";
        expected.append(at, 'a');
        expected += b.spelled;
        expected.append(n - at - 1, 'a');
        expected += '"';
        SCOPED_TRACE("length " + std::to_string(n) + ", byte " + std::to_string(at));
        ASSERT_EQ(writeJsonCompact(JsonNode::string(text)), expected);
      }
    }
  }
  EXPECT_EQ(writeJsonCompact(JsonNode::string("")), "\"\"");
}

TEST(JsonWriter, ScalarsAcrossBlockEndsComeOutWhole) {
  const struct {
    const char* name;
    JsonNode (*make)();
    std::string spelled;
  } kScalars[] = {
      {"int64 min", [] { return JsonNode::integer(std::numeric_limits<std::int64_t>::min()); },
       "-9223372036854775808"},
      {"subnormal", [] { return JsonNode::number(5e-324); }, "4.940656458412465e-324"},
      {"false", [] { return JsonNode::boolean(false); }, "false"},
      {"null", [] { return JsonNode::null(); }, "null"},
      {"escaped string", [] { return JsonNode::string("\x01\"z"); }, R"("\u0001\"z")"},
      {"short string", [] { return JsonNode::string("k"); }, R"("k")"},
      {"sixteen-byte string", [] { return JsonNode::string("0123456789abcdef"); },
       R"("0123456789abcdef")"},
      {"object", [] { return object(pairs("k", JsonNode::number(-0.0), "\n", JsonNode::array(0))); },
       R"({"k":-0.0,"\n":[]})"},
  };
  for (std::size_t blockEnd : {std::size_t{1} << 16, std::size_t{1} << 17}) {
    for (std::size_t pad = blockEnd - 48; pad < blockEnd + 4; ++pad) {
      for (const auto& c : kScalars) {
        SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(pad) + " bytes");
        const std::string filler(pad, 'p');
        JsonNode tree = array(nodes(JsonNode::string(filler), c.make()));
        const std::string expected = "[\"" + filler + "\"," + c.spelled + "]";
        RecordingSink sink(blockEnd);
        writeJsonCompact(sink, tree);
        sink.flush();
        ASSERT_EQ(sink.taken, expected);
        ASSERT_EQ(writeJsonCompact(tree), expected);
      }
    }
  }
}

// Strings longer than a block, with escapes at both ends and at the block
// length, arrive whole and in order; many small nodes fill many blocks.
TEST(JsonWriter, LongTextsReachTheSinkInOrder) {
  std::string longBytes(300'000, 'y');
  longBytes[0] = '\n';
  longBytes[1 << 17] = '"';
  longBytes.back() = '\x1f';
  std::string longSpelled = "\"\\n" + std::string((1 << 17) - 1, 'y') + "\\\"" +
                            std::string(300'000 - (1 << 17) - 2, 'y') + "\\u001F\"";
  std::string plain(1 << 18, 'q');

  std::vector<JsonNode> many;
  std::string manySpelled = "[";
  for (int i = 0; i < 100'000; ++i) {
    many.push_back(JsonNode::integer(i * 7919 - 300'000));
    if (i) manySpelled += ',';
    manySpelled += std::to_string(i * 7919 - 300'000);
  }
  manySpelled += ']';

  struct Case {
    const char* name;
    JsonNode tree;
    std::string expected;
  };
  Case cases[] = {
      {"escaped long string", JsonNode::string(longBytes), longSpelled},
      {"plain long key", object(pairs(plain, JsonNode::null(), "b", JsonNode::string(plain))),
       "{\"" + plain + "\":null,\"b\":\"" + plain + "\"}"},
      {"many integers", JsonNode::array(std::move(many)), manySpelled},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t capacity : {std::size_t{16}, std::size_t{1} << 16, std::size_t{1} << 20}) {
      SCOPED_TRACE(capacity);
      RecordingSink sink(capacity);
      writeJsonCompact(sink, c.tree);
      sink.flush();
      EXPECT_EQ(sink.taken, c.expected);
    }
    // Appending keeps what the string already held.
    std::string out = "prefix";
    appendJsonCompact(out, c.tree);
    EXPECT_EQ(out, "prefix" + c.expected);
  }
}

// A sink that fails partway stops the writer with its error, having taken
// only a prefix of the text: nothing repeated, nothing skipped.
TEST(JsonWriter, SinkFailureStopsTheTextAfterAPrefix) {
  std::vector<JsonNode> items;
  for (int i = 0; i < 60'000; ++i) items.push_back(JsonNode::string("item " + std::to_string(i)));
  JsonNode tree = JsonNode::array(std::move(items));
  const std::string whole = writeJsonCompact(tree);
  ASSERT_GT(whole.size(), std::size_t{1} << 19);
  for (std::size_t limit : {std::size_t{0}, std::size_t{1000}, std::size_t{1} << 17,
                            (std::size_t{1} << 17) + 1, whole.size() - 1}) {
    SCOPED_TRACE(limit);
    RecordingSink sink(1 << 16, limit);
    EXPECT_THROW(
        {
          writeJsonCompact(sink, tree);
          sink.flush();
        },
        CorvaleError);
    EXPECT_LE(sink.taken.size(), limit);
    EXPECT_EQ(sink.taken, whole.substr(0, sink.taken.size()));
  }
}

}  // namespace
}  // namespace corvale
