// corvale_encode end to end: one text document in, its binary encoding out
// with nothing after it; on failure one message on stderr, status 1 and
// nothing on stdout.
#include <gtest/gtest.h>

#include <string>

#include "cli_harness.hpp"

namespace corvale::testing {
namespace {

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

const std::string kRejected = "failed to parse Corvale:\n";

TEST(Encode, WritesTheEncodingOrOneMessage) {
  const struct {
    const char* name;
    std::string input;
    std::string out;  // hex
    std::string err;
  } cases[] = {
      {"integer in whitespace", " 1\n", "91", ""},
      {"sequence", "[1 2 3]", "B5 91 92 93 84", ""},
      {"record: label first in binary", "<point 1 2>", "B4 B3 05 70 6F 69 6E 74 91 92 84", ""},
      {"set sorted", "#{3 1 2 1}", "B6 91 91 92 93 84", ""},
      {"dictionary sorted, first key wins", "{b: 1, a: 2, b: 3}", "B7 B3 01 61 92 B3 01 62 91 84", ""},
      {"float", "1.5f", "82 3F C0 00 00", ""},
      {"double", "-0.0", "83 80 00 00 00 00 00 00 00", ""},
      {"embedded", "#!1", "86 91", ""},
      {"escaped line feed in a string", "\"a\\nb\"", "B1 03 61 0A 62", ""},
      {"compact", "#=#[gQ==]", "81", ""},
      {"base64 byte string", "#[AQI=]", "B2 02 01 02", ""},
      {"comment before the value", ";note\n#t", "81", ""},
      {"empty input", "", "", kRejected + "\n"},
      {"spaces only", "   ", "", kRejected + "\n"},
      {"two values", "1 2", "", kRejected + "\n"},
      {"quotes the rest from the furthest failure", "5 xyz", "", kRejected + "yz\n"},
      {"unclosed sequence", "[1 2", "", kRejected + "\n"},
      {"NUL after a symbol", std::string("abc\0", 4), "", kRejected + "\n"},
      {"integer out of range", "[9223372036854775808]", "", "Parsed integer outside of valid range\n"},
      {"bad base64", "#[AQ I=]", "", "Invalid base64 format character ` ` (ord 32) at location 2.\n"},
      {"compact of an end byte", "#=#x\"84\"", "", "invalid Corvale stream\n"},
      {"compact cut short", "#=#x\"B5 91\"", "", "cannot read from stream\n"},
      {"annotation at the top", "@a b", "", "assertion failed: stack.len == 1\n"},
      {"255 nested sequences", repeat("[", 255) + repeat("]", 255), "", "return stack overflow, depth>1024\n"},
      {"a million brackets", std::string(1000000, '['), "", "return stack overflow, depth>1024\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run("corvale_encode", c.input);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.out, hex(c.out));
    EXPECT_EQ(r.err, c.err);
  }
}

// What corvale_decode prints, corvale_encode reads back to the same bytes:
// strings with control bytes, floats, byte strings in every form, nesting.
TEST(Encode, ReadsBackWhatDecodePrints) {
  const char* encodings[] = {
      "B1 07 61 0A 09 0D 08 0C 62",        // a string of control bytes
      "B1 04 01 1F 7F 61",                 // bytes written as \u00XX
      "B1 04 61 5C 5C 62",                 // backslashes inside a string
      "82 3F 8C CC CD",                    // a float needing sixteen digits
      "83 3F D3 33 33 33 33 33 34",        // a double needing seventeen
      "B2 03 00 FF 20",                    // bytes written in base64
      "B2 02 23 7E",                       // bytes written raw
      "B4 B3 01 6C B5 86 91 84 B6 84 84",  // <l [#!1] #{}>
      "B7 B1 01 6B B3 01 76 84",           // {"k": v}
      "A7 80 00 00 00 00 00 00 00",        // the least 64-bit integer
  };
  for (const char* e : encodings) {
    SCOPED_TRACE(e);
    RunResult text = run("corvale_decode", hex(e));
    ASSERT_EQ(text.status, 0) << text.err;
    RunResult back = run("corvale_encode", text.out);
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, hex(e)) << "text " << text.out;
    EXPECT_EQ(back.err, "");
  }
}

TEST(Encode, FullStandardOutputIsAFailure) {
  RunOptions options;
  options.stdoutPath = "/dev/full";
  RunResult r = run("corvale_encode", "[1 2]", options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot write to stream\n");
}

TEST(Encode, LargeDocumentComesOutWhole) {
  // A sequence of 200,000 strings of 50 bytes: about 10 MB of text.
  const std::string text = '"' + std::string(50, 'q') + "\" ";
  const std::string item = hex("B1 32") + std::string(50, 'q');
  std::string input = "[";
  std::string expected = hex("B5");
  for (int i = 0; i < 200000; ++i) {
    input += text;
    expected += item;
  }
  input += "]";
  expected += hex("84");
  RunResult r = run("corvale_encode", input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == expected) << "output of " << r.out.size() << " bytes differs";

  // The same document with one bad byte at its very end: nothing is written.
  input.back() = '}';
  r = run("corvale_encode", input);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kRejected + "\n");
}

}  // namespace
}  // namespace corvale::testing
