// String escaping and the pieces of escapes both readers take apart: the
// scan for bytes to escape at every offset, hex digit values, four hex
// digits, surrogate pairs and UTF-8 at the boundaries of each length.
#include "corvale/text/escapes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "corvale/stream.hpp"

#include "support/hex.hpp"

namespace corvale {
namespace {

using test::hexOf;

// The scan for bytes to escape goes by blocks of bytes: a byte is escaped at
// every offset of texts shorter than, as long as and longer than a block,
// alone, next to another one and at both ends, and bytes just beside the
// escaped set (0x20, 0x7F, 0x80, 0xFF) never are.
TEST(Escapes, AtEveryOffset) {
  const struct {
    char byte;
    const char* written;
  } marks[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x1F', "\\u001F"}, {'\0', "\\u0000"},
               {' ', " "},      {'\x7F', "\x7F"}, {'\x80', "\x80"}, {'\xFF', "\xFF"}};
  for (std::size_t len = 1; len <= 40; ++len) {
    for (std::size_t at = 0; at < len; ++at) {
      for (const auto& m : marks) {
        for (std::size_t second : {at, len - 1}) {
          std::string s(len, 'a');
          s[at] = m.byte;
          s[second] = m.byte;
          std::string expected;
          for (char c : s) expected += c == m.byte ? std::string(m.written) : std::string(1, c);
          std::string out;
          appendEscaped(out, s);
          ASSERT_EQ(out, expected) << "length " << len << ", byte " << int(m.byte) << " at " << at << " and "
                                   << second;
        }
      }
    }
  }
}

// Texts up to a few blocks long are tried whole before the general escape:
// from one or two overlapping loads, with and without bytes readable past the
// text (kept apart here by a guard that would show in the output if read
// into it). Whatever they take must come out as the general escape writes it,
// and an escaped byte at any offset, the overlap included, must send the
// text to it.
TEST(Escapes, WholeTextsAsTheGeneralEscapeWritesThem) {
  const char marks[] = {'"', '\\', '\n', '\x1F', '\0', ' ', '\x7F', '\x80'};
  for (std::size_t len = 0; len <= kShortWithin + 2; ++len) {
    for (std::size_t at = 0; at <= len; ++at) {  // at == len: no escaped byte
      for (char m : marks) {
        std::string s(len, 'a');
        if (at < len) s[at] = m;
        std::string escaped;
        escapeInto(escaped, s);
        const std::string quoted = '"' + escaped + '"';
        // The text inside a block with sixteen readable guard bytes after it,
        // and alone at the end of a block.
        const std::string block = s + std::string(16, '"');
        for (const char* readable : {block.data() + block.size(), static_cast<const char*>(nullptr)}) {
          SCOPED_TRACE(testing::Message() << "length " << len << ", byte " << int(m) << " at " << at
                                          << (readable ? ", readable past it" : ", nothing past it"));
          StringSink plain, inQuotes, general;
          bool took;
          {
            SinkCursor o(plain);
            took = len <= kShortWithin && writeWithin<false>(o, block.data(), len, readable);
            o.done();
          }
          EXPECT_EQ(plain.str(), took ? escaped : std::string());
          // Every text of 16 to kShortWithin bytes without an escape is taken
          // whole, readable bytes or not.
          if (len >= 16 && len <= kShortWithin && escaped == s) {
            EXPECT_TRUE(took);
          }
          {
            SinkCursor o(inQuotes);
            took = len <= kShortWithin && writeWithin<true>(o, block.data(), len, readable);
            o.done();
          }
          EXPECT_EQ(inQuotes.str(), took ? quoted : std::string());
          if (len <= kShortWithin && escaped == s) {
            EXPECT_TRUE(took);
          }
          {
            SinkCursor o(general);
            appendQuoted(o, std::string_view(block.data(), len));
            o.done();
          }
          EXPECT_EQ(general.str(), quoted);
        }
      }
    }
  }
}

// Both readers take hex digits of either case and nothing else; the bytes
// next to each range are the ones a careless range test lets in.
TEST(Escapes, HexDigitValuesOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    int expected = -1;
    if (b >= '0' && b <= '9') expected = b - '0';
    if (b >= 'a' && b <= 'f') expected = b - 'a' + 10;
    if (b >= 'A' && b <= 'F') expected = b - 'A' + 10;
    EXPECT_EQ(hexDigitValue(static_cast<char>(b)), expected) << "byte " << b;
  }
}

TEST(Escapes, FourHexDigitsOrNone) {
  const struct {
    const char* digits;
    bool read;
    std::uint32_t value;
  } kCases[] = {
      {"0041", true, 0x41},   {"ffff", true, 0xFFFF}, {"FFFF", true, 0xFFFF}, {"D83d", true, 0xD83D},
      {"0000", true, 0},      {"004G", false, 0},     {"g000", false, 0},     {"00 1", false, 0},
      {"/000", false, 0},     {":000", false, 0},     {"@000", false, 0},     {"`000", false, 0},
      {"000\x80", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.digits);
    std::uint32_t v = 12345;
    EXPECT_EQ(fourHexDigits(c.digits, v), c.read);
    EXPECT_EQ(v, c.read ? c.value : 12345u);
  }
}

// A high surrogate followed by a low one is one code point past U+FFFF; the
// first and last of each range decide which escapes pair.
TEST(Escapes, SurrogatePairs) {
  const struct {
    std::uint32_t unit;
    bool high, low;
  } kUnits[] = {{0xD7FF, false, false}, {0xD800, true, false}, {0xDBFF, true, false},
                {0xDC00, false, true},  {0xDFFF, false, true}, {0xE000, false, false}};
  for (const auto& u : kUnits) {
    SCOPED_TRACE(u.unit);
    EXPECT_EQ(isHighSurrogate(u.unit), u.high);
    EXPECT_EQ(isLowSurrogate(u.unit), u.low);
  }
  EXPECT_EQ(surrogatePair(0xD800, 0xDC00), 0x10000u);
  EXPECT_EQ(surrogatePair(0xD83D, 0xDE00), 0x1F600u);
  EXPECT_EQ(surrogatePair(0xDBFF, 0xDFFF), 0x10FFFFu);
}

// UTF-8 at both ends of each length; a surrogate in its three-byte form.
TEST(Escapes, Utf8AtEveryLengthBoundary) {
  const struct {
    std::uint32_t cp;
    const char* bytes;
  } kCases[] = {
      {0, "00"},          {0x7F, "7F"},          {0x80, "C2 80"},          {0x7FF, "DF BF"},
      {0x800, "E0 A0 80"}, {0xD800, "ED A0 80"}, {0xFFFF, "EF BF BF"},     {0x10000, "F0 90 80 80"},
      {0x10FFFF, "F4 8F BF BF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cp);
    std::string out = "a";
    appendUtf8(out, c.cp);
    EXPECT_EQ(hexOf(out), std::string("61 ") + c.bytes);
  }
}

}  // namespace
}  // namespace corvale
