// corvale_from_json and corvale_to_json end to end: bytes out, the message
// line and the status, and the two jobs in a pipeline.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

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

// Input that can be written straight from its bytes and input that needs the
// value built meet here: lenient readings, entries out of order, keys that
// meet in one member, a missing JSON form found late, nesting past the
// direct walk's depth and past the program's bound.
TEST(ToJson, DirectAndBuiltPathsGiveOneAnswer) {
  std::string deep(1500, '\xB5');
  deep += '\x91';
  deep.append(1500, '\x84');
  const std::string deepOut = std::string(1500, '[') + "1" + std::string(1500, ']') + "\n";
  std::string deepSet(1500, '\xB5');
  deepSet += hex("B6 92 91 84");
  deepSet.append(1500, '\x84');
  const struct {
    const char* name;
    std::string input;
    std::string out;
    const char* err;
    int status;
  } kCases[] = {
      {"string cut short at the top", hex("B1 05 61 62"), "\"ab\"\n", "", 0},
      {"varint cut off at the top", hex("B1 80"), "\"\"\n", "", 0},
      {"bytes after the value", hex("91 FF FF"), "1\n", "", 0},
      {"keys out of order", hex("B7 B1 01 62 91 B1 01 61 92 84"), "{\"a\":2,\"b\":1}\n", "", 0},
      {"a key and its embedded twin", hex("B7 B1 01 61 91 86 B1 01 61 92 84"), "{\"a\":2}\n", "",
       0},
      {"replaced value without a JSON form", hex("B7 B1 01 61 B2 00 B1 01 61 91 84"),
       "{\"a\":1}\n", "", 0},
      {"NaN and infinity", hex("B5 83 7F F8 00 00 00 00 00 00 82 FF 80 00 00 84"), "[nan,-inf]\n",
       "", 0},
      {"byte string deep inside", hex("B5 91 B5 B2 00 84 84"), "", "Corvale not convertable to JSON\n",
       1},
      {"set inside keys out of order", hex("B7 B1 01 62 91 B1 01 61 B6 84 84"), "",
       "Corvale not convertable to JSON\n", 1},
      {"cut short after convertible values", hex("B5 91 92"), "", "cannot read from stream\n", 1},
      {"string cut short inside", hex("B5 B1 05 61 84"), "", "cannot read from stream\n", 1},
      {"nested past the direct walk's depth", deep, deepOut, "", 0},
      // A set means no JSON form, but only once the whole input has read.
      {"set, then a malformed byte", hex("B5 B6 92 91 84 FF 84"), "", "invalid Corvale stream\n", 1},
      {"set, then the input ends", hex("B5 B6 92 91 84 91"), "", "cannot read from stream\n", 1},
      {"set cut short", hex("B5 B6 92 91"), "", "cannot read from stream\n", 1},
      {"set, then a string cut short inside", hex("B5 B6 84 B1 05 61 84"), "", "cannot read from stream\n", 1},
      {"set in a value a later key replaces", hex("B7 B1 01 61 B6 92 91 84 B1 01 61 91 84"), "{\"a\":1}\n",
       "", 0},
      {"sets as keys", hex("B7 B6 91 84 91 B6 92 84 92 84"), "", "Corvale not convertable to JSON\n", 1},
      {"set nested past the direct walk's depth", deepSet, "", "Corvale not convertable to JSON\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RunResult r = run("corvale_to_json", c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Past the bound: the nesting stop, one diagnostic, nothing on stdout.
  std::string tooDeep(2500, '\xB5');
  tooDeep += '\x91';
  tooDeep.append(2500, '\x84');
  RunResult r = run("corvale_to_json", tooDeep);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
  // The same with a set at the bottom: the stop, not the missing JSON form.
  std::string tooDeepSet(2500, '\xB5');
  tooDeepSet += hex("B6 91 84");
  tooDeepSet.append(2500, '\x84');
  r = run("corvale_to_json", tooDeepSet);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("Corvale not convertable"), std::string::npos) << r.err;
  EXPECT_FALSE(r.err.empty());
}

#if defined(__SANITIZE_ADDRESS__)
#define CORVALE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALE_TEST_ASAN 1
#endif
#endif

// A value written straight from its bytes needs neither its tree nor its
// text in memory: ten million elements, which built would take hundreds of
// megabytes, go through in a quarter of a gigabyte of address space.
TEST(ToJson, LargeValueNeedsNoTree) {
#ifdef CORVALE_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
  const std::size_t n = 10'000'000;
  std::string binary = hex("B5");
  binary.append(n, '\x91');  // the integer 1
  binary += hex("84");
  RunOptions options;
  options.addressSpaceLimit = std::size_t{256} << 20;
  RunResult r = run("corvale_to_json", binary, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.size(), 2 * n + 2);
  EXPECT_EQ(r.out.substr(0, 4), "[1,1");
  EXPECT_EQ(r.out.substr(r.out.size() - 4), ",1]\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '1'), static_cast<std::ptrdiff_t>(n));
}

// That a set has no JSON form is known without building it: ten million
// members, which as a set's values would take hundreds of megabytes, are
// read in a quarter of a gigabyte of address space.
TEST(ToJson, LargeSetIsNotBuilt) {
#ifdef CORVALE_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
  const std::size_t n = 10'000'000;
  std::string binary = hex("B6 92");
  binary.append(n, '\x91');  // out of order, and repeats
  binary += hex("84");
  RunOptions options;
  options.addressSpaceLimit = std::size_t{256} << 20;
  RunResult r = run("corvale_to_json", binary, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Corvale not convertable to JSON\n");
  EXPECT_EQ(r.out, "");
}

std::string suiteFile(const char* name) {
  std::ifstream in(std::filesystem::path(CORVALE_TEST_DATA) / "jsontestsuite/test_parsing" / name,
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

// Standard input held whole, from a pipe and from a regular file, at sizes
// around the steps in which a pipe's block grows and is faulted in ahead of
// its reads (a megabyte, then doubling): every byte arrives, in its place,
// whichever way it came.
TEST(JsonJobs, HeldInputFromAPipeOrAFileAtEverySize) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (std::size_t size : {std::size_t(40), kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 12345, 9 * kMiB}) {
    SCOPED_TRACE(size);
    // A sequence of strings of exactly `size` bytes, and its JSON.
    std::string binary = "\xB5", json = "[";
    for (std::size_t i = 0; binary.size() + 1 < size; ++i) {
      const std::size_t room = size - 1 - binary.size();
      const std::size_t length = room >= 104 ? 100 : room - 2;
      binary += '\xB1';
      binary += static_cast<char>(length);
      binary.append(length, static_cast<char>('a' + i % 26));
      if (i) json += ',';
      json += '"';
      json.append(length, static_cast<char>('a' + i % 26));
      json += '"';
    }
    binary += '\x84';
    json += "]\n";
    ASSERT_EQ(binary.size(), size);
    char path[] = "/tmp/corvale_json_jobs_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, binary.data(), binary.size()), static_cast<ssize_t>(binary.size()));
    ::close(fd);
    RunOptions fromFile;
    fromFile.stdinPath = path;
    for (const char* job : {"corvale_to_json", "corvale_decode"}) {
      SCOPED_TRACE(job);
      RunResult piped = run(job, binary);
      RunResult filed = run(job, "", fromFile);
      EXPECT_EQ(piped.status, 0) << piped.err;
      EXPECT_EQ(filed.status, 0) << filed.err;
      EXPECT_TRUE(piped.out == filed.out);
      if (std::string_view(job) == "corvale_to_json") {
        EXPECT_TRUE(piped.out == json);
      }
    }
    ::unlink(path);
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
