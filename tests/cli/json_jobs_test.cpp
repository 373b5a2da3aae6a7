// corvale_from_json and corvale_to_json end to end: bytes out, the message
// line and the status, and the two jobs in a pipeline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli_harness.hpp"

namespace corvale::testing {
namespace {

TEST(FromJson, WritesTheBinaryFormOrOneMessage) {
  const struct {
    const char* name;
    std::string input;
    const char* outHex;
    const char* err;
    int status;
  } kCases[] = {
      {"empty input", "", "", "(1, 0) Error: { expected\n", 1},
      {"true is the symbol true", "true", "B3 04 74 72 75 65", "", 0},
      {"entries sorted by key", "{\"b\":1,\"a\":2}", "B7 B1 01 61 92 B1 01 62 91 84", "", 0},
      {"integer beyond 64 bits is a string", "9223372036854775808",
       "B1 13 39 32 32 33 33 37 32 30 33 36 38 35 34 37 37 35 38 30 38", "", 0},
      {"float", "1.5", "83 3F F8 00 00 00 00 00 00", "", 0},
      {"empty array", "[]", "B5 84", "", 0},
      {"NUL ends the input", std::string("[]\0[", 4), "B5 84", "", 0},
      {"error after a comment on line 2", "// c\r\n[1 2]", "", "(2, 4) Error: ] expected\n", 1},
      {"error inside an unterminated string", "[\"abc", "", "(1, 5) Error: { expected\n", 1},
      {"error after a bad escape", "{\"k\":\"\\u12x\"}", "", "(1, 10) Error: { expected\n", 1},
      {"second value", "{} {}", "", "(1, 4) Error: EOF expected\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RunResult r = run("corvale_from_json", c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, hex(c.outHex));
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(ToJson, WritesOneLineOrOneMessage) {
  const struct {
    const char* name;
    const char* inHex;
    const char* out;
    const char* err;
    int status;
  } kCases[] = {
      {"empty input", "", "", "cannot read from stream\n", 1},
      {"set has no JSON form", "B6 91 84", "", "Corvale not convertable to JSON\n", 1},
      {"symbol other than the three", "B3 01 78", "", "Corvale not convertable to JSON\n", 1},
      {"dictionary", "B7 B1 01 61 91 84", "{\"a\":1}\n", "", 0},
      {"embedded integer", "86 91", "1\n", "", 0},
      {"boolean", "81", "true\n", "", 0},
      {"symbol null in a sequence", "B5 B3 04 6E 75 6C 6C 84", "[null]\n", "", 0},
      {"double needing seventeen digits", "83 3F D3 33 33 33 33 33 34", "0.30000000000000004\n", "",
       0},
      {"malformed binary", "84", "", "invalid Corvale stream\n", 1},
      {"big integer", "A8 01 00 00 00 00 00 00 00 00", "", "Corvale not convertable to JSON\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RunResult r = run("corvale_to_json", hex(c.inHex));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

std::string suiteFile(const char* name) {
  std::ifstream in(std::filesystem::path(CORVALE_SHARED_DIR) / "testdata/jsontestsuite/test_parsing" /
                       name,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// from_json | to_json gives the document back compact, keys sorted.
TEST(JsonJobs, PipelineRoundTrips) {
  const struct {
    const char* name;
    std::string input;
    const char* out;
  } kCases[] = {
      {"keys sorted at every level", "{\"z\":{\"y\":1,\"x\":[true,false,null]},\"a\":\"s\"}",
       "{\"a\":\"s\",\"z\":{\"x\":[true,false,null],\"y\":1}}\n"},
      {"numbers", "[1, 2.0, -0, 1e1000, .5]", "[1,2.0,0,inf,0.5]\n"},
      {"corpus: object with a trailing comma", suiteFile("n_object_trailing_comma.json"),
       "{\"id\":0}\n"},
      {"corpus: a valid document", suiteFile("y_object_duplicated_key_and_value.json"),
       "{\"a\":\"b\"}\n"},
      {"corpus: escapes", suiteFile("y_string_allowed_escapes.json"),
       "[\"\\\"\\\\/\\b\\f\\n\\r\\t\"]\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RunResult from = run("corvale_from_json", c.input);
    ASSERT_EQ(from.status, 0) << from.err;
    RunResult to = run("corvale_to_json", from.out);
    EXPECT_EQ(to.status, 0);
    EXPECT_EQ(to.out, c.out);
    EXPECT_EQ(to.err, "");
  }
}

TEST(JsonJobs, CorpusFilesThroughTheProgram) {
  const struct {
    const char* file;
    const char* err;
  } kCases[] = {
      {"n_structure_open_array_open_object.json", "(1, 2) Error: string literal as key expected\n"},
      {"n_string_1_surrogate_then_escape_u.json", "(1, 10) Error: { expected\n"},
      {"i_string_UTF-16LE_with_BOM.json", "(1, 1) Error: { expected\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    RunResult r = run("corvale_from_json", suiteFile(c.file));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Deep input ends in the nesting stop: status 1, one diagnostic, no crash.
  RunResult deep = run("corvale_from_json", suiteFile("n_structure_100000_opening_arrays.json"));
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(deep.out, "");
  EXPECT_FALSE(deep.err.empty());
}

}  // namespace
}  // namespace corvale::testing
