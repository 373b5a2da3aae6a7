// corvale_decode end to end: one value in, one line out; on failure one line
// on stderr, status 1 and nothing on stdout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "cli_harness.hpp"

namespace corvale::testing {
namespace {

// Two failures are kept apart: a byte that cannot stand where it does is an invalid stream, as for
// 84 first, while input that ends too soon, as B5 91 92 does, cannot be read. A string cut short
// at the top is neither and gives the bytes it has.
TEST(Decode, WritesOneLineOrOneMessage) {
  const struct {
    const char* name;
    // Hex text, turned into bytes before the run. In the negative length, nine groups of seven set
    // bits and a tenth holding 1 fill all 64 bits, which read as a signed number is -1.
    const char* input;
    // Sets and dictionaries come out in order whatever the input order: 93 91 92 91 gives 1 1 2 3
    // with the duplicate kept, and the entry for key 1 precedes the one for key 2.
    const char* out;
    const char* err;
    int status;
  } cases[] = {
      {"empty input", "", "", "cannot read from stream\n", 1},
      {"bytes after the value are ignored", "91 FF FF", "1\n", "", 0},
      {"end byte first", "84", "", "invalid Corvale stream\n", 1},
      {"unused lead byte", "FF", "", "invalid Corvale stream\n", 1},
      {"nested failure after good elements", "B5 91 92 B1 01 61 85 84", "", "invalid Corvale stream\n", 1},
      {"unclosed sequence", "B5 91 92", "", "cannot read from stream\n", 1},
      {"key without value", "B7 B1 01 61 84", "", "invalid Corvale stream\n", 1},
      {"negative length", "B2 FF FF FF FF FF FF FF FF FF 01", "",
       "value out of range: -1 notin 0 .. 9223372036854775807\n", 1},
      {"string cut short", "B1 05 61 62", "\"ab\"\n", "", 0},
      {"newline inside a string stays escaped", "B1 03 61 0A 62", "\"a\\nb\"\n", "", 0},
      {"record", "B4 B3 05 70 6F 69 6E 74 91 92 84", "<point 1 2>\n", "", 0},
      {"set sorted on the way in", "B6 93 91 92 91 84", "#{1 1 2 3}\n", "", 0},
      {"dictionary", "B7 92 A0 80 91 B2 02 68 69 84", "{1: #\"hi\", 2: -128}\n", "", 0},
      {"embedded", "86 86 B5 86 91 84", "#![#!1]\n", "", 0},
      {"big integer", "A8 01 00 00 00 00 00 00 00 00", "18446744073709551616\n", "", 0},
      {"double needing seventeen digits", "83 3F D3 33 33 33 33 33 34", "0.30000000000000004\n", "", 0},
      {"float", "82 3F 8C CC CD", "1.100000023841858f\n", "", 0},
      {"byte string in base64", "B2 03 68 69 21", "#[aGkh]\n", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run("corvale_decode", hex(c.input));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

std::string nestedSequences(std::size_t depth) {
  // The integer 1 inside depth sequences, 2 * depth + 1 bytes in all; depth 2 gives B5 B5 91 84
  // 84, printed as [[1]].
  return std::string(depth, '\xB5') + hex("91") + std::string(depth, '\x84');
}

// Where the text written straight from the bytes meets the built value's:
// lenient readings at the top, out-of-order compounds at any depth, bytes
// after the value, and nesting on both sides of the scan's depth (1000) and
// up to the bound (2000).
TEST(Decode, FastAndBuiltPathsGiveTheSameLines) {
  // A repeated dictionary key keeps its last value, so 1: 0 followed by 1: 2 leaves 1: 2, but 5 as
  // a small and as a big integer are two keys. The 5000 marks collapse into one and do not count
  // as nesting, whereas 2000 sequences are stopped and 1999 pass.
  const struct {
    const char* name;
    std::string input;
    std::string out;
    int status;
  } cases[] = {
      {"cut-off varint at the top", hex("B1"), "\"\"\n", 0},
      {"varint announcing another group", hex("B3 80"), "\n", 0},
      {"varint of nine groups", hex("B1 81 80 80 80 80 80 80 80 00 61"), "\"a\"\n", 0},
      {"byte string cut short at the top", hex("B2 09 68 69"), "#\"hi\"\n", 0},
      {"set out of order, then bytes", hex("B6 92 91 84 FF FF"), "#{1 2}\n", 0},
      {"set out of order nested in order", hex("B5 90 86 B6 B1 01 62 B1 01 61 84 84"),
       "[0 #!#{\"a\" \"b\"}]\n", 0},
      {"dictionary with a repeated key", hex("B7 91 90 92 90 91 92 84"), "{1: 2, 2: 0}\n", 0},
      {"signed and big integer keys of one number", hex("B7 95 90 A8 00 00 00 00 00 00 00 00 05 91 84"),
       "{5: 0, 5: 1}\n", 0},
      {"unordered members compared as built", hex("B6 B6 93 91 84 B6 92 84 84"), "#{#{1 3} #{2}}\n", 0},
      {"failure after an unordered set", hex("B5 B6 92 91 84 85 84"), "", 1},
      {"a run of marks longer than the scan depth", std::string(5000, '\x86') + hex("91"), "#!1\n", 0},
      {"nested to the scan depth", nestedSequences(1000),
       std::string(1000, '[') + "1" + std::string(1000, ']') + "\n", 0},
      {"nested one level past it", nestedSequences(1001),
       std::string(1001, '[') + "1" + std::string(1001, ']') + "\n", 0},
      {"nested just inside the bound", nestedSequences(1999),
       std::string(1999, '[') + "1" + std::string(1999, ']') + "\n", 0},
      {"nested to the bound", nestedSequences(2000), "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run("corvale_decode", c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Compared inside EXPECT_TRUE so that a mismatch prints 200 characters instead of thousands of
    // brackets.
    EXPECT_TRUE(r.out == c.out) << r.out.substr(0, 200);
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      // The wording is left open, since the failing rows stop for different reasons; it must be
      // one line.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

// A regular file on standard input is read in one block of its size; the
// line is the same as through a pipe.
TEST(Decode, RegularFileInputGivesThePipesLine) {
  std::string input = hex("B5");
  // Each dictionary is 18 bytes with key b ahead of a, so its entries have to be reordered. The
  // whole input is 1,800,002 bytes.
  for (int i = 0; i < 100000; ++i) input += hex("B7 B1 01 62 91 B1 01 61 83 3F F0 00 00 00 00 00 00 84");
  input += hex("84");
  // mkstemp replaces the X characters in place, so the path has to be a writable array.
  char path[] = "/tmp/corvale_decode_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  RunOptions options;
  options.stdinPath = path;
  RunResult fromFile = run("corvale_decode", "", options);
  // The child opens the file by its path, so the name may go only after run has returned.
  unlink(path);
  RunResult fromPipe = run("corvale_decode", input);
  EXPECT_EQ(fromFile.status, 0);
  EXPECT_EQ(fromFile.err, "");
  EXPECT_EQ(fromPipe.status, 0);
  EXPECT_TRUE(fromFile.out == fromPipe.out);
  // Equal outputs could be equally wrong; this pins the start, with a sorted before b.
  EXPECT_EQ(fromFile.out.substr(0, 23), "[{\"a\": 1.0, \"b\": 1} {\"a");
}

TEST(Decode, DeepNestingEndsInTheStopWithoutACrash) {
  for (char open : {'\xB5', '\xB6', '\xB7'}) {
    // The cast through unsigned char shows 181 to 183 where a signed char would print negative
    // numbers.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(open)));
    RunResult r = run("corvale_decode", std::string(1000000, open));
    EXPECT_EQ(r.status, 1);  // not 128 + a signal
    EXPECT_EQ(r.out, "");
    // Must stop the test here, because back() below is undefined on an empty string.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
  }
}

// Bytes after the value are read to the end: a producer writing more than a
// pipe holds must not be cut off by a closed pipe.
TEST(Decode, ReadsWhatFollowsTheValueToTheEnd) {
  RunOptions options;
  // The argument after the script becomes $0, which is how the decoder's path gets in. Octal 221
  // is the byte 91, the integer 1. If the decoder quit early, head would die of SIGPIPE and
  // pipefail would make the echoed status non-zero.
  options.args = {"-c",
                  "set -o pipefail; { printf '\\221'; head -c 3000000 /dev/zero; } | \"$0\"; echo \" $?\"",
                  programPath("corvale_decode")};
  RunResult r = run("/bin/bash", "", options);
  // This is the status of bash, set by the final echo; the pipeline's own status is the 0 in the
  // output.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1\n 0\n");
  EXPECT_EQ(r.err, "");
}

TEST(Decode, ValuesLongerThanTheReadBuffer) {
  const struct {
    const char* name;
    // Lengths are varints with the low seven bits first: E0 A7 12 is 96 + 39 * 128 + 18 * 16384 =
    // 300,000. FF FF FF 7F announces 268,435,455 bytes, of which 200,000 follow.
    std::string input;
    std::string out;
  } cases[] = {
      {"string of 300,000 bytes", hex("B1 E0 A7 12") + std::string(300000, 'x'),
       '"' + std::string(300000, 'x') + "\"\n"},
      {"byte string cut short far into the input", hex("B2 FF FF FF 7F") + std::string(200000, 'A'),
       "#\"" + std::string(200000, 'A') + "\"\n"},
      {"big integer of 70,000 bytes", hex("B0 F0 A2 04 01") + std::string(69999, '\0'),
       ""},  // checked by length below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run("corvale_decode", c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // An empty expected text marks the big integer, since a successful run prints at least a
    // newline.
    if (!c.out.empty()) {
      EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes out";
    } else {
      // 256^69999: 168,575 decimal digits, starting 24509 and ending in 6.
      ASSERT_EQ(r.out.size(), 168576u);
      EXPECT_EQ(r.out.substr(0, 5), "24509");
      // Powers of 256 end in 6, and the newline is the last of the 168,576 characters.
      EXPECT_EQ(r.out.substr(r.out.size() - 2), "6\n");
    }
  }
  // Cut short inside a nested string: nothing on stdout.
  RunResult r = run("corvale_decode", hex("B5 B1 FF FF 07") + std::string(100000, 'x'));
  // FF FF 07 announces 131,071 bytes and 100,000 follow. Unlike the string cut short at the top,
  // one inside a sequence is a failure.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cannot read from stream\n");
}

TEST(Decode, FullStandardOutputIsAFailure) {
  RunOptions options;
  // Writes to /dev/full fail for lack of space. The text is just [1] and a newline, so a job that
  // left the final flush unchecked would report success.
  options.stdoutPath = "/dev/full";
  RunResult r = run("corvale_decode", hex("B5 91 84"), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot write string to file\n");
}

TEST(Decode, LargeInputComesOutWhole) {
  // A sequence of 200,000 strings of 50 bytes: about 10 MB of input.
  const std::string item = hex("B1 32") + std::string(50, 'q');
  std::string input = hex("B5");
  std::string expected = "[";
  for (int i = 0; i < 200000; ++i) {
    input += item;
    // Elements are separated by one space, with none before the first; the result is 10,600,002
    // bytes.
    if (i) expected += ' ';
    expected += '"' + std::string(50, 'q') + '"';
  }
  input += hex("84");
  expected += "]\n";
  RunResult r = run("corvale_decode", input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Reports the size alone, since printing both texts would take over 20 MB.
  EXPECT_TRUE(r.out == expected) << "output of " << r.out.size() << " bytes differs";
}

}  // namespace
}  // namespace corvale::testing
